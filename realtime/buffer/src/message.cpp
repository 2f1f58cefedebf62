// Word sizes, packed-event validation, chunk search and the heap append helper of the
// buffer protocol. All sizes from the wire are summed in 64 bits before they are compared.
#include "message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// An unknown type code gives 0, which check_event_array takes as an invalid event.
unsigned int wordsize_from_type(UINT32_T data_type)
{
    switch (data_type) {
    case DATATYPE_CHAR:
    case DATATYPE_UINT8:
    case DATATYPE_INT8:
        return 1;
    case DATATYPE_UINT16:
    case DATATYPE_INT16:
        return 2;
    case DATATYPE_UINT32:
    case DATATYPE_INT32:
    case DATATYPE_FLOAT32:
        return 4;
    case DATATYPE_UINT64:
    case DATATYPE_INT64:
    case DATATYPE_FLOAT64:
        return 8;
    default:
        return 0;
    }
}

// Returns the number of events, or the complement of the number of good ones before the first bad
// one: two good events and then a bad one give ~2 = -3. A bad first event gives -1, so failure
// stays distinct from an empty array's 0.
int check_event_array(UINT32_T bufsize, const void* buf)
{
    const char* bytes = static_cast<const char*>(buf);
    UINT64_T offset = 0;
    int count = 0;
    // Trailing bytes too few for another eventdef_t end the walk without an error.
    while (offset + sizeof(eventdef_t) <= bufsize) {
        eventdef_t def;
        // Copied out because a preceding payload of odd length can leave the record unaligned.
        std::memcpy(&def, bytes + offset, sizeof def);
        offset += sizeof(eventdef_t) + static_cast<UINT64_T>(def.bufsize);
        const unsigned int wt = wordsize_from_type(def.type_type);
        const unsigned int wv = wordsize_from_type(def.value_type);
        const UINT64_T needed = static_cast<UINT64_T>(def.type_numel) * wt +
                                static_cast<UINT64_T>(def.value_numel) * wv;
        if (offset > bufsize || wt == 0 || wv == 0 || def.bufsize < needed)
            return ~count;
        ++count;
    }
    return count;
}

// Returns the first match as a pointer into buf, so it lives only as long as buf does.
const qz_chunk_t* find_chunk(const void* buf, UINT32_T offset, UINT32_T size, UINT32_T type)
{
    const char* bytes = static_cast<const char*>(buf);
    UINT64_T pos = offset;
    while (pos + sizeof(qz_chunkdef_t) <= size) {
        qz_chunkdef_t def;
        std::memcpy(&def, bytes + pos, sizeof def);
        if (def.type == type)
            return reinterpret_cast<const qz_chunk_t*>(bytes + pos);
        // In 64 bits a huge def.size ends the loop instead of wrapping pos back.
        pos += sizeof(qz_chunkdef_t) + static_cast<UINT64_T>(def.size);
    }
    return nullptr;
}

void check_datatypes() {}

// Returns the new total, or 0 on failure with *buffer untouched and still the caller's to free.
UINT32_T append(void** buffer, UINT32_T size, const void* bytes, UINT32_T n)
{
    if (*buffer != nullptr && size == 0) {
        std::perror("append err1");
        return 0;
    }
    if (*buffer == nullptr && size != 0) {
        std::perror("append err2");
        return 0;
    }
    const UINT64_T total = static_cast<UINT64_T>(size) + n;
    if (total > UINT32_MAX)
        return 0;
    // Asks for at least one byte, since realloc to size 0 may free the block or return null.
    void* grown = std::realloc(*buffer, total > 0 ? static_cast<size_t>(total) : 1);
    if (grown == nullptr)
        return 0;
    *buffer = grown;
    if (n > 0)
        std::memcpy(static_cast<char*>(grown) + size, bytes, n);
    return static_cast<UINT32_T>(total);
}
