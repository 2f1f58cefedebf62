// The copies in another precision that give up their source as they go: the values are those
// of static_cast, the source ends empty, and the two never take the memory of both at once.
#include "toolbox/container/CON_MatrixNarrowing.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

namespace {

/// Converts a 70 x 3 matrix (more rows than one chunk) of the six values, scaled per row,
/// and checks every entry against static_cast and that the source ends empty.
template <class From, class To, size_t N>
void expectConvertedAndEmptied(const From (&values)[N], void (*convert)(CON_Matrix_t<From>&, CON_Matrix_t<To>&))
{
    CON_Matrix_t<From> source(70, 3, From(0));
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) source[r][c] = values[(r + c) % N] * From(r + 1);
    const CON_Matrix_t<From> original(source);
    CON_Matrix_t<To> target(2, 2, To(5));
    convert(source, target);
    EXPECT_FALSE(source.exist());
    ASSERT_EQ(target.height(), 70u);
    ASSERT_EQ(target.length(), 3u);
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) {
            const To expected = static_cast<To>(original[r][c]);
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(target[r][c]));
            else EXPECT_EQ(target[r][c], expected) << r << " " << c;
        }

    CON_Matrix_t<From> empty;
    convert(empty, target);
    EXPECT_FALSE(target.exist());
}

}  // namespace

TEST(MatrixNarrowing, RoundsEveryEntryAndEmptiesTheSource)
{
    const double values[] = {1.0 / 3.0, -2.5e-40, 1e39, std::numeric_limits<double>::quiet_NaN(), 0.0, -7.25};
    expectConvertedAndEmptied(values, con_narrow_releasing);
}

TEST(MatrixNarrowing, WideningKeepsEveryEntryAndEmptiesTheSource)
{
    const float values[] = {1.0f / 3.0f, -1e-40f, 3e38f, std::numeric_limits<float>::quiet_NaN(), -0.0f, -7.25f};
    expectConvertedAndEmptied(values, con_widen_releasing);
}

TEST(MatrixNarrowing, ThePeakStaysFarBelowBothMatrices)
{
    // 128 MiB of doubles and their 64 MiB of floats: without giving the source back the
    // process would hold 192 MiB at the end of the conversion.
    const ChildOutcome child = runInChild([] {
        const long before = peakKiB();
        constexpr int rows = 4096, columns = 4096;
        CON_Matrix_t<double> source(rows, columns, 0.5);
        CON_Matrix_t<float> target;
        con_narrow_releasing(source, target);
        const double grownMiB = (peakKiB() - before) / 1024.0;
        std::printf("%.0f", grownMiB);
        std::fflush(stdout);
        _exit(target[rows - 1][columns - 1] == 0.5f && grownMiB < 1.3 * 128.0 ? 0 : 1);
    });
    EXPECT_TRUE(child.exited && child.exitStatus == 0) << "peak grew by " << child.out << " MiB";
}
