/*
 * Decodes stored numbers into native values and reverses bytes in values, arrays and buffers. The
 * read functions build a number by shifting single bytes, so they need neither alignment nor the
 * machine's own order. The swap functions reverse unconditionally, so the caller decides whether a
 * swap is due.
 */
#include "plugins/tormiskave/byte_order.h"

#include <cstring>

namespace tormiskave {

std::uint16_t swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

std::uint32_t swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void swap16_array(std::uint16_t* v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) v[i] = swap16(v[i]);
}

void swap32_array(std::uint32_t* v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) v[i] = swap32(v[i]);
}

// src and dst must not be the same buffer: the first assignment would overwrite the byte the
// second one reads. An odd count leaves its last byte uncopied.
void swap16_copy(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
    }
}

std::uint16_t read_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint16_t readLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[1] << 8) | p[0]); }

std::uint32_t readBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t readLe32(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Turns a two's complement mantissa into sign and magnitude and rebiases the exponent, whose own
// sign is bit 0. Words 0x4000 and 0x0002 give exponent 127 and m 0, which is 1.0f; 0x8000 and 0
// give -1.0f through the carry.
float hp_real_to_float(std::uint16_t high, std::uint16_t low) {
    const std::uint32_t w = (std::uint32_t{high} << 16) | low;
    if (w == 0) return 0.0f;
    const std::int32_t e = static_cast<std::int32_t>((w >> 1) & 0x7F);
    const std::int32_t c = (w & 1u) ? e - 1 : e + 127;
    const std::uint32_t exponent = static_cast<std::uint32_t>(c - 1) & 0xFFu;
    const std::uint32_t sign = w & 0x80000000u;
    std::uint32_t m = (w >> 7) & 0x7FFFFEu;
    if (sign) m = (m ^ 0x7FFFFFu) + 1;
    // A mantissa of exactly -1 carries into the exponent: added, not merged bit-wise.
    const std::uint32_t bits = ((exponent << 23) + m) | sign;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace tormiskave
