// PUT_DAT and PUT_EVT requests whose records and payload share one reusable heap block.
#ifndef SENDREL_QZSAMPLEBLOCK_H
#define SENDREL_QZSAMPLEBLOCK_H

#include "realtime/buffer/src/message.h"

#include <cstddef>

class QzSampleBlock {
public:
    explicit QzSampleBlock(UINT32_T dataType);
    QzSampleBlock(const QzSampleBlock&) = delete;
    QzSampleBlock& operator=(const QzSampleBlock&) = delete;
    ~QzSampleBlock() { dispose(); }

    /// Room for channels x samples values of the block's data type (sample by sample, in
    /// the unit of the stream) after a filled datadef_t; null (and nothing
    /// changed) for an empty block, null with no block when the allocation fails.
    void* getMatrix(UINT32_T channels, UINT32_T samples);
    const message_t* asRequest();
    void dispose();

private:
    UINT32_T datatype;
    unsigned int wordsize;
    char* ddef = nullptr;
    size_t sizeAlloc = 0;
    messagedef_t reqdef;
    message_t request;
};

/// The packed event array of one PUT_EVT; the acquisition program adds no events of its own.
class QzEventList {
public:
    QzEventList();
    QzEventList(const QzEventList&) = delete;
    QzEventList& operator=(const QzEventList&) = delete;
    ~QzEventList() { dispose(); }

    void clear()
    {
        reqdef.bufsize = 0;
        numEvs = 0;
    }
    int count() const { return numEvs; }
    /// Every event's sample becomes (sample + offset) / factor: device sample numbers,
    /// shifted by offset samples, become those of a stream decimated by factor.
    void transform(int offset, int factor);
    const message_t* asRequest();
    void dispose();

private:
    messagedef_t reqdef;
    message_t request;
    char* buf = nullptr;
    int numEvs = 0;
    size_t sizeAlloc = 0;
};

#endif
