// The copies in another precision that give up their source as they go: the values are those
// of static_cast, the source ends empty, and the two never take the memory of both at once.
#include "container/CON_MatrixNarrowing.h"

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

TEST(MatrixNarrowing, RoundsEveryEntryAndEmptiesTheSource)
{
    const double values[] = {1.0 / 3.0, -2.5e-40, 1e39, std::numeric_limits<double>::quiet_NaN(), 0.0, -7.25};
    CON_Matrix_t<double> source(70, 3, 0.0);  // more rows than one chunk
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) source[r][c] = values[(r + c) % 6] * (r + 1);
    const CON_Matrix_t<double> original(source);
    CON_Matrix_t<float> target(2, 2, 5.0f);
    con_narrow_releasing(source, target);
    EXPECT_FALSE(source.exist());
    ASSERT_EQ(target.height(), 70u);
    ASSERT_EQ(target.length(), 3u);
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) {
            const float expected = static_cast<float>(original[r][c]);
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(target[r][c]));
            else EXPECT_EQ(target[r][c], expected) << r << " " << c;
        }

    CON_Matrix_t<double> empty;
    con_narrow_releasing(empty, target);
    EXPECT_FALSE(target.exist());
}

TEST(MatrixNarrowing, WideningKeepsEveryEntryAndEmptiesTheSource)
{
    const float values[] = {1.0f / 3.0f, -1e-40f, 3e38f, std::numeric_limits<float>::quiet_NaN(), -0.0f, -7.25f};
    CON_Matrix_t<float> source(70, 3, 0.0f);  // more rows than one chunk
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) source[r][c] = values[(r + c) % 6] / static_cast<float>(r + 1);
    const CON_Matrix_t<float> original(source);
    CON_Matrix_t<double> target(2, 2, 5.0);
    con_widen_releasing(source, target);
    EXPECT_FALSE(source.exist());
    ASSERT_EQ(target.height(), 70u);
    ASSERT_EQ(target.length(), 3u);
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 3; ++c) {
            if (std::isnan(original[r][c])) EXPECT_TRUE(std::isnan(target[r][c]));
            else EXPECT_EQ(target[r][c], static_cast<double>(original[r][c])) << r << " " << c;
        }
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
