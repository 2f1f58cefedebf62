/*
 * Builds PUT_DAT and PUT_EVT messages in heap blocks that outlive a single request. For samples,
 * getMatrix writes the record and hands out the space behind it; the caller fills that in, and
 * asRequest points the message at the same block without a copy. A bufsize of zero marks a request
 * without payload, for which asRequest gives a null buf.
 */
#include "realtime/buffer/cpp/QzSampleBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

QzSampleBlock::QzSampleBlock(UINT32_T dataType)
    : datatype(dataType), wordsize(wordsize_from_type(dataType))
{
    reqdef = {PROTOCOL_VERSION, PUT_DAT, 0};
    request = {&reqdef, nullptr};
}

void* QzSampleBlock::getMatrix(UINT32_T channels, UINT32_T samples)
{
    // The cast makes the product 64 bits wide: 65536 x 65536 x 4 is 2^34, which would wrap to 0 in
    // 32 bits.
    const uint64_t values = static_cast<uint64_t>(channels) * samples * wordsize;
    const uint64_t needed = sizeof(datadef_t) + values;
    if (needed <= sizeof(datadef_t)) return nullptr;
    // The frame's size is 32 bits: a larger block could not be sent.
    if (needed > UINT32_MAX) {
        dispose();
        return nullptr;
    }
    // Growth discards the old samples and ends the life of pointers handed out earlier.
    if (sizeAlloc < needed) {
        dispose();
        ddef = static_cast<char*>(std::malloc(needed));
        if (!ddef) return nullptr;
        sizeAlloc = needed;
    }
    const datadef_t def = {channels, samples, datatype, static_cast<UINT32_T>(values)};
    std::memcpy(ddef, &def, sizeof def);
    reqdef.bufsize = static_cast<UINT32_T>(needed);
    return ddef + sizeof(datadef_t);
}

const message_t* QzSampleBlock::asRequest()
{
    request.def = &reqdef;
    request.buf = reqdef.bufsize ? ddef : nullptr;
    return &request;
}

void QzSampleBlock::dispose()
{
    std::free(ddef);
    ddef = nullptr;
    sizeAlloc = 0;
    reqdef.bufsize = 0;
}

QzEventList::QzEventList()
{
    reqdef = {PROTOCOL_VERSION, PUT_EVT, 0};
    request = {&reqdef, nullptr};
}

void QzEventList::transform(int offset, int factor)
{
    size_t at = 0;
    for (int i = 0; i < numEvs && at + sizeof(eventdef_t) <= reqdef.bufsize; ++i) {
        // Payloads of varying length can leave a record unaligned, so it is copied out and back.
        eventdef_t ev;
        std::memcpy(&ev, buf + at, sizeof ev);
        // Integer division drops the remainder: (7 + 3) / 4 gives 2.
        ev.sample = (ev.sample + offset) / factor;
        std::memcpy(buf + at, &ev, sizeof ev);
        at += sizeof ev + ev.bufsize;
    }
}

const message_t* QzEventList::asRequest()
{
    request.def = &reqdef;
    request.buf = reqdef.bufsize ? buf : nullptr;
    return &request;
}

void QzEventList::dispose()
{
    std::free(buf);
    buf = nullptr;
    sizeAlloc = 0;
    clear();
}
