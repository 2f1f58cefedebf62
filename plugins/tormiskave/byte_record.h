// Fixed-layout binary records held in heap byte buffers and read or written at byte
// offsets: the header record, the older header and the channel records. Numbers are in
// the byte order of this machine; texts are NUL-terminated fields of a fixed width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tormiskave {

class ByteRecord {
public:
    explicit ByteRecord(std::size_t size) : bytes_(size, 0) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    void clear();

    // Accessors outside the record read 0 and write nothing.
    std::int32_t i32(std::size_t off) const;
    void setI32(std::size_t off, std::int32_t v);
    float f32(std::size_t off) const;
    void setF32(std::size_t off, float v);
    std::uint8_t u8(std::size_t off) const { return off < size() ? bytes_[off] : 0; }
    void setU8(std::size_t off, std::uint8_t v) { if (off < size()) bytes_[off] = v; }

    /// The text of a field of the given width, up to its first NUL.
    std::string text(std::size_t off, std::size_t width) const;
    /// Stores a text into a field of the given width: cut to width - 1 characters,
    /// the rest of the field zero.
    void setText(std::size_t off, std::size_t width, const std::string& s);
    /// Copies n bytes from another record (both ranges clipped to their records).
    void copyFrom(std::size_t off, const ByteRecord& src, std::size_t srcOff, std::size_t n);
    void copyFrom(std::size_t off, const std::uint8_t* src, std::size_t n);
    /// Reverses the bytes of count 32-bit words from off.
    void swapWords(std::size_t off, std::size_t count);

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tormiskave
