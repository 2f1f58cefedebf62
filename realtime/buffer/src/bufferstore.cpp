// The buffer store: its header, its event ring and its waits (the sample ring is in
// samplering.cpp, the dispatcher of requests in dmarequest.cpp). Requests come from the
// network: each one is checked against its real payload length, in 64-bit arithmetic, before
// anything is copied or allocated, and all new memory is obtained before the old state is
// touched, so a refusal or a failed allocation leaves the store as it was.
#include "bufferstore.h"
#include "storechecks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Up to 256 channels the ring has a fixed number of samples; beyond that, as many as fit into
// QZ_MAX_RING_BYTES. The result is 0 when a single sample is larger than that, which putHeader
// refuses. wordsize must not be 0 above 256 channels, as it divides.
UINT32_T ringCapacity(UINT32_T nchans, unsigned int wordsize)
{
    if (nchans <= 256)
        return QZ_MAX_NUM_SAMPLE;
    return static_cast<UINT32_T>(QZ_MAX_RING_BYTES / (static_cast<UINT64_T>(nchans) * wordsize));
}

}  // namespace

using namespace qzstore;

// Takes no locks, so no other thread may still be using the store.
BufferStore::~BufferStore()
{
    clear();
}

// Takes no locks itself: reset, putHeader and flushHeader hold AllLocks around it. It wakes nobody
// either; they call wakeWaiters once the locks are released.
void BufferStore::clear()
{
    free_event();
    free_data();
    free_header();
    headerEventBytes = 0;
}

BufferStore& BufferStore::instance()
{
    // Never destroyed: connection threads may still be inside it while the process exits.
    static BufferStore* store = new BufferStore();
    return *store;
}

// Replies under way are not affected: getHeaderReply copied the record and shares ownership of the
// chunks.
void BufferStore::free_header()
{
    delete header;
    header = nullptr;
}

void BufferStore::free_data()
{
    // Readers still sending samples of this ring get them kept aside, and the ring's memory
    // goes now rather than with the last reader.
    if (data != nullptr) {
        keepForReaders(*data, 0, UINT64_MAX, true);
        data->release();
    }
    data.reset();
    current_max_num_sample = 0;
    thissample = 0;
}

// Drops just the store's share of each event, so an EventReply keeps its own. With eventRing
// false, putEvents and getEventReply refuse until the next putHeader; flushEvents, in contrast,
// leaves the ring usable.
void BufferStore::free_event()
{
    for (SharedEvent& e : event)
        e.reset();
    eventRing = false;
    thisevent = 0;
}

// The number changes under getData_mutex, so a waiter either sees the new value when it tests its
// condition or is already asleep and gets the notification. Call it after releasing the store's
// locks, as a woken waiter needs mutexheader to read the counts.
void BufferStore::wakeWaiters()
{
    {
        std::lock_guard<std::mutex> lock(getData_mutex);
        ++dataSequence;
    }
    getData_cond.notify_all();
}

void BufferStore::addDataListener(const void* owner, DataListener listener)
{
    std::lock_guard<std::mutex> guard(listenersLock);
    listeners.emplace_back(owner, std::move(listener));
}

// Removes each listener that was added under this owner, not just the first one.
void BufferStore::removeDataListener(const void* owner)
{
    std::lock_guard<std::mutex> guard(listenersLock);
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [owner](const std::pair<const void*, DataListener>& l) { return l.first == owner; }),
                    listeners.end());
}

void BufferStore::reset()
{
    {
        AllLocks all(*this);
        clear();
    }
    promisedLimit = QZ_MAX_PROMISED_BYTES;
    // Waiters then find no header and end their wait without WAIT_OK.
    wakeWaiters();
}

bool BufferStore::setCountersForTest(UINT32_T nsamples, UINT32_T nevents)
{
    AllLocks all(*this);
    if (header == nullptr)
        return false;
    header->def.nsamples = nsamples;
    header->def.nevents = nevents;
    // The write position is the counter modulo slots, not modulo the capacity, because the ring
    // has slack slots beyond its capacity.
    thissample = data ? nsamples % data->slots : 0;
    thisevent = nevents % QZ_MAX_NUM_EVENTS;
    if (data) {
        // Comes before the counters move, since afterwards the same slots stand for other sample
        // numbers.
        keepForReaders(*data, 0, UINT64_MAX, true);
        data->writing = nsamples;
        data->written = nsamples;
    }
    return true;
}

UINT32_T BufferStore::capacity()
{
    std::lock_guard<std::mutex> ld(mutexdata);
    return data ? current_max_num_sample : 0;
}

// A refusal returns without touching reply, so the caller must have set a failure answer
// beforehand.
void BufferStore::putHeader(const message_t* req, messagedef_t* reply)
{
    const UINT32_T size = req->def->bufsize;
    if (size > sizeof(headerdef_t) + QZ_MAX_HEADER_EVENT_BYTES) {
        std::fprintf(stderr, "dmarequest: PUT_HDR of %u bytes passes the limit of %u bytes for header chunks and events\n",
                     size, QZ_MAX_HEADER_EVENT_BYTES);
        return;
    }
    if (size < sizeof(headerdef_t)) {
        std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_HDR request\n");
        return;
    }
    headerdef_t def = readRecord<headerdef_t>(req->buf);
    // Added in 64 bits: in 32 bits a bufsize of 4294967295 would wrap the sum to one less than the
    // record's size and pass. Bytes after the announced chunks are allowed and ignored.
    if (sizeof(headerdef_t) + static_cast<UINT64_T>(def.bufsize) > size) {
        std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_HDR request\n");
        return;
    }
    // The store counts for itself from 0, whatever counts the client sent.
    def.nsamples = 0;
    def.nevents = 0;

    const unsigned int wordsize = wordsize_from_type(def.data_type);
    const UINT32_T capacity = wordsize ? ringCapacity(def.nchans, wordsize) : 0;
    if (wordsize != 0 && capacity == 0) {
        std::fprintf(stderr, "init_data: too many channels for the sample ring (%u)\n", def.nchans);
        return;
    }

    // Everything new is allocated before the old store is released.
    StoredHeader* newHeader = new (std::nothrow) StoredHeader{def, nullptr};
    std::shared_ptr<SampleRing> newData;
    bool ok = newHeader != nullptr;
    if (ok && def.bufsize > 0) {
        try {
            newHeader->chunks = std::make_shared<const std::string>(
                static_cast<const char*>(req->buf) + sizeof(headerdef_t), def.bufsize);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok && wordsize != 0) {
        const std::size_t perSample = static_cast<std::size_t>(def.nchans) * wordsize;
        // The slack slots come on top of the capacity that clients are told, so the memory needed
        // is perSample times slots.
        const UINT32_T slots = capacity + QZ_RING_SLACK(capacity);
        const std::size_t ringBytes = perSample * slots;
        try {
            newData = std::make_shared<SampleRing>();
            newData->def = datadef_t{def.nchans, capacity, def.data_type, 0};
            newData->bytesPerSample = perSample;
            newData->slots = slots;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok) {
            // Zero channels make ringBytes 0; one byte is asked for then, so that the ring still
            // has memory. No lock is held during the allocation, so other requests go on
            // meanwhile.
            ok = newData->allocate(ringBytes > 0 ? ringBytes : 1);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        // The header is a plain pointer and must be freed by hand until the store takes it over
        // below; newData frees itself.
        delete newHeader;
        return;
    }
    if (wordsize == 0)
        std::fprintf(stderr, "init_data: unsupported data type (%u)\n", def.data_type);

    {
        // Clearing and installing happen under the same locks, so no request meets a store that is
        // half old and half new.
        AllLocks all(*this);
        clear();
        header = newHeader;
        data = newData;
        current_max_num_sample = newData ? capacity : 0;
        eventRing = true;
        headerEventBytes = def.bufsize;
    }
    // A waiter that wakes here finds a header with both counts at 0, which pass no threshold, so
    // it waits on unless its deadline has come.
    wakeWaiters();
    if (newData != nullptr)
        reply->command = PUT_OK;
}

void BufferStore::putEvents(const message_t* req, messagedef_t* reply)
{
    const UINT32_T size = req->def->bufsize;
    if (size > QZ_MAX_HEADER_EVENT_BYTES) {
        std::fprintf(stderr, "dmarequest: PUT_EVT of %u bytes passes the limit of %u bytes for header chunks and events\n",
                     size, QZ_MAX_HEADER_EVENT_BYTES);
        return;
    }
    // The header lock is taken before the event lock, as in getEventReply and flushEvents; the
    // opposite order in one place could deadlock.
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || !eventRing)
        return;
    // A negative result means a malformed array. The loops below walk the records without bounds
    // checks of their own and depend on this one.
    const int count = check_event_array(size, req->buf);
    if (count < 0)
        return;
    // Refused rather than wrapped, because the slot of an event is its number modulo
    // QZ_MAX_NUM_EVENTS and a counter starting again at 0 would break that.
    if (static_cast<UINT64_T>(header->def.nevents) + static_cast<UINT32_T>(count) > kMaxCount) {
        std::fprintf(stderr, "dmarequest: event counter would pass 4294967295, flush the events first\n");
        return;
    }
    // Only the newest QZ_MAX_NUM_EVENTS of the array survive in the ring; they are copied
    // first, so that a failed allocation stores nothing.
    const UINT32_T n = static_cast<UINT32_T>(count);
    // With three more events than the ring has slots, skip is 3: the first three are counted but
    // not stored.
    const UINT32_T skip = n > QZ_MAX_NUM_EVENTS ? n - QZ_MAX_NUM_EVENTS : 0;
    const char* bytes = static_cast<const char*>(req->buf);
    // The bytes that the header chunks and the events will hold afterwards: the slots that
    // the kept events replace are given back.
    UINT64_T after = headerEventBytes;
    UINT64_T offset = 0;
    for (UINT32_T i = 0; i < n; ++i) {
        const eventdef_t def = readRecord<eventdef_t>(bytes, offset);
        if (i >= skip) {
            // i counts the skipped events too, as the storing loop below advances thisevent for
            // them as well. With thisevent at 2 in a ring of more than 7 slots, the sixth event (i
            // = 5) replaces slot 7.
            const SharedEvent& old = event[(thisevent + i) % QZ_MAX_NUM_EVENTS];
            if (old != nullptr)
                after -= sizeof(eventdef_t) + static_cast<UINT64_T>(old->def.bufsize);
            after += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
        }
        offset += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
    }
    if (after > QZ_MAX_HEADER_EVENT_BYTES) {
        std::fprintf(stderr, "dmarequest: PUT_EVT would pass the limit of %u bytes for header chunks and events\n",
                     QZ_MAX_HEADER_EVENT_BYTES);
        return;
    }
    SharedEvent fresh[QZ_MAX_NUM_EVENTS];
    offset = 0;
    try {
        for (UINT32_T i = 0; i < n; ++i) {
            eventdef_t def = readRecord<eventdef_t>(bytes, offset);
            if (i >= skip) {
                // A sample of -1 asks for the present position, so the stored copy gets the
                // current sample count; the request itself is not altered.
                if (def.sample == -1)
                    def.sample = static_cast<INT32_T>(header->def.nsamples);
                fresh[i - skip] = std::make_shared<const StoredEvent>(
                    StoredEvent{def, std::string(bytes + offset + sizeof(eventdef_t), def.bufsize)});
            }
            offset += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        return;
    }
    // Nothing can fail from here on: shared pointers are moved and counters set. thisevent
    // advances for skipped events as well, so that it stays equal to nevents modulo the ring size.
    for (UINT32_T i = 0; i < n; ++i) {
        if (i >= skip)
            event[thisevent] = std::move(fresh[i - skip]);
        thisevent = (thisevent + 1) % QZ_MAX_NUM_EVENTS;
    }
    header->def.nevents += n;
    headerEventBytes = after;
    reply->command = PUT_OK;
}

namespace {

// Without a hold the caller wants no accounting and nothing is limited. The hold may need memory,
// so callers keep this inside their try block.
bool holdShared(SharedReplyBlocks& shared, const std::vector<SharedReplyBlocks::Block>& blocks,
                SharedReplyBlocks::Hold* hold)
{
    if (hold == nullptr || shared.hold(blocks, *hold))
        return true;
    std::fprintf(stderr, "dmarequest: header chunks and events held for unfinished replies would pass %llu bytes\n",
                 static_cast<unsigned long long>(shared.limit.load()));
    return false;
}

}  // namespace

// The chunks are shared, not copied, so the lock is held briefly and the reply stays valid after
// the store gets another header. If the hold is refused, the share is dropped again, so that no
// uncounted block stays in memory.
bool BufferStore::getHeaderReply(messagedef_t* reply, HeaderReply* out, SharedReplyBlocks::Hold* hold)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    if (header == nullptr)
        return false;
    out->def = header->def;
    out->chunks = header->chunks;
    try {
        if (out->chunks && !holdShared(sharedReplies, {{out->chunks.get(), out->chunks->size()}}, hold)) {
            out->chunks.reset();
            return false;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        out->chunks.reset();
        return false;
    }
    reply->command = GET_OK;
    reply->bufsize = static_cast<UINT32_T>(sizeof(headerdef_t) + header->def.bufsize);
    return true;
}

bool BufferStore::getEventReply(const message_t* req, messagedef_t* reply, EventReply* out,
                                SharedReplyBlocks::Hold* hold)
{
    const UINT32_T size = req->def->bufsize;
    if (!selectionSizeValid(size, sizeof(eventsel_t), "GET_EVT"))
        return false;
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || !eventRing || header->def.nevents == 0)
        return false;
    const UINT32_T nevents = header->def.nevents;
    eventsel_t sel;
    if (size == sizeof(eventsel_t)) {
        sel = readRecord<eventsel_t>(req->buf);
    } else {
        // Without a selection the newest events are taken. Five events more than the ring holds
        // give begevent 5, the oldest one not yet overwritten.
        sel.begevent = nevents <= QZ_MAX_NUM_EVENTS ? 0 : nevents - QZ_MAX_NUM_EVENTS;
        sel.endevent = nevents - 1;
    }
    // The reserve and the loop below rely on this: the range must run forwards and reach no
    // further back than the ring.
    if (!selectionInWindow(sel.begevent, sel.endevent, nevents, QZ_MAX_NUM_EVENTS))
        return false;
    UINT64_T total = 0;
    try {
        out->clear();
        out->reserve(sel.endevent - sel.begevent + 1);
        for (UINT32_T k = sel.begevent; k <= sel.endevent; ++k) {
            const SharedEvent& e = event[k % QZ_MAX_NUM_EVENTS];
            // A slot can be empty although the counter covers it, for example after
            // setCountersForTest raised nevents without storing events.
            if (e == nullptr)
                return false;
            out->push_back(e);
            total += sizeof(eventdef_t) + static_cast<UINT64_T>(e->def.bufsize);
        }
        if (hold != nullptr) {
            std::vector<SharedReplyBlocks::Block> blocks;
            blocks.reserve(out->size());
            // Each event is charged with its record and its payload, the same sum that putEvents
            // counts against the store's limit.
            for (const SharedEvent& e : *out)
                blocks.emplace_back(e.get(), sizeof(eventdef_t) + e->buf.size());
            if (!holdShared(sharedReplies, blocks, hold)) {
                out->clear();
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        out->clear();
        return false;
    }
    reply->command = GET_OK;
    reply->bufsize = static_cast<UINT32_T>(total);  // within QZ_MAX_HEADER_EVENT_BYTES
    return true;
}

void BufferStore::flushHeader(messagedef_t* reply)
{
    {
        AllLocks all(*this);
        if (header == nullptr)
            return;
        clear();
    }
    // Waiters find the header gone and end without WAIT_OK.
    wakeWaiters();
    reply->command = FLUSH_OK;
}

// The header, its chunks and the events stay; just the samples go, and the ring keeps its memory
// for the next block.
void BufferStore::flushData(messagedef_t* reply)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> ld(mutexdata);
    if (header == nullptr || data == nullptr)
        return;
    // The ring's bytes stay but are written again from slot 0: readers get theirs kept aside.
    keepForReaders(*data, 0, UINT64_MAX, true);
    // The write position, the sample count and both ring counters go back together, since the slot
    // of a sample follows from its number.
    thissample = 0;
    header->def.nsamples = 0;
    data->written = 0;
    data->writing = 0;
    reply->command = FLUSH_OK;
}

void BufferStore::flushEvents(messagedef_t* reply)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || !eventRing)
        return;
    for (SharedEvent& e : event)
        e.reset();
    // Position and counter must return to 0 together, or getEventReply would look in the wrong
    // slots.
    thisevent = 0;
    header->def.nevents = 0;
    // Gives back the bytes of the events; those of the header chunks stay charged.
    headerEventBytes = header->def.bufsize;
    reply->command = FLUSH_OK;
}

// Both counts are read under one lock, so they belong to the same moment. Without a header it
// returns false and leaves counts as they were.
bool BufferStore::readCounts(samples_events_t* counts)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    if (header == nullptr)
        return false;
    *counts = samples_events_t{header->def.nsamples, header->def.nevents};
    return true;
}

// On success the counts go to the caller in malloc memory, which it must release with free. On
// failure payload and reply are left alone.
void BufferStore::waitData(const message_t* req, messagedef_t* reply, void** payload,
                           const WaitAbandoned& abandoned)
{
    if (req->def->bufsize != sizeof(waitdef_t))
        return;
    const waitdef_t wait = readRecord<waitdef_t>(req->buf);
    samples_events_t* counts = static_cast<samples_events_t*>(std::malloc(sizeof(samples_events_t)));
    if (counts == nullptr)
        return;

    // The counts are read at the start, after every wake-up (a stored block, a new or flushed
    // header, a stop) and at the deadline; storing events wakes nobody. Whoever may abandon
    // the wait is also asked every QZ_WAIT_CHECK_MS in between, and can only end it.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait.milliseconds);
    auto passed = [&] {
        // Strictly greater: a threshold of 100 samples is passed by the 101st.
        return counts->nsamples > wait.threshold.nsamples || counts->nevents > wait.threshold.nevents;
    };
    std::uint64_t seen;
    {
        // Read before the counts: a block stored between the two steps changes dataSequence, so
        // the first wait returns at once instead of sleeping through it.
        std::lock_guard<std::mutex> lock(getData_mutex);
        seen = dataSequence;
    }
    bool flushed = !readCounts(counts);
    // A timeout of 0 never sleeps and just reports the present counts.
    if (!flushed && wait.milliseconds != 0 && !passed()) {
        ++waiting;
        for (;;) {
            // With an abandon check, a wait of 5 s is cut into slices of at most QZ_WAIT_CHECK_MS;
            // without one, it sleeps straight to the deadline.
            const Clock::time_point until =
                abandoned ? std::min(deadline, Clock::now() + std::chrono::milliseconds(QZ_WAIT_CHECK_MS)) : deadline;
            bool woken;
            {
                std::unique_lock<std::mutex> lock(getData_mutex);
                woken = getData_cond.wait_until(lock, until, [&] { return dataSequence != seen; });
                seen = dataSequence;
            }
            // Leaves flushed false, so the counts last read still go out as WAIT_OK.
            if (abandoned && abandoned())
                break;
            const bool late = Clock::now() >= deadline;
            // Just a slice has ended, with no wake-up and no deadline, so the counts are not read
            // again and mutexheader is left alone.
            if (!woken && !late)
                continue;
            flushed = !readCounts(counts);
            if (flushed || late || passed())
                break;
        }
        --waiting;
    }
    if (flushed) {
        // No header, or flushed while this request waited: there are no counts to report.
        std::free(counts);
        return;
    }
    *payload = counts;
    reply->command = WAIT_OK;
    reply->bufsize = sizeof(samples_events_t);
}
