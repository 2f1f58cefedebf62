// Work-array pointers, list helpers, the two random generators and small numerics.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Ints = std::vector<int32_t>;

TEST(ListHelpers, RemovingRepeatsAndZeros)
{
    struct Case { Ints list; int32_t n; Ints expected; };
    // The order of the list is not kept: {3, 1, 3, 2} becomes {2, 1, 3, 0}, with the last entry,
    // 2, in the place of the first 3. The places after the new length are zero.
    const Case repeats[] = {{{1, 2, 3, 2, 1}, 3, {1, 2, 3, 0, 0}}, {{3, 1, 3, 2}, 3, {2, 1, 3, 0}}, {{5, 5, 5}, 1, {5, 0, 0}}};
    // Copied by value, because the list is changed in place. n goes in as the old length and comes
    // back as the new one.
    for (Case c : repeats) {
        int32_t n = static_cast<int32_t>(c.list.size());
        elidop_(c.list.data(), &n);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(c.list, c.expected);
    }
    // Gaps are filled from the end: in {1, 0, 2, 0, 3} the 3 moves into the first gap, giving {1,
    // 3, 2, 0, 0}. A list of zeros ends with length 0.
    const Case zeros[] = {{{1, 0, 2, 0, 3}, 3, {1, 3, 2, 0, 0}}, {{0, 0, 0}, 0, {0, 0, 0}}, {{4, 5}, 2, {4, 5}}};
    for (Case c : zeros) {
        int32_t n = static_cast<int32_t>(c.list.size());
        elmnul_(c.list.data(), &n);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(c.list, c.expected);
    }
}

TEST(ListHelpers, SortingNumberingAndSearch)
{
    struct Case { Ints keys; Ints perm; };
    // perm[i] is the 1-based position of the i-th smallest key. For {30, 10, 20} the smallest is
    // at position 2, then 3, then 1. The last case runs with n = 0.
    const Case sorts[] = {{{30, 10, 20}, {2, 3, 1}}, {{15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 7, 8}, {2, 4, 6, 8, 10, 12, 14, 15, 13, 11, 9, 7, 5, 3, 1}}, {{}, {}}};
    for (const Case& c : sorts) {
        Ints perm(c.keys.size());
        const int32_t n = static_cast<int32_t>(c.keys.size());
        iasorf_(c.keys.data(), perm.data(), &n);
        EXPECT_EQ(perm, c.perm);
    }
    // with repeated keys: a permutation that orders the keys
    const Ints repeated = {5, 1, 5, 1, 5, 1, 9, 0, 3, 2, 2, 7, 5, 4, 1};
    const int32_t count = static_cast<int32_t>(repeated.size());
    Ints perm(repeated.size());
    iasorf_(repeated.data(), perm.data(), &count);
    // Sorted, the result must be exactly 1 to n, which proves that no position is missing or
    // doubled. Equal keys may come in either order, so only the key order is checked after that.
    Ints seen = perm;
    std::sort(seen.begin(), seen.end());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], i + 1);
    for (int32_t i = 1; i < count; ++i) EXPECT_LE(repeated[perm[i - 1] - 1], repeated[perm[i] - 1]);

    const Ints list = {4, 0, 7, 0};
    const int32_t four = 4;
    // The result is a 1-based position, that of the 7, and not a value.
    EXPECT_EQ(maxnum_(list.data(), &four), 3);
    // With nothing but zeros maxnum_ ends the process, so the call runs in a child and the test
    // looks at its exit status and message.
    const ChildOutcome none = runInChild([] {
        const Ints zeros = {0, 0};
        const int32_t two = 2;
        maxnum_(zeros.data(), &two);
    });
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.err.find("STOP fehler maxnum"), std::string::npos);

    const Ints numbering = {3, 0, 1};
    Ints inverse = {-1, -1, -1};
    const int32_t three = 3;
    // Turns the numbering round: value 3 at position 1 sets entry 3 to 1, and value 1 at position
    // 3 sets entry 1 to 3. The zero is skipped, so entry 2 keeps its -1.
    modnum_(numbering.data(), inverse.data(), &three, &three);
    EXPECT_EQ(inverse, (Ints{3, -1, 1}));
    Ints identity(3, 0);
    setmeg_(identity.data(), &three);
    EXPECT_EQ(identity, (Ints{1, 2, 3}));
}

TEST(ListHelpers, PointersAndNamedPointers)
{
    fel::resetPointerCounters();
    int32_t pos = 1;
    const int32_t five = 5, two = 2;
    // Each call returns the current position and then advances it by the length: 1 + 5 = 6, then 6
    // + 2 = 8. Integers and doubles share the one position, and a double counts as one place.
    EXPECT_EQ(memint_(&five, &pos), 1);
    EXPECT_EQ(memdbl_(&two, &pos), 6);
    EXPECT_EQ(pos, 8);
    const ChildOutcome outcome = runInChild([] {
        // Two name slots of ten characters, padded with blanks and without a terminator, which is
        // why the comparison below gives the length 20 explicitly.
        char names[2 * 10];
        int32_t ptrs[2] = {};
        const int32_t maxpoi = 2, n = 3;
        int32_t at = 1;
        // The trailing 5 and 20 are the lengths of the two character arguments, passed in the
        // Fortran manner.
        EXPECT_EQ(meminn_("first", names, ptrs, &maxpoi, &n, &at, 5, 20), 1);
        EXPECT_EQ(meminn_("second", names, ptrs, &maxpoi, &n, &at, 6, 20), 4);
        // Status 9 differs from the expected 1, so the parent sees a wrong table even though the
        // child ends early. Two blocks of three move the position from 1 to 4 and then to 7.
        if (std::string(names, 20) != "first     second    " || ptrs[1] != 4 || at != 7) std::_Exit(9);
        meminn_("third", names, ptrs, &maxpoi, &n, &at, 5, 20);
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, " Not enough integer pointers, please enlarge mxpoi \n");
    EXPECT_NE(outcome.err.find("STOP meminn"), std::string::npos);
}

TEST(VectorHelpers, CrossProductDifferencesAndGather)
{
    const double a[] = {1, 0, 5}, b[] = {0, 1, 7};
    double c[3];
    const int32_t two = 2, three = 3;
    // In two dimensions the third components 5 and 7 are ignored and only the z component is
    // formed. In three dimensions x is 0 * 7 - 5 * 1 = -5 and y is 5 * 0 - 1 * 7 = -7.
    crossp_(a, b, c, &two);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{0, 0, 1}));
    crossp_(a, b, c, &three);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{-5, -7, 1}));

    const double p[] = {1, 2, 3, 4, 5, 6}, q[] = {2, 4, 6, 8, 10, 12};
    double d[2];
    // The differences are second minus first, taken at a stride of three: 2 - 1 = 1 at index 0 and
    // 8 - 4 = 4 at index 3.
    xyzdif_(p, q, d, &two, &three);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 4);

    double out[3] = {-1, -1, -1};
    const int32_t idx[] = {3, 0, 1};
    // Indices are 1-based and a zero means skip, so the middle entry keeps its -1.
    umspeich_(out, p, &three, idx);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{3, -1, 1}));
}

TEST(RandomNumbers, StreamsEqualTheReferenceTranscription)
{
    fel::resetRandomGenerators();
    std::ifstream in(QZ_TEST_DATA "/random_streams.txt");
    ASSERT_TRUE(in.good());
    std::string name;
    int32_t startSeed = 0, seedAfter = 0;
    double expected = 0;
    int32_t seed = 0, lastStart = 1;
    std::string lastName;
    int lines = 0;
    while (in >> name >> startSeed >> seedAfter >> expected) {
        // A new name or start seed begins a new stream. Otherwise the seed left by the previous
        // draw is used, so the rows of a stream must stay in file order.
        if (name != lastName || startSeed != lastStart) seed = startSeed;
        lastName = name;
        lastStart = startSeed;
        const double value = name == "ran2" ? static_cast<double>(ran2_(&seed)) : ranknu_(&seed);
        ASSERT_EQ(seed, seedAfter) << name << " " << startSeed << " line " << lines;
        // The comparison is exact. ran2_ returns single precision, so its reference is rounded to
        // float first.
        ASSERT_EQ(value, name == "ran2" ? static_cast<double>(static_cast<float>(expected)) : expected)
            << name << " " << startSeed << " line " << lines;
        ++lines;
    }
    // Without this an empty or unreadable table would pass with nothing compared.
    EXPECT_GT(lines, 0);
}

TEST(RandomNumbers, RangeOfTheSinglePrecisionGenerator)
{
    fel::resetRandomGenerators();
    int32_t seed = -3;
    for (int i = 0; i < 100000; ++i) {
        const float v = ran2_(&seed);
        ASSERT_GT(v, 0.0f);
        ASSERT_LE(v, 1.0f - 1.2e-7f);
    }
    int32_t lowest = INT32_MIN;  // the seed's magnitude has no 32-bit form: taken as the largest
    const float v = ran2_(&lowest);
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
}

TEST(SmallNumerics, AnglesInterpolationAndQuotients)
{
    struct Case { double y, x, angle; };
    const double pi = std::acos(-1.0);
    // Angles run from 0 up to 2 pi, so y = -1, x = 0 gives 1.5 pi where atan2 would give -pi / 2.
    // The origin is defined as 0.
    for (Case c : {Case{0, -1, pi}, Case{-1, 0, 1.5 * pi}, Case{0, 0, 0}, Case{1, 1, pi / 4}}) {
        EXPECT_NEAR(detang_(&c.y, &c.x), c.angle, 1e-15) << c.y << " " << c.x;
    }
    const double yb = 4, ya = 2, xb = 3, xa = 1, x = 2;
    // Linear interpolation: 2 + (4 - 2) * (2 - 1) / (3 - 1) = 3.
    EXPECT_EQ(valint_(&yb, &ya, &xb, &xa, &x), 3.0);
    double a[] = {3, 5};
    const double b[] = {1, 1}, h = 0.5;
    const int32_t n = 2;
    // Overwrites a with (a - b) / h: (3 - 1) / 0.5 = 4 and (5 - 1) / 0.5 = 8.
    difquo_(a, b, &h, &n);
    EXPECT_EQ(a[0], 4.0);
    EXPECT_EQ(a[1], 8.0);
    int32_t s = 1, t = 2;
    iswap_(&s, &t);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(t, 1);
    const double m[] = {1, 2, 3, 4}, e[] = {0, 1, 1, 0};  // column-major [[1,3],[2,4]] times a swap
    double product[4];
    // Multiplying by the swap from the right exchanges columns; the reverse order would exchange
    // rows and give {2, 1, 4, 3}. The size comes from n, here 2, whatever the name says.
    mat4x4_(m, e, product, &n);
    EXPECT_EQ(std::vector<double>(product, product + 4), (std::vector<double>{3, 4, 1, 2}));
}

TEST(SmallNumerics, RunningAndMovingMeans)
{
    const int32_t n = 2;
    double buffer[2] = {10, 20};  // k <= n takes the buffer's initial content as old value
    double mean = 0, moving = 0;
    const double xs[] = {1, 3, 5, 7};
    const double means[] = {1, 2, 3, 4};
    // The moving mean is (k * mean - (k - n) * old) / n, where old is the running mean stored n
    // steps earlier. For k = 4 that is (16 - 2 * 2) / 2 = 6, the mean of 5 and 7.
    const double movings[] = {(1 * 1.0 + 1 * 10) / 2, (2 * 2.0 - 0 * 20) / 2, (3 * 3.0 - 1 * 1) / 2, (4 * 4.0 - 2 * 2) / 2};
    for (int32_t k = 1; k <= 4; ++k) {
        averag_(&n, buffer, &xs[k - 1], &mean, &moving, &k);
        EXPECT_DOUBLE_EQ(mean, means[k - 1]);
        EXPECT_DOUBLE_EQ(moving, movings[k - 1]) << k;
    }
}

TEST(SmallNumerics, IndexSortAndPlotOrder)
{
    for (int32_t n : {0, 1, 5, 7, 8, 50, 1000}) {
        std::vector<double> keys(static_cast<size_t>(n));
        // Negative for n = 0 as well, and different for each size.
        int32_t seed = -n - 1;
        // The generator stays below 1, so the keys are whole numbers from 0 to 19 and 1000 of them
        // must repeat.
        for (double& k : keys) k = std::floor(ran2_(&seed) * 20);  // many equal keys
        Ints index(keys.size());
        indexx_(&n, keys.data(), index.data());
        Ints sortedIndex = index;
        std::sort(sortedIndex.begin(), sortedIndex.end());
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(sortedIndex[i], i + 1);
        for (int32_t i = 1; i < n; ++i) ASSERT_LE(keys[index[i - 1] - 1], keys[index[i] - 1]) << n;
    }
    const double key[] = {3, 1, 2, 1};
    struct Case { int32_t lo, hi; Ints before, after; };
    // Only positions lo to hi, 1-based and inclusive, are reordered. In the last case the indices
    // 2, 3, 4 have keys 1, 2, 1 and become 2, 4, 3, while the leading 1 stays although its key is
    // the largest.
    const Case cases[] = {{1, 4, {1, 2, 3, 4}, {2, 4, 3, 1}}, {2, 2, {4, 3, 2, 1}, {4, 3, 2, 1}}, {2, 4, {1, 2, 3, 4}, {1, 2, 4, 3}}};
    for (Case c : cases) {
        busort_(key, c.before.data(), &c.lo, &c.hi);
        EXPECT_EQ(c.before, c.after);
    }
    const double x[] = {0.0, 1.0, 0.05, 1.02}, y[] = {5, 1, 2, 0};
    struct GCase { double tol; Ints order; };
    // Points whose x values agree within the tolerance are ordered by y. With 0.1 the points 1 and
    // 3 form one group and 2 and 4 another, giving 3, 1, 4, 2. With 10 everything is one group
    // sorted by y, and with 0 only x counts.
    for (GCase c : {GCase{0.1, {3, 1, 4, 2}}, GCase{10.0, {4, 2, 3, 1}}, GCase{0.0, {1, 3, 2, 4}}}) {
        Ints idx = {1, 2, 3, 4};
        const int32_t four = 4;
        gnsort_(x, y, idx.data(), &four, &c.tol);
        EXPECT_EQ(idx, c.order) << c.tol;
    }
}
