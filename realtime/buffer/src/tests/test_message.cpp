// Word sizes, packed-event validation, chunk search and append.
#include "testsupport/RequestHelpers.h"

#include <gtest/gtest.h>

using namespace qztest;

// Calls the library's helpers directly on byte buffers built in memory and compares what they
// return with results worked out by hand. Word sizes and event arrays are driven by tables of
// cases, while the chunk and append tests work step by step on their own buffers. Many inputs sit
// where a 32-bit sum or product would wrap, or where a record claims more than its buffer holds.
// The tests share no state.
TEST(WordSize, FollowsTheDataTypeTable)
{
    const struct { UINT32_T type; unsigned int size; } cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 1}, {6, 2}, {7, 4}, {8, 8}, {9, 4}, {10, 8},
        {11, 0}, {12, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(wordsize_from_type(c.type), c.size) << "type " << c.type;
}

// The sign carries the verdict: n good events give n, and a first bad event at position k, counted
// from 1, gives -k.
TEST(EventArray, CountsGoodEventsAndComplementsAtTheFirstBadOne)
{
    const Bytes good = intEvent(7, 3);
    const Bytes empty = event(DATATYPE_CHAR, {}, 0, DATATYPE_CHAR, {}, 0, 0);
    Bytes seven;
    put(seven, INT32_T(7));
    const Bytes badType = event(11, Bytes{'t', 'r', 'i', 'g'}, 4, DATATYPE_INT32, seven, 1, 3);  // bufsize is enough
    Bytes shortSize = event(DATATYPE_INT32, Bytes(4, 0), 2, DATATYPE_CHAR, {}, 0, 0);  // needs 8
    // 0x20000000 elements of 8 bytes make 2^32 bytes, which is 0 in 32-bit arithmetic and would
    // then seem to fit.
    Bytes overflowing = event(DATATYPE_FLOAT64, {}, 0x20000000u, DATATYPE_FLOAT64, {}, 0x20000000u, 0);

    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes runsPast = join({good, good, good});
    // The third event claims 4 bytes more than the payload holds.
    const std::size_t third = 2 * good.size();
    // Each event takes 32 + 8 = 40 bytes, so the third starts at 80 and now ends at 80 + 44 = 124
    // of 120.
    poke32(runsPast, third + 28, 12);  // bufsize 12 instead of 8

    Bytes trailing = join({good, Bytes(31, 0x55)});
    Bytes hugeBufsize = good;
    // In 32 bits, 32 + 0xFFFFFFFF is 31, which would pass as lying inside the payload.
    poke32(hugeBufsize, 28, 0xFFFFFFFFu);

    const struct { const char* name; Bytes bytes; int expected; } cases[] = {
        {"empty payload", {}, 0},
        {"one event", good, 1},
        {"event without elements occupies 32 bytes", empty, 1},
        {"two bare events", join({empty, empty}), 2},
        {"unsupported type_type", badType, -1},
        {"bufsize smaller than the elements", shortSize, -1},
        {"element sizes that overflow 32 bits", overflowing, -1},
        {"third event runs past the end", runsPast, -3},
        {"31 trailing bytes are ignored", trailing, 1},
        {"bufsize near 2^32 does not wrap", hugeBufsize, -1},
        {"good then bad", join({good, badType}), -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_event_array(static_cast<UINT32_T>(c.bytes.size()), c.bytes.data()), c.expected)
            << c.name;
}

TEST(Chunks, FindChunkWalksToTheWantedTypeOrReturnsNull)
{
    Bytes area;
    putChunk(area, 1, Bytes{'A', 0, 'B', 'C', 0});
    putChunk(area, 3, Bytes(16, 0));
    const qz_chunk_t* c3 = find_chunk(area.data(), 0, static_cast<UINT32_T>(area.size()), 3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(c3) - area.data(), 8 + 5);
    EXPECT_EQ(get<qz_chunkdef_t>(c3).size, 16u);  // chunks need not be aligned: copy out
    EXPECT_EQ(find_chunk(area.data(), 0, static_cast<UINT32_T>(area.size()), 2), nullptr);
    EXPECT_EQ(find_chunk(area.data(), 13, static_cast<UINT32_T>(area.size()), 1), nullptr);
    // A chunk size near 2^32 must not wrap the walk back into the area.
    Bytes wrap;
    putChunk(wrap, 7, Bytes(4, 0));
    // 8 + 0xFFFFFFF8 is 0 in 32 bits, so a wrapped step would stay on this same chunk forever.
    poke32(wrap, 4, 0xFFFFFFF8u);
    putChunk(wrap, 1, {});
    EXPECT_EQ(find_chunk(wrap.data(), 0, static_cast<UINT32_T>(wrap.size()), 1), nullptr);
}

TEST(Append, GrowsAHeapBufferAndRefusesInconsistentOnes)
{
    void* buf = nullptr;
    EXPECT_EQ(append(&buf, 0, "abc", 3), 3u);
    EXPECT_EQ(append(&buf, 3, "de", 2), 5u);
    EXPECT_EQ(std::memcmp(buf, "abcde", 5), 0);
    // A refusal returns 0 and leaves the old buffer with the caller, who still has to free it.
    EXPECT_EQ(append(&buf, 0, "x", 1), 0u);  // set buffer with size 0: append err1
    std::free(buf);
    void* none = nullptr;
    EXPECT_EQ(append(&none, 4, "x", 1), 0u);  // null buffer with size 4: append err2
    EXPECT_EQ(none, nullptr);
}
