// Big-endian words of FIFF files decoded on the host: 32-bit integers and IEEE floats.
// Internal to the FIFF reader; the file readers that use them are in FIL_FiffPrimitives.cpp.
#ifndef FILEIO_FIL_FIFFBIGENDIAN_H
#define FILEIO_FIL_FIFFBIGENDIAN_H

#include <cstdint>
#include <cstring>

namespace FIL_FiffBigEndian {

inline uint32_t be32(const unsigned char* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline int beInt(const unsigned char* b) { return static_cast<int>(be32(b)); }

inline double beFloat(const unsigned char* b)
{
    const uint32_t u = be32(b);
    float x;
    std::memcpy(&x, &u, sizeof x);
    return static_cast<double>(x);
}

}  // namespace FIL_FiffBigEndian

#endif
