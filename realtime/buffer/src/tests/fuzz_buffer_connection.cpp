// Fuzz target: raw bytes from a client, as a connection of the socket server receives them
// (frames of either byte order, drained and oversized payloads, partial input), through a
// real server on a local socket that lets the store answer. So that no input waits, the
// harness walks the frames first and sets every WAIT_DAT timeout to 0.
#include "realtime/buffer/src/buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Zeroes the milliseconds of every whole WAIT_DAT request, following the frames as the
// server reads them (each frame header in its own byte order).
void withoutWaits(std::vector<unsigned char>& bytes)
{
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        messagedef_t frame;
        std::memcpy(&frame, &bytes[at], sizeof frame);
        if (frame.version == 0x0100) {
            qz_swap16(2, &frame);
            qz_swap32(1, &frame.bufsize);
        }
        if (frame.version != PROTOCOL_VERSION)
            return;
        if (frame.command == WAIT_DAT && frame.bufsize == sizeof(waitdef_t) && at + 8 + 12 <= bytes.size())
            std::memset(&bytes[at + 8 + 8], 0, 4);
        at += 8 + static_cast<std::size_t>(frame.bufsize);
    }
}

qz_buffer_server_t* server()
{
    static qz_buffer_server_t* s = [] {
        const std::string path = "/tmp/qzfuzz." + std::to_string(getpid()) + ".sock";
        qz_buffer_server_t* started = qz_start_buffer_server(0, path.c_str(), nullptr, nullptr);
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
    std::vector<unsigned char> bytes(data, data + size);
    withoutWaits(bytes);
    bufwrite(c, bytes.data(), static_cast<int>(bytes.size()));
    shutdown(c, SHUT_WR);
    // Drain the replies until the server closes its side: the input has been handled.
    char sink[65536];
    while (recv(c, sink, sizeof sink, 0) > 0) {
    }
    close(c);
    return 0;
}
