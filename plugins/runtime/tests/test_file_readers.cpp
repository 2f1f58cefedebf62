// Sample files and text numbers: the signed decodings, offsets, counts checked against
// the file, and numbers on lines of any length.
#include "plugins/runtime/file_readers.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

TEST(SampleFiles, SignedValuesOffsetsAndCountsAgainstTheFile) {
    TempFolder dir;
    // The length is passed because the bytes include zeros, at the first of which a plain C string
    // would end. Bytes 0 to 2 are ff ff 7f: 8388607 at width 3, while at width 2 the first sample
    // is -1 and 7f 00 gives 127.
    writeBytes(dir / "s.bin", std::string("\xff\xff\x7f\x00\x00\x80\xff\xff\xff\x01\x00", 11));
    // A read of no samples is fine at offset 11, the end of the file, but not at 12. The count
    // 2^62 at width 2 asks for 2^63 bytes, one more than a signed 64-bit size can hold.
    struct Case {
        uint64_t offset, count;
        int width;
        SampleRead result;
        std::vector<double> values;
    } cases[] = {
        {0, 3, 3, SampleRead::ok, {8388607, -8388608, -1}},
        {0, 5, 2, SampleRead::ok, {-1, 127, -32768, -1, 511}},
        {4, 1, 2, SampleRead::ok, {-32768}},
        {9, 1, 2, SampleRead::ok, {1}},
        {11, 0, 2, SampleRead::ok, {}},
        {10, 1, 2, SampleRead::tooShort, {}},
        {0, 4, 3, SampleRead::tooShort, {}},
        {12, 0, 3, SampleRead::tooShort, {}},
        {0, uint64_t(1) << 62, 2, SampleRead::tooShort, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        EXPECT_EQ(readSamples(dir / "s.bin", c.offset, c.count, c.width, out), c.result) << c.offset << " " << c.count;
        if (c.result == SampleRead::ok) {
            EXPECT_EQ(out, c.values) << c.offset << " " << c.count;
        }
    }
    std::vector<double> out;
    EXPECT_EQ(readSamples(dir / "missing.bin", 0, 1, 2, out), SampleRead::cannotOpen);
}

TEST(TextNumbers, SeparatorsCommentsAndLongLines) {
    EXPECT_EQ(textNumbers("# 9 9\n1, 2;3\r\n4 5\n"), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(textNumbers("#only\n# comments\n"), std::vector<double>{});
    // The tab does not separate: "1\t2" yields only 1. A word that is no number yields 0, and so
    // does "#4", as a # after a space does not start a comment.
    EXPECT_EQ(textNumbers("1\t2 x 3e2\n #4\n"), (std::vector<double>{1, 0, 300, 0}));
    // A line far longer than any line buffer keeps its numbers whole.
    std::string line;
    // Halves are exact both in binary and in the six decimals of to_string, so the values can be
    // compared with ==.
    for (int i = 0; i < 30000; ++i) line += std::to_string(i % 1000 + 0.5) + " ";
    const std::vector<double> v = textNumbers(line + "\n7");
    ASSERT_EQ(v.size(), 30001u);
    for (int i = 0; i < 30000; ++i) ASSERT_EQ(v[i], i % 1000 + 0.5) << i;
    EXPECT_EQ(v.back(), 7.0);
}
