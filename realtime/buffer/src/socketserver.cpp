// Start and stop of the buffer socket server and its accept loop. Connection threads are
// counted before they start and joined when they end, so a stop never frees what a
// connection still uses; the protocol loop of one connection is in connection.cpp.
#include "socketserver.h"

#include "bufferstore.h"
#include "swapbytes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets up a listening socket, then runs an accept thread that gives each admitted connection its
// own thread and an entry in the clients list. qz_start_buffer_server fills the record before that
// thread starts; qz_stop_buffer_server clears keepRunning and joins it, and it in turn waits for
// numClients to reach zero and joins the connection threads, so the record is freed last. The
// store reports new counts to answerWaiters through a listener registered at start. The clients
// list is guarded by server->lock, the waiters by a lock of their own.
void closeSocket(SOCKET s)
{
    if (s >= 0) {
        shutdown(s, SHUT_RDWR);
        close(s);
    }
}

// Joins the connection threads that have ended; all of them when all is set.
void reapClients(qz_buffer_server_t* server, bool all)
{
    // Entries are moved out under the lock but joined after it is dropped: a connection thread
    // takes the same lock to close its socket, so joining it with the lock held could deadlock.
    std::list<std::unique_ptr<qz_buffer_server_t::ClientThread>> done;
    {
        std::lock_guard<std::mutex> guard(server->lock);
        for (auto it = server->clients.begin(); it != server->clients.end();) {
            if (all || (*it)->finished.load()) {
                done.push_back(std::move(*it));
                it = server->clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c->thread.joinable())
            c->thread.join();
}

}  // namespace

qz_buffer_server_t* qz_start_buffer_server(int port, const char* name, qz_request_callback_t callback,
                                           void* user_data)
{
    qz_buffer_server_t* server = new (std::nothrow) qz_buffer_server_t;
    if (server == nullptr) {
        std::fprintf(stderr, "Out of memory\n");
        return nullptr;
    }
    server->callback = callback;
    server->user_data = user_data;

    SOCKET s = -1;
    // perror comes before the cleanup, since shutdown and close may overwrite errno. The server is
    // deleted here, so callers return at once and must not leave the data listener registered.
    auto fail = [&](const char* step) {
        if (step)
            std::perror(step);
        closeSocket(s);
        delete server;
        return nullptr;
    };

    if (port != 0) {
        s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0)
            return fail("qz_start_buffer_server, socket");
        int on = 1;
        if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            return fail("qz_start_buffer_server, setsockopt");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return fail("qz_start_buffer_server, bind");
        server->isUnixDomain = 0;
    } else {
        sockaddr_un addr{};
        // A longer path would be cut to a different file: refuse it.
        if (name == nullptr || std::strlen(name) == 0 || std::strlen(name) >= sizeof addr.sun_path) {
            std::fprintf(stderr, "qz_start_buffer_server: local socket path too long or empty\n");
            return fail(nullptr);
        }
        s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0)
            return fail("qz_start_buffer_server, socket");
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, name);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return fail("qz_start_buffer_server, bind");
        // Recorded only once bind has created the file, so the later unlink calls concern this
        // server's own socket; a failed bind leaves whatever was at the path.
        std::strcpy(server->socketPath, name);
        server->isUnixDomain = 1;
    }
    // Non-blocking, so accept returns with EAGAIN instead of hanging when a connection that poll
    // reported has gone by then.
    if (fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK) != 0) {
        if (server->isUnixDomain)
            unlink(server->socketPath);
        return fail("qz_start_buffer_server, fcntl");
    }
    if (listen(s, 16) != 0) {
        if (server->isUnixDomain)
            unlink(server->socketPath);
        return fail("qz_start_buffer_server, listen");
    }
    server->numClients = 0;
    // Must be 1 before the thread starts, or the accept loop would end at once.
    server->keepRunning = 1;
    server->serverSocket = s;
    server->verbosity = 10;
    // The listener keeps the bare server pointer, so both stop and the failure path below remove
    // it before the record is deleted.
    BufferStore::instance().addDataListener(server, [server](const samples_events_t& counts) {
        server->answerWaiters(counts);
    });
    try {
        server->threadID = std::thread(_buffer_server_func, server);
    } catch (...) {
        std::fprintf(stderr, "start_tcp_server: could not spawn thread\n");
        BufferStore::instance().removeDataListener(server);
        if (server->isUnixDomain)
            unlink(server->socketPath);
        return fail(nullptr);
    }
    return server;
}

void qz_stop_buffer_server(qz_buffer_server_t* server)
{
    if (server == nullptr)
        return;
    server->keepRunning = 0;
    // Pending WAIT_DAT requests see the flag only when woken.
    BufferStore::instance().wakeWaiters();
    // Returns after the accept thread has seen out the connection threads; only then may the
    // listening socket it polls be closed and the record freed.
    if (server->threadID.joinable())
        server->threadID.join();
    BufferStore::instance().removeDataListener(server);
    closeSocket(server->serverSocket);
    if (server->isUnixDomain)
        unlink(server->socketPath);
    delete server;
}

void qz_buffer_server_t::answerWaiters(const samples_events_t& counts)
{
    std::lock_guard<std::mutex> guard(waitersLock);
    for (Waiter* w : waiters) {
        // Passing means strictly more in either count: with a threshold of 100 samples and 5
        // events, 100 and 5 wait on, 101 and 5 are answered. An answered waiter still in the list
        // is skipped, so it gets no second reply.
        if (w->answered || (counts.nsamples <= w->threshold.nsamples && counts.nevents <= w->threshold.nevents))
            continue;
        struct {
            messagedef_t def;
            samples_events_t counts;
        } reply{{PROTOCOL_VERSION, WAIT_OK, sizeof(samples_events_t)}, counts};
        // The reply is built afresh for each waiter, so swapping it for a client of the other byte
        // order leaves the next one's untouched.
        if (w->foreign) {
            qz_swap_record(QzRecord::Frame, &reply.def);
            qz_swap_record(QzRecord::SamplesEvents, &reply.counts);
        }
        // The client sends nothing while it waits, so its socket has room for these 16 bytes;
        // should it not, the waiting thread answers itself.
        const ssize_t n = send(w->socket, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof reply)) {
            w->answered = true;
            ++replySegments;
        } else if (n > 0) {
            // Part of the frame is already in the stream, so the rest follows without
            // MSG_DONTWAIT: after 6 of 16 bytes, 10 go out from offset 6.
            const unsigned char* rest = reinterpret_cast<const unsigned char*>(&reply) + n;
            w->answered = send(w->socket, rest, sizeof reply - n, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply - n);
        }
    }
}

long long qz_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// With every slot taken: closes the connection idle longest, when it has been idle long
// enough, and says whether one was closed. Its thread sees the shutdown at once.
bool closeIdleConnection(qz_buffer_server_t* server)
{
    // Held through the shutdown: connection threads close their sockets under this lock, so the
    // descriptor cannot be closed and reused for another connection in between.
    std::lock_guard<std::mutex> guard(server->lock);
    const long long now = qz_now_ms();
    qz_buffer_server_t::ClientThread* oldest = nullptr;
    for (auto& c : server->clients) {
        if (c->socket < 0 || c->closing.load() || !c->idle.load())
            continue;
        if (now - c->idleSinceMs.load() < server->idleCloseMs.load())
            continue;
        if (oldest == nullptr || c->idleSinceMs.load() < oldest->idleSinceMs.load())
            oldest = c.get();
    }
    if (oldest == nullptr)
        return false;
    // Keeps this entry from being chosen again and lets the accept loop count its slot as about to
    // come free. The descriptor is only shut down below; its own thread closes it.
    oldest->closing = true;
    if (oldest->socket >= 0)
        shutdown(oldest->socket, SHUT_RDWR);
    if (server->verbosity > 0)
        std::printf("Closing a client connection idle for %lld s to admit a new one\n",
                    (now - oldest->idleSinceMs.load()) / 1000);
    return true;
}

}  // namespace

// One turn joins ended threads, waits up to 10 ms for a connection, finds it a slot and starts its
// thread. The short wait is what lets the loop notice a cleared keepRunning soon.
void _buffer_server_func(qz_buffer_server_t* server)
{
    if (server == nullptr) {
        std::fprintf(stderr, "Quazel buffer server thread started with invalid argument\n");
        return;
    }
    while (server->keepRunning.load() == 1) {
        reapClients(server, false);
        pollfd p{server->serverSocket, POLLIN, 0};
        const int ready = poll(&p, 1, 10);
        if (ready <= 0)
            continue;
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        const SOCKET c = accept(server->serverSocket, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (c < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                std::perror("buffer_server, accept");
            continue;
        }
        // The listening socket is non-blocking; the connection loop sets its own mode.
        fcntl(c, F_SETFL, fcntl(c, F_GETFL, 0) & ~O_NONBLOCK);
        int merge = 0;
        if (!server->isUnixDomain) {
            int on = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&peer);
            merge = !(peer.ss_family == AF_INET && in->sin_addr.s_addr == htonl(INADDR_LOOPBACK));
        }
        // Connections chosen to make room still count until their threads have closed them
        // (which they do under the lock, together with the count).
        int closing = 0;
        int counted = 0;
        {
            std::lock_guard<std::mutex> guard(server->lock);
            // A socket below 0 has been closed and its count dropped already, so subtracting it
            // too would free the slot twice.
            for (auto& entry : server->clients)
                closing += entry->closing.load() && entry->socket >= 0;
            counted = server->numClients.load();
        }
        // With 512 allowed and 512 counted, one closing connection leaves 511, so the newcomer
        // gets in without another being shut down. With none closing, an idle one must be found.
        if (counted - closing >= server->maxClients.load() && !closeIdleConnection(server)) {
            std::fprintf(stderr, "buffer_server: %d clients already connected - closing new connection.\n",
                         server->maxClients.load());
            close(c);
            continue;
        }
        auto entry = std::unique_ptr<qz_buffer_server_t::ClientThread>(
            new (std::nothrow) qz_buffer_server_t::ClientThread);
        qz_buffer_socket_t* arg = new (std::nothrow) qz_buffer_socket_t;
        if (!entry || arg == nullptr) {
            std::fprintf(stderr, "Out of memory\n");
            delete arg;
            close(c);
            continue;
        }
        entry->socket = c;
        // Left at 0, the new connection would look idle since the clock's start and be the first
        // one closed.
        entry->idleSinceMs = qz_now_ms();
        *arg = qz_buffer_socket_t{server, c, merge, entry.get()};
        {
            // Held until the entry is in the list, so the new thread cannot take the lock to close
            // its socket before that.
            std::lock_guard<std::mutex> guard(server->lock);
            ++server->numClients;  // counted before the thread runs: stop waits for it
            try {
                entry->thread = std::thread(_buffer_socket_func, arg);
            } catch (const std::system_error& e) {
                --server->numClients;
                std::fprintf(stderr, "tcpserver: return code from pthread_create() is %d\n", e.code().value());
                close(c);
                delete arg;
                continue;
            }
            server->clients.push_back(std::move(entry));
        }
    }
    while (server->numClients.load() > 0) {
        std::printf("Waiting for %i remaining client threads to stop...\n", server->numClients.load());
        std::fflush(stdout);
        // Waking is repeated because a request may start to wait after the previous wake.
        BufferStore::instance().wakeWaiters();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A count of zero does not mean the threads have returned, so this joins all of them, finished
    // flag or not.
    reapClients(server, true);
}
