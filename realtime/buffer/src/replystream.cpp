// Reply payloads part by part. The word layout of each part mirrors the byte-order rules of
// swapbytes.cpp for the same reply, so that the converted stream is byte for byte what
// qz_swap_from_native makes of the whole reply.
#include "replystream.h"
#include "storechecks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

class OwnedSource : public ReplySource {
public:
    OwnedSource(message_t* reply, UINT32_T size) : reply_(reply), size_(size) {}
    ~OwnedSource() override
    {
        std::free(reply_->buf);
        std::free(reply_->def);
        std::free(reply_);
    }
    bool next(ReplyPart& part, bool&) override
    {
        if (done_ || size_ == 0)
            return false;
        done_ = true;
        part = ReplyPart{static_cast<const unsigned char*>(reply_->buf), size_, 1};
        return true;
    }

private:
    message_t* reply_;
    UINT32_T size_;
    bool done_ = false;
};

// Sources with a queue of parts that they refill a little at a time.
class QueuedSource : public ReplySource {
public:
    bool next(ReplyPart& part, bool& failed) override
    {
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
    HeaderSource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool foreign)
        : header_(header), hold_(std::move(hold)), foreign_(foreign)
    {
        push(&header_.def, sizeof header_.def, 4);
    }

protected:
    bool refill(bool&) override
    {
        const UINT64_T size = header_.def.bufsize;
        if (offset_ >= size)
            return false;
        const unsigned char* area = reinterpret_cast<const unsigned char*>(header_.chunks->data());
        if (!foreign_) {
            push(area, size, 1);
            offset_ = size;
            return true;
        }
        // One chunk per refill, as qz_swap_chunks_from_native walks them: a chunk that runs
        // past the area, and whatever follows it, stays as it is.
        if (offset_ + sizeof(qz_chunkdef_t) > size) {
            push(area + offset_, size - offset_, 1);
            offset_ = size;
            return true;
        }
        qz_chunkdef_t chunk;
        std::memcpy(&chunk, area + offset_, sizeof chunk);
        const UINT64_T next = offset_ + sizeof chunk + chunk.size;
        if (next > size) {
            push(area + offset_, size - offset_, 1);
            offset_ = size;
            return true;
        }
        push(area + offset_, sizeof chunk, 4);
        const unsigned char* data = area + offset_ + sizeof chunk;
        const UINT64_T values = 8ull * header_.def.nchans;
        if (chunk.type == QZ_CHUNK_RESOLUTIONS && chunk.size >= values) {
            push(data, values, 8);
            push(data + values, chunk.size - values, 1);
        } else {
            push(data, chunk.size, 1);
        }
        offset_ = next;
        return true;
    }

private:
    HeaderReply header_;
    SharedReplyBlocks::Hold hold_;  // after header_, so that it goes first
    bool foreign_;
    UINT64_T offset_ = 0;
};

class EventSource : public QueuedSource {
public:
    EventSource(EventReply events, SharedReplyBlocks::Hold hold, bool foreign)
        : events_(std::move(events)), hold_(std::move(hold)), foreign_(foreign)
    {
    }

protected:
    bool refill(bool&) override
    {
        if (index_ >= events_.size())
            return false;
        const StoredEvent& e = *events_[index_++];
        const unsigned char* data = reinterpret_cast<const unsigned char*>(e.buf.data());
        if (!foreign_) {
            push(&e.def, sizeof e.def, 1);
            push(data, e.buf.size(), 1);
            return true;
        }
        // The store keeps only events whose elements fit their bytes and whose types are known.
        const unsigned wt = wordsize_from_type(e.def.type_type), wv = wordsize_from_type(e.def.value_type);
        const std::size_t typeBytes = static_cast<std::size_t>(e.def.type_numel) * wt;
        const std::size_t valueBytes = static_cast<std::size_t>(e.def.value_numel) * wv;
        push(&e.def, sizeof e.def, 4);
        push(data, typeBytes, wt);
        push(data + typeBytes, valueBytes, wv);
        push(data + typeBytes + valueBytes, e.buf.size() - typeBytes - valueBytes, 1);
        return true;
    }

private:
    EventReply events_;
    SharedReplyBlocks::Hold hold_;  // after events_, so that it goes first
    bool foreign_;
    std::size_t index_ = 0;
};

class SampleSource : public ReplySource {
public:
    SampleSource(std::unique_ptr<BufferStore::SampleReader> reader, std::size_t pieceBytes)
        : reader_(std::move(reader)), def_(reader_->def())
    {
        perSample_ = def_.nsamples ? def_.bufsize / def_.nsamples : 0;
        perPiece_ = qzstore::samplesPerPiece(pieceBytes, perSample_);
    }
    bool next(ReplyPart& part, bool& failed) override
    {
        if (!defSent_) {
            defSent_ = true;
            part = ReplyPart{reinterpret_cast<const unsigned char*>(&def_), sizeof def_, 4};
            return true;
        }
        // Samples without channels have no bytes to send.
        const UINT32_T count = std::min(reader_->remaining(), perPiece_);
        if (count == 0 || perSample_ == 0)
            return false;
        piece_.resize(count * perSample_);
        if (!reader_->copyNext(reinterpret_cast<char*>(piece_.data()), count)) {
            failed = true;
            return false;
        }
        part = ReplyPart{piece_.data(), piece_.size(), wordsize_from_type(def_.data_type)};
        return true;
    }

private:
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
    return std::unique_ptr<ReplySource>(new OwnedSource(reply, size));
}

std::unique_ptr<ReplySource> headerReplySource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool foreign)
{
    return std::unique_ptr<ReplySource>(new HeaderSource(header, std::move(hold), foreign));
}

std::unique_ptr<ReplySource> eventReplySource(EventReply events, SharedReplyBlocks::Hold hold, bool foreign)
{
    return std::unique_ptr<ReplySource>(new EventSource(std::move(events), std::move(hold), foreign));
}

std::unique_ptr<ReplySource> sampleReplySource(std::unique_ptr<BufferStore::SampleReader> reader,
                                               std::size_t pieceBytes)
{
    return std::unique_ptr<ReplySource>(new SampleSource(std::move(reader), pieceBytes));
}
