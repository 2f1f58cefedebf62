// Unsigned 64-bit helpers: wrap-around at the edges, scalar expansion on either side,
// shape rules, and first-position ties of the extremes.
#include "plugins/uint64/uint64_ops.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// All 64 bits set, 2^64 - 1, which behaves as -1 in modular arithmetic.
const std::uint64_t kMax = ~std::uint64_t(0);
}

// Since kMax acts as -1, its square is 1. The last case, (2^32 + 1)(2^32 - 1) = 2^64 - 1, is a
// product that just fits and must come out unwrapped.
TEST(Uint64Ops, ArithmeticWrapsModuloTwoToTheSixtyFour) {
    struct Case { Uint64Op op; std::uint64_t a, b, expect; };
    const Case cases[] = {
        {Uint64Op::add, kMax, 1, 0},
        {Uint64Op::add, kMax, kMax, kMax - 1},
        {Uint64Op::subtract, 0, 1, kMax},
        {Uint64Op::subtract, 5, 7, kMax - 1},
        {Uint64Op::multiply, std::uint64_t(1) << 32, std::uint64_t(1) << 32, 0},
        {Uint64Op::multiply, kMax, kMax, 1},
        {Uint64Op::multiply, 0x100000001ULL, 0xFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL},
    };
    for (const Case& c : cases) {
        // No case expects 42, so an output that was left unwritten fails the comparison.
        std::uint64_t out = 42;
        uint64Elementwise(c.op, &c.a, false, &c.b, false, 1, &out);
        EXPECT_EQ(out, c.expect) << c.a << " " << c.b;
    }
}

// Subtraction is used because it exposes swapped operands: 10 - 1 is 9, while 1 - 10 wraps to kMax
// - 8.
TEST(Uint64Ops, ScalarOperandIsUsedForEveryElementOnEitherSide) {
    const std::uint64_t s = 10;
    const std::vector<std::uint64_t> v = {1, 2, 3};
    std::vector<std::uint64_t> out(3);
    uint64Elementwise(Uint64Op::subtract, &s, true, v.data(), false, 3, out.data());
    EXPECT_EQ(out, (std::vector<std::uint64_t>{9, 8, 7}));
    uint64Elementwise(Uint64Op::subtract, v.data(), false, &s, true, 3, out.data());
    EXPECT_EQ(out, (std::vector<std::uint64_t>{kMax - 8, kMax - 7, kMax - 6}));
}

TEST(Uint64Ops, ResultShapeFollowsTheScalarRulesAndRefusesMismatches) {
    std::size_t m = 0, n = 0;
    ASSERT_TRUE(uint64ResultShape(1, 1, 3, 4, &m, &n));
    // Packs both dimensions into one number, so 34 stands for 3-by-4 and a transposed result would
    // show as 43.
    EXPECT_EQ(m * 10 + n, 34u);
    ASSERT_TRUE(uint64ResultShape(3, 4, 1, 1, &m, &n));
    EXPECT_EQ(m * 10 + n, 34u);
    // A scalar combined with an empty array gives an empty result, not a 1-by-1 one.
    ASSERT_TRUE(uint64ResultShape(1, 1, 0, 0, &m, &n));
    EXPECT_EQ(m * 10 + n, 0u);
    ASSERT_TRUE(uint64ResultShape(2, 5, 2, 5, &m, &n));
    EXPECT_EQ(m * 10 + n, 25u);
    // Equal element counts are not enough: 3-by-4 and 4-by-3 both hold 12 values and are still
    // refused.
    EXPECT_FALSE(uint64ResultShape(3, 4, 4, 3, &m, &n));
    EXPECT_FALSE(uint64ResultShape(3, 4, 3, 5, &m, &n));
    EXPECT_FALSE(uint64ResultShape(1, 2, 1, 3, &m, &n));
}

TEST(Uint64Ops, ExtremesCompareUnsignedAndKeepTheFirstOfEqualValues) {
    const std::vector<std::uint64_t> v = {5, 3, 3, 9, 9};
    EXPECT_EQ(uint64ExtremePosition(v.data(), v.size(), false), 1u);
    EXPECT_EQ(uint64ExtremePosition(v.data(), v.size(), true), 3u);
    // As a signed number 2^63 would be negative and become the minimum, so both checks below fail
    // under signed comparison.
    const std::vector<std::uint64_t> big = {1, std::uint64_t(1) << 63, 2};
    EXPECT_EQ(uint64ExtremePosition(big.data(), big.size(), true), 1u);
    EXPECT_EQ(uint64ExtremePosition(big.data(), big.size(), false), 0u);
    const std::uint64_t one = 7;
    EXPECT_EQ(uint64ExtremePosition(&one, 1, true), 0u);
}
