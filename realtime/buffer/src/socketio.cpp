// Socket calls of the client side: exact-length transfers, opening and closing connections.
// Transfers wait for the socket with poll rather than sleeping, and never raise SIGPIPE.
#include "clientrequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kConnectAttempts = 10;
constexpr auto kConnectPause = std::chrono::milliseconds(5);

void waitFor(int socket, short events)
{
    pollfd p{socket, events, 0};
    poll(&p, 1, 100);
}

// Moves at least n bytes with step(done), which transfers from offset done on and returns what
// recv/send return: retries after EINTR, waits for events after EAGAIN, and stops at a
// closed peer or another error (reported under name). Returns the bytes moved.
template <class Step>
int transferAll(int socket, int n, short events, const char* name, Step step)
{
    int done = 0;
    while (done < n) {
        const ssize_t moved = step(done);
        if (moved > 0) {
            done += static_cast<int>(moved);
        } else if (moved == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitFor(socket, events);
        } else {
            std::perror(name);
            break;
        }
    }
    return done;
}

}  // namespace

int bufread(int socket, void* buffer, int n)
{
    char* p = static_cast<char*>(buffer);
    return transferAll(socket, n, POLLIN, "bufread", [&](int done) {
        return recv(socket, p + done, static_cast<size_t>(n - done), 0);
    });
}

int bufread_some(int socket, void* buffer, int atLeast, int atMost)
{
    char* p = static_cast<char*>(buffer);
    return transferAll(socket, atLeast, POLLIN, "bufread", [&](int done) {
        return recv(socket, p + done, static_cast<size_t>(atMost - done), 0);
    });
}

int bufwrite(int socket, const void* buffer, int n)
{
    const char* p = static_cast<const char*>(buffer);
    return transferAll(socket, n, POLLOUT, "bufwrite", [&](int done) {
        return send(socket, p + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
    });
}

int open_connection(const char* hostname, int port)
{
    if (port == 0)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (hostname == nullptr || getaddrinfo(hostname, nullptr, &hints, &found) != 0 || found == nullptr) {
        std::fprintf(stderr, "open_connection: nslookup1 failed on '%s'\n", hostname ? hostname : "");
        return -1;
    }
    if (found->ai_addrlen < sizeof(sockaddr_in) || found->ai_addr == nullptr) {
        std::fprintf(stderr, "open_connection: nslookup2 failed on '%s'\n", hostname);
        freeaddrinfo(found);
        return -1;
    }
    sockaddr_in addr;
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    addr.sin_port = htons(static_cast<uint16_t>(port));

    // A socket whose connect failed may not be reused: each attempt gets a new one.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) {
            std::perror("open_connection");
            return -1;
        }
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            int on = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return s;
        }
        close(s);
        std::this_thread::sleep_for(kConnectPause);
    }
    return -2;
}

int open_unix_connection(const char* path)
{
    sockaddr_un addr{};
    if (path == nullptr || std::strlen(path) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "open_unix_connection: path does not fit a local socket address\n");
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path);
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0) {
            std::perror("open_unix_connection, socket");
            return -1;
        }
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return s;
        std::perror("open_unix_connection");
        close(s);
        std::this_thread::sleep_for(kConnectPause);
    }
    return -2;
}

int close_connection(int socket)
{
    if (socket <= 0)
        return 0;
    const int status = close(socket);
    if (status != 0)
        std::perror("close_connection");
    return status;
}
