// The payload of a reply as a sequence of parts, produced as the client takes them: a whole
// reply built by the store, a header or events straight from the store (which never change
// once stored), or samples copied from the ring piece by piece. Each part says the width of
// the words in it, so that a client of the other byte order can get them reversed on the way.
#ifndef QZ_BUFFER_REPLYSTREAM_H
#define QZ_BUFFER_REPLYSTREAM_H

#include "dmarequest.h"

#include <cstddef>
#include <memory>
#include <vector>

struct ReplyPart {
    const unsigned char* data;
    std::size_t size;
    unsigned width;  ///< of the words that a client of the other byte order gets reversed (1: none)
};

class ReplySource {
public:
    virtual ~ReplySource() = default;
    /// The next part; false at the end, or with failed set when the reply cannot go on.
    virtual bool next(ReplyPart& part, bool& failed) = 0;
};

/// The payload (size bytes) of a reply that the store or a user handler built (malloc'ed, owned
/// from now on; its frame header may already be converted for the client).
std::unique_ptr<ReplySource> ownedReplySource(message_t* reply, UINT32_T size);
/// A GET_HDR reply, keeping the hold on its stored blocks until it is done; with foreign set
/// its parts follow the chunk structure for conversion.
std::unique_ptr<ReplySource> headerReplySource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool foreign);
/// A GET_EVT reply, likewise; with foreign set its parts follow the event structure.
std::unique_ptr<ReplySource> eventReplySource(EventReply events, SharedReplyBlocks::Hold hold, bool foreign);
/// A GET_DAT reply, copied from the ring in pieces of at most pieceBytes.
std::unique_ptr<ReplySource> sampleReplySource(std::unique_ptr<BufferStore::SampleReader> reader,
                                               std::size_t pieceBytes);

#endif
