// Packing of Vista binary data: elements in memory (host order, x86-64 little-endian,
// one byte per bit element) to their file form (a requested byte order, bits packed
// eight to a byte) and back. Images and graphs always ask for VHighByteFirst.
#include "toolbox/fileio/vista/FIL_Vista_Basic.h"

#include <cstring>

namespace {

void reverseEachElement(char* data, size_t count, size_t width)
{
    for (size_t k = 0; k < count; ++k) {
        char* e = data + k * width;
        for (size_t a = 0, b = width - 1; a < b; ++a, --b) {
            const char t = e[a];
            e[a] = e[b];
            e[b] = t;
        }
    }
}

// Data already in the wanted form: handed over as they are when the caller lets us choose
// the buffer (alloced given), else copied into the caller's buffer *to.
void handOver(VPointer from, size_t length, VPointer* to, VBoolean* alloced)
{
    if (alloced) {
        *to = from;
        *alloced = 0;
    } else if (*to != from && length) {
        std::memmove(*to, from, length);
    }
}

}  // namespace

void VPackBits(size_t count, VByteOrder order, const VBit* unpacked, char* packed)
{
    // Forward, reading all eight inputs of a byte before writing it: safe in place.
    for (size_t k = 0; k < count; k += 8) {
        unsigned byte = 0;
        const size_t n = count - k < 8 ? count - k : 8;
        for (size_t j = 0; j < n; ++j)
            if (unpacked[k + j])
                byte |= order == VHighByteFirst ? 0x80u >> j : 1u << j;
        packed[k / 8] = static_cast<char>(byte);
    }
}

void VUnpackBits(size_t count, VByteOrder order, const char* packed, VBit* unpacked)
{
    // Backward, reading each packed byte before its elements overwrite it: safe in place.
    size_t k = count;
    while (k > 0) {
        const size_t first = (k - 1) / 8 * 8;
        const unsigned byte = static_cast<unsigned char>(packed[first / 8]);
        for (size_t e = k; e > first; --e) {
            const size_t j = e - 1 - first;
            const unsigned bit = order == VHighByteFirst ? (byte >> (7 - j)) & 1u : (byte >> j) & 1u;
            unpacked[e - 1] = static_cast<VBit>(bit);
        }
        k = first;
    }
}

VBoolean VPackData(VRepnCode repn, size_t count, VPointer unpacked, VByteOrder order,
                   size_t* length, VPointer* packed, VBoolean* alloced)
{
    const size_t size = VRepnSize(repn);
    const size_t precision = static_cast<size_t>(VRepnPrecision(repn));
    const size_t packedLength = (count * precision + 7) / 8;
    if (!alloced && *length < packedLength) {
        VWarning("VPackData: Insufficient space for packed data");
        return 0;
    }
    *length = packedLength;

    if (order == VLowByteFirst && precision == 8 * size) {
        handOver(unpacked, packedLength, packed, alloced);
        return 1;
    }

    if (alloced) {
        *packed = VMalloc(packedLength);
        *alloced = 1;
    }
    if (precision == 8 * size) {
        if (*packed != unpacked && packedLength)
            std::memmove(*packed, unpacked, packedLength);
        if (order == VHighByteFirst && precision > 8)
            reverseEachElement(static_cast<char*>(*packed), count, precision / 8);
    } else if (precision == 1) {
        VPackBits(count, order, static_cast<const VBit*>(unpacked), static_cast<char*>(*packed));
    } else {
        VError("VPackData: Packing %s from %d to %d bits is not supported", VRepnName(repn),
               static_cast<int>(8 * size), static_cast<int>(precision));
    }
    return 1;
}

VBoolean VUnpackData(VRepnCode repn, size_t count, VPointer packed, VByteOrder order,
                     size_t* length, VPointer* unpacked, VBoolean* alloced)
{
    const size_t size = VRepnSize(repn);
    const size_t precision = static_cast<size_t>(VRepnPrecision(repn));
    const size_t unpackedLength = count * size;
    if (!alloced && *length < unpackedLength) {
        VWarning("VUnpackData: Insufficient space for unpacked data");
        return 0;
    }
    *length = unpackedLength;

    if (order == VLowByteFirst && precision == 8 * size) {
        handOver(packed, unpackedLength, unpacked, alloced);
        return 1;
    }

    // Conversion always goes into the caller's buffer, even when a flag is given.
    if (alloced)
        *alloced = 0;
    if (precision == 8 * size) {
        if (*unpacked != packed && unpackedLength)
            std::memmove(*unpacked, packed, unpackedLength);
        if (order == VHighByteFirst && precision > 8)
            reverseEachElement(static_cast<char*>(*unpacked), count, precision / 8);
    } else if (precision == 1) {
        VUnpackBits(count, order, static_cast<const char*>(packed), static_cast<VBit*>(*unpacked));
    } else {
        VError("VUnpackData: Unpacking %s from %d to %d bits is not supported", VRepnName(repn),
               static_cast<int>(precision), static_cast<int>(8 * size));
    }
    return 1;
}
