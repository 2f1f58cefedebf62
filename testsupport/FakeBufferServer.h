// A stand-in for a buffer server in client tests, on a loopback TCP port: it reads each
// request and answers, after a delay if asked, with the reply code its rule gives for the
// request's command, with no payload, or never answers (rule result 0), as a server that has
// stopped. One connection at a time, served on a thread of its own.
#ifndef TESTSUPPORT_FAKEBUFFERSERVER_H
#define TESTSUPPORT_FAKEBUFFERSERVER_H

#include <arpa/inet.h>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "realtime/buffer/src/message.h"

class FakeBufferServer {
public:
    using Rule = std::function<UINT16_T(UINT16_T command)>;

    explicit FakeBufferServer(Rule rule, int delayMs = 0) : rule(std::move(rule)), delayMs(delayMs)
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0
            || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        tcpPort = ntohs(address.sin_port);
        server = std::thread([this] { serve(); });
    }
    ~FakeBufferServer()
    {
        stopping = true;
        server.join();
        close(listener);
    }
    FakeBufferServer(const FakeBufferServer&) = delete;
    FakeBufferServer& operator=(const FakeBufferServer&) = delete;

    int port() const { return tcpPort; }
    /// The commands of the requests read so far, in order.
    std::vector<UINT16_T> commands() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }

private:
    // Waits until the socket can be read; false once the server stops.
    bool readable(int s)
    {
        while (!stopping) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }

    bool readFully(int s, void* to, size_t n)
    {
        char* bytes = static_cast<char*>(to);
        while (n > 0) {
            if (!readable(s)) return false;
            const ssize_t got = recv(s, bytes, n, 0);
            if (got <= 0) return false;
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    void serve()
    {
        while (readable(listener)) {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            messagedef_t def;
            while (readFully(client, &def, sizeof def)) {
                std::vector<char> payload(def.bufsize);
                if (!readFully(client, payload.data(), payload.size())) break;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    received.push_back(def.command);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                const messagedef_t reply{PROTOCOL_VERSION, rule(def.command), 0};
                if (reply.command != 0) send(client, &reply, sizeof reply, MSG_NOSIGNAL);
            }
            close(client);
        }
    }

    Rule rule;
    int delayMs;
    int listener = -1;
    int tcpPort = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<UINT16_T> received;
    std::thread server;
};

#endif
