// Checks shared by the parts of the buffer store: reading fixed records from payloads, the
// counter limit, and the selection checks of GET_DAT and GET_EVT.
#ifndef QZ_BUFFER_STORECHECKS_H
#define QZ_BUFFER_STORECHECKS_H

#include "message.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qzstore {

// Sample and event numbers live in 32-bit wire fields, and 0xFFFFFFFF as an end sample
// means "the newest"; a counter may therefore reach, but never pass, 0xFFFFFFFF. Letting it
// wrap would break the mapping of absolute sample k to ring slot k mod capacity.
constexpr UINT64_T kMaxCount = UINT32_MAX;

inline UINT16_T failureOf(UINT16_T command)
{
    return static_cast<UINT16_T>((command & 0xFF00) | 0x05);
}

template <class T>
T readRecord(const void* buf, std::size_t offset = 0)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(buf) + offset, sizeof value);
    return value;
}

// A malloc'ed reply record with its frame header (version 1, command, no payload), or null
// when memory runs out; the receiver frees both.
inline message_t* newReply(UINT16_T command)
{
    message_t* m = static_cast<message_t*>(std::malloc(sizeof(message_t)));
    messagedef_t* def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    if (m == nullptr || def == nullptr) {
        std::free(m);
        std::free(def);
        return nullptr;
    }
    *def = messagedef_t{PROTOCOL_VERSION, command, 0};
    m->def = def;
    m->buf = nullptr;
    return m;
}

// A selection request carries nothing (select the newest items) or exactly one record.
inline bool selectionSizeValid(UINT32_T size, std::size_t record, const char* command)
{
    if (size == 0 || size == record)
        return true;
    std::fprintf(stderr, "dmarequest: invalid size definitions in %s request\n", command);
    return false;
}

// Checks a selection [beg, end] of the count items stored so far against the window of the
// newest items the ring still holds. An empty store (end 0xFFFFFFFF) or a reversed selection,
// which would otherwise wrap into a huge copy, fails as "err2"; items already overwritten
// fail as "err3".
inline bool selectionInWindow(UINT32_T beg, UINT32_T end, UINT32_T count, UINT32_T window)
{
    if (beg >= count || end >= count || beg > end) {
        std::fprintf(stderr, "dmarequest: err2\n");
        return false;
    }
    if (count - beg > window) {
        std::fprintf(stderr, "dmarequest: err3\n");
        return false;
    }
    return true;
}

// Samples in one copy piece of at most pieceBytes: at least one. A header without channels
// has samples of no bytes at all; a piece then counts pieceBytes of them.
inline UINT32_T samplesPerPiece(std::size_t pieceBytes, std::size_t bytesPerSample)
{
    const std::size_t n = pieceBytes / (bytesPerSample > 0 ? bytesPerSample : 1);
    return static_cast<UINT32_T>(n > 1 ? (n < UINT32_MAX ? n : UINT32_MAX) : 1);
}

// Copies n bytes into the sample ring. Large blocks land in ring memory that is rarely in the
// cache: streaming stores write them without first reading each line in.
inline void copyIntoRing(char* dst, const char* src, std::size_t n)
{
#if defined(__SSE2__)
    if (n >= (64u << 10)) {
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(dst) % 16) % 16;
        std::memcpy(dst, src, head);
        dst += head;
        src += head;
        n -= head;
        for (; n >= 64; n -= 64, dst += 64, src += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        }
        _mm_sfence();
    }
#endif
    std::memcpy(dst, src, n);
}

}  // namespace qzstore

/// A request payload in one piece (see PayloadPieces for one held in several).
struct ContiguousPayload {
    const char* bytes;
    void copy(UINT64_T offset, std::size_t n, char* dst) const { qzstore::copyIntoRing(dst, bytes + offset, n); }
};

#endif
