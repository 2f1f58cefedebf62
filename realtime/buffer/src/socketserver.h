// The buffer socket server: a listening socket (TCP on all local addresses, or a local
// socket path), an accept thread and one thread per connection that passes requests to the
// store or to a user handler. The per-connection protocol loop is in connection.cpp.
#ifndef QZ_BUFFER_SOCKETSERVER_H
#define QZ_BUFFER_SOCKETSERVER_H

#include "message.h"
#include "bufferstore.h"
#include "payloadbudget.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

typedef int SOCKET;

/// Answers one request: allocates (malloc) the reply record, its frame header and any payload,
/// stores it in *response and returns 0. Must neither free nor keep the request.
typedef int (*qz_request_callback_t)(message_t* request, message_t** response, void* user_data);

/// Most connections served at once. When all are taken, the connection idle longest (no
/// request for QZ_IDLE_CLOSE_MS, none begun) is closed to admit a new one; without such a
/// connection the new one is closed at once.
#define QZ_MAX_CLIENTS 512
#define QZ_IDLE_CLOSE_MS 60000
/// A request that has begun (part of its frame or payload arrived) ends its connection when
/// no further byte arrives for this long; what its payload held goes back at once.
#define QZ_REQUEST_TIMEOUT_MS 10000

/// Memory of one server beyond the store (whose own limits are in bufferstore.h):
/// - request payloads held by all its connections together (being received or answered) stay
///   within payloads.limit, by default the largest request the store can accept: a payload
///   takes its share piece by piece as its bytes arrive (payloadbudget.h), and one larger than
///   the whole limit is drained and refused with its failure reply;
/// - payloads the store never reads (those of GET_HDR, the flushes, unknown commands, a
///   selection or wait record of the wrong size, a put beyond the store's limits) are drained
///   through a small buffer and the request answered without them;
/// - per connection: a buffer of QZ_SMALL_REQUEST_BYTES for small payloads, and from its first
///   reply on one piece of QZ_RING_COPY_PIECE_BYTES. Replies are sent as the client takes them:
///   GET_HDR and GET_EVT straight from the store's header and events (which never change once
///   stored; those still being sent stay within QZ_MAX_SHARED_REPLY_BYTES, see sharedblocks.h),
///   GET_DAT copied from the ring piece by piece.
#define QZ_MAX_INFLIGHT_BYTES QZ_MAX_PUT_DAT_BYTES
#define QZ_SMALL_REQUEST_BYTES (64u << 10)

/// Control record of one running server. Created by qz_start_buffer_server, freed by
/// qz_stop_buffer_server; the fields are shared with the server's threads.
struct qz_buffer_server_t {
    SOCKET serverSocket = -1;
    std::atomic<int> keepRunning{0};
    std::atomic<int> numClients{0};
    int verbosity = 10;
    int isUnixDomain = 0;
    char socketPath[108] = {0};  ///< the local socket file, removed at stop
    std::thread threadID;        ///< the accept thread
    std::mutex lock;             ///< guards numClients changes and the connection list
    qz_request_callback_t callback = nullptr;
    void* user_data = nullptr;
    /// Writes of replies to clients: a reply goes out in one write with its frame when it
    /// fits in one piece (QZ_RING_COPY_PIECE_BYTES), to every client.
    std::atomic<unsigned long> replySegments{0};

    /// The limits above, changeable before clients connect.
    std::atomic<int> maxClients{QZ_MAX_CLIENTS};
    std::atomic<int> idleCloseMs{QZ_IDLE_CLOSE_MS};
    std::atomic<int> requestTimeoutMs{QZ_REQUEST_TIMEOUT_MS};

    /// Budget for request payloads over all connections (see QZ_MAX_INFLIGHT_BYTES).
    PayloadBudget payloads{QZ_MAX_INFLIGHT_BYTES};
    UINT64_T inFlightBytes() { return payloads.inUse(); }
    ChunkPool chunks;

    // Connection threads, joined by the accept thread when they end and at stop. The accept
    // thread reads a connection's idle state to choose one to close when all slots are taken.
    struct ClientThread {
        std::thread thread;
        std::atomic<bool> finished{false};
        SOCKET socket = -1;             ///< closed by its thread under lock
        std::atomic<bool> idle{true};   ///< no request begun
        std::atomic<long long> idleSinceMs{0};
        std::atomic<bool> closing{false};  ///< chosen to make room
    };
    std::list<std::unique_ptr<ClientThread>> clients;

    /// Clients waiting in WAIT_DAT: the thread that stores a block answers those whose
    /// threshold it passes at once, instead of waking each waiting thread to do it.
    struct Waiter {
        SOCKET socket;
        samples_events_t threshold;
        bool foreign;
        bool answered = false;
    };
    std::mutex waitersLock;  ///< also held while a Waiter's socket is written by another thread
    std::vector<Waiter*> waiters;
    void answerWaiters(const samples_events_t& counts);
};

/// Start argument of one connection thread (heap; the thread takes it over).
struct qz_buffer_socket_t {
    qz_buffer_server_t* server;
    SOCKET clientSocket;
    int mergePackets;  ///< the peer is not at 127.0.0.1 (shown at start; replies go out alike)
    qz_buffer_server_t::ClientThread* entry;  ///< its finished flag is the thread's last step
};

/// Milliseconds on the steady clock, for idle times.
long long qz_now_ms();

/// Starts a server on TCP port (all local addresses) or, with port 0, on the local socket
/// path name. callback null lets the store answer. Returns null after a message on failure;
/// a path that does not fit a local socket address is refused, not shortened.
qz_buffer_server_t* qz_start_buffer_server(int port, const char* name, qz_request_callback_t callback,
                                           void* user_data);

/// Stops the server: wakes pending WAIT_DAT requests, ends and joins every thread, closes the
/// listening socket, removes a local socket file and frees the record. Null does nothing.
void qz_stop_buffer_server(qz_buffer_server_t* server);

/// Thread bodies (the accept loop and one connection).
void _buffer_server_func(qz_buffer_server_t* server);
void _buffer_socket_func(qz_buffer_socket_t* argument);

#endif
