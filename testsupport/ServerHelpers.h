// Test helpers for the socket server: free loopback ports, temporary socket paths, raw
// sockets that write frames byte by byte, and a client that writes big-endian frames.
#ifndef TESTSUPPORT_SERVERHELPERS_H
#define TESTSUPPORT_SERVERHELPERS_H

#include "testsupport/RequestHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace qztest {

/// How long a check waits for what a sound server does at once: generous, so that sanitizer
/// builds on a loaded machine pass, while the stalls the checks catch never end at all.
constexpr int kPatienceMs = 20000;

/// Looks at done() every 5 ms until it holds or ms have passed; whether it held.
template <class Pred>
bool eventually(Pred done, int ms = kPatienceMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// The first port of the range the kernel hands out to outgoing connections and to binds
/// on port 0.
inline int firstEphemeralPort()
{
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768;
        std::fclose(f);
    }
    return low;
}

/// Whether a TCP socket can be bound to the port on every interface right now.
inline bool portIsFree(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

/// A TCP port on which nothing listens right now, never one that this program was given
/// before (two ports asked for in a row, such as a program's buffer and control ports,
/// always differ). It is drawn at random below the kernel's ephemeral range: a port the
/// kernel handed out and took back could go at once to another test's outgoing
/// connection, which then holds it when the server binds.
inline int freePort()
{
    static std::mutex lock;
    static std::set<int> given;
    static std::mt19937 draw(std::random_device{}());
    const std::lock_guard<std::mutex> hold(lock);
    const int high = firstEphemeralPort();
    const int low = std::max(1024, high - 16384);
    for (;;) {
        const int port = std::uniform_int_distribution<int>(low, high - 1)(draw);
        if (!given.count(port) && portIsFree(port)) {
            given.insert(port);
            return port;
        }
    }
}

/// A fresh path for a local socket in a temporary folder.
inline std::string tempSocketPath()
{
    char dir[] = "/tmp/qzbufXXXXXX";
    const char* made = mkdtemp(dir);
    return std::string(made ? made : "/tmp") + "/buffer.sock";
}

/// Server on a free TCP port (port > 0) or on a local socket (path), started with retries
/// when another test took the port in between.
struct TestServer {
    qz_buffer_server_t* server = nullptr;
    int port = 0;
    std::string path;

    explicit TestServer(bool local, qz_request_callback_t callback = nullptr, void* user = nullptr)
    {
        for (int attempt = 0; attempt < 20 && server == nullptr; ++attempt) {
            if (local) {
                path = tempSocketPath();
                server = qz_start_buffer_server(0, path.c_str(), callback, user);
            } else {
                port = freePort();
                server = qz_start_buffer_server(port, nullptr, callback, user);
            }
        }
    }
    ~TestServer() { stop(); }
    void stop()
    {
        qz_stop_buffer_server(server);
        server = nullptr;
        if (!path.empty())
            rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    int connect() const { return path.empty() ? open_connection("127.0.0.1", port) : open_unix_connection(path.c_str()); }
};

/// A TCP socket bound to a local address (e.g. 127.0.0.2) and connected to 127.0.0.1:port.
inline int connectFrom(const char* localAddress, int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress, &local.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(s);
        return -1;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(s);
        return -1;
    }
    return s;
}

/// Sends raw bytes; true when all went out.
inline bool sendRaw(int s, const Bytes& b)
{
    return bufwrite(s, b.data(), static_cast<int>(b.size())) == static_cast<int>(b.size());
}

/// Reads exactly n bytes (or fewer when the peer closes).
inline Bytes readRaw(int s, std::size_t n)
{
    Bytes b(n);
    const int got = n ? bufread(s, b.data(), static_cast<int>(n)) : 0;
    b.resize(static_cast<std::size_t>(std::max(got, 0)));
    return b;
}

/// True when the peer closed (or reset) the connection within the timeout.
inline bool closedByPeer(int s, int timeoutMs = kPatienceMs)
{
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    const ssize_t n = recv(s, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

/// Native request over a socket or to the store (server 0).
inline Reply request(int server, UINT16_T command, const Bytes& payload = {})
{
    messagedef_t def{PROTOCOL_VERSION, command, static_cast<UINT32_T>(payload.size())};
    Bytes copy = payload;
    message_t req{&def, copy.empty() ? nullptr : copy.data()};
    message_t* response = nullptr;
    if (clientrequest(server, &req, &response) != 0)
        return Reply();
    return Reply(response);
}

/// A frame in big-endian order followed by a big-endian payload.
inline Bytes bigFrame(UINT16_T command, const Bytes& bigPayload)
{
    Bytes out;
    be16(out, 1);
    be16(out, command);
    be32(out, static_cast<UINT32_T>(bigPayload.size()));
    out.insert(out.end(), bigPayload.begin(), bigPayload.end());
    return out;
}

/// One exchange of the big-endian client: the reply frame (code, size) and payload as sent.
struct BigReply {
    UINT16_T version = 0, command = 0;
    Bytes payload;
};
inline BigReply bigExchange(int s, UINT16_T command, const Bytes& bigPayload)
{
    BigReply r;
    if (!sendRaw(s, bigFrame(command, bigPayload)))
        return r;
    const Bytes frame = readRaw(s, 8);
    if (frame.size() != 8)
        return r;
    r.version = readBe16(frame.data());
    r.command = readBe16(frame.data() + 2);
    r.payload = readRaw(s, readBe32(frame.data() + 4));
    return r;
}

}  // namespace qztest

#endif
