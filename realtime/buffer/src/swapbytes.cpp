// Byte-order conversion of buffer requests and replies, command by command. Lengths come
// from the network: every walk compares them with the real payload size in 64 bits first.
#include "swapbytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Exchanges mirrored bytes from the ends inwards, so width 4 takes two exchanges (0 with 3, 1 with
// 2) and width 1 takes none.
inline void reverse(unsigned char* p, unsigned int width)
{
    for (unsigned int i = 0; i < width / 2; ++i) {
        const unsigned char t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}

// Goes through memcpy because a record in a payload need not be aligned: after a chunk with 3 data
// bytes the next one starts at offset 11.
inline UINT32_T load32(const unsigned char* p)
{
    UINT32_T v;
    std::memcpy(&v, p, 4);
    return v;
}

// The words of each record, as runs of one width: the one table that every conversion of a
// record, in either direction, goes by.
struct RecordWords {
    // Run i is count[i] words of width[i] bytes, run 1 directly behind run 0. A count of 0 in run
    // 1 marks a record with words of one width, which is what qz_record_width tests.
    UINT32_T count[2];
    unsigned width[2];
};
RecordWords wordsOf(QzRecord record)
{
    switch (record) {
    case QzRecord::Frame: return {{2, 1}, {2, 4}};  // version, command; bufsize
    case QzRecord::Headerdef: return {{6, 0}, {4, 4}};
    case QzRecord::Datadef: return {{4, 0}, {4, 4}};
    case QzRecord::Eventdef: return {{8, 0}, {4, 4}};
    case QzRecord::Selection: return {{2, 0}, {4, 4}};
    case QzRecord::SamplesEvents: return {{2, 0}, {4, 4}};
    case QzRecord::Waitdef: return {{3, 0}, {4, 4}};
    case QzRecord::Chunkdef: return {{2, 0}, {4, 4}};
    }
    // A value outside the enumeration gets no words, so qz_swap_record leaves the buffer alone.
    return {{0, 0}, {1, 1}};
}

// The sink that converts each run in place (the runs lie in a payload being converted).
void swapRun(const QzWordRun& run)
{
    // The division needs a width of at least 1, which the run producers below see to. Casting
    // const away is allowed here because swapChunks and swapEvents, which pass this sink, walk
    // writable buffers.
    qz_swap_words(run.bytes / run.width, run.width, const_cast<unsigned char*>(run.data));
}

// Multiplies in 64 bits, since the counts come from the payload: 0x80000000 elements of 8 bytes
// are 0x400000000 bytes, which 32 bits would cut to 0 and so accept.
bool eventElementsFit(const eventdef_t& def)
{
    const unsigned int wt = wordsize_from_type(def.type_type);
    const unsigned int wv = wordsize_from_type(def.value_type);
    return static_cast<UINT64_T>(def.type_numel) * wt + static_cast<UINT64_T>(def.value_numel) * wv <=
           def.bufsize;
}

}  // namespace

void qz_swap_words(std::size_t n, unsigned width, void* buf)
{
    // Width 0, which stands for a type without a word size, ends here too, so callers may pass a
    // looked-up width unchecked.
    if (width != 2 && width != 4 && width != 8)
        return;
    unsigned char* p = static_cast<unsigned char*>(buf);
    for (std::size_t i = 0; i < n; ++i, p += width)
        reverse(p, width);
}

void qz_swap16(UINT32_T n, void* buf)
{
    qz_swap_words(n, 2, buf);
}

void qz_swap32(UINT32_T n, void* buf)
{
    qz_swap_words(n, 4, buf);
}

void qz_swap64(UINT32_T n, void* buf)
{
    qz_swap_words(n, 8, buf);
}

void qz_swap_data(UINT32_T n, UINT32_T data_type, void* buf)
{
    qz_swap_words(n, wordsize_from_type(data_type), buf);
}

unsigned qz_record_width(QzRecord record)
{
    const RecordWords w = wordsOf(record);
    return w.count[1] == 0 ? w.width[0] : 0;
}

// The second run starts where the first ends: for the frame, two 2-byte words are reversed, p
// moves on by 4, and then the one 4-byte word follows.
void qz_swap_record(QzRecord record, void* buf)
{
    const RecordWords w = wordsOf(record);
    unsigned char* p = static_cast<unsigned char*>(buf);
    for (int i = 0; i < 2; ++i) {
        qz_swap_words(w.count[i], w.width[i], p);
        p += static_cast<std::size_t>(w.count[i]) * w.width[i];
    }
}

// The caller must have made sure that the whole chunk record lies inside the area and is in native
// order, because type and size are read before anything is checked.
long long qz_chunk_data_runs(const unsigned char* area, UINT64_T size, UINT64_T offset, UINT32_T nchans,
                             const QzRunSink& sink)
{
    const UINT32_T type = load32(area + offset);
    const UINT64_T csize = load32(area + offset + 4);
    const UINT64_T next = offset + sizeof(qz_chunkdef_t) + csize;
    if (next > size)
        return -1;
    const unsigned char* data = area + offset + sizeof(qz_chunkdef_t);
    const UINT64_T values = 8ull * nchans;
    // With 2 channels, values is 16: a resolutions chunk of 20 bytes gives one run of 16 bytes in
    // 8-byte words and one of 4 bytes left alone. A chunk shorter than 16 bytes is passed on whole
    // with width 1.
    if (type == QZ_CHUNK_RESOLUTIONS && csize >= values) {
        sink(QzWordRun{data, static_cast<std::size_t>(values), 8});
        sink(QzWordRun{data + values, static_cast<std::size_t>(csize - values), 1});
    } else {
        sink(QzWordRun{data, static_cast<std::size_t>(csize), 1});
    }
    return static_cast<long long>(next);
}

bool qz_event_data_runs(const eventdef_t& def, const unsigned char* data, const QzRunSink& sink)
{
    if (!eventElementsFit(def))
        return false;
    const unsigned wt = wordsize_from_type(def.type_type), wv = wordsize_from_type(def.value_type);
    const std::size_t typeBytes = static_cast<std::size_t>(def.type_numel) * wt;
    const std::size_t valueBytes = static_cast<std::size_t>(def.value_numel) * wv;
    // A type without a word size has no bytes in its run, but its width is still raised to 1
    // because swapRun divides by it.
    sink(QzWordRun{data, typeBytes, wt ? wt : 1});
    sink(QzWordRun{data + typeBytes, valueBytes, wv ? wv : 1});
    // This subtraction cannot go below zero, as eventElementsFit has already held both element
    // runs against def.bufsize.
    sink(QzWordRun{data + typeBytes + valueBytes, def.bufsize - typeBytes - valueBytes, 1});
    return true;
}

namespace {

// Which way a walk converts: towards native order a record must be reversed before its
// lengths are read; from native order they are read first and the record reversed last.
enum class Direction { ToNative, FromNative };

// Returns -1 at the first chunk that does not fit. Chunks before it stay converted, so after a
// failure the buffer holds a mixture of both orders.
int swapChunks(Direction dir, UINT32_T size, UINT32_T nchans, void* buf)
{
    unsigned char* bytes = static_cast<unsigned char*>(buf);
    UINT64_T offset = 0;
    // Fewer than 8 bytes at the end cannot hold a chunk record; they are left as they are and do
    // not count as an error.
    while (offset + sizeof(qz_chunkdef_t) <= size) {
        if (dir == Direction::ToNative)
            qz_swap_record(QzRecord::Chunkdef, bytes + offset);
        const long long next = qz_chunk_data_runs(bytes, size, offset, nchans, swapRun);
        if (next < 0)
            return -1;
        if (dir == Direction::FromNative)
            qz_swap_record(QzRecord::Chunkdef, bytes + offset);
        offset = static_cast<UINT64_T>(next);
    }
    return 0;
}

int swapEvents(Direction dir, UINT32_T size, void* buf)
{
    unsigned char* bytes = static_cast<unsigned char*>(buf);
    UINT64_T offset = 0;
    while (offset + sizeof(eventdef_t) <= size) {
        unsigned char* event = bytes + offset;
        if (dir == Direction::ToNative)
            qz_swap_record(QzRecord::Eventdef, event);
        // The copy keeps the native lengths, so they remain usable once the record in the buffer
        // has been reversed.
        eventdef_t def;
        std::memcpy(&def, event, sizeof def);
        const UINT64_T next = offset + sizeof(eventdef_t) + def.bufsize;
        // The size test must come first: only when the event ends inside the payload may its data
        // be converted.
        if (next > size || !qz_event_data_runs(def, event + sizeof(eventdef_t), swapRun))
            return -1;
        if (dir == Direction::FromNative)
            qz_swap_record(QzRecord::Eventdef, event);
        offset = next;
    }
    return 0;
}

// A PUT_DAT payload in pieces of pieceBytes (the first holds the datadef_t): the record, then
// the elements it announces, when the payload holds them.
int swapPutData(UINT32_T bufsize, char* const* pieces, std::size_t pieceBytes)
{
    if (bufsize < sizeof(datadef_t))
        return -1;
    // The record is converted in the first piece alone, so that piece must hold all 16 bytes of
    // it.
    qz_swap_record(QzRecord::Datadef, pieces[0]);
    datadef_t def;
    std::memcpy(&def, pieces[0], sizeof def);
    // A width of 0 makes bytes 0, so the loop below, which divides by width, is not entered.
    const unsigned width = wordsize_from_type(def.data_type);
    UINT64_T bytes = static_cast<UINT64_T>(def.nchans) * def.nsamples * width;
    if (bytes > bufsize - sizeof(datadef_t))
        return -1;
    // offset counts from the start of the payload, record included. With pieces of 64 bytes and 80
    // bytes of elements, the first pass converts 48 bytes from position 16 of piece 0, the second
    // 32 bytes from the start of piece 1.
    for (UINT64_T offset = sizeof(datadef_t); bytes > 0;) {
        const UINT64_T begin = offset % pieceBytes;
        const std::size_t n = static_cast<std::size_t>(std::min<UINT64_T>(bytes, pieceBytes - begin));
        qz_swap_words(n / width, width, pieces[offset / pieceBytes] + begin);
        offset += n;
        bytes -= n;
    }
    return 0;
}

}  // namespace

int qz_swap_chunks_to_native(UINT32_T size, UINT32_T nchans, void* buf)
{
    return swapChunks(Direction::ToNative, size, nchans, buf);
}

int qz_swap_chunks_from_native(UINT32_T size, UINT32_T nchans, void* buf)
{
    return swapChunks(Direction::FromNative, size, nchans, buf);
}

int qz_swap_events_to_native(UINT32_T size, void* buf)
{
    return swapEvents(Direction::ToNative, size, buf);
}

int qz_swap_events_from_native(UINT32_T size, void* buf)
{
    return swapEvents(Direction::FromNative, size, buf);
}

int qz_swap_put_data_pieces_to_native(UINT32_T bufsize, char* const* pieces, std::size_t pieceBytes)
{
    return swapPutData(bufsize, pieces, pieceBytes);
}

int qz_swap_buf_to_native(UINT16_T command, UINT32_T bufsize, void* buf)
{
    unsigned char* bytes = static_cast<unsigned char*>(buf);
    switch (command) {
    case PUT_HDR: {
        if (bufsize < sizeof(headerdef_t))
            return -1;
        qz_swap_record(QzRecord::Headerdef, bytes);
        headerdef_t def;
        std::memcpy(&def, bytes, sizeof def);
        // The chunk walk covers whatever follows the record in the payload; the record's own
        // bufsize is not consulted. It needs nchans, hence the record is converted first.
        return qz_swap_chunks_to_native(bufsize - sizeof(headerdef_t), def.nchans,
                                        bytes + sizeof(headerdef_t));
    }
    case PUT_DAT: {
        char* whole = static_cast<char*>(buf);
        // The whole payload is passed as a single piece. An empty one is refused by the length
        // check before anything is divided by the piece size.
        return swapPutData(bufsize, &whole, bufsize);
    }
    case PUT_EVT:
        return qz_swap_events_to_native(bufsize, buf);
    case GET_HDR:
    case FLUSH_HDR:
    case FLUSH_DAT:
    case FLUSH_EVT:
        return 0;
    case GET_DAT:
    case GET_EVT:
        // A selection of another size is left unconverted and still gives 0, so refusing it is up
        // to whoever handles the request.
        if (bufsize == sizeof(datasel_t))
            qz_swap_record(QzRecord::Selection, bytes);
        return 0;
    case WAIT_DAT:
        if (bufsize < sizeof(waitdef_t))
            return -1;
        qz_swap_record(QzRecord::Waitdef, bytes);
        return 0;
    default:
        return -1;
    }
}

int qz_swap_from_native(UINT16_T command, message_t* reply)
{
    if (reply == nullptr || reply->def == nullptr)
        return -1;
    // Must be read before the frame is reversed, because afterwards def->bufsize is in the
    // client's order.
    const UINT32_T bufsize = reply->def->bufsize;
    qz_swap_record(QzRecord::Frame, reply->def);
    if (bufsize == 0)
        return 0;
    unsigned char* bytes = static_cast<unsigned char*>(reply->buf);
    if (bytes == nullptr)
        return -1;
    switch (command) {
    case GET_HDR: {
        if (bufsize < sizeof(headerdef_t))
            return -1;
        // Copied while still native: the chunk walk needs nchans after the record in the reply has
        // been reversed.
        headerdef_t def;
        std::memcpy(&def, bytes, sizeof def);
        qz_swap_record(QzRecord::Headerdef, bytes);
        return qz_swap_chunks_from_native(bufsize - sizeof(headerdef_t), def.nchans,
                                          bytes + sizeof(headerdef_t));
    }
    case GET_DAT: {
        if (bufsize < sizeof(datadef_t))
            return -1;
        datadef_t def;
        std::memcpy(&def, bytes, sizeof def);
        const UINT64_T n = static_cast<UINT64_T>(def.nchans) * def.nsamples;
        int result = 0;
        if (n * wordsize_from_type(def.data_type) <= bufsize - sizeof(datadef_t))
            qz_swap_data(static_cast<UINT32_T>(n), def.data_type, bytes + sizeof(datadef_t));
        else
            result = -1;
        // The record is converted even when its elements did not fit, so a result of -1 does not
        // mean an untouched reply.
        qz_swap_record(QzRecord::Datadef, bytes);
        return result;
    }
    case GET_EVT:
        return qz_swap_events_from_native(bufsize, bytes);
    case WAIT_DAT:
        if (bufsize < sizeof(samples_events_t))
            return -1;
        qz_swap_record(QzRecord::SamplesEvents, bytes);
        return 0;
    default:
        return -1;
    }
}
