/*
 * Passes bytes one way through a socket pair; both ends are -1 if it could not be created.
 */
#include "realtime/buffer/cpp/LocalPipe.h"

#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

LocalPipe::LocalPipe()
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
        std::fprintf(stderr, "Warning: could not create socket pair.\n");
        sockets[0] = sockets[1] = -1;
    }
}

LocalPipe::~LocalPipe()
{
    for (int s : sockets)
        if (s >= 0) close(s);
}

// MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE.
ssize_t LocalPipe::write(size_t n, const void* data) { return send(sockets[1], data, n, MSG_NOSIGNAL); }

ssize_t LocalPipe::read(size_t n, void* data) { return recv(sockets[0], data, n, 0); }
