/*
 * Opens a stream socket to a buffer server and holds it until disconnect or destruction. connect
 * chooses between TCP and a local path; both ways drop the earlier connection, fill in an address
 * and leave the attempts to connectWithRetries. After a failure the object is closed, with sock at
 * -1 and type None.
 */
#include "realtime/buffer/cpp/QzConnection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Counts living objects, connected or not; it is atomic because objects may come and go on
// different threads.
std::atomic<int> QzConnection::numConnections{0};

// A negative count becomes 0, so that connectWithRetries makes at least one attempt.
QzConnection::QzConnection(int retry) : retry(retry < 0 ? 0 : retry) { ++numConnections; }

QzConnection::~QzConnection()
{
    disconnect();
    --numConnections;
}

void QzConnection::disconnect()
{
    if (sock > 0) close(sock);
    sock = -1;
    type = None;
}

bool QzConnection::connect(const std::string& address)
{
    // The last colon splits the text: "localhost:8000" gives the host "localhost" and port 8000. A
    // path that contains a colon is therefore read as a TCP address.
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) return connectUnix(address.c_str());
    const std::string host = address.substr(0, colon), portText = address.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "80x" leaves end at the 'x' and is
    // refused.
    if (portText.empty() || *end != 0 || port <= 0 || port > 65535) {
        disconnect();
        return false;
    }
    return connectTcp(host.c_str(), static_cast<int>(port));
}

bool QzConnection::connectTcp(const char* host, int port)
{
    disconnect();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        std::fprintf(stderr, "connectTcp: nslookup1 failed on '%s'\n", host);
        return false;
    }
    // The length is checked first because the copy below goes into a fixed sockaddr_in.
    if (found->ai_addrlen == 0 || found->ai_addrlen > sizeof(sockaddr_in)) {
        std::fprintf(stderr, "connectTcp: nslookup2 failed on '%s'\n", host);
        freeaddrinfo(found);
        return false;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    // The lookup was made without a service, so the port is filled in here, in network byte order.
    address.sin_port = htons(static_cast<uint16_t>(port));
    return connectWithRetries(AF_INET, &address, sizeof address, "connectTcp: socket",
                              "connectTcp:connect", Tcp);
}

bool QzConnection::connectUnix(const char* path)
{
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return false;   // 108 bytes with the NUL
    std::strcpy(address.sun_path, path);
    return connectWithRetries(AF_UNIX, &address, sizeof address, "connectUnix: socket",
                              "connectUnix:connect", Unix);
}

bool QzConnection::connectWithRetries(int domain, const void* address, unsigned addressLength,
                                      const char* socketError, const char* connectError, Type success)
{
    sock = socket(domain, SOCK_STREAM, 0);
    if (sock < 0) {
        std::perror(socketError);
        sock = -1;
        return false;
    }
    // A retry of 2 means three attempts with two pauses of 5 ms. The error is printed only when
    // another attempt follows, so the last failure shows in the return value alone.
    for (int attempt = 0; attempt <= retry; ++attempt) {
        if (::connect(sock, static_cast<const sockaddr*>(address), addressLength) == 0) {
            type = success;
            return true;
        }
        if (attempt < retry) {
            std::perror(connectError);
            usleep(5000);
        }
    }
    close(sock);
    sock = -1;
    return false;
}
