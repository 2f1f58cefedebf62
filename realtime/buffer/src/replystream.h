// The sources of reply payloads sent part by part: a whole payload built by the store or a
// user handler, a header or events straight from the store (which never change once
// stored), samples copied from the ring piece by piece. Their word widths come from the
// byte-order rules (swapbytes.h), so that the converted stream is byte for byte what
// qz_swap_from_native makes of the whole reply.
#ifndef QZ_BUFFER_REPLYSTREAM_H
#define QZ_BUFFER_REPLYSTREAM_H

#include "bufferstore.h"
#include "replysource.h"

#include <cstddef>
#include <memory>

/// The payload (size bytes) of a reply that a user handler built: the record, its frame header
/// and its payload (malloc'ed) are owned from now on.
std::unique_ptr<ReplySource> ownedReplySource(message_t* reply, UINT32_T size);
/// A malloc'ed payload of size bytes, owned from now on, in words of the given width.
std::unique_ptr<ReplySource> ownedPayloadSource(void* payload, UINT32_T size, unsigned width);
/// A GET_HDR reply, keeping the hold on its stored blocks until it is done; with inWords set
/// its parts follow the records and chunks for conversion.
std::unique_ptr<ReplySource> headerReplySource(const HeaderReply& header, SharedReplyBlocks::Hold hold, bool inWords);
/// A GET_EVT reply, likewise; with inWords set its parts follow the records and elements.
std::unique_ptr<ReplySource> eventReplySource(EventReply events, SharedReplyBlocks::Hold hold, bool inWords);
/// A GET_DAT reply, copied from the ring in pieces of at most pieceBytes.
std::unique_ptr<ReplySource> sampleReplySource(std::unique_ptr<BufferStore::SampleReader> reader,
                                               std::size_t pieceBytes);

#endif
