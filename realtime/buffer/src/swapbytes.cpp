// Byte-order conversion of buffer requests and replies, command by command. Lengths come
// from the network: every walk compares them with the real payload size in 64 bits first.
#include "swapbytes.h"

#include <cstring>

namespace {

inline void reverse(unsigned char* p, unsigned int width)
{
    for (unsigned int i = 0; i < width / 2; ++i) {
        const unsigned char t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}

// Reverses each of n consecutive words of the given width.
inline void reverseEach(UINT32_T n, unsigned int width, void* buf)
{
    unsigned char* p = static_cast<unsigned char*>(buf);
    for (UINT32_T i = 0; i < n; ++i, p += width)
        reverse(p, width);
}

inline UINT32_T load32(const unsigned char* p)
{
    UINT32_T v;
    std::memcpy(&v, p, 4);
    return v;
}

// Element bytes of n elements of a type, or 0 for types that are never converted.
inline UINT64_T elementBytes(UINT64_T n, UINT32_T type)
{
    return n * wordsize_from_type(type);
}

// Converts the type and value elements of one event whose native definition is def and whose
// data (def.bufsize bytes, already checked to cover them) starts at data.
void swapEventElements(const eventdef_t& def, unsigned char* data)
{
    qz_swap_data(def.type_numel, def.type_type, data);
    qz_swap_data(def.value_numel, def.value_type,
                 data + elementBytes(def.type_numel, def.type_type));
}

bool eventElementsFit(const eventdef_t& def)
{
    const unsigned int wt = wordsize_from_type(def.type_type);
    const unsigned int wv = wordsize_from_type(def.value_type);
    return static_cast<UINT64_T>(def.type_numel) * wt + static_cast<UINT64_T>(def.value_numel) * wv <=
           def.bufsize;
}

}  // namespace

void qz_swap16(UINT32_T n, void* buf)
{
    reverseEach(n, 2, buf);
}

void qz_swap32(UINT32_T n, void* buf)
{
    reverseEach(n, 4, buf);
}

void qz_swap64(UINT32_T n, void* buf)
{
    reverseEach(n, 8, buf);
}

void qz_swap_data(UINT32_T n, UINT32_T data_type, void* buf)
{
    switch (wordsize_from_type(data_type)) {
    case 2: qz_swap16(n, buf); break;
    case 4: qz_swap32(n, buf); break;
    case 8: qz_swap64(n, buf); break;
    default: break;
    }
}

namespace {

// Which way a walk converts: towards native order the length fields must be swapped before
// they are read; from native order they are read first and swapped last.
enum class Direction { ToNative, FromNative };

int swapChunks(Direction dir, UINT32_T size, UINT32_T nchans, void* buf)
{
    unsigned char* bytes = static_cast<unsigned char*>(buf);
    UINT64_T offset = 0;
    while (offset + sizeof(qz_chunkdef_t) <= size) {
        unsigned char* chunk = bytes + offset;
        if (dir == Direction::ToNative)
            qz_swap32(2, chunk);
        const UINT32_T type = load32(chunk);
        const UINT64_T csize = load32(chunk + 4);
        const UINT64_T next = offset + sizeof(qz_chunkdef_t) + csize;
        if (next > size)
            return -1;
        if (type == QZ_CHUNK_RESOLUTIONS && csize >= 8ull * nchans)
            qz_swap64(nchans, chunk + sizeof(qz_chunkdef_t));
        if (dir == Direction::FromNative)
            qz_swap32(2, chunk);
        offset = next;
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
            qz_swap32(8, event);
        eventdef_t def;
        std::memcpy(&def, event, sizeof def);
        const UINT64_T next = offset + sizeof(eventdef_t) + def.bufsize;
        if (next > size || !eventElementsFit(def))
            return -1;
        swapEventElements(def, event + sizeof(eventdef_t));
        if (dir == Direction::FromNative)
            qz_swap32(8, event);
        offset = next;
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

int qz_swap_buf_to_native(UINT16_T command, UINT32_T bufsize, void* buf)
{
    unsigned char* bytes = static_cast<unsigned char*>(buf);
    switch (command) {
    case PUT_HDR: {
        if (bufsize < sizeof(headerdef_t))
            return -1;
        qz_swap32(6, bytes);
        headerdef_t def;
        std::memcpy(&def, bytes, sizeof def);
        return qz_swap_chunks_to_native(bufsize - sizeof(headerdef_t), def.nchans,
                                        bytes + sizeof(headerdef_t));
    }
    case PUT_DAT: {
        if (bufsize < sizeof(datadef_t))
            return -1;
        qz_swap32(4, bytes);
        datadef_t def;
        std::memcpy(&def, bytes, sizeof def);
        const UINT64_T n = static_cast<UINT64_T>(def.nchans) * def.nsamples;
        if (elementBytes(n, def.data_type) > bufsize - sizeof(datadef_t))
            return -1;
        qz_swap_data(static_cast<UINT32_T>(n), def.data_type, bytes + sizeof(datadef_t));
        return 0;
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
        if (bufsize == 8)
            qz_swap32(2, bytes);
        return 0;
    case WAIT_DAT:
        if (bufsize < sizeof(waitdef_t))
            return -1;
        qz_swap32(3, bytes);
        return 0;
    default:
        return -1;
    }
}

int qz_swap_from_native(UINT16_T command, message_t* reply)
{
    if (reply == nullptr || reply->def == nullptr)
        return -1;
    const UINT32_T bufsize = reply->def->bufsize;
    qz_swap16(2, reply->def);
    qz_swap32(1, &reply->def->bufsize);
    if (bufsize == 0)
        return 0;
    unsigned char* bytes = static_cast<unsigned char*>(reply->buf);
    if (bytes == nullptr)
        return -1;
    switch (command) {
    case GET_HDR: {
        if (bufsize < sizeof(headerdef_t))
            return -1;
        headerdef_t def;
        std::memcpy(&def, bytes, sizeof def);
        qz_swap32(6, bytes);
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
        if (elementBytes(n, def.data_type) <= bufsize - sizeof(datadef_t))
            qz_swap_data(static_cast<UINT32_T>(n), def.data_type, bytes + sizeof(datadef_t));
        else
            result = -1;
        qz_swap32(4, bytes);
        return result;
    }
    case GET_EVT:
        return qz_swap_events_from_native(bufsize, bytes);
    case WAIT_DAT:
        if (bufsize < sizeof(samples_events_t))
            return -1;
        qz_swap32(2, bytes);
        return 0;
    default:
        return -1;
    }
}
