// Fuzz target: the control-line server's socket side. Clients on 127.0.0.1 connect, send
// bytes in pieces, read, and leave, in the order the input gives, between the server's
// polling passes; the handler answers every line with the line itself and a line feed,
// repeated 1, 2 or 300 times (the first byte chooses), so that replies pile up.
//
// Input after the first byte, one operation after the other (the operation's byte modulo
// 5): 0 connect a client when none waits (with polling passes, which accept it while there
// is room); 1 send (client byte, length byte, that many bytes); 2 a polling
// pass; 3 a client reads what has come; 4 a client leaves (its connection reset), after a
// pass, unless it may still wait to be taken.
//
// Every client must only ever receive a prefix of the replies to the lines it sent, and in
// the end all of them, unless the server dropped it (a line or replies beyond the server's
// limits) or could not take every client (more than 32 at once).
#include "realtime/acquisition/headset/StringServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int g_repeat = 1;

class EchoHandler : public StringRequestHandler {
public:
    std::string handleStringRequest(const std::string& line) override
    {
        if (line.find('\n') != std::string::npos) std::abort();
        std::string reply;
        for (int k = 0; k < g_repeat; ++k) reply += line + "\n";
        return reply;
    }
};

struct Client {
    int sock = -1;
    std::string sent, received;
    bool dropped = false;   // the server closed the connection
};

int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        std::abort();
    close(s);
    return ntohs(a.sin_port);
}

struct Server {
    StringServer server{2048};
    int port = 0;
    EchoHandler handler;
};

Server& server()
{
    static Server* s = [] {
        auto* made = new Server;
        for (int attempt = 0; attempt < 20 && !made->server.isListening(); ++attempt) {
            made->port = freePort();
            made->server.startListening(made->port);
        }
        if (!made->server.isListening()) std::abort();
        return made;
    }();
    return *s;
}

Client connectClient(int port)
{
    Client c;
    c.sock = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer, so that unread replies soon stay with the server.
    const int small = 4096;
    setsockopt(c.sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int immediately = 1;
    setsockopt(c.sock, IPPROTO_TCP, TCP_NODELAY, &immediately, sizeof immediately);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Not blocking, so that the fuzzer's timer signal cannot cut the connection short.
    fcntl(c.sock, F_SETFL, fcntl(c.sock, F_GETFL) | O_NONBLOCK);
    if (connect(c.sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) std::abort();
        pollfd done{c.sock, POLLOUT, 0};
        int ready;
        while ((ready = poll(&done, 1, 5000)) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (ready != 1 || getsockopt(c.sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
    }
    return c;
}

// Leaves with a reset, so that no connection lingers in TIME_WAIT.
void leave(Client& c)
{
    const linger reset{1, 0};
    setsockopt(c.sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(c.sock);
    c.sock = -1;
}

// Reads what has come; returns whether anything did.
bool receive(Client& c)
{
    bool any = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(c.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.received.append(buffer, static_cast<size_t>(n));
            any = true;
            // Acknowledge at once: the server's next reply waits for it.
            const int now = 1;
            setsockopt(c.sock, IPPROTO_TCP, TCP_QUICKACK, &now, sizeof now);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.dropped = true;
        return any;
    }
}

std::string repliesTo(const std::string& sent)
{
    std::string replies;
    for (size_t start = 0, end; (end = sent.find('\n', start)) != std::string::npos; start = end + 1)
        for (int k = 0; k < g_repeat; ++k) replies += sent.substr(start, end - start) + "\n";
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Server& s = server();
    static const int repeats[3] = {1, 2, 300};
    g_repeat = repeats[data[0] % 3];
    std::vector<Client> clients;
    auto pick = [&](size_t& at) -> Client* {
        if (clients.empty() || at >= size) return nullptr;
        return &clients[data[at++] % clients.size()];
    };
    for (size_t at = 1; at < size;) {
        switch (data[at++] % 5) {
        case 0: {
            // The server's backlog holds only 5 waiting connections, and one beyond would
            // hold this program: a pass lets go of the clients that left, and a client is
            // only added while none waits (so at most one waits while the server is full).
            s.server.checkRequests(s.handler, 0);
            if (clients.size() == static_cast<size_t>(s.server.getNumClients())) {
                clients.push_back(connectClient(s.port));
                s.server.checkRequests(s.handler, 0);
            }
            break;
        }
        case 1: {
            Client* c = pick(at);
            const size_t length = at < size ? data[at++] : 0;
            const size_t n = length < size - at ? length : size - at;
            if (c && n > 0) {
                const ssize_t sent = send(c->sock, data + at, n, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent > 0) c->sent.append(reinterpret_cast<const char*>(data + at), static_cast<size_t>(sent));
            }
            at += n;
            break;
        }
        case 2: s.server.checkRequests(s.handler, 0); break;
        case 3:
            if (Client* c = pick(at)) receive(*c);
            break;
        default:
            // The client that waits to be taken (the last one, while the server is full)
            // stays: gone from the backlog's count, it would still hold its place there.
            s.server.checkRequests(s.handler, 0);
            if (Client* c = pick(at)) {
                const bool mayWait = clients.size() > static_cast<size_t>(s.server.getNumClients());
                if (mayWait && c == &clients.back()) break;
                leave(*c);
                clients.erase(clients.begin() + (c - clients.data()));
            }
            break;
        }
    }

    // Drain. When the server can take every client, passes and reads go on until each one
    // has all its replies or was dropped (bytes on the way may wait for an acknowledgement
    // for tens of milliseconds); five seconds without that is a failure. Otherwise they go
    // on until nothing moves for a while.
    const bool allTaken = clients.size() <= static_cast<size_t>(StringServer::kMaxClients);
    std::vector<std::string> expected;
    for (const Client& c : clients) expected.push_back(repliesTo(c.sent));
    std::vector<size_t> checked(clients.size(), 0);  // bytes of each client's replies compared so far
    const auto start = std::chrono::steady_clock::now();
    for (int quiet = 0;;) {
        const int before = s.server.getNumClients();
        s.server.checkRequests(s.handler, 0);
        bool moved = s.server.getNumClients() != before, complete = true;
        for (size_t k = 0; k < clients.size(); ++k) {
            Client& c = clients[k];
            const size_t had = checked[k];
            moved = receive(c) || moved;
            if (c.received.size() > expected[k].size() ||
                expected[k].compare(had, c.received.size() - had, c.received, had, std::string::npos) != 0)
                std::abort();
            checked[k] = c.received.size();
            complete = complete && (c.dropped || c.received.size() == expected[k].size());
        }
        quiet = moved ? 0 : quiet + 1;
        if (allTaken ? complete : quiet >= 50) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            if (allTaken) std::abort();  // replies that never came
            break;
        }
        if (!moved) usleep(100);
    }
    for (Client& c : clients) leave(c);
    for (int pass = 0; pass < 1000 && s.server.getNumClients() > 0; ++pass) s.server.checkRequests(s.handler, 0);
    if (s.server.getNumClients() != 0) std::abort();
    return 0;
}
