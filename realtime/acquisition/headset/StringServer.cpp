/*
 * Serves text lines to several TCP clients from one thread, one polling pass per checkRequests
 * call. A pass waits for activity, reads what clients sent, lets checkCompletion hand complete
 * lines to the handler, sends replies and finally accepts at most one new client. Each client's
 * req and resp strings carry unfinished input and unsent output over to later passes. Open clients
 * fill the first numClients slots without gaps, and closing one moves the last into its place, so
 * a slot number is not a lasting identity.
 */
#include "realtime/acquisition/headset/StringServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int StringServer::numStringServers = 0;

std::string getNextToken(const std::string& text, size_t& pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    // With two spaces in "GET  CHAN", the first call returns GET and leaves pos at 3; the second
    // returns CHAN with pos at 9.
    const size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
}

StringServer::StringServer(int defaultBufSize) : defaultBufSize(defaultBufSize) { ++numStringServers; }

StringServer::~StringServer()
{
    stopListening();
    --numStringServers;
}

bool StringServer::startListening(int port)
{
    if (listening) return false;
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        std::perror("StringServer::listen -> socket");
        return false;
    }
    auto fail = [sock](const char* what) {
        std::perror(what);
        close(sock);
        return false;
    };
    const int reuse = 1;
    // Has to be set before bind; it lets a restarted program take the port again while old
    // connections are still winding down.
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
        return fail("StringServer::listen -> setsockopt");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("StringServer::listen -> bind");
    // A connection can vanish between poll and accept, and a blocking accept would then stall the
    // caller's loop.
    if (fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK) != 0) return fail("StringServer::listen -> fcntl");
    if (listen(sock, 5) != 0) return fail("StringServer::listen -> listen");
    // State changes only once every step has succeeded, so after a failure startListening can be
    // called again.
    server = new StringServerCtrl;
    server->sock = sock;
    maxFD = sock;
    listening = true;
    return true;
}

void StringServer::stopListening()
{
    if (!listening) return;
    while (numClients > 0) closeClient(numClients - 1);
    shutdown(server->sock, SHUT_RDWR);
    close(server->sock);
    delete server;
    server = nullptr;
    listening = false;
}

void StringServer::closeClient(int i)
{
    if (i < 0 || i >= numClients) return;
    shutdown(client[i]->sock, SHUT_RDWR);
    close(client[i]->sock);
    delete client[i];
    // Filling the gap with the last client keeps the slots dense. References to the closed client
    // are invalid from here on, which is why checkRequests moves on right after closing.
    client[i] = client[numClients - 1];
    client[numClients - 1] = nullptr;
    --numClients;
}

bool StringServer::checkCompletion(StringRequestHandler& handler, StringServerClientCtrl& c)
{
    bool added = false;
    size_t lineEnd;
    // One receive may bring several lines or part of one. Each is handled without its line feed,
    // though a carriage return stays in; the remainder waits in req.
    while ((lineEnd = c.req.find('\n')) != std::string::npos) {
        const std::string line = c.req.substr(0, lineEnd);
        c.req.erase(0, lineEnd + 1);
        const std::string reply = handler.handleStringRequest(line);
        if (!reply.empty()) {
            c.resp += reply;
            added = true;
        }
    }
    return added;
}

void StringServer::sendPending(int i)
{
    StringServerClientCtrl& c = *client[i];
    // MSG_NOSIGNAL keeps a vanished peer from ending the program with SIGPIPE. Whatever the socket
    // does not take stays at the front of resp, so the order holds.
    const ssize_t sent = send(c.sock, c.resp.data(), c.resp.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) c.resp.erase(0, static_cast<size_t>(sent));
}

int StringServer::checkRequests(StringRequestHandler& handler, int milliSeconds)
{
    if (!listening) return -1;
    pollfd fds[kMaxClients + 1];
    for (int i = 0; i < numClients; ++i) {
        fds[i].fd = client[i]->sock;
        // POLLOUT is requested only with replies waiting; an idle socket is nearly always writable
        // and would end every wait at once.
        fds[i].events = POLLIN | (client[i]->resp.empty() ? 0 : POLLOUT);
        fds[i].revents = 0;
    }
    const int clientsPolled = numClients;
    // The listening socket is watched only while a client may still be accepted.
    fds[clientsPolled] = {server->sock, static_cast<short>(numClients < kMaxClients ? POLLIN : 0), 0};
    const int ready = poll(fds, static_cast<nfds_t>(clientsPolled + 1), milliSeconds);
    if (ready <= 0) return 0;

    // Clients move into freed slots, so each polled descriptor is looked up by its socket.
    for (int p = 0; p < clientsPolled; ++p) {
        // If the first of three clients closes, the third moves to slot 0, and its poll entry 2
        // must find it there.
        int i = 0;
        while (i < numClients && client[i]->sock != fds[p].fd) ++i;
        if (i == numClients) continue;
        StringServerClientCtrl& c = *client[i];
        const bool hadNoReply = c.resp.empty();
        // Hang-ups and errors also go through recv, whose result of 0 or a lasting error closes
        // the client.
        if (fds[p].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(c.sock, rcvBuf, sizeof rcvBuf, MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                closeClient(i);
                continue;
            }
            c.req.append(rcvBuf, static_cast<size_t>(n));
            checkCompletion(handler, c);
            // Complete lines are gone from req by now, so its size measures just the unfinished
            // one.
            if (c.req.size() > kMaxLineBytes || c.resp.size() > kMaxPendingReplyBytes) {
                std::fprintf(stderr, "StringServer: dropping a client whose line or replies grew too long\n");
                closeClient(i);
                continue;
            }
        }
        // A first reply is tried at once instead of waiting a pass for POLLOUT; a client with
        // older output waits until its socket is reported writable.
        if ((fds[p].revents & POLLOUT) || (hadNoReply && !c.resp.empty())) sendPending(i);
    }

    // Accepting comes after the client loop because a new socket may reuse the number of one just
    // closed, and the lookup by socket would then match a stale poll entry.
    if (fds[clientsPolled].revents & POLLIN) {
        const int sock = accept4(server->sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0) {
            if (errno != EAGAIN) std::perror("StringServer::checkRequests -> accept");
        } else {
            auto* c = new StringServerClientCtrl;
            c->sock = sock;
            c->req.reserve(static_cast<size_t>(defaultBufSize > 0 ? defaultBufSize : 0));
            client[numClients++] = c;
            if (sock > maxFD) maxFD = sock;
        }
    }
    return 0;
}
