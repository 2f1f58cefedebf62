// The buffer store and its request handler. Requests come from the network: each one is
// checked against its real payload length, in 64-bit arithmetic, before anything is copied
// or allocated, and all new memory is obtained before the old state is touched,
// so a refusal or a failed allocation leaves the store as it was.
#include "dmarequest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Sample and event numbers live in 32-bit wire fields, and 0xFFFFFFFF as an end sample
// means "the newest"; a counter may therefore reach, but never pass, 0xFFFFFFFF. Letting it
// wrap would break the mapping of absolute sample k to ring slot k mod capacity.
constexpr UINT64_T kMaxCount = UINT32_MAX;

UINT16_T failureOf(UINT16_T command)
{
    return static_cast<UINT16_T>((command & 0xFF00) | 0x05);
}


template <class T>
T readRecord(const void* buf, std::size_t offset = 0)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(buf) + offset, sizeof value);
    return value;
}

UINT32_T ringCapacity(UINT32_T nchans, unsigned int wordsize)
{
    if (nchans <= 256)
        return QZ_MAX_NUM_SAMPLE;
    return static_cast<UINT32_T>(QZ_MAX_RING_BYTES / (static_cast<UINT64_T>(nchans) * wordsize));
}

// A selection request carries nothing (select the newest items) or exactly one record.
bool selectionSizeValid(UINT32_T size, std::size_t record, const char* command)
{
    if (size == 0 || size == record)
        return true;
    std::fprintf(stderr, "dmarequest: invalid size definitions in %s request\n", command);
    return false;
}

// Checks a selection [beg, end] of the count items stored so far against the window of the
// newest items the ring still holds. An empty store (end 0xFFFFFFFF) or a reversed selection,
// which would otherwise wrap into a huge copy, fails as "err2"; items already overwritten
// fail as "err3".
bool selectionInWindow(UINT32_T beg, UINT32_T end, UINT32_T count, UINT32_T window)
{
    if (beg >= count || end >= count || beg > end) {
        std::fprintf(stderr, "dmarequest: err2\n");
        return false;
    }
    if (count - beg > window) {
        std::fprintf(stderr, "dmarequest: err3\n");
        return false;
    }
    return true;
}

}  // namespace

BufferStore::~BufferStore()
{
    free_event();
    free_data();
    free_header();
}

BufferStore& BufferStore::instance()
{
    // Never destroyed: connection threads may still be inside it while the process exits.
    static BufferStore* store = new BufferStore();
    return *store;
}

int dmarequest(const message_t* request, message_t** response)
{
    return BufferStore::instance().request(request, response);
}

void BufferStore::free_header()
{
    if (header != nullptr) {
        std::free(header->buf);
        delete header;
        header = nullptr;
    }
}

void BufferStore::free_data()
{
    data.reset();
    current_max_num_sample = 0;
    thissample = 0;
}

void BufferStore::free_event()
{
    if (event != nullptr) {
        for (UINT32_T i = 0; i < QZ_MAX_NUM_EVENTS; ++i) {
            std::free(event[i].def);
            std::free(event[i].buf);
        }
        delete[] event;
        event = nullptr;
    }
    thisevent = 0;
}

void BufferStore::notifyWaiters()
{
    {
        std::lock_guard<std::mutex> lock(getData_mutex);
        ++dataSequence;
    }
    getData_cond.notify_all();
}

void BufferStore::wakeWaiters()
{
    notifyWaiters();
}

void BufferStore::reset()
{
    {
        std::lock_guard<std::mutex> lh(mutexheader);
        std::lock_guard<std::mutex> ld(mutexdata);
        std::lock_guard<std::mutex> le(mutexevent);
        free_event();
        free_data();
        free_header();
        headerEventBytes = 0;
    }
    notifyWaiters();
}

bool BufferStore::setCountersForTest(UINT32_T nsamples, UINT32_T nevents)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> ld(mutexdata);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr)
        return false;
    header->def.nsamples = nsamples;
    header->def.nevents = nevents;
    thissample = data ? nsamples % data->slots : 0;
    thisevent = nevents % QZ_MAX_NUM_EVENTS;
    if (data) {
        data->writing = nsamples;
        data->written = nsamples;
        ++data->flushes;
    }
    return true;
}

UINT32_T BufferStore::capacity()
{
    std::lock_guard<std::mutex> ld(mutexdata);
    return data ? current_max_num_sample : 0;
}

int BufferStore::request(const message_t* req, message_t** response,
                         const std::atomic<int>* running)
{
    *response = nullptr;
    if (req == nullptr || req->def == nullptr)
        return -1;
    message_t* reply = static_cast<message_t*>(std::malloc(sizeof(message_t)));
    messagedef_t* def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    if (reply == nullptr || def == nullptr) {
        std::free(reply);
        std::free(def);
        return -1;
    }
    const UINT16_T command = req->def->command;
    def->version = PROTOCOL_VERSION;
    def->command = failureOf(command);
    def->bufsize = 0;
    reply->def = def;
    reply->buf = nullptr;

    // A payload announced but not present cannot be read: refuse it like a short one. A
    // payload the store does not read may be left out.
    const bool payloadPresent =
        req->def->bufsize == 0 || req->buf != nullptr || !readsPayload(command, req->def->bufsize);
    void* payload = nullptr;
    if (!payloadPresent) {
        std::fprintf(stderr, "dmarequest: request without its payload\n");
    } else {
        switch (command) {
        case PUT_HDR: putHeader(req, def); break;
        case PUT_DAT: putData(req, def); break;
        case PUT_EVT: putEvents(req, def); break;
        case GET_HDR: getHeader(def, &payload); break;
        case GET_DAT:
            if (std::unique_ptr<SampleReader> reader = startGetData(req, def))
                payload = copyGetData(*reader, def);
            break;
        case GET_EVT: getEvents(req, def, &payload); break;
        case FLUSH_HDR: flushHeader(def); break;
        case FLUSH_DAT: flushData(def); break;
        case FLUSH_EVT: flushEvents(def); break;
        case WAIT_DAT: waitData(req, def, &payload, running); break;
        default: std::fprintf(stderr, "dmarequest: unknown command\n"); break;
        }
    }
    if (def->bufsize == 0) {
        std::free(payload);
        payload = nullptr;
    }
    reply->buf = payload;
    *response = reply;
    return 0;
}

// Past the upper bounds below the store refuses a request by its size alone (a header or an
// event array over the store's limit, a block larger than any ring), and the gets, flushes and
// waits read nothing but their fixed records: so none of these payloads needs to be kept, and
// a socket server can drain them and still give exactly the in-process reply.
bool BufferStore::readsPayload(UINT16_T command, UINT32_T size)
{
    switch (command) {
    case PUT_HDR: return size >= sizeof(headerdef_t) && size <= sizeof(headerdef_t) + QZ_MAX_HEADER_EVENT_BYTES;
    case PUT_DAT: return size >= sizeof(datadef_t) && size <= QZ_MAX_PUT_DAT_BYTES;
    case PUT_EVT: return size > 0 && size <= QZ_MAX_HEADER_EVENT_BYTES;
    case GET_DAT: return size == sizeof(datasel_t);
    case GET_EVT: return size == sizeof(eventsel_t);
    case WAIT_DAT: return size == sizeof(waitdef_t);
    default: return false;  // GET_HDR, the flushes and unknown commands never look at it
    }
}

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
    if (sizeof(headerdef_t) + static_cast<UINT64_T>(def.bufsize) > size) {
        std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_HDR request\n");
        return;
    }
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
    StoredEvent* newEvents = new (std::nothrow) StoredEvent[QZ_MAX_NUM_EVENTS]();
    bool ok = newHeader != nullptr && newEvents != nullptr;
    if (ok && def.bufsize > 0) {
        newHeader->buf = static_cast<char*>(std::malloc(def.bufsize));
        ok = newHeader->buf != nullptr;
        if (ok)
            std::memcpy(newHeader->buf, static_cast<const char*>(req->buf) + sizeof(headerdef_t),
                        def.bufsize);
    }
    if (ok && wordsize != 0) {
        const std::size_t perSample = static_cast<std::size_t>(def.nchans) * wordsize;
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
            newData->buf = static_cast<char*>(std::malloc(ringBytes > 0 ? ringBytes : 1));
            ok = newData->buf != nullptr;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        if (newHeader)
            std::free(newHeader->buf);
        delete newHeader;
        delete[] newEvents;
        return;
    }
    if (wordsize == 0)
        std::fprintf(stderr, "init_data: unsupported data type (%u)\n", def.data_type);

    {
        std::lock_guard<std::mutex> lh(mutexheader);
        std::lock_guard<std::mutex> ld(mutexdata);
        std::lock_guard<std::mutex> le(mutexevent);
        free_event();
        free_data();
        free_header();
        header = newHeader;
        data = newData;
        current_max_num_sample = newData ? capacity : 0;
        event = newEvents;
        headerEventBytes = def.bufsize;
    }
    notifyWaiters();
    if (newData != nullptr)
        reply->command = PUT_OK;
}

void BufferStore::putData(const message_t* req, messagedef_t* reply)
{
    const UINT32_T size = req->def->bufsize;
    if (size > QZ_MAX_PUT_DAT_BYTES) {
        std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_DAT request\n");
        return;
    }
    if (size < sizeof(datadef_t))
        return;
    const datadef_t def = readRecord<datadef_t>(req->buf);
    {
        std::lock_guard<std::mutex> lh(mutexheader);
        std::unique_lock<std::mutex> ld(mutexdata);
        if (header == nullptr || data == nullptr)
            return;
        if (def.nchans != header->def.nchans || def.data_type != header->def.data_type)
            return;
        if (def.nsamples > current_max_num_sample)
            return;
        const unsigned int wordsize = wordsize_from_type(def.data_type);
        if (wordsize == 0) {
            std::fprintf(stderr, "dmarequest: unsupported data type (%d)\n",
                         static_cast<int>(def.data_type));
            return;
        }
        const UINT64_T blockBytes = static_cast<UINT64_T>(def.nchans) * def.nsamples * wordsize;
        if (def.bufsize < blockBytes || sizeof(datadef_t) + static_cast<UINT64_T>(def.bufsize) > size) {
            std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_DAT request\n");
            return;
        }
        if (static_cast<UINT64_T>(header->def.nsamples) + def.nsamples > kMaxCount) {
            std::fprintf(stderr, "dmarequest: sample counter would pass 4294967295, flush the data first\n");
            return;
        }
        // Samples go to consecutive slots from thissample: at most two runs around the seam.
        // Readers that are copying any of these slots finish their piece first; the samples
        // they would copy next count as overwritten from now on.
        SampleRing& ring = *data;
        const UINT32_T first = std::min<UINT32_T>(def.nsamples, ring.slots - thissample);
        const UINT32_T second = def.nsamples - first;
        ring.writing = static_cast<UINT64_T>(header->def.nsamples) + def.nsamples;
        auto overlaps = [](UINT32_T a, UINT32_T n, const std::pair<UINT32_T, UINT32_T>& r) {
            return a < r.second && r.first < a + n;
        };
        pieceCopied.wait(ld, [&] {
            for (const auto& r : ring.copying)
                if (overlaps(thissample, first, r) || overlaps(0, second, r))
                    return false;
            return true;
        });
        const char* src = static_cast<const char*>(req->buf) + sizeof(datadef_t);
        const std::size_t perSample = ring.bytesPerSample;
        std::memcpy(ring.buf + perSample * thissample, src, perSample * first);
        if (second > 0)
            std::memcpy(ring.buf, src + perSample * first, perSample * second);
        thissample = static_cast<UINT32_T>((static_cast<UINT64_T>(thissample) + def.nsamples) % ring.slots);
        header->def.nsamples += def.nsamples;
        ring.written = header->def.nsamples;
    }
    notifyWaiters();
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
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || event == nullptr)
        return;
    const int count = check_event_array(size, req->buf);
    if (count < 0)
        return;
    if (static_cast<UINT64_T>(header->def.nevents) + static_cast<UINT32_T>(count) > kMaxCount) {
        std::fprintf(stderr, "dmarequest: event counter would pass 4294967295, flush the events first\n");
        return;
    }
    // Only the newest QZ_MAX_NUM_EVENTS of the array survive in the ring; they are copied
    // first, so that a failed allocation stores nothing.
    const UINT32_T n = static_cast<UINT32_T>(count);
    const UINT32_T skip = n > QZ_MAX_NUM_EVENTS ? n - QZ_MAX_NUM_EVENTS : 0;
    const char* bytes = static_cast<const char*>(req->buf);
    // The bytes that the header chunks and the events will hold afterwards: the slots that
    // the kept events replace are given back.
    UINT64_T after = headerEventBytes;
    UINT64_T offset = 0;
    for (UINT32_T i = 0; i < n; ++i) {
        const eventdef_t def = readRecord<eventdef_t>(bytes, offset);
        if (i >= skip) {
            const StoredEvent& old = event[(thisevent + i) % QZ_MAX_NUM_EVENTS];
            if (old.def != nullptr)
                after -= sizeof(eventdef_t) + static_cast<UINT64_T>(old.def->bufsize);
            after += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
        }
        offset += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
    }
    if (after > QZ_MAX_HEADER_EVENT_BYTES) {
        std::fprintf(stderr, "dmarequest: PUT_EVT would pass the limit of %u bytes for header chunks and events\n",
                     QZ_MAX_HEADER_EVENT_BYTES);
        return;
    }
    StoredEvent fresh[QZ_MAX_NUM_EVENTS] = {};
    offset = 0;
    bool ok = true;
    for (UINT32_T i = 0; i < n && ok; ++i) {
        eventdef_t def = readRecord<eventdef_t>(bytes, offset);
        if (i >= skip) {
            StoredEvent& e = fresh[i - skip];
            if (def.sample == -1)
                def.sample = static_cast<INT32_T>(header->def.nsamples);
            e.def = static_cast<eventdef_t*>(std::malloc(sizeof(eventdef_t)));
            ok = e.def != nullptr;
            if (ok)
                *e.def = def;
            if (ok && def.bufsize > 0) {
                e.buf = static_cast<char*>(std::malloc(def.bufsize));
                ok = e.buf != nullptr;
                if (ok)
                    std::memcpy(e.buf, bytes + offset + sizeof(eventdef_t), def.bufsize);
            }
        }
        offset += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
    }
    if (!ok) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        for (StoredEvent& e : fresh) {
            std::free(e.def);
            std::free(e.buf);
        }
        return;
    }
    for (UINT32_T i = 0; i < n; ++i) {
        StoredEvent& slot = event[thisevent];
        if (i >= skip) {
            std::free(slot.def);
            std::free(slot.buf);
            slot = fresh[i - skip];
        }
        thisevent = (thisevent + 1) % QZ_MAX_NUM_EVENTS;
    }
    header->def.nevents += n;
    headerEventBytes = after;
    reply->command = PUT_OK;
}

void BufferStore::getHeader(messagedef_t* reply, void** payload)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    if (header == nullptr)
        return;
    void* buf = nullptr;
    UINT32_T size = append(&buf, 0, &header->def, sizeof(headerdef_t));
    if (size != 0 && header->def.bufsize > 0)
        size = append(&buf, size, header->buf, header->def.bufsize);
    if (size == 0) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        std::free(buf);
        return;
    }
    *payload = buf;
    reply->command = GET_OK;
    reply->bufsize = size;
}

std::unique_ptr<BufferStore::SampleReader> BufferStore::startGetData(const message_t* req,
                                                                     messagedef_t* reply)
{
    const UINT32_T size = req->def->bufsize;
    if (!selectionSizeValid(size, sizeof(datasel_t), "GET_DAT"))
        return nullptr;
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> ld(mutexdata);
    if (header == nullptr || data == nullptr)
        return nullptr;
    const UINT32_T nsamples = header->def.nsamples;
    const UINT32_T capacity = current_max_num_sample;
    datasel_t sel;
    if (size == sizeof(datasel_t)) {
        sel = readRecord<datasel_t>(req->buf);
        if (sel.endsample == UINT32_MAX)
            sel.endsample = nsamples - 1;
    } else {
        sel.begsample = nsamples > capacity ? nsamples - capacity : 0;
        sel.endsample = nsamples - 1;
    }
    if (!selectionInWindow(sel.begsample, sel.endsample, nsamples, capacity))
        return nullptr;
    const unsigned int wordsize = wordsize_from_type(data->def.data_type);
    if (wordsize == 0) {
        std::fprintf(stderr, "dmarequest: unsupported data type (%d)\n",
                     static_cast<int>(data->def.data_type));
        return nullptr;
    }
    const UINT32_T n = sel.endsample - sel.begsample + 1;  // at most capacity
    const UINT64_T bytes = static_cast<UINT64_T>(n) * data->bytesPerSample;
    if (sizeof(datadef_t) + bytes > UINT32_MAX) {
        std::fprintf(stderr, "dmarequest: err3\n");
        return nullptr;
    }
    const datadef_t def{data->def.nchans, n, data->def.data_type, static_cast<UINT32_T>(bytes)};
    std::unique_ptr<SampleReader> reader(new (std::nothrow) SampleReader(*this, data, sel.begsample, def));
    if (reader == nullptr) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        return nullptr;
    }
    reply->command = GET_OK;
    reply->bufsize = static_cast<UINT32_T>(sizeof(datadef_t) + bytes);
    return reader;
}

void* BufferStore::copyGetData(SampleReader& reader, messagedef_t* reply)
{
    char* buf = static_cast<char*>(std::malloc(reply->bufsize));
    const bool copied = buf != nullptr && reader.copyNext(buf + sizeof(datadef_t), reader.remaining());
    if (!copied) {
        std::fprintf(stderr, buf == nullptr ? "dmarequest: out of memory\n" : "dmarequest: err3\n");
        std::free(buf);
        reply->command = GET_ERR;
        reply->bufsize = 0;
        return nullptr;
    }
    std::memcpy(buf, &reader.def(), sizeof(datadef_t));
    return buf;
}

BufferStore::SampleReader::SampleReader(BufferStore& store, std::shared_ptr<SampleRing> ring,
                                        UINT32_T first, const datadef_t& def)
    : store_(store), ring_(std::move(ring)), next_(first), left_(def.nsamples),
      flushes_(ring_->flushes), def_(def)
{
}

bool BufferStore::SampleReader::copyNext(char* dst, UINT32_T count)
{
    count = std::min(count, left_);
    SampleRing& ring = *ring_;
    const std::size_t perSample = ring.bytesPerSample;
    const UINT32_T piece = static_cast<UINT32_T>(
        std::max<std::size_t>(1, QZ_RING_COPY_PIECE_BYTES / std::max<std::size_t>(perSample, 1)));
    while (count > 0) {
        const UINT32_T slot = next_ % ring.slots;
        const UINT32_T n = std::min({count, piece, ring.slots - slot});
        const std::pair<UINT32_T, UINT32_T> slots(slot, slot + n);
        {
            std::lock_guard<std::mutex> ld(store_.mutexdata);
            // A ring that is no longer the store's is never written again. In the current
            // one, sample k is overwritten once the count (with the write in progress)
            // passes k + slots.
            if (ring_ == store_.data &&
                (ring.flushes != flushes_ ||
                 std::max<UINT64_T>(ring.written, ring.writing) > static_cast<UINT64_T>(next_) + ring.slots))
                return false;
            ring.copying.push_back(slots);
        }
        // No writer touches these slots until they are given back.
        std::memcpy(dst, ring.buf + perSample * slot, perSample * n);
        {
            std::lock_guard<std::mutex> ld(store_.mutexdata);
            ring.copying.erase(std::find(ring.copying.begin(), ring.copying.end(), slots));
        }
        store_.pieceCopied.notify_all();
        dst += perSample * n;
        next_ += n;
        left_ -= n;
        count -= n;
    }
    return true;
}

void BufferStore::getEvents(const message_t* req, messagedef_t* reply, void** payload)
{
    const UINT32_T size = req->def->bufsize;
    if (!selectionSizeValid(size, sizeof(eventsel_t), "GET_EVT"))
        return;
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || event == nullptr || header->def.nevents == 0)
        return;
    const UINT32_T nevents = header->def.nevents;
    eventsel_t sel;
    if (size == sizeof(eventsel_t)) {
        sel = readRecord<eventsel_t>(req->buf);
    } else {
        sel.begevent = nevents <= QZ_MAX_NUM_EVENTS ? 0 : nevents - QZ_MAX_NUM_EVENTS;
        sel.endevent = nevents - 1;
    }
    if (!selectionInWindow(sel.begevent, sel.endevent, nevents, QZ_MAX_NUM_EVENTS))
        return;
    void* buf = nullptr;
    UINT32_T total = 0;
    for (UINT32_T k = sel.begevent; k <= sel.endevent; ++k) {
        const StoredEvent& e = event[k % QZ_MAX_NUM_EVENTS];
        if (e.def == nullptr) {
            std::free(buf);
            return;
        }
        UINT32_T grown = append(&buf, total, e.def, sizeof(eventdef_t));
        if (grown != 0 && e.def->bufsize > 0)
            grown = append(&buf, grown, e.buf, e.def->bufsize);
        if (grown == 0) {
            std::fprintf(stderr, "dmarequest: out of memory\n");
            std::free(buf);
            return;
        }
        total = grown;
    }
    *payload = buf;
    reply->command = GET_OK;
    reply->bufsize = total;
}

void BufferStore::flushHeader(messagedef_t* reply)
{
    {
        std::lock_guard<std::mutex> lh(mutexheader);
        std::lock_guard<std::mutex> ld(mutexdata);
        std::lock_guard<std::mutex> le(mutexevent);
        if (header == nullptr)
            return;
        free_event();
        free_data();
        free_header();
        headerEventBytes = 0;
    }
    notifyWaiters();
    reply->command = FLUSH_OK;
}

void BufferStore::flushData(messagedef_t* reply)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> ld(mutexdata);
    if (header == nullptr || data == nullptr)
        return;
    thissample = 0;
    header->def.nsamples = 0;
    data->written = 0;
    data->writing = 0;
    ++data->flushes;
    reply->command = FLUSH_OK;
}

void BufferStore::flushEvents(messagedef_t* reply)
{
    std::lock_guard<std::mutex> lh(mutexheader);
    std::lock_guard<std::mutex> le(mutexevent);
    if (header == nullptr || event == nullptr)
        return;
    for (UINT32_T i = 0; i < QZ_MAX_NUM_EVENTS; ++i) {
        std::free(event[i].def);
        std::free(event[i].buf);
        event[i] = StoredEvent{nullptr, nullptr};
    }
    thisevent = 0;
    header->def.nevents = 0;
    headerEventBytes = header->def.bufsize;
    reply->command = FLUSH_OK;
}

void BufferStore::waitData(const message_t* req, messagedef_t* reply, void** payload,
                           const std::atomic<int>* running)
{
    {
        std::lock_guard<std::mutex> lh(mutexheader);
        if (header == nullptr)
            return;
    }
    if (req->def->bufsize != sizeof(waitdef_t))
        return;
    const waitdef_t wait = readRecord<waitdef_t>(req->buf);
    samples_events_t* counts = static_cast<samples_events_t*>(std::malloc(sizeof(samples_events_t)));
    if (counts == nullptr)
        return;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait.milliseconds);
    auto stopping = [running] { return running != nullptr && running->load() == 0; };
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(getData_mutex);
            seen = dataSequence;
        }
        {
            std::lock_guard<std::mutex> lh(mutexheader);
            if (header == nullptr) {
                // Flushed while this request waited: there are no counts to report.
                std::free(counts);
                return;
            }
            counts->nsamples = header->def.nsamples;
            counts->nevents = header->def.nevents;
        }
        if (wait.milliseconds == 0 || counts->nsamples > wait.threshold.nsamples ||
            counts->nevents > wait.threshold.nevents || stopping() || Clock::now() >= deadline)
            break;
        std::unique_lock<std::mutex> lock(getData_mutex);
        getData_cond.wait_until(lock, deadline,
                                [&] { return dataSequence != seen || stopping(); });
    }
    *payload = counts;
    reply->command = WAIT_OK;
    reply->bufsize = sizeof(samples_events_t);
}
