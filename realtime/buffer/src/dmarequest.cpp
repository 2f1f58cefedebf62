// The one dispatcher of the buffer store: for each command, what the store does and in which
// form its reply leaves, whole (the in-process caller) or streamed (the socket server), and
// which payloads the store reads at all.
#include "dmarequest.h"

#include "replystream.h"
#include "storechecks.h"
#include "swapbytes.h"

#include <cstdio>
#include <cstdlib>

using namespace qzstore;

int dmarequest(const message_t* request, message_t** response)
{
    return BufferStore::instance().request(request, response);
}

BufferStore::Answer::Answer(Answer&& other) noexcept
    : frame(other.frame), whole(other.whole), parts(std::move(other.parts))
{
    other.whole = nullptr;
}

int BufferStore::request(const message_t* req, message_t** response, const WaitAbandoned& abandoned)
{
    *response = nullptr;
    if (req == nullptr || req->def == nullptr)
        return -1;
    // The record first: without it no reply could be given, so nothing is done.
    message_t* reply = newReply(failureOf(req->def->command));
    if (reply == nullptr)
        return -1;
    Answer a = answer(*req->def, RequestPayload{req->buf, nullptr}, ReplyForm::Whole, abandoned);
    *reply->def = a.frame;
    reply->buf = a.whole;
    a.whole = nullptr;
    *response = reply;
    return 0;
}

BufferStore::Answer BufferStore::answer(const messagedef_t& frame, const RequestPayload& payload, ReplyForm form,
                                        const WaitAbandoned& abandoned)
{
    const UINT16_T command = frame.command;
    const UINT32_T size = frame.bufsize;
    Answer a;
    a.frame = messagedef_t{PROTOCOL_VERSION, failureOf(command), 0};
    messagedef_t* def = &a.frame;
    const bool streamed = form != ReplyForm::Whole;

    // A payload announced but not present cannot be read: refuse it like a short one. A
    // payload the store does not read may be left out; only a PUT_DAT may come in pieces.
    const bool present = size == 0 || !readsPayload(command, size) || payload.bytes != nullptr ||
                         (command == PUT_DAT && payload.pieces != nullptr);
    if (!present) {
        std::fprintf(stderr, "dmarequest: request without its payload\n");
        return a;
    }
    message_t req{const_cast<messagedef_t*>(&frame), const_cast<void*>(payload.bytes)};
    void* whole = nullptr;
    switch (command) {
    case PUT_HDR: putHeader(&req, def); break;
    case PUT_DAT:
        if (payload.pieces != nullptr)
            putData(size, *payload.pieces, def);
        else
            putData(size, ContiguousPayload{static_cast<const char*>(payload.bytes)}, def);
        break;
    case PUT_EVT: putEvents(&req, def); break;
    case GET_HDR: {
        HeaderReply h;
        SharedReplyBlocks::Hold hold;
        if (getHeaderReply(def, &h, streamed ? &hold : nullptr)) {
            if (streamed)
                a.parts = headerReplySource(h, std::move(hold), form == ReplyForm::InWords);
            else
                whole = wholeHeaderReply(h, def);
        }
        break;
    }
    case GET_DAT:
        if (std::unique_ptr<SampleReader> reader = startGetData(&req, def, streamed)) {
            if (streamed)
                a.parts = sampleReplySource(std::move(reader), QZ_RING_COPY_PIECE_BYTES);
            else
                whole = copyGetData(*reader, def);
        }
        break;
    case GET_EVT: {
        EventReply e;
        SharedReplyBlocks::Hold hold;
        if (getEventReply(&req, def, &e, streamed ? &hold : nullptr)) {
            if (streamed)
                a.parts = eventReplySource(std::move(e), std::move(hold), form == ReplyForm::InWords);
            else
                whole = wholeEventReply(e, def);
        }
        break;
    }
    case FLUSH_HDR: flushHeader(def); break;
    case FLUSH_DAT: flushData(def); break;
    case FLUSH_EVT: flushEvents(def); break;
    case WAIT_DAT: waitData(&req, def, &whole, abandoned); break;
    default: std::fprintf(stderr, "dmarequest: unknown command\n"); break;
    }
    if (def->bufsize == 0) {
        std::free(whole);
        whole = nullptr;
    }
    // The one whole payload that can be streamed: the counts of a WAIT_DAT.
    if (whole != nullptr && streamed)
        a.parts = ownedPayloadSource(whole, def->bufsize, qz_record_width(QzRecord::SamplesEvents));
    else
        a.whole = whole;
    return a;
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

void* BufferStore::wholeHeaderReply(const HeaderReply& h, messagedef_t* reply)
{
    void* buf = nullptr;
    UINT32_T size = append(&buf, 0, &h.def, sizeof(headerdef_t));
    if (size != 0 && h.def.bufsize > 0)
        size = append(&buf, size, h.chunks->data(), h.def.bufsize);
    if (size == 0) {
        std::fprintf(stderr, "dmarequest: out of memory\n");
        std::free(buf);
        *reply = messagedef_t{PROTOCOL_VERSION, GET_ERR, 0};
        return nullptr;
    }
    return buf;
}

void* BufferStore::wholeEventReply(const EventReply& events, messagedef_t* reply)
{
    void* buf = nullptr;
    UINT32_T total = 0;
    for (const SharedEvent& e : events) {
        UINT32_T grown = append(&buf, total, &e->def, sizeof(eventdef_t));
        if (grown != 0 && e->def.bufsize > 0)
            grown = append(&buf, grown, e->buf.data(), e->def.bufsize);
        if (grown == 0) {
            std::fprintf(stderr, "dmarequest: out of memory\n");
            std::free(buf);
            *reply = messagedef_t{PROTOCOL_VERSION, GET_ERR, 0};
            return nullptr;
        }
        total = grown;
    }
    return buf;
}

