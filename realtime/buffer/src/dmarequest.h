// The buffer store (one header, a ring of samples, a ring of 100 events) and dmarequest,
// which executes one protocol request against it. Sockets are in socketserver.h; the store
// itself never converts byte order and never ends the process.
#ifndef QZ_BUFFER_DMAREQUEST_H
#define QZ_BUFFER_DMAREQUEST_H

#include "message.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

/// Ring capacity for small headers (at most 256 channels).
#define QZ_MAX_NUM_SAMPLE 600000u
/// Wider headers get a ring of at most this many bytes.
#define QZ_MAX_RING_BYTES 0x20000000u
/// Event ring slots.
#define QZ_MAX_NUM_EVENTS 100u

/// The process-wide store. Thread-safe: locks are taken in the order header, data, events;
/// WAIT_DAT waits without holding any of them. Every refusal is a failure reply and leaves
/// the store unchanged, including a failed allocation (except PUT_HDR with an unsupported
/// data type, which keeps the header and the event ring and still replies PUT_ERR).
class BufferStore {
public:
    BufferStore() = default;
    ~BufferStore();
    BufferStore(const BufferStore&) = delete;
    BufferStore& operator=(const BufferStore&) = delete;

    /// The instance that dmarequest and the socket server use.
    static BufferStore& instance();

    /// Executes one request. request->buf must hold request->def->bufsize bytes (the server
    /// allocates exactly that). Stores a malloc'ed reply (record, frame header, payload) in
    /// *response, which the caller frees; returns 0, or -1 with *response null when the reply
    /// record cannot be allocated or the request has no frame header.
    /// running, when given, is polled by WAIT_DAT: a value of 0 ends the wait (with the
    /// current counts) once wakeWaiters() has been called.
    int request(const message_t* request, message_t** response,
                const std::atomic<int>* running = nullptr);

    /// Wakes every pending WAIT_DAT so that it re-reads the counts and its stop flag.
    void wakeWaiters();

    /// Returns the store to its starting state (no header, no rings, counters 0).
    void reset();

    /// Test hook: sets the sample and event counters as if that many had been written
    /// (the ring positions follow). False without a header.
    bool setCountersForTest(UINT32_T nsamples, UINT32_T nevents);

    /// Ring capacity in samples, 0 without a sample ring.
    UINT32_T capacity();

private:
    struct StoredHeader {
        headerdef_t def;
        char* buf;  // def.bufsize chunk bytes, or null
    };
    struct SampleRing {
        datadef_t def;          // nchans, data_type of the header; nsamples = capacity
        char* buf;              // capacity * bytesPerSample bytes
        std::size_t bytesPerSample;
    };
    struct StoredEvent {
        eventdef_t* def;  // null for an empty slot
        char* buf;        // def->bufsize bytes, or null
    };

    void putHeader(const message_t* req, messagedef_t* reply);
    void putData(const message_t* req, messagedef_t* reply);
    void putEvents(const message_t* req, messagedef_t* reply);
    void getHeader(messagedef_t* reply, void** payload);
    void getData(const message_t* req, messagedef_t* reply, void** payload);
    void getEvents(const message_t* req, messagedef_t* reply, void** payload);
    void flushHeader(messagedef_t* reply);
    void flushData(messagedef_t* reply);
    void flushEvents(messagedef_t* reply);
    void waitData(const message_t* req, messagedef_t* reply, void** payload,
                  const std::atomic<int>* running);

    void free_header();
    void free_data();
    void free_event();
    void notifyWaiters();

    StoredHeader* header = nullptr;
    SampleRing* data = nullptr;
    StoredEvent* event = nullptr;  // QZ_MAX_NUM_EVENTS slots
    UINT32_T current_max_num_sample = 0;
    UINT32_T thissample = 0;
    UINT32_T thisevent = 0;

    std::mutex mutexheader, mutexdata, mutexevent;

    // WAIT_DAT: the sequence count changes (under getData_mutex) after every stored block,
    // header change and stop request, so a waiter that read the counts before the change
    // sees it in its wait predicate and cannot miss the wake-up.
    std::mutex getData_mutex;
    std::condition_variable getData_cond;
    std::uint64_t dataSequence = 0;
};

/// Executes one request against the process-wide store; see BufferStore::request.
int dmarequest(const message_t* request, message_t** response);

#endif
