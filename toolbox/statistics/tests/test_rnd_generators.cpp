// The generators ran0..ran3 against the published minimal-standard check value and
// against sequences computed independently in Python (data/make_generator_values.py),
// the library generator's seeding rules, buffer sizing and the fatal reports.
#include "toolbox/statistics/tests/RndProbe.h"
#include "toolbox/statistics/STA_RndNumGenerators.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

TEST(RandomGenerators, Ran0ReachesTheMinimalStandardCheckValue)
{
    // The caller's variable holds the internal state XORed with 123459876. The mask is applied
    // here to start from state 1 and again below to uncover the state after 10000 steps.
    int64_t idum = 1 ^ 123459876;  // internal state 1
    for (int i = 0; i < 10000; ++i) sta_generators::ran0(idum);
    EXPECT_EQ(idum ^ 123459876, 1043618065);
}

TEST(RandomGenerators, SourcesReproduceIndependentlyComputedSequences)
{
    // Draws through the buffered source with a buffer of 7, so that refills fall inside
    // the compared stretch; values must be bit-identical (same double division, rounded).
    std::ifstream in(STA_TEST_DATA "/generator_values.txt");
    ASSERT_TRUE(in.is_open());
    // at() throws for a name that isn't listed, so an unexpected row fails the test instead of
    // selecting some generator.
    const std::map<std::string, int> number = {{"ran1", 1}, {"ran2", 2}, {"ran3", 3}};
    std::string name;
    long seed = 0, lastSeed = 1;
    int draw = 0, drawn = 0, rows = 0;
    float expected = 0;
    long long state = 0;
    std::string lastName;
    RndProbe source(0L, 1, false);
    float value = 0;
    // Each row gives generator, seed, draw number, expected value and state. The source can only
    // move forward, so the rows of one generator and seed must stand together with rising draw
    // numbers; a change of either selects anew and restarts the count.
    while (in >> name >> seed >> draw >> expected >> state) {
        if (name != lastName || seed != lastSeed) {
            source.use_ran(number.at(name), seed, 7);
            EXPECT_EQ(source.get_seed(), seed);
            drawn = 0;
            lastName = name;
            lastSeed = seed;
        }
        while (drawn < draw) {
            value = source.get();
            ++drawn;
        }
        EXPECT_EQ(value, expected) << name << " seed " << seed << " draw " << draw;
        // The state word advances with each fill of 7, so it is compared where the
        // fill ends on the compared draw.
        if (draw % 7 == 0) {
            EXPECT_EQ(source.state(), state) << name << " seed " << seed;
        }
        ++rows;
    }
    // Extraction also stops at a malformed row, so without this count a damaged or empty data file
    // would pass unnoticed.
    EXPECT_EQ(rows, 35);
}

TEST(RandomGenerators, Ran3StaysInTheUnitIntervalForSeedsBeyondItsSeedConstant)
{
    // The first seed has the magnitude of the seed constant and the others lie beyond it. The
    // negative seed starts the sequence on the first call, and idum then carries it through the
    // remaining draws. The upper bound is strict, so a value rounded up to 1.0f would fail too.
    for (long seed : {-161803399L, -2000000000L, -2147483647L}) {
        int64_t idum = seed;
        for (int i = 0; i < 20000; ++i) {
            const float v = sta_generators::ran3(idum);
            ASSERT_GE(v, 0.0f);
            ASSERT_LT(v, 1.0f);
        }
    }
}

TEST(RandomGenerators, UniformDeviatesHaveTheExpectedMean)
{
    for (int ran = 0; ran < 4; ++ran) {
        STA_RndNumGen_c source(0L, 100, true);
        // The fixed seed makes the sums the same on each run, so the tolerance can't cause
        // occasional failures.
        source.use_ran(ran, -4242, 100);
        double sum = 0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) sum += source.get();
        // Standard error of the mean of U(0,1): sqrt(1/12/n) = 0.002; allow 5 of them.
        EXPECT_NEAR(sum / n, 0.5, 0.01) << "ran" << ran;
    }
}

TEST(LibraryGenerator, FixedSeedRepeatsAndSeedMinusTwoContinues)
{
    // The reference is drawn before the source exists, because both use the one library generator
    // of the process. Building the source with seed 5 then restarts it. The buffer size of 3
    // matters: a fill takes exactly the three numbers that are handed out, whereas a bigger buffer
    // would draw ahead and the seed -2 part would no longer continue at reference[3].
    srandom(5);
    std::vector<float> reference;
    for (int i = 0; i < 6; ++i) reference.push_back(static_cast<float>(rand()));

    STA_RndNumGen_c source(5L, 3, true);
    EXPECT_EQ(source.get_seed(), 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source.get(), reference[i]);
    source.use_c(5, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source.get(), reference[i]);
    // Seed -2 does not reseed: after three draws the library generator is at draw 4.
    source.use_c(-2, 3);
    EXPECT_EQ(source.get_seed(), -2);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(source.get(), reference[i]);
}

TEST(LibraryGenerator, SeedMinusOneIsTheTimeInSeconds)
{
    // The clock may tick while the source is being built, so the seed is bracketed by two readings
    // instead of being compared with one.
    const long before = static_cast<long>(std::time(nullptr));
    STA_RndNumGen_c source(-1L, 10, true);
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_GE(source.get_seed(), before);
    EXPECT_LE(source.get_seed(), after);
    EXPECT_EQ(source.get_generatorType(), rndGen_c);
    EXPECT_STREQ(source.get_generatorTypeString(), "c");
    EXPECT_FALSE(source.error());
}

TEST(RandomGenerators, SeedZeroDrawsDistinctNegativeSeedsFromTheLibraryGenerator)
{
    srandom(77);
    const long first = -static_cast<long>(rand());
    STA_RndNumGen_c a(-2L, 10, true), b(-2L, 10, true);  // -2 leaves the library generator alone
    // Seeding again puts the library generator back to the point where first was taken. The order
    // of the two selections counts: a receives the negated first draw, b the second, so the seeds
    // differ although both asked for 0.
    srandom(77);
    a.use_ran1(0, 10);
    b.use_ran1(0, 10);
    EXPECT_EQ(a.get_seed(), first);
    EXPECT_LT(b.get_seed(), 0);
    EXPECT_NE(a.get_seed(), b.get_seed());
    EXPECT_STREQ(a.get_generatorTypeString(), "ran1");
    a.use_ran2(1, 10);  // clock seeded
    EXPECT_LT(a.get_seed(), 0);
}

TEST(RandomGenerators, BufferSizeBelowOneGivesOneNumber)
{
    // Sizes 0 and -5 are raised to 1, the smallest size that is kept as given. The rule is checked
    // for the constructor and again for a later selection.
    for (int size : {0, -5, 1}) {
        RndProbe source(3L, size, true);
        EXPECT_EQ(source.maxSize(), 1);
        source.get();
        EXPECT_EQ(source.currentSize(), 1);
        source.use_ran0(-9, size);
        EXPECT_EQ(source.maxSize(), 1);
    }
}

TEST(RandomGenerators, DisplayNamesOfEverySource)
{
    STA_RndNumGen_c source(1L, 1, true);
    const char* names[] = {"ran0", "ran1", "ran2", "ran3"};
    for (int ran = 0; ran < 4; ++ran) {
        source.use_ran(ran, -1, 1);
        // This relies on the enumerators of ran0 to ran3 having consecutive values in that order.
        EXPECT_EQ(source.get_generatorType(), static_cast<rndGenType_e>(rndGen_ran0 + ran));
        EXPECT_STREQ(source.get_generatorTypeString(), names[ran]);
        EXPECT_FALSE(source.error());
        EXPECT_EQ(source.get_filename(), nullptr);
        EXPECT_EQ(source.get_program(), nullptr);
    }
}

// These errors end the process even though the source is built with termination on I/O errors
// switched off, so each call runs in its own child process.
TEST(RandomGenerators, FatalSelectionsReportAndExitWithStatusOne)
{
    const struct {
        std::function<void(RndProbe&)> call;
        const char* message;
    } cases[] = {
        {[](RndProbe& s) { s.use_c(-3, 10); }, "STA_RndNumGen_c::use_c(): seed must not be less than -2."},
        {[](RndProbe& s) { s.use_ran(4, -1, 10); }, "STA_RndNumGen_c::use_ran(): ran not in {0, 1, 2, 3}."},
        {[](RndProbe& s) { s.use_ran(-1, 2, 10); }, "STA_RndNumGen_c::use_ran(): ran not in {0, 1, 2, 3}."},
        {[](RndProbe& s) { s.use_ran(2, 2, 10); }, "STA_RndNumGen_c::use_ran(): seed must not be bigger than 1."},
        {[](RndProbe& s) { s.use_file(nullptr, 0, 10); }, "STA_RndNumGen_c::use_file(): filename == NULL."},
        {[](RndProbe& s) { s.use_program(nullptr, 10); }, "STA_RndNumGen_c::use_program(): program == NULL."},
        {[](RndProbe& s) { s.corruptType(); s.get_generatorTypeString(); },
         "Internal error in STA_RndNumGen_c::get_generatorTypeString()."},
        {[](RndProbe& s) { s.corruptType(); s.print_internalState(); },
         "Internal error in STA_RndNumGen_c::get_generatorTypeString()."},
        {[](RndProbe& s) { s.corruptType(); s.error(); }, "Internal error in STA_RndNumGen_c::error()."},
        {[](RndProbe& s) { s.corruptType(); s.get(); }, "Internal error in STA_RndNumGen_c::refillBuffer()."},
        {[](RndProbe& s) { s.get(); s.corruptType(); s.fillBuffer_rand(); },
         "Internal error in STA_RndNumGen_c::fillBuffer_rand()."},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] {
            RndProbe source(1L, 4, false);
            c.call(source);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, std::string("Fatal error: ") + c.message + "\a\n");
    }
}
