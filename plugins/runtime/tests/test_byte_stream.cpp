// The byte stream: a round trip for every class (full, complex, sparse, nested cells
// and structs), the exact layout of a small value, and the refusal of malformed
// streams without reading or allocating beyond what they hold.
#include "plugins/runtime/byte_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a full value whose bytes follow a pattern, wrapping modulo 256: real bytes run 1, 38, 75,
// 112 and imaginary bytes 5, 16, 27, so exchanged parts or shifted bytes show up in a comparison.
// Logical data alternates 0 and 1 instead, because the reader refuses a logical byte of 2.
ArrayValue full(StreamClass cls, std::vector<uint64_t> dims, bool complex = false) {
    ArrayValue v;
    v.cls = cls;
    v.dims = dims;
    v.complex = complex;
    uint64_t numel = 0;
    streamNumel(dims, &numel);
    const std::size_t bytes = numel * streamElementSize(cls);
    for (std::size_t i = 0; i < bytes; ++i) v.real.push_back(cls == StreamClass::logical ? i % 2 : uint8_t(i * 37 + 1));
    if (complex)
        for (std::size_t i = 0; i < bytes; ++i) v.imag.push_back(uint8_t(i * 11 + 5));
    return v;
}

// Compares stored bytes and not numbers, and descends into the elements of cells and structs. The
// element counts are compared first, which keeps b.elements[i] in range in the loop below.
bool same(const ArrayValue& a, const ArrayValue& b) {
    if (a.cls != b.cls || a.complex != b.complex || a.sparse != b.sparse || a.dims != b.dims || a.real != b.real ||
        a.imag != b.imag || a.ir != b.ir || a.jc != b.jc || a.fields != b.fields ||
        a.elements.size() != b.elements.size())
        return false;
    for (std::size_t i = 0; i < a.elements.size(); ++i)
        if (!same(a.elements[i], b.elements[i])) return false;
    return true;
}

// A 4-by-3 matrix with three stored entries. The column starts 0, 2, 2, 3 give column 0 the rows 0
// and 3, leave column 1 empty and give column 2 the row 1, so an empty column is covered too.
ArrayValue sparse(StreamClass cls, bool complex) {
    ArrayValue v;
    v.cls = cls;
    v.sparse = true;
    v.complex = complex;
    v.dims = {4, 3};
    v.jc = {0, 2, 2, 3};
    v.ir = {0, 3, 1};
    const std::size_t size = streamElementSize(cls);
    // Every byte is 1, which is also a valid logical element.
    v.real.assign(3 * size, 1);
    if (complex) v.imag.assign(3 * size, 2);
    return v;
}

std::vector<uint8_t> wrapped(const ArrayValue& v) { return wrapValue(v); }

}  // namespace

// Wraps each value, unwraps the stream and requires the same value back, including empty, nested
// and fieldless ones.
TEST(ByteStream, EveryClassRoundTrips) {
    std::vector<ArrayValue> values;
    for (StreamClass c : {StreamClass::float64, StreamClass::float32, StreamClass::int8, StreamClass::uint8,
                          StreamClass::int16, StreamClass::uint16, StreamClass::int32, StreamClass::uint32,
                          StreamClass::int64, StreamClass::uint64}) {
        values.push_back(full(c, {2, 3}));
        values.push_back(full(c, {2, 1, 2}, true));
    }
    values.push_back(full(StreamClass::character, {1, 5}));
    values.push_back(full(StreamClass::logical, {3, 3}));
    values.push_back(full(StreamClass::float64, {0, 4}));
    values.push_back(sparse(StreamClass::float64, false));
    values.push_back(sparse(StreamClass::float64, true));
    values.push_back(sparse(StreamClass::logical, false));
    ArrayValue cell;
    cell.cls = StreamClass::cell;
    cell.dims = {1, 3};
    // The default ArrayValue in the middle checks that an empty element keeps its place between
    // two filled ones.
    cell.elements = {full(StreamClass::int16, {1, 2}), ArrayValue(), sparse(StreamClass::float64, true)};
    values.push_back(cell);
    ArrayValue record;
    record.cls = StreamClass::structure;
    record.dims = {2, 1};
    record.fields = {"name", "data_2"};
    // Two fields in a 2-by-1 struct need 2 * 2 = 4 elements.
    record.elements = {full(StreamClass::character, {1, 3}), cell, ArrayValue(), full(StreamClass::float32, {1, 1})};
    values.push_back(record);
    // Without fields the struct keeps its 2-by-1 size but holds no elements, so the dimensions
    // alone must carry its shape.
    ArrayValue fieldless = record;
    fieldless.fields.clear();
    fieldless.elements.clear();
    values.push_back(fieldless);

    for (const ArrayValue& v : values) {
        const std::vector<uint8_t> s = wrapped(v);
        ArrayValue back;
        std::string reason;
        ASSERT_TRUE(unwrapValue(s.data(), s.size(), back, &reason)) << static_cast<int>(v.cls) << ": " << reason;
        EXPECT_TRUE(same(back, v)) << static_cast<int>(v.cls);
    }
}

// Pins the format byte by byte, which a round trip cannot do, since writer and reader could change
// together. After the magic come version 1, class 10, flags 0, the dimension count 2 in four
// bytes, the dimensions 1 and 2 in eight bytes each, least significant first, and then the four
// data bytes of full.
TEST(ByteStream, LayoutOfASmallValue) {
    ArrayValue v = full(StreamClass::int16, {1, 2});
    const std::vector<uint8_t> want = {'Q', 'Z', 'B', 'S', 1, 10, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                       2, 0, 0, 0, 0, 0, 0, 0, 1, 38, 75, 112};
    EXPECT_EQ(wrapped(v), want);
}

// Starts from streams that are valid but for one defect, so that each refusal can be put down to
// that defect.
TEST(ByteStream, MalformedStreamsAreRefused) {
    const std::vector<uint8_t> good = wrapped(sparse(StreamClass::float64, false));
    // Offsets in a sparse 4-by-3 value: class 5, flags 6, ndims 7, dims 11 and 19,
    // nnz 27, jc 35..66, ir 67..90, data 91..114.
    struct Case {
        // Each case overwrites a single byte. Byte 18 is the top byte of the row count, 13 entries
        // exceed the 4 * 3 = 12 elements, a last column start of 2 contradicts the 3 stored
        // entries, and row 4 lies outside 0..3. Writing 0 at byte 75 repeats row 0 within column
        // 0.
        const char* what;
        std::size_t at;
        uint8_t value;
    } cases[] = {
        {"magic", 0, 'X'},          {"version", 4, 2},          {"class 5", 5, 5},
        {"class 16", 5, 16},        {"unknown flag", 6, 4},     {"one dimension", 7, 1},
        {"huge dimension", 18, 0x7f}, {"nnz beyond numel", 27, 13}, {"jc[0]", 35, 1},
        {"jc decreasing", 43, 4},   {"jc[last]", 59, 2},        {"row beyond", 67, 4},
        {"rows not increasing", 75, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        ArrayValue v;
        EXPECT_FALSE(unwrapValue(bad.data(), bad.size(), v)) << c.what;
    }
    // A column start beyond the stored count, before a decrease: no row index beyond
    // the stored ones is looked at.
    ArrayValue diagonal = sparse(StreamClass::float64, false);
    diagonal.jc = {0, 1, 2, 3};
    diagonal.ir = {0, 1, 2};
    std::vector<uint8_t> far = wrapped(diagonal);
    // Byte 43 is the low byte of jc[1], so the column starts become 0, 200, 2, 3 with only three
    // row indices stored.
    far[43] = 200;
    ArrayValue v;
    EXPECT_FALSE(unwrapValue(far.data(), far.size(), v));
    // Every proper prefix must fail, wherever the cut falls: in the header, the indices or the
    // data.
    for (std::size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(unwrapValue(good.data(), cut, v)) << cut;
    std::vector<uint8_t> trailing = good;
    // One byte too many is refused as well, so a stream has to end exactly where its value ends.
    trailing.push_back(0);
    EXPECT_FALSE(unwrapValue(trailing.data(), trailing.size(), v));

    // Counts that the stream cannot hold are refused before anything is allocated.
    std::vector<uint8_t> bigCell = wrapped(ArrayValue());
    bigCell[5] = static_cast<uint8_t>(StreamClass::cell);
    std::memset(&bigCell[11], 0xff, 5);  // 2^40 - 1 rows, 0 columns: empty, fine
    EXPECT_TRUE(unwrapValue(bigCell.data(), bigCell.size(), v));
    // Byte 19 is the low byte of the column count. The cell now claims 2^40 - 1 elements, none of
    // which is in the stream.
    bigCell[19] = 1;                       // and now 1 column
    std::string reason;
    EXPECT_FALSE(unwrapValue(bigCell.data(), bigCell.size(), v, &reason));
    EXPECT_EQ(reason, "the stream ends early");

    ArrayValue logical = full(StreamClass::logical, {1, 2});
    logical.real[1] = 2;
    const std::vector<uint8_t> s = wrapped(logical);
    EXPECT_FALSE(unwrapValue(s.data(), s.size(), v, &reason));

    ArrayValue complexChar = full(StreamClass::character, {1, 1}, true);
    const std::vector<uint8_t> cc = wrapped(complexChar);
    EXPECT_FALSE(unwrapValue(cc.data(), cc.size(), v));

    // The names are empty, begin with a digit, hold a space, hold a hyphen, or are too long.
    for (const char* name : {"", "1x", "a b", "x-y", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd"}) {
        ArrayValue record;
        record.cls = StreamClass::structure;
        record.dims = {1, 1};
        record.fields = {name};
        record.elements = {ArrayValue()};
        const std::vector<uint8_t> r = wrapped(record);
        EXPECT_FALSE(unwrapValue(r.data(), r.size(), v)) << name;
    }
    // Two elements match the two fields, so the repeated name is the only thing to refuse.
    ArrayValue twice;
    twice.cls = StreamClass::structure;
    twice.dims = {1, 1};
    twice.fields = {"a", "a"};
    twice.elements = {ArrayValue(), ArrayValue()};
    const std::vector<uint8_t> t = wrapped(twice);
    EXPECT_FALSE(unwrapValue(t.data(), t.size(), v));
}

// Tests both sides of the limit: maxStreamDepth + 1 cells around an empty value are refused, and
// maxStreamDepth cells are accepted.
TEST(ByteStream, NestingIsBounded) {
    ArrayValue inner;
    // The condition is <= on purpose: it runs maxStreamDepth + 1 times and wraps one more cell
    // around the value each time.
    for (int depth = 0; depth <= maxStreamDepth; ++depth) {
        ArrayValue outer;
        outer.cls = StreamClass::cell;
        outer.dims = {1, 1};
        outer.elements = {inner};
        inner = outer;
    }
    const std::vector<uint8_t> s = wrapped(inner);
    ArrayValue v;
    std::string reason;
    EXPECT_FALSE(unwrapValue(s.data(), s.size(), v, &reason));
    EXPECT_EQ(reason, "arrays nested too deeply");
    inner = inner.elements[0];
    const std::vector<uint8_t> ok = wrapped(inner);
    EXPECT_TRUE(unwrapValue(ok.data(), ok.size(), v));
}
