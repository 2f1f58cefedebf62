// Memory for request payloads over all connections of one socket server: a budget that
// payloads take piece by piece as their bytes arrive, and a pool of reused payload chunks.
#ifndef QZ_BUFFER_PAYLOADBUDGET_H
#define QZ_BUFFER_PAYLOADBUDGET_H

#include "message.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

/// Size of the chunks that large PUT_DAT payloads are received into, and of the pieces of
/// budget that any large payload takes at a time.
#define QZ_PAYLOAD_CHUNK_BYTES (1u << 20)
/// Free chunks kept for the next requests; chunks beyond this go back to the system.
#define QZ_PAYLOAD_POOL_KEEP_BYTES (64u << 20)

/// The budget of payload bytes held by connections. A payload is opened with its announced
/// size and takes budget only for the bytes it is about to receive, so a client that
/// announces a payload and sends nothing holds nothing. A piece is granted only when every
/// open payload could still be received whole in some order (each finished one gives its
/// bytes back), so payloads that arrive together can never wait for each other for ever.
class PayloadBudget {
public:
    struct Claim {
        UINT64_T held = 0;  ///< bytes taken
        UINT64_T need = 0;  ///< bytes still to take
        bool open = false;
    };

    explicit PayloadBudget(UINT64_T limit) : limit(limit) {}

    /// Opens a payload of size bytes (at most the limit) with nothing taken yet.
    void open(Claim& claim, UINT64_T size);
    /// Takes n more bytes of the claim's need; waits at most wait_ms for other payloads to give
    /// some back. False when they could not be granted in that time.
    bool take(Claim& claim, UINT64_T n, int wait_ms);
    /// Closes the payload and gives back everything it took.
    void close(Claim& claim);
    /// Bytes taken by all open payloads.
    UINT64_T inUse();

    std::atomic<UINT64_T> limit;

private:
    bool safeWith(const Claim& claim, UINT64_T n) const;

    std::mutex lock_;
    std::condition_variable released_;
    std::list<Claim*> claims_;
    UINT64_T inUse_ = 0;
};

/// Chunks of QZ_PAYLOAD_CHUNK_BYTES, mapped once and reused across requests and connections,
/// so a large payload is received into memory that is already in place.
class ChunkPool {
public:
    ~ChunkPool();
    /// A chunk, or null when no memory can be had.
    char* get();
    void put(char* chunk);

private:
    std::mutex lock_;
    std::vector<char*> free_;
};

#endif
