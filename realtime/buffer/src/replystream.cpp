// Reply payloads part by part, their word widths taken from the byte-order rules.
#include "replystream.h"

#include "storechecks.h"
#include "swapbytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// Turns reply payloads into sequences of parts that a caller pulls with next until it returns
// false. A payload already in memory goes out as one part, headers and events are queued chunk by
// chunk or event by event, and samples are copied from the ring a piece at a time. Parts point
// into memory that the source owns or keeps held, so a source must outlive the parts it gave, and
// a sample part lasts only until the following call of next. The functions at the end build the
// sources and pass ownership into them.
class OwnedSource : public ReplySource {
public:
    OwnedSource(message_t* reply, void* payload, UINT32_T size, unsigned width)
        : reply_(reply), payload_(payload), size_(size), width_(width)
    {
    }
    ~OwnedSource() override
    {
        // With reply_ set, payload_ is that record's buf, so it is freed here once and not again
        // through the record.
        std::free(payload_);
        if (reply_) {
            std::free(reply_->def);
            std::free(reply_);
        }
    }
    bool next(ReplyPart& part, bool&) override
    {
        // An empty payload gives no part at all, rather than one of size 0.
        if (done_ || size_ == 0)
            return false;
        done_ = true;
        part = ReplyPart{static_cast<const unsigned char*>(payload_), size_, width_};
        return true;
    }

private:
    message_t* reply_;  // null, or the record whose payload this is
    void* payload_;
    UINT32_T size_;
    unsigned width_;
    bool done_ = false;
};

// Sources with a queue of parts that they refill a little at a time.
class QueuedSource : public ReplySource {
public:
    bool next(ReplyPart& part, bool& failed) override
    {
        // A loop, because push drops empty parts: a refill may succeed and still leave the queue
        // empty.
        while (queue_.empty())
            if (!refill(failed))
                return false;
        part = queue_.front();
        queue_.pop_front();
        return true;
    }

protected:
    // Queues further parts; false when there are none (or failed is set).
    virtual bool refill(bool& failed) = 0;
    // Only the pointer is queued, so data must stay in place until the part has been used.
    void push(const void* data, std::size_t size, unsigned width)
    {
        if (size > 0)
            queue_.push_back(ReplyPart{static_cast<const unsigned char*>(data), size, width});
    }

private:
    std::deque<ReplyPart> queue_;
};

class HeaderSource : public QueuedSource {
public:
    HeaderSource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool inWords)
        : header_(header), hold_(std::move(hold)), inWords_(inWords)
    {
        // Points at the member copy, not at the constructor's argument, which may be gone when the
        // part is read.
        push(&header_.def, sizeof header_.def, qz_record_width(QzRecord::Headerdef));
    }

protected:
    bool refill(bool&) override
    {
        const UINT64_T size = header_.def.bufsize;
        // Tested before chunks is dereferenced, so a header with bufsize 0 does not touch it.
        if (offset_ >= size)
            return false;
        const unsigned char* area = reinterpret_cast<const unsigned char*>(header_.chunks->data());
        if (!inWords_) {
            push(area, size, 1);
            offset_ = size;
            return true;
        }
        // One chunk per refill, as the conversion of a whole reply walks them: a chunk that
        // runs past the area, and whatever follows it, stays as it is.
        QzWordRun runs[2];
        // The runs are collected first and queued only once the chunk is known to fit. The
        // callback does not check n, so a chunk may report at most two runs.
        int n = 0;
        const long long next =
            offset_ + sizeof(qz_chunkdef_t) <= size
                ? qz_chunk_data_runs(area, size, offset_, header_.def.nchans, [&](const QzWordRun& r) { runs[n++] = r; })
                : -1;
        // Also reached when no whole chunk definition is left: at offset 16 of a 20-byte area, 16
        // + 8 > 20, so the last 4 bytes go out as one part of width 1.
        if (next < 0) {
            push(area + offset_, size - offset_, 1);
            offset_ = size;
            return true;
        }
        // The definition goes ahead of its data runs because parts leave in the order they are
        // queued, which must be the order on the wire.
        push(area + offset_, sizeof(qz_chunkdef_t), qz_record_width(QzRecord::Chunkdef));
        for (int i = 0; i < n; ++i)
            push(runs[i].data, runs[i].bytes, runs[i].width);
        offset_ = static_cast<UINT64_T>(next);
        return true;
    }

private:

    HeaderReply header_;
    SharedReplyBlocks::Hold hold_;  // after header_, so that it goes first
    bool inWords_;
    UINT64_T offset_ = 0;
};

class EventSource : public QueuedSource {
public:
    EventSource(EventReply events, SharedReplyBlocks::Hold hold, bool inWords)
        : events_(std::move(events)), hold_(std::move(hold)), inWords_(inWords)
    {
    }

protected:
    bool refill(bool&) override
    {
        if (index_ >= events_.size())
            return false;
        // One event per refill, so the queue holds the parts of a single event however many were
        // selected.
        const StoredEvent& e = *events_[index_++];
        const unsigned char* data = reinterpret_cast<const unsigned char*>(e.buf.data());
        if (!inWords_) {
            push(&e.def, sizeof e.def, 1);
            push(data, e.buf.size(), 1);
            return true;
        }
        // The store keeps only events whose elements fit their bytes and whose types are known.
        push(&e.def, sizeof e.def, qz_record_width(QzRecord::Eventdef));
        qz_event_data_runs(e.def, data, [this](const QzWordRun& run) { push(run.data, run.bytes, run.width); });
        return true;
    }

private:
    EventReply events_;
    SharedReplyBlocks::Hold hold_;  // after events_, so that it goes first
    bool inWords_;
    std::size_t index_ = 0;
};

class SampleSource : public ReplySource {
public:
    SampleSource(std::unique_ptr<BufferStore::SampleReader> reader, std::size_t pieceBytes)
        : reader_(std::move(reader)), def_(reader_->def())
    {
        // Bytes of one sample over all channels, for example 1600 / 100 = 16 for 100 samples of 4
        // FLOAT32 channels. It is 0 without samples, which also avoids a division by zero.
        perSample_ = def_.nsamples ? def_.bufsize / def_.nsamples : 0;
        perPiece_ = qzstore::samplesPerPiece(pieceBytes, perSample_);
    }
    bool next(ReplyPart& part, bool& failed) override
    {
        if (!defSent_) {
            defSent_ = true;
            part = ReplyPart{reinterpret_cast<const unsigned char*>(&def_), sizeof def_,
                             qz_record_width(QzRecord::Datadef)};
            return true;
        }
        // Samples without channels have no bytes to send.
        const UINT32_T count = std::min(reader_->remaining(), perPiece_);
        if (count == 0 || perSample_ == 0)
            return false;
        // The same vector serves every piece, so this overwrites the bytes behind the previous
        // part.
        piece_.resize(count * perSample_);
        // The datadef, with its full byte count, has already been handed out, so a copy that fails
        // must set failed; a plain false would look like the normal end.
        if (!reader_->copyNext(reinterpret_cast<char*>(piece_.data()), count)) {
            failed = true;
            return false;
        }
        part = ReplyPart{piece_.data(), piece_.size(), wordsize_from_type(def_.data_type)};
        return true;
    }

private:
    // Declared before def_, which the constructor reads through reader_ after the move.
    std::unique_ptr<BufferStore::SampleReader> reader_;
    datadef_t def_;
    std::size_t perSample_ = 0;
    UINT32_T perPiece_ = 1;
    bool defSent_ = false;
    std::vector<unsigned char> piece_;
};

}  // namespace

std::unique_ptr<ReplySource> ownedReplySource(message_t* reply, UINT32_T size)
{
    return std::unique_ptr<ReplySource>(new OwnedSource(reply, reply->buf, size, 1));
}

std::unique_ptr<ReplySource> ownedPayloadSource(void* payload, UINT32_T size, unsigned width)
{
    // No record comes with this payload, so the null leaves only the payload to free.
    return std::unique_ptr<ReplySource>(new OwnedSource(nullptr, payload, size, width));
}

std::unique_ptr<ReplySource> headerReplySource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool inWords)
{
    return std::unique_ptr<ReplySource>(new HeaderSource(header, std::move(hold), inWords));
}

std::unique_ptr<ReplySource> eventReplySource(EventReply events, SharedReplyBlocks::Hold hold, bool inWords)
{
    return std::unique_ptr<ReplySource>(new EventSource(std::move(events), std::move(hold), inWords));
}

std::unique_ptr<ReplySource> sampleReplySource(std::unique_ptr<BufferStore::SampleReader> reader,
                                               std::size_t pieceBytes)
{
    // The constructor reads the reader's datadef at once, so a null reader, as startGetData
    // returns for a refused request, must not get here.
    return std::unique_ptr<ReplySource>(new SampleSource(std::move(reader), pieceBytes));
}
