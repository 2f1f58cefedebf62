// Test helpers: building requests as byte vectors, calling the store, owning replies, and
// writing records in big-endian order field by field (independently of the library's
// conversion code) to play a client of the other byte order.
#ifndef TESTSUPPORT_REQUESTHELPERS_H
#define TESTSUPPORT_REQUESTHELPERS_H

#include "realtime/buffer/src/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qztest {

using Bytes = std::vector<unsigned char>;

template <class T>
void put(Bytes& out, const T& value)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

inline void putBytes(Bytes& out, const void* p, std::size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

template <class T>
T get(const void* buf, std::size_t offset = 0)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(buf) + offset, sizeof value);
    return value;
}

struct ReplyDeleter {
    void operator()(message_t* m) const
    {
        if (m) {
            std::free(m->buf);
            std::free(m->def);
            std::free(m);
        }
    }
};
using Reply = std::unique_ptr<message_t, ReplyDeleter>;

/// Runs one request (command and payload, native order) against a store.
inline Reply call(BufferStore& store, UINT16_T command, const Bytes& payload = {})
{
    messagedef_t def{PROTOCOL_VERSION, command, static_cast<UINT32_T>(payload.size())};
    Bytes copy = payload;
    message_t request{&def, copy.empty() ? nullptr : copy.data()};
    message_t* response = nullptr;
    if (store.request(&request, &response) != 0)
        return Reply();
    return Reply(response);
}

inline Bytes headerPayload(UINT32_T nchans, UINT32_T type, const Bytes& chunks = {},
                           UINT32_T nsamples = 0, UINT32_T nevents = 0)
{
    Bytes out;
    put(out, headerdef_t{nchans, nsamples, nevents, 250.0f, type, static_cast<UINT32_T>(chunks.size())});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

inline void putChunk(Bytes& out, UINT32_T type, const Bytes& data)
{
    put(out, qz_chunkdef_t{type, static_cast<UINT32_T>(data.size())});
    out.insert(out.end(), data.begin(), data.end());
}

/// The value of channel c at absolute sample s in the test streams.
inline float sampleValue(UINT64_T s, UINT32_T c)
{
    return static_cast<float>((s % 100003) * 64 + c) * 0.5f;
}

/// A PUT_DAT payload of float32 samples first .. first+n-1 with sampleValue contents.
inline Bytes floatBlock(UINT32_T nchans, UINT64_T first, UINT32_T n)
{
    Bytes out;
    out.reserve(16 + static_cast<std::size_t>(n) * nchans * 4);
    put(out, datadef_t{nchans, n, DATATYPE_FLOAT32, n * nchans * 4});
    for (UINT32_T i = 0; i < n; ++i)
        for (UINT32_T c = 0; c < nchans; ++c)
            put(out, sampleValue(first + i, c));
    return out;
}

inline Bytes event(UINT32_T typeType, const Bytes& typeBytes, UINT32_T typeNumel, UINT32_T valueType,
                   const Bytes& valueBytes, UINT32_T valueNumel, INT32_T sample, UINT32_T extra = 0)
{
    const std::size_t size = typeBytes.size() + valueBytes.size() + extra;
    const eventdef_t def{typeType, typeNumel, valueType, valueNumel, sample, 0, 0, static_cast<UINT32_T>(size)};
    Bytes out(sizeof def + size, 0xEE);
    std::memcpy(out.data(), &def, sizeof def);
    std::copy(typeBytes.begin(), typeBytes.end(), out.begin() + sizeof def);
    std::copy(valueBytes.begin(), valueBytes.end(), out.begin() + sizeof def + typeBytes.size());
    return out;
}

/// Overwrites the 4 bytes at offset with v (native order).
inline void poke32(Bytes& b, std::size_t offset, UINT32_T v)
{
    if (offset + 4 > b.size())
        throw std::out_of_range("poke32");
    std::copy_n(reinterpret_cast<const unsigned char*>(&v), 4, b.begin() + offset);
}

/// A "trigger" event with one INT32 value.
inline Bytes intEvent(INT32_T value, INT32_T sample)
{
    Bytes v;
    put(v, value);
    return event(DATATYPE_CHAR, Bytes{'t', 'r', 'i', 'g'}, 4, DATATYPE_INT32, v, 1, sample);
}

inline Bytes selection(UINT32_T a, UINT32_T b)
{
    Bytes out;
    put(out, datasel_t{a, b});
    return out;
}

inline Bytes waitPayload(UINT32_T nsamples, UINT32_T nevents, UINT32_T ms)
{
    Bytes out;
    put(out, waitdef_t{{nsamples, nevents}, ms});
    return out;
}

// Big-endian writers, byte by byte, for the foreign client.
inline void be16(Bytes& out, UINT16_T v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}
inline void be32(Bytes& out, UINT32_T v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}
inline void be64(Bytes& out, UINT64_T v)
{
    for (int s = 56; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}
inline UINT32_T readBe32(const unsigned char* p)
{
    return (UINT32_T(p[0]) << 24) | (UINT32_T(p[1]) << 16) | (UINT32_T(p[2]) << 8) | p[3];
}
inline UINT16_T readBe16(const unsigned char* p)
{
    return static_cast<UINT16_T>((p[0] << 8) | p[1]);
}
inline UINT64_T readBe64(const unsigned char* p)
{
    return (UINT64_T(readBe32(p)) << 32) | readBe32(p + 4);
}
template <class T>
UINT64_T bitsOf(T v)
{
    UINT64_T out = 0;
    std::memcpy(&out, &v, sizeof v);
    return out;
}

}  // namespace qztest

#endif
