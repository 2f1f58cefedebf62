/*
 * Turns an ArrayValue tree into a flat run of bytes and back. wrapValue puts the magic and version
 * first and lets wrapInto append the value, calling itself for children. unwrapValue checks that
 * header, then readValue follows the same order through a Reader, which holds the position and the
 * bytes left. Writing trusts its input, while reading tests each size against the bytes left
 * before taking storage for it. A change to the order of fields in wrapInto needs the same change
 * in readValue.
 */
#include "plugins/runtime/byte_stream.h"

#include <cstring>
#include <set>

namespace {

const char magic[4] = {'Q', 'Z', 'B', 'S'};
constexpr uint8_t version = 1;
constexpr uint8_t complexFlag = 1, sparseFlag = 2;
// With at most 2^48 elements of at most 8 bytes, a data size stays within 2^51 and cannot overflow
// 64 bits.
constexpr uint64_t maxNumel = uint64_t(1) << 48;
constexpr uint32_t maxDims = 64;
constexpr std::size_t maxFieldName = 63;
// The smallest value: class, flags, ndims and two dimensions.
constexpr std::size_t minValueBytes = 1 + 1 + 4 + 2 * 8;

// Relies on the enum numbering: the numeric classes run without a gap from 6 to 15, and logical
// and char lie below them.
bool isNumeric(StreamClass c) { return c >= StreamClass::float64 && c <= StreamClass::uint64; }

// Shifting makes the result independent of the host's byte order: 0x0102 as 32 bits goes out as 02
// 01 00 00.
template <class Word> void putLittle(std::vector<uint8_t>& out, Word v) {
    for (std::size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) { putLittle(out, v); }
void putU64(std::vector<uint8_t>& out, uint64_t v) { putLittle(out, v); }

void wrapInto(std::vector<uint8_t>& out, const ArrayValue& v) {
    out.push_back(static_cast<uint8_t>(v.cls));
    out.push_back(static_cast<uint8_t>((v.complex ? complexFlag : 0) | (v.sparse ? sparseFlag : 0)));
    putU32(out, static_cast<uint32_t>(v.dims.size()));
    for (uint64_t d : v.dims) putU64(out, d);
    if (v.cls == StreamClass::cell) {
        for (const ArrayValue& e : v.elements) wrapInto(out, e);
        return;
    }
    if (v.cls == StreamClass::structure) {
        putU32(out, static_cast<uint32_t>(v.fields.size()));
        for (const std::string& f : v.fields) {
            putU32(out, static_cast<uint32_t>(f.size()));
            out.insert(out.end(), f.begin(), f.end());
        }
        for (const ArrayValue& e : v.elements) wrapInto(out, e);
        return;
    }
    if (v.sparse) {
        // The count comes before the index arrays because readValue needs it to size ir. The
        // length of jc is not written, as it follows from the column count.
        putU64(out, v.ir.size());
        for (uint64_t j : v.jc) putU64(out, j);
        for (uint64_t i : v.ir) putU64(out, i);
    }
    out.insert(out.end(), v.real.begin(), v.real.end());
    if (v.complex) out.insert(out.end(), v.imag.begin(), v.imag.end());
}

// A cursor over bytes it does not own, so the buffer must outlive it. All reads end in bytes(),
// the one place that moves the position.
class Reader {
public:
    Reader(const uint8_t* p, std::size_t n, std::string* reason) : p_(p), left_(n), reason_(reason) {}

    bool fail(const char* why) {
        // Only the first reason is kept, so the string should be empty at the start. Returning
        // false lets callers fail and leave in one statement.
        if (reason_ && reason_->empty()) *reason_ = why;
        return false;
    }
    std::size_t left() const { return left_; }
    bool bytes(void* to, std::size_t n) {
        if (n > left_) return fail("the stream ends early");
        if (n) std::memcpy(to, p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }
    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool u32(uint32_t& v) { return little(v); }
    bool u64(uint64_t& v) { return little(v); }
    /// count elements of size bytes, checked against what is left before allocating.
    bool block(std::vector<uint8_t>& to, uint64_t count, std::size_t size) {
        // Dividing avoids a product that could wrap: 2^61 elements of 8 bytes would come to 0.
        // With 20 bytes left and size 8, at most 2 elements pass. size must not be zero.
        if (count > left_ / size) return fail("the stream ends early");
        to.resize(static_cast<std::size_t>(count) * size);
        return bytes(to.data(), to.size());
    }
    bool words(std::vector<uint64_t>& to, uint64_t count) {
        if (count > left_ / 8) return fail("the stream ends early");
        to.resize(static_cast<std::size_t>(count));
        for (uint64_t& w : to)
            if (!u64(w)) return false;
        return true;
    }

private:
    template <class Word> bool little(Word& v) {
        uint8_t b[sizeof(Word)];
        if (!bytes(b, sizeof b)) return false;
        v = 0;
        // Goes from the last byte to the first: 02 01 00 00 builds up 0, 0, 1, then 0x0102.
        for (std::size_t i = sizeof b; i-- > 0;) v = static_cast<Word>((v << 8) | b[i]);
        return true;
    }

    const uint8_t* p_;
    std::size_t left_;
    std::string* reason_;
};

bool validName(const std::string& name) {
    if (name.empty() || name.size() > maxFieldName) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

bool readValue(Reader& in, ArrayValue& v, int depth) {
    // The outermost value has depth 0. The limit bounds the recursion, which a small stream of
    // nested cells could otherwise drive very deep.
    if (depth > maxStreamDepth) return in.fail("arrays nested too deeply");
    uint8_t cls = 0, flags = 0;
    uint32_t ndims = 0;
    if (!in.u8(cls) || !in.u8(flags) || !in.u32(ndims)) return false;
    v.cls = static_cast<StreamClass>(cls);
    // Class number 5 is not assigned, hence the two ranges.
    const bool known = (cls >= 1 && cls <= 4) || (cls >= 6 && cls <= 15);
    if (!known) return in.fail("unknown class");
    if (flags & ~(complexFlag | sparseFlag)) return in.fail("unknown flags");
    v.complex = flags & complexFlag;
    v.sparse = flags & sparseFlag;
    if (v.complex && !isNumeric(v.cls)) return in.fail("complex data of a class that has none");
    if (ndims < 2 || ndims > maxDims) return in.fail("bad number of dimensions");
    if (!in.words(v.dims, ndims)) return false;
    uint64_t numel = 0;
    if (!streamNumel(v.dims, &numel)) return in.fail("too many elements");

    if (v.sparse) {
        if ((v.cls != StreamClass::float64 && v.cls != StreamClass::logical) || ndims != 2)
            return in.fail("sparse data of a class or shape that has none");
        uint64_t nnz = 0;
        if (!in.u64(nnz)) return false;
        if (nnz > numel) return in.fail("more stored elements than elements");
        const uint64_t rows = v.dims[0], columns = v.dims[1];
        // columns + 1 cannot wrap, since streamNumel refuses any dimension above 2^48, even beside
        // a zero one.
        if (!in.words(v.jc, columns + 1) || !in.words(v.ir, nnz)) return false;
        if (v.jc[0] != 0 || v.jc[columns] != nnz) return in.fail("broken column starts");
        // This loop must finish before the row loop uses the starts as indices. Starts 0, 100, 3
        // with 3 entries pass the end checks, but would make that loop read ir far past its end.
        for (uint64_t c = 0; c < columns; ++c)
            if (v.jc[c] > v.jc[c + 1]) return in.fail("broken column starts");
        for (uint64_t c = 0; c < columns; ++c) {
            // Rows must rise strictly within a column, which also rules out duplicates. The first
            // entry of a column is not compared with the last of the column before.
            for (uint64_t k = v.jc[c]; k < v.jc[c + 1]; ++k)
                if (v.ir[k] >= rows || (k > v.jc[c] && v.ir[k] <= v.ir[k - 1])) return in.fail("broken row indices");
        }
        // From here on numel counts stored entries, so the data blocks below are read at that
        // length.
        numel = nnz;
    } else if (v.cls == StreamClass::cell || v.cls == StreamClass::structure) {
        if (v.cls == StreamClass::structure) {
            uint32_t nfields = 0;
            if (!in.u32(nfields)) return false;
            // A name takes at least 5 bytes, 4 for its length and 1 character, so 12 bytes left
            // allow at most 2 fields.
            if (nfields > in.left() / 5) return in.fail("the stream ends early");
            std::set<std::string> seen;
            v.fields.resize(nfields);
            for (std::string& name : v.fields) {
                uint32_t length = 0;
                std::vector<uint8_t> text;
                if (!in.u32(length) || !in.block(text, length, 1)) return false;
                name.assign(text.begin(), text.end());
                if (!validName(name) || !seen.insert(name).second) return in.fail("bad field name");
            }
            if (nfields == 0) numel = 0;  // a struct without fields holds no values
            else if (numel > maxNumel / nfields) return in.fail("too many elements");
            else numel *= nfields;
        }
        // Each child takes at least 22 bytes, so 50 bytes left allow at most 2. Without this test
        // a short stream could claim a huge count and make resize allocate for it.
        if (numel > in.left() / minValueBytes) return in.fail("the stream ends early");
        v.elements.resize(static_cast<std::size_t>(numel));
        for (ArrayValue& e : v.elements)
            if (!readValue(in, e, depth + 1)) return false;
        return true;
    }
    // Not zero here: cells and structs have returned or been refused, so block can divide by it.
    const std::size_t size = streamElementSize(v.cls);
    if (!in.block(v.real, numel, size)) return false;
    if (v.complex && !in.block(v.imag, numel, size)) return false;
    if (v.cls == StreamClass::logical)
        for (uint8_t b : v.real)
            if (b > 1) return in.fail("logical values other than 0 and 1");
    return true;
}

}  // namespace

std::size_t streamElementSize(StreamClass cls) {
    switch (cls) {
    case StreamClass::logical:
    case StreamClass::character:
    case StreamClass::int8:
    case StreamClass::uint8: return 1;
    case StreamClass::int16:
    case StreamClass::uint16: return 2;
    case StreamClass::float32:
    case StreamClass::int32:
    case StreamClass::uint32: return 4;
    case StreamClass::float64:
    case StreamClass::int64:
    case StreamClass::uint64: return 8;
    default: return 0;
    }
}

// The limit is tested by division before multiplying: with n = 2^47 and d = 3, n exceeds 2^48 / 3
// and the shape is refused. A zero dimension makes the result 0.
bool streamNumel(const std::vector<uint64_t>& dims, uint64_t* numel) {
    uint64_t n = 1;
    bool empty = false;
    for (uint64_t d : dims) {
        if (d == 0) empty = true;
        else if (d > maxNumel) return false;
        else if (!empty && n > maxNumel / d) return false;
        else if (!empty) n *= d;
    }
    *numel = empty ? 0 : n;
    return true;
}

std::vector<uint8_t> wrapValue(const ArrayValue& value) {
    std::vector<uint8_t> out(magic, magic + 4);
    out.push_back(version);
    wrapInto(out, value);
    return out;
}

bool unwrapValue(const uint8_t* bytes, std::size_t size, ArrayValue& value, std::string* reason) {
    Reader in(bytes, size, reason);
    uint8_t head[5];
    if (!in.bytes(head, 5)) return false;
    if (std::memcmp(head, magic, 4) != 0 || head[4] != version) return in.fail("not a byte stream of this format");
    // value is untouched when the header is refused, but a later failure leaves it partly filled,
    // so use it only on true.
    value = ArrayValue();
    if (!readValue(in, value, 0)) return false;
    if (in.left() != 0) return in.fail("bytes after the value");
    return true;
}
