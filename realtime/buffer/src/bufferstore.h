// The buffer store: one header, a ring of samples, a ring of 100 events, and the one place
// that answers each protocol request against them (dmarequest.cpp), whole for the in-process
// caller or streamed for the socket server. Sockets are in socketserver.h; the store itself
// never converts byte order and never ends the process.
#ifndef QZ_BUFFER_BUFFERSTORE_H
#define QZ_BUFFER_BUFFERSTORE_H

#include "message.h"
#include "replysource.h"
#include "sharedblocks.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
/// Every GET_DAT reply that has begun is completed with the samples it selected: samples
/// that a writer overwrites, or that a flush or a new header drops, before a reply could copy
/// them are first kept aside for it. To bound that memory, a reply sent piece by piece is
/// refused up front (GET_ERR) when the samples promised to all unfinished replies would pass
/// the larger of this and the size of the ring.
#define QZ_MAX_PROMISED_BYTES 0x20000000u

/// Header chunk bytes and stored events never change once stored: a reply refers to them and
/// may be sent long after the store has moved on, without a copy of its own.
using SharedBytes = std::shared_ptr<const std::string>;
struct StoredEvent {
    eventdef_t def;
    std::string buf;  ///< the def.bufsize bytes that followed the eventdef_t
};
using SharedEvent = std::shared_ptr<const StoredEvent>;

/// A GET_HDR reply: the headerdef_t with the counts at the time of the request, then chunks.
struct HeaderReply {
    headerdef_t def;
    SharedBytes chunks;  ///< null when there are none
};
/// A GET_EVT reply: the selected events in order.
using EventReply = std::vector<SharedEvent>;

/// A request payload held in pieces, in order (the socket server receives large PUT_DATs so).
struct PayloadPieces {
    std::vector<std::pair<const char*, std::size_t>> pieces;
    /// Copies n bytes from offset on to dst; the caller keeps within the pieces.
    void copy(UINT64_T offset, std::size_t n, char* dst) const;
};

/// Asked by a waiting WAIT_DAT at every wake-up and at least every QZ_WAIT_CHECK_MS: true
/// ends the wait at once with the counts last read (its server stops, its client left, or
/// another thread answered it). Only this may end a wait between its wake-ups.
using WaitAbandoned = std::function<bool()>;
#define QZ_WAIT_CHECK_MS 20

/// The process-wide store. Thread-safe: locks are taken in the order header, data, events;
/// WAIT_DAT waits without holding any of them, and GET_DAT holds them only to check its
/// selection and, for moments, to mark the piece of the ring it is copying: a writer waits
/// only for a piece that it would overwrite, and copies its samples into the ring holding the
/// header lock alone, so that readers go on meanwhile. Every refusal is a failure reply and leaves
/// the store unchanged, including a failed allocation (except PUT_HDR with an unsupported
/// data type, which keeps the header and the event ring and still replies PUT_ERR).
class BufferStore {
    struct SampleRing;
    struct KeptSamples;

public:
    /// The samples of one accepted GET_DAT, copied out piece by piece (so a reply can also be
    /// sent piece by piece). Samples that the ring overwrites or drops before they are copied
    /// are kept aside for the reader first, so every copy gives exactly the samples selected.
    class SampleReader {
    public:
        ~SampleReader();
        SampleReader(const SampleReader&) = delete;
        SampleReader& operator=(const SampleReader&) = delete;
        /// The reply's datadef_t (nchans, samples, data type, sample bytes).
        const datadef_t& def() const { return def_; }
        /// Samples not yet copied.
        UINT32_T remaining() const { return static_cast<UINT32_T>(end_ - next_); }
        /// Copies the next count (at most remaining()) samples to dst; false only when memory
        /// to keep overwritten samples aside could not be had.
        bool copyNext(char* dst, UINT32_T count);

    private:
        friend class BufferStore;
        SampleReader(BufferStore& store, std::shared_ptr<SampleRing> ring, UINT32_T first,
                     const datadef_t& def);
        BufferStore& store_;
        std::shared_ptr<SampleRing> ring_;
        // Under the store's data lock: the absolute numbers of the next sample to copy and one
        // past the last; the kept pieces that cover the samples from next_ up to keptEnd_;
        // whether the ring no longer holds any of them (flushed or replaced).
        UINT64_T next_;
        UINT64_T end_;
        UINT64_T keptEnd_;
        std::deque<std::shared_ptr<const KeptSamples>> kept_;
        bool detached_ = false;
        bool broken_ = false;
        datadef_t def_;
    };

    BufferStore() = default;
    ~BufferStore();
    BufferStore(const BufferStore&) = delete;
    BufferStore& operator=(const BufferStore&) = delete;

    /// The instance that dmarequest and the socket server use.
    static BufferStore& instance();

    /// How a reply leaves the store. Whole: one malloc'ed payload, as the in-process caller gets
    /// it. Streamed: parts produced as the client takes them, GET_HDR and GET_EVT straight from
    /// the stored blocks and GET_DAT from the ring piece by piece, within the limits on
    /// unfinished replies (sharedReplies, promisedLimit). InWords: streamed, with the parts
    /// split at the records and element runs, for a client of the other byte order.
    enum class ReplyForm { Whole, Streamed, InWords };

    /// A request payload as the store reads it: in one piece, or (a PUT_DAT) in pieces.
    struct RequestPayload {
        const void* bytes = nullptr;
        const PayloadPieces* pieces = nullptr;
    };

    /// A reply: its frame (native order) and its payload, whole or in parts.
    struct Answer {
        messagedef_t frame{};
        void* whole = nullptr;               ///< malloc'ed, owned until taken
        std::unique_ptr<ReplySource> parts;  ///< the parts of a streamed reply
        Answer() = default;
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        Answer(Answer&& other) noexcept;
        ~Answer() { std::free(whole); }
    };

    /// Answers one request: command by command, what the store does and in which form the
    /// reply leaves. A payload announced by frame.bufsize must be there in full (except one
    /// that readsPayload says the store does not read); a failure reply has no payload.
    Answer answer(const messagedef_t& frame, const RequestPayload& payload, ReplyForm form,
                  const WaitAbandoned& abandoned = nullptr);

    /// Executes one request in process. request->buf must hold request->def->bufsize bytes.
    /// Stores a malloc'ed reply (record, frame header, payload) in *response, which the caller
    /// frees; returns 0, or -1 with *response null when the reply record cannot be allocated
    /// or the request has no frame header.
    int request(const message_t* request, message_t** response,
                const WaitAbandoned& abandoned = nullptr);

    /// Whether the store reads the payload of a request of this command and size. When it
    /// does not, its reply depends only on the command, the size and the store, and the
    /// request may be passed without its payload (buf null): the socket server drains such
    /// payloads instead of keeping them.
    static bool readsPayload(UINT16_T command, UINT32_T size);

    /// The checks of a GET_DAT: sets reply to GET_OK with the reply size and returns the
    /// reader of the selected samples, or leaves reply as it is (the failure code, printing
    /// the store's message) and returns null. Streamed: the promise limit applies.
    std::unique_ptr<SampleReader> startGetData(const message_t* request, messagedef_t* reply,
                                               bool streamed = false);
    /// A whole GET_DAT reply payload from a fresh reader, or null after setting reply back to
    /// GET_ERR with an empty payload ("dmarequest: out of memory").
    void* copyGetData(SampleReader& reader, messagedef_t* reply);

    /// Wakes every pending WAIT_DAT so that it re-reads the counts and asks whether to go on.
    void wakeWaiters();

    /// Called with the counts after every stored PUT_DAT, from the writer's thread and outside
    /// the store's locks (a socket server answers its waiting clients from there at once).
    using DataListener = std::function<void(const samples_events_t& counts)>;
    void addDataListener(const void* owner, DataListener listener);
    /// Removes owner's listener; returns once no call of it is in progress.
    void removeDataListener(const void* owner);

    /// Returns the store to its starting state (no header, no rings, counters 0).
    void reset();

    /// Test hook: sets the sample and event counters as if that many had been written
    /// (the ring positions follow). False without a header.
    bool setCountersForTest(UINT32_T nsamples, UINT32_T nevents);

    /// Ring capacity in samples, 0 without a sample ring.
    UINT32_T capacity();

    /// WAIT_DAT requests that found their thresholds not passed and wait now.
    int waitingRequests() const { return waiting.load(); }

    /// Bytes of samples kept aside for unfinished GET_DAT replies.
    UINT64_T keptSampleBytes();

    /// The limit of samples promised to unfinished streamed replies; the larger of this and
    /// the ring's size applies (see QZ_MAX_PROMISED_BYTES).
    std::atomic<UINT64_T> promisedLimit{QZ_MAX_PROMISED_BYTES};

    /// Header chunks and events that unfinished streamed replies refer to.
    SharedReplyBlocks sharedReplies;

private:
    struct StoredHeader {
        headerdef_t def;
        SharedBytes chunks;  // def.bufsize chunk bytes, or null
    };
    // Samples first .. first+count-1 of a ring, copied before the ring dropped them.
    struct KeptSamples {
        UINT64_T first;
        UINT32_T count;
        std::size_t bytes;
        std::unique_ptr<char[]> buf;
        BufferStore* store;
        ~KeptSamples();
    };
    struct SampleRing {
        datadef_t def;          // nchans, data_type of the header; nsamples = capacity
        char* buf = nullptr;    // slots * bytesPerSample bytes; freed early once replaced
        std::size_t bufBytes = 0;
        std::size_t bytesPerSample = 0;
        UINT32_T slots = 0;     // capacity + slack
        // Under mutexdata: the header's sample count (and what it will be once the PUT_DAT in
        // progress is stored), the slot ranges that readers are copying, and the readers not
        // yet done with this ring.
        UINT32_T written = 0;
        UINT64_T writing = 0;
        std::vector<std::pair<UINT32_T, UINT32_T>> copying;
        std::vector<SampleReader*> readers;
        // The ring is mapped on its own, so that its memory goes back to the system as soon
        // as it is released (a replaced ring is released before its last reader is done).
        bool allocate(std::size_t bytes);
        void release();
        ~SampleRing() { release(); }
    };

    // Whole reply payloads (malloc'ed) for the in-process store; null after setting reply to
    // GET_ERR when memory runs out.
    static void* wholeHeaderReply(const HeaderReply& h, messagedef_t* reply);
    static void* wholeEventReply(const EventReply& events, messagedef_t* reply);

    // The checks of GET_HDR and GET_EVT: set reply to GET_OK with the reply size and fill
    // out with what the reply holds, or leave reply as it is (printing the store's message).
    // A streamed reply passes hold, which then counts its stored blocks until the reply is
    // done; it is refused when they would pass the limit of sharedReplies.
    bool getHeaderReply(messagedef_t* reply, HeaderReply* out, SharedReplyBlocks::Hold* hold);
    bool getEventReply(const message_t* request, messagedef_t* reply, EventReply* out,
                       SharedReplyBlocks::Hold* hold);

    void putHeader(const message_t* req, messagedef_t* reply);
    template <class Source>
    void putData(UINT32_T size, const Source& payload, messagedef_t* reply);
    void putEvents(const message_t* req, messagedef_t* reply);
    void flushHeader(messagedef_t* reply);
    void flushData(messagedef_t* reply);
    void flushEvents(messagedef_t* reply);
    void waitData(const message_t* req, messagedef_t* reply, void** payload,
                  const WaitAbandoned& abandoned);
    // The header's counts; false without a header.
    bool readCounts(samples_events_t* counts);

    void free_header();
    void free_data();
    void free_event();
    // Under all three locks: no header, no rings, nothing counted against the limits.
    void clear();
    // The three store locks, taken in their order.
    struct AllLocks {
        std::lock_guard<std::mutex> header, data, event;
        explicit AllLocks(BufferStore& s) : header(s.mutexheader), data(s.mutexdata), event(s.mutexevent) {}
    };

    // Under mutexdata: keeps aside the samples in [lo, hi) that readers of the ring still need
    // (all of them when detach is set, and the readers then copy only what was kept).
    void keepForReaders(SampleRing& ring, UINT64_T lo, UINT64_T hi, bool detach);
    // Under mutexdata: bytes promised to unfinished readers of the ring, with one more
    // selection [first, end) when given.
    UINT64_T promisedBytes(const SampleRing& ring, UINT64_T first, UINT64_T end) const;

    StoredHeader* header = nullptr;
    // Shared with the readers of GET_DAT replies: a ring replaced by PUT_HDR or freed by
    // FLUSH_HDR lives on, unchanged, until its last reader is done.
    std::shared_ptr<SampleRing> data;
    SharedEvent event[QZ_MAX_NUM_EVENTS];
    bool eventRing = false;  // the event slots exist (they do while a header does)
    UINT32_T current_max_num_sample = 0;
    UINT32_T thissample = 0;
    UINT32_T thisevent = 0;
    // Header chunk bytes plus every stored event (32 + bufsize), under the header lock.
    UINT64_T headerEventBytes = 0;
    std::atomic<UINT64_T> keptBytes{0};

    std::mutex mutexheader, mutexdata, mutexevent;
    std::condition_variable pieceCopied;  // with mutexdata: a reader has left its slots

    // WAIT_DAT: the sequence count changes (under getData_mutex) after every stored block,
    // header change and stop request, so a waiter that read the counts before the change
    // sees it in its wait predicate and cannot miss the wake-up.
    std::mutex getData_mutex;
    std::condition_variable getData_cond;
    std::uint64_t dataSequence = 0;
    std::atomic<int> waiting{0};

    std::mutex listenersLock;
    std::vector<std::pair<const void*, DataListener>> listeners;
};

#endif
