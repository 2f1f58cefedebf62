// Fuzz target: raw bytes from a client, as a connection of the socket server receives them
// (frames of either byte order, payload caps, partial input), through a real server on a
// local socket. The handler is the store, with WAIT_DAT timeouts cut to 0 so no input waits.
#include "buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int storeWithoutWaits(message_t* request, message_t** response, void*)
{
    if (request->def->command == WAIT_DAT && request->def->bufsize == sizeof(waitdef_t))
        std::memset(static_cast<char*>(request->buf) + 8, 0, 4);
    return BufferStore::instance().request(request, response);
}

qz_buffer_server_t* server()
{
    static qz_buffer_server_t* s = [] {
        const std::string path = "/tmp/qzfuzz." + std::to_string(getpid()) + ".sock";
        qz_buffer_server_t* started = qz_start_buffer_server(0, path.c_str(), storeWithoutWaits, nullptr);
        if (started == nullptr)
            std::abort();
        started->verbosity = 0;
        std::atexit([] { qz_stop_buffer_server(server()); });  // removes the socket file
        return started;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qz_buffer_server_t* s = server();
    BufferStore::instance().reset();
    const int c = open_unix_connection(s->socketPath);
    if (c <= 0)
        std::abort();
    bufwrite(c, data, static_cast<int>(size));
    shutdown(c, SHUT_WR);
    // Drain the replies until the server closes its side: the input has been handled.
    char sink[65536];
    while (recv(c, sink, sizeof sink, 0) > 0) {
    }
    close(c);
    return 0;
}
