// A buffer server in a process of its own, for tests that stop and continue it (SIGSTOP,
// SIGCONT) under a client: serves TCP port argv[1] until its standard input closes and
// prints "ready" once it listens.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "realtime/buffer/src/socketserver.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    qz_buffer_server_t* server = qz_start_buffer_server(std::atoi(argv[1]), nullptr, nullptr, nullptr);
    if (!server) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    qz_stop_buffer_server(server);
    return 0;
}
