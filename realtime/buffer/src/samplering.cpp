// The sample ring of the buffer store: PUT_DAT into the ring, GET_DAT out of it piece by
// piece, and the samples kept aside for replies that are still being copied when the ring
// overwrites or drops them. A writer never waits for a slow reader: it copies what such a
// reader still needs before it overwrites it, and a reader that is too far behind reads
// those copies.
#include "bufferstore.h"
#include "storechecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

using namespace qzstore;

void PayloadPieces::copy(UINT64_T offset, std::size_t n, char* dst) const
{
    for (const auto& piece : pieces) {
        if (n == 0)
            return;
        if (offset >= piece.second) {
            offset -= piece.second;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(n, piece.second - offset);
        copyIntoRing(dst, piece.first + offset, take);
        dst += take;
        n -= take;
        offset = 0;
    }
}

bool BufferStore::SampleRing::allocate(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    buf = static_cast<char*>(p);
    bufBytes = bytes;
    return true;
}

void BufferStore::SampleRing::release()
{
    if (buf != nullptr)
        munmap(buf, bufBytes);
    buf = nullptr;
    bufBytes = 0;
}

namespace {

// Copies n samples of perSample bytes starting at ring slot slot (wrapping at slots) to dst.
void copyFromRing(const char* ring, UINT32_T slots, std::size_t perSample, UINT32_T slot, UINT32_T n, char* dst)
{
    const UINT32_T first = std::min(n, slots - slot);
    std::memcpy(dst, ring + perSample * slot, perSample * first);
    if (n > first)
        std::memcpy(dst + perSample * first, ring, perSample * (n - first));
}

}  // namespace

BufferStore::KeptSamples::~KeptSamples()
{
    store->keptBytes -= bytes;
}

UINT64_T BufferStore::keptSampleBytes()
{
    return keptBytes.load();
}

template <class Source>
void BufferStore::putData(UINT32_T size, const Source& payload, messagedef_t* reply)
{
    if (size > QZ_MAX_PUT_DAT_BYTES) {
        std::fprintf(stderr, "dmarequest: invalid size definitions in PUT_DAT request\n");
        return;
    }
    if (size < sizeof(datadef_t))
        return;
    datadef_t def;
    payload.copy(0, sizeof def, reinterpret_cast<char*>(&def));
    samples_events_t counts;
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
        // They overwrite samples count - slots .. target - slots - 1: readers that still need
        // any of those get them kept aside first, and from now on read them there. Readers
        // that are copying any of the slots finish their piece first.
        SampleRing& ring = *data;
        const UINT64_T count = header->def.nsamples;
        const UINT64_T target = count + def.nsamples;
        ring.writing = target;
        if (target > ring.slots)
            keepForReaders(ring, count > ring.slots ? count - ring.slots : 0, target - ring.slots, false);
        const UINT32_T first = std::min<UINT32_T>(def.nsamples, ring.slots - thissample);
        const UINT32_T second = def.nsamples - first;
        auto overlaps = [](UINT32_T a, UINT32_T n, const std::pair<UINT32_T, UINT32_T>& r) {
            return a < r.second && r.first < a + n;
        };
        pieceCopied.wait(ld, [&] {
            for (const auto& r : ring.copying)
                if (overlaps(thissample, first, r) || overlaps(0, second, r))
                    return false;
            return true;
        });
        // No reader touches these slots from now on (ring.writing sends those that still need
        // their samples to the copies kept aside), and the header lock keeps other writers, new
        // readers and flushes out: the copy runs without the data lock, which readers take for
        // every piece.
        ld.unlock();
        const std::size_t perSample = ring.bytesPerSample;
        payload.copy(sizeof(datadef_t), perSample * first, ring.buf + perSample * thissample);
        if (second > 0)
            payload.copy(sizeof(datadef_t) + perSample * first, perSample * second, ring.buf);
        ld.lock();
        thissample = static_cast<UINT32_T>((static_cast<UINT64_T>(thissample) + def.nsamples) % ring.slots);
        header->def.nsamples += def.nsamples;
        ring.written = header->def.nsamples;
        counts = samples_events_t{header->def.nsamples, header->def.nevents};
    }
    {
        std::lock_guard<std::mutex> guard(listenersLock);
        for (const auto& l : listeners)
            l.second(counts);
    }
    wakeWaiters();
    reply->command = PUT_OK;
}

template void BufferStore::putData<ContiguousPayload>(UINT32_T, const ContiguousPayload&, messagedef_t*);
template void BufferStore::putData<PayloadPieces>(UINT32_T, const PayloadPieces&, messagedef_t*);

void BufferStore::keepForReaders(SampleRing& ring, UINT64_T lo, UINT64_T hi, bool detach)
{
    // What each reader still needs of [lo, hi) beyond what was kept for it already.
    std::vector<std::pair<UINT64_T, UINT64_T>> needed;
    for (const SampleReader* r : ring.readers) {
        if (r->detached_)
            continue;
        const UINT64_T a = std::max({lo, r->next_, r->keptEnd_});
        const UINT64_T b = std::min(hi, r->end_);
        if (a < b)
            needed.emplace_back(a, b);
    }
    std::sort(needed.begin(), needed.end());
    const std::size_t perSample = ring.bytesPerSample;
    const UINT64_T piece = samplesPerPiece(QZ_RING_COPY_PIECE_BYTES, perSample);
    for (std::size_t i = 0; i < needed.size();) {
        // One run of overlapping needs, kept in pieces shared by the readers that need them.
        UINT64_T a = needed[i].first, b = needed[i].second;
        for (++i; i < needed.size() && needed[i].first <= b; ++i)
            b = std::max(b, needed[i].second);
        for (UINT64_T k = a; k < b; k += piece) {
            const UINT32_T n = static_cast<UINT32_T>(std::min(piece, b - k));
            std::shared_ptr<KeptSamples> kept(new (std::nothrow) KeptSamples{k, n, 0, nullptr, this});
            if (kept)
                kept->buf.reset(new (std::nothrow) char[perSample * n]);
            if (kept && kept->buf) {
                kept->bytes = perSample * n;
                keptBytes += kept->bytes;
                copyFromRing(ring.buf, ring.slots, perSample, static_cast<UINT32_T>(k % ring.slots), n,
                             kept->buf.get());
            }
            for (SampleReader* r : ring.readers) {
                if (r->detached_ || r->broken_)
                    continue;
                const UINT64_T from = std::max({lo, r->next_, r->keptEnd_});
                const UINT64_T to = std::min(hi, r->end_);
                if (from >= to || k + n <= from || to <= k)
                    continue;
                if (!kept || !kept->buf) {
                    std::fprintf(stderr, "dmarequest: out of memory\n");
                    r->broken_ = true;
                    continue;
                }
                r->kept_.push_back(kept);
                r->keptEnd_ = std::min(k + n, r->end_);
            }
        }
    }
    if (detach)
        for (SampleReader* r : ring.readers)
            r->detached_ = true;
}

UINT64_T BufferStore::promisedBytes(const SampleRing& ring, UINT64_T first, UINT64_T end) const
{
    UINT64_T samples = 0;
    std::vector<std::pair<UINT64_T, UINT64_T>> spans{{first, end}};
    for (const SampleReader* r : ring.readers) {
        if (r->detached_)
            samples += r->end_ - r->next_;
        else if (r->next_ < r->end_)
            spans.emplace_back(r->next_, r->end_);
    }
    std::sort(spans.begin(), spans.end());
    UINT64_T a = spans[0].first, b = spans[0].first;
    for (const auto& s : spans) {
        if (s.first > b) {
            samples += b - a;
            a = s.first;
        }
        b = std::max(b, s.second);
    }
    samples += b - a;
    return samples * ring.bytesPerSample;
}

std::unique_ptr<BufferStore::SampleReader> BufferStore::startGetData(const message_t* req, messagedef_t* reply,
                                                                     bool streamed)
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
    if (streamed && bytes > QZ_RING_COPY_PIECE_BYTES) {
        const UINT64_T limit = std::max<UINT64_T>(promisedLimit.load(),
                                                  static_cast<UINT64_T>(data->slots) * data->bytesPerSample);
        if (promisedBytes(*data, sel.begsample, static_cast<UINT64_T>(sel.begsample) + n) > limit) {
            std::fprintf(stderr, "dmarequest: samples promised to unfinished replies would pass %llu bytes\n",
                         static_cast<unsigned long long>(limit));
            return nullptr;
        }
    }
    const datadef_t def{data->def.nchans, n, data->def.data_type, static_cast<UINT32_T>(bytes)};
    std::unique_ptr<SampleReader> reader;
    try {
        reader.reset(new SampleReader(*this, data, sel.begsample, def));
        data->readers.push_back(reader.get());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        if (reader)
            reader->ring_.reset();  // not registered: nothing to take back
        return nullptr;
    }
    reply->command = GET_OK;
    reply->bufsize = static_cast<UINT32_T>(sizeof(datadef_t) + bytes);
    return reader;
}

void* BufferStore::copyGetData(SampleReader& reader, messagedef_t* reply)
{
    char* buf = static_cast<char*>(std::malloc(reply->bufsize));
    if (buf == nullptr || !reader.copyNext(buf + sizeof(datadef_t), reader.remaining())) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        std::free(buf);
        reply->command = GET_ERR;
        reply->bufsize = 0;
        return nullptr;
    }
    std::memcpy(buf, &reader.def(), sizeof(datadef_t));
    return buf;
}

BufferStore::SampleReader::SampleReader(BufferStore& store, std::shared_ptr<SampleRing> ring, UINT32_T first,
                                        const datadef_t& def)
    : store_(store), ring_(std::move(ring)), next_(first), end_(static_cast<UINT64_T>(first) + def.nsamples),
      keptEnd_(first), def_(def)
{
}

BufferStore::SampleReader::~SampleReader()
{
    if (ring_ == nullptr)
        return;
    std::lock_guard<std::mutex> ld(store_.mutexdata);
    auto& readers = ring_->readers;
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
    kept_.clear();
}

bool BufferStore::SampleReader::copyNext(char* dst, UINT32_T count)
{
    count = std::min(count, remaining());
    SampleRing& ring = *ring_;
    const std::size_t perSample = ring.bytesPerSample;
    const UINT32_T piece = samplesPerPiece(QZ_RING_COPY_PIECE_BYTES, perSample);
    while (count > 0) {
        std::unique_lock<std::mutex> ld(store_.mutexdata);
        if (broken_)
            return false;
        while (!kept_.empty() && kept_.front()->first + kept_.front()->count <= next_)
            kept_.pop_front();
        const UINT64_T from = next_;
        // Sample k is no longer (or soon not) in its slot once the count being written
        // passes k + slots; such samples were kept aside before the writer began.
        const bool keptAside = detached_ || (ring.writing > ring.slots && from < ring.writing - ring.slots);
        UINT32_T n;
        if (keptAside) {
            if (kept_.empty() || kept_.front()->first > from)
                return false;  // not reached: whatever the ring dropped was kept first
            const std::shared_ptr<const KeptSamples> kept = kept_.front();
            n = static_cast<UINT32_T>(std::min<UINT64_T>(count, kept->first + kept->count - from));
            ld.unlock();
            std::memcpy(dst, kept->buf.get() + perSample * (from - kept->first), perSample * n);
            ld.lock();
            next_ += n;
        } else {
            const UINT32_T slot = static_cast<UINT32_T>(from % ring.slots);
            n = std::min({count, piece, ring.slots - slot});
            const std::pair<UINT32_T, UINT32_T> slots(slot, slot + n);
            ring.copying.push_back(slots);
            ld.unlock();
            // No writer touches these slots until they are given back.
            std::memcpy(dst, ring.buf + perSample * slot, perSample * n);
            ld.lock();
            ring.copying.erase(std::find(ring.copying.begin(), ring.copying.end(), slots));
            next_ += n;
            ld.unlock();
            store_.pieceCopied.notify_all();
        }
        dst += perSample * n;
        count -= n;
    }
    return true;
}
