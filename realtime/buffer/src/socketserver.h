// The buffer socket server: a listening socket (TCP on all local addresses, or a local
// socket path), an accept thread and one thread per connection that passes requests to the
// store or to a user handler. The per-connection protocol loop is in connection.cpp.
#ifndef QZ_BUFFER_SOCKETSERVER_H
#define QZ_BUFFER_SOCKETSERVER_H

#include "message.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

typedef int SOCKET;

/// Answers one request: allocates (malloc) the reply record, its frame header and any payload,
/// stores it in *response and returns 0. Must neither free nor keep the request.
typedef int (*qz_request_callback_t)(message_t* request, message_t** response, void* user_data);

/// Most connections served at once; further ones are accepted and closed at once.
#define QZ_MAX_CLIENTS 512

/// Memory of one server beyond the store (whose own limits are in dmarequest.h):
/// - request payloads held by all its connections together (being received or answered) stay
///   within inFlightLimit, QZ_MAX_INFLIGHT_BYTES by default: a request waits until its payload
///   fits beside the others, and one larger than the whole limit is drained and refused with
///   its failure reply;
/// - payloads the store never reads (those of GET_HDR, the flushes, unknown commands, a
///   selection or wait record of the wrong size, a put beyond the store's limits) are drained
///   through a small buffer and the request answered without them;
/// - per connection: a receive buffer of at most QZ_KEPT_REQUEST_BYTES kept between requests,
///   and one reply: a GET_DAT reply is copied from the ring QZ_REPLY_PIECE_BYTES at a time as
///   the client reads it, every other store reply is at most 24 + QZ_MAX_HEADER_EVENT_BYTES.
#define QZ_MAX_INFLIGHT_BYTES 0x20000000u
#define QZ_KEPT_REQUEST_BYTES (1u << 20)
#define QZ_REPLY_PIECE_BYTES (1u << 20)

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
    /// Reply segments sent (a merged frame and payload counts once): shows packetisation.
    std::atomic<unsigned long> replySegments{0};

    /// Budget for request payloads over all connections (see QZ_MAX_INFLIGHT_BYTES).
    std::atomic<UINT64_T> inFlightLimit{QZ_MAX_INFLIGHT_BYTES};
    /// Takes n bytes of the budget, waiting at most wait_ms for other requests to give some
    /// back; false when they did not fit in that time.
    bool reserveInFlight(UINT64_T n, int wait_ms);
    void releaseInFlight(UINT64_T n);
    UINT64_T inFlightBytes();

    // Connection threads, joined by the accept thread when they end and at stop.
    struct ClientThread {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    std::list<std::unique_ptr<ClientThread>> clients;

private:
    std::mutex inFlightLock;
    std::condition_variable inFlightReleased;
    UINT64_T inFlight = 0;
};

/// Start argument of one connection thread (heap; the thread takes it over).
struct qz_buffer_socket_t {
    qz_buffer_server_t* server;
    SOCKET clientSocket;
    int mergePackets;
    std::atomic<bool>* finished;  ///< set by the thread as its very last step
};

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
