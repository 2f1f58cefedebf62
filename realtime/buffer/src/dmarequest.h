// The buffer store (one header, a ring of samples, a ring of 100 events) and dmarequest,
// which executes one protocol request against it. Sockets are in socketserver.h; the store
// itself never converts byte order and never ends the process.
#ifndef QZ_BUFFER_DMAREQUEST_H
#define QZ_BUFFER_DMAREQUEST_H

#include "message.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/// Ring capacity for small headers (at most 256 channels).
#define QZ_MAX_NUM_SAMPLE 600000u
/// Wider headers get a ring of at most this many bytes.
#define QZ_MAX_RING_BYTES 0x20000000u
/// Event ring slots.
#define QZ_MAX_NUM_EVENTS 100u
/// Largest ring capacity of any header in bytes: 600000 samples of 256 channels of 8 bytes
/// (wider headers stay within QZ_MAX_RING_BYTES). No GET_DAT reply and no useful PUT_DAT exceeds
/// 16 bytes more than this.
#define QZ_MAX_RING_DATA_BYTES (600000u * 256u * 8u)
#define QZ_MAX_PUT_DAT_BYTES (16u + QZ_MAX_RING_DATA_BYTES)
/// Store limit for the header chunks and the stored events together (each event counted with
/// its 32-byte definition). A PUT_HDR or PUT_EVT that would pass it is refused, so no GET_HDR
/// reply is larger than 24 bytes more than this and no GET_EVT reply larger than this.
#define QZ_MAX_HEADER_EVENT_BYTES (16u << 20)
/// GET_DAT replies are copied out of the ring without holding its lock, in pieces of at most
/// this many bytes. A PUT_DAT waits only when it would overwrite a piece being copied.
#define QZ_RING_COPY_PIECE_BYTES (256u << 10)
/// The ring holds this many samples more than its capacity (which alone decides what a
/// GET_DAT may select), so that a reader of the oldest samples is not overtaken at the next
/// PUT_DAT: sample k stays in its slot until capacity + slack later samples were written.
#define QZ_RING_SLACK(capacity) ((capacity) / 8)

/// The process-wide store. Thread-safe: locks are taken in the order header, data, events;
/// WAIT_DAT waits without holding any of them, and GET_DAT holds them only to check its
/// selection and, for moments, to mark the piece of the ring it is copying: a writer waits
/// only for a piece that it would overwrite. Every refusal is a failure reply and leaves
/// the store unchanged, including a failed allocation (except PUT_HDR with an unsupported
/// data type, which keeps the header and the event ring and still replies PUT_ERR).
class BufferStore {
    struct SampleRing;

public:
    /// The samples of one accepted GET_DAT, copied out of the ring piece by piece (so a reply
    /// can also be sent piece by piece). A copy fails when the ring has meanwhile overwritten
    /// or flushed samples not yet copied; samples already copied are the ones that were asked
    /// for, so every reply that completes is exactly what the request selected.
    class SampleReader {
    public:
        /// The reply's datadef_t (nchans, samples, data type, sample bytes).
        const datadef_t& def() const { return def_; }
        /// Samples not yet copied.
        UINT32_T remaining() const { return left_; }
        /// Copies the next count (at most remaining()) samples to dst; false when one of them
        /// was overwritten or flushed before it could be copied.
        bool copyNext(char* dst, UINT32_T count);

    private:
        friend class BufferStore;
        SampleReader(BufferStore& store, std::shared_ptr<SampleRing> ring, UINT32_T first,
                     const datadef_t& def);
        BufferStore& store_;
        std::shared_ptr<SampleRing> ring_;
        UINT32_T next_;   // absolute number of the next sample to copy
        UINT32_T left_;
        std::uint64_t flushes_;
        datadef_t def_;
    };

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

    /// Whether the store reads the payload of a request of this command and size. When it
    /// does not, its reply depends only on the command, the size and the store, and the
    /// request may be passed without its payload (buf null): the socket server drains such
    /// payloads instead of keeping them.
    static bool readsPayload(UINT16_T command, UINT32_T size);

    /// The checks of a GET_DAT: sets reply to GET_OK with the reply size and returns the
    /// reader of the selected samples, or leaves reply as it is (the failure code, printing
    /// the store's message) and returns null. request() builds whole replies from it; the
    /// socket server streams large ones.
    std::unique_ptr<SampleReader> startGetData(const message_t* request, messagedef_t* reply);
    /// A whole GET_DAT reply payload from a fresh reader, or null after setting reply back to
    /// GET_ERR with an empty payload ("dmarequest: err3" when samples were overwritten
    /// meanwhile, "dmarequest: out of memory").
    void* copyGetData(SampleReader& reader, messagedef_t* reply);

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
        char* buf = nullptr;    // capacity * bytesPerSample bytes
        std::size_t bytesPerSample = 0;
        UINT32_T slots = 0;     // capacity + slack
        // Under mutexdata: the header's sample count (and what it will be once the PUT_DAT in
        // progress is stored) and the number of FLUSH_DATs, so that a reader can tell which of
        // its samples are still in the ring; and the slot ranges that readers are copying.
        UINT32_T written = 0;
        UINT64_T writing = 0;
        std::uint64_t flushes = 0;
        std::vector<std::pair<UINT32_T, UINT32_T>> copying;
        ~SampleRing() { std::free(buf); }
    };
    struct StoredEvent {
        eventdef_t* def;  // null for an empty slot
        char* buf;        // def->bufsize bytes, or null
    };

    void putHeader(const message_t* req, messagedef_t* reply);
    void putData(const message_t* req, messagedef_t* reply);
    void putEvents(const message_t* req, messagedef_t* reply);
    void getHeader(messagedef_t* reply, void** payload);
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
    // Shared with the readers of GET_DAT replies: a ring replaced by PUT_HDR or freed by
    // FLUSH_HDR lives on, unchanged, until its last reader is done.
    std::shared_ptr<SampleRing> data;
    StoredEvent* event = nullptr;  // QZ_MAX_NUM_EVENTS slots
    UINT32_T current_max_num_sample = 0;
    UINT32_T thissample = 0;
    UINT32_T thisevent = 0;
    // Header chunk bytes plus every stored event (32 + bufsize), under the header lock.
    UINT64_T headerEventBytes = 0;

    std::mutex mutexheader, mutexdata, mutexevent;
    std::condition_variable pieceCopied;  // with mutexdata: a reader has left its slots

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
