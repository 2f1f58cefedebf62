/*
 * Implements bounds-checked access to a flat byte buffer. Numbers go through memcpy because an
 * offset need not be aligned for its type. Number and text writes that do not fit are dropped
 * whole, while copies and text reads are clipped to the buffer.
 */
#include "plugins/tormiskave/byte_record.h"

#include <algorithm>
#include <cstring>

namespace tormiskave {

void ByteRecord::clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

std::int32_t ByteRecord::i32(std::size_t off) const {
    std::int32_t v = 0;
    if (off + 4 <= size()) std::memcpy(&v, &bytes_[off], 4);
    return v;
}

void ByteRecord::setI32(std::size_t off, std::int32_t v) {
    if (off + 4 <= size()) std::memcpy(&bytes_[off], &v, 4);
}

float ByteRecord::f32(std::size_t off) const {
    float v = 0;
    if (off + 4 <= size()) std::memcpy(&v, &bytes_[off], 4);
    return v;
}

void ByteRecord::setF32(std::size_t off, float v) {
    if (off + 4 <= size()) std::memcpy(&bytes_[off], &v, 4);
}

std::string ByteRecord::text(std::size_t off, std::size_t width) const {
    if (off >= size()) return {};
    width = std::min(width, size() - off);
    const char* p = reinterpret_cast<const char*>(&bytes_[off]);
    // strnlen stops at width, so a field filled to its last byte without a NUL is still read
    // correctly.
    return std::string(p, strnlen(p, width));
}

void ByteRecord::setText(std::size_t off, std::size_t width, const std::string& s) {
    if (width == 0 || off + width > size()) return;
    // Zeroing the field first removes the rest of a longer old text, and copying at most width - 1
    // bytes keeps the final NUL.
    std::fill(bytes_.begin() + off, bytes_.begin() + off + width, 0);
    std::memcpy(&bytes_[off], s.data(), std::min(s.size(), width - 1));
}

void ByteRecord::copyFrom(std::size_t off, const ByteRecord& src, std::size_t srcOff, std::size_t n) {
    if (srcOff >= src.size()) return;
    copyFrom(off, src.data() + srcOff, std::min(n, src.size() - srcOff));
}

void ByteRecord::copyFrom(std::size_t off, const std::uint8_t* src, std::size_t n) {
    if (off >= size()) return;
    std::memcpy(&bytes_[off], src, std::min(n, size() - off));
}

void ByteRecord::swapWords(std::size_t off, std::size_t count) {
    // Stops before a word that would run past the end, so a trailing partial word stays as it was.
    for (std::size_t w = 0; w < count && off + 4 * w + 4 <= size(); ++w) {
        std::uint8_t* p = &bytes_[off + 4 * w];
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

}  // namespace tormiskave
