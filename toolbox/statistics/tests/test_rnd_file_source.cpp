// The file source: start index, wrap-around, short fills, files of odd lengths, files
// that vanish or shrink, the I/O error reports and the printed state.
#include "toolbox/statistics/tests/RndProbe.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include "toolbox/statistics/STA_RndNumGenerators.h"

#include <sstream>

namespace {

// Number k has the value k + 0.5, which a float holds exactly, so a drawn value tells its own
// index in the file and the tests can compare with ==.
std::vector<float> tenNumbers()
{
    std::vector<float> v;
    for (int i = 0; i < 10; ++i) v.push_back(0.5f + i);
    return v;
}

}  // namespace

// The start index is the seed modulo the count of whole floats, and the buffer is cut to that
// count: a request of 1000 becomes 10. The first fill takes what is left up to the end of the
// file, at most one buffer: seed 9 with buffer 3 leaves 10 - 9 = 1 number, and the next fill
// starts again at index 0. In the 7-byte case, 5 mod 1 gives index 0 and the buffer shrinks from 3
// to 1.
TEST(FileSource, StartsAtSeedModuloCountAndWrapsAround)
{
    const std::vector<float> numbers = tenNumbers();
    const struct {
        std::string bytes;
        long seed;
        int bufferSize;
        int64_t fileSize, startIndex;
        int maxSize, firstFill;
        std::vector<int> indices;  // of the numbers handed out, in order
    } cases[] = {
        // 13 mod 10 = 3: numbers 3..9 (a short fill of 7), then 0..9 again.
        {floatBytes(numbers), 13, 1000, 10, 3, 10, 7, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {floatBytes(numbers), 0, 4, 10, 0, 4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
        {floatBytes(numbers), 9, 3, 10, 9, 3, 1, {9, 0, 1, 2, 3}},
        // 7 bytes hold one number; the trailing 3 bytes are ignored.
        {floatBytes({2.25f}) + "abc", 5, 3, 1, 0, 1, 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TempFile file(c.bytes);
        RndProbe source(1L, 1, false);
        ASSERT_TRUE(source.use_file(file.path.c_str(), c.seed, c.bufferSize));
        EXPECT_EQ(source.get_filesize(), c.fileSize);
        EXPECT_EQ(source.get_seed(), c.startIndex);
        EXPECT_EQ(source.maxSize(), c.maxSize);
        EXPECT_STREQ(source.get_filename(), file.path.c_str());
        EXPECT_STREQ(source.get_generatorTypeString(), "file");
        const std::vector<float> stored = c.fileSize == 1 ? std::vector<float>{2.25f} : numbers;
        for (size_t k = 0; k < c.indices.size(); ++k) {
            EXPECT_EQ(source.get(), stored[c.indices[k]]) << "seed " << c.seed << " draw " << k;
            // Selecting the file reads no numbers into the buffer; the first get() does. The fill
            // size can therefore be checked only after draw 0.
            if (k == 0) {
                EXPECT_EQ(source.currentSize(), c.firstFill);
            }
        }
        // Reaching the end of the file and starting over must not count as an I/O error, though
        // each case has wrapped at least once by now.
        EXPECT_FALSE(source.error());
    }
}

TEST(FileSource, RandomStartSeedsGiveAnIndexInsideTheFile)
{
    TempFile file(floatBytes(tenNumbers()));
    // Both seeds leave the choice of the start to the source, so only the range can be checked.
    // get_seed() returns the chosen index, not the -1 or -2 passed in, and the first number must
    // be the one stored at that index.
    for (long seed : {-1L, -2L}) {
        STA_RndNumGen_c source(file.path.c_str(), seed, 100, true);
        EXPECT_GE(source.get_seed(), 0);
        EXPECT_LT(source.get_seed(), 10);
        EXPECT_EQ(source.get(), 0.5f + source.get_seed());
    }
}

TEST(FileSource, UnusableFilesReturnFalseAndHandOutZeros)
{
    TempFile threeBytes("abc");
    TempFile empty("");
    const std::string missing = "/tmp/sta_rnd_test-does-not-exist";
    // Four ways to have no usable number: fewer bytes than one float, no bytes, no file, and a
    // directory in place of a file. With termination switched off, each must leave a source that
    // can still be called.
    for (const std::string& path : {threeBytes.path, empty.path, missing, std::string("/tmp")}) {
        RndProbe source(1L, 10, false);
        EXPECT_FALSE(source.use_file(path.c_str(), 0, 10)) << path;
        EXPECT_TRUE(source.error()) << path;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(source.get(), 0.0f) << path;
        EXPECT_TRUE(source.error());
        // A new selection leaves the error behind.
        source.use_ran0(-3, 10);
        EXPECT_GT(source.get(), 0.0f);
        EXPECT_FALSE(source.error());
    }
}

TEST(FileSource, AFileThatShrinksAfterSelectionGivesZerosNotStaleNumbers)
{
    TempFile file(floatBytes(tenNumbers()));
    RndProbe source(1L, 1, false);
    ASSERT_TRUE(source.use_file(file.path.c_str(), 4, 3));
    // The count of 10 was taken at selection and nothing is buffered yet. The first fill therefore
    // looks for index 4 in a file that now ends after index 1, and must report the failure and
    // hand out zeros.
    ASSERT_EQ(truncate(file.path.c_str(), 8), 0);  // two numbers left
    for (int i = 0; i < 4; ++i) EXPECT_EQ(source.get(), 0.0f);
    EXPECT_TRUE(source.error());
}

TEST(FileSource, ConstructorSelectsTheFileAndReselectingItsOwnNameWorks)
{
    TempFile file(floatBytes(tenNumbers()));
    STA_RndNumGen_c source(file.path.c_str(), 2, 5, true);
    EXPECT_EQ(source.get(), 2.5f);
    // The name handed back by the source itself stays valid through the reselection.
    ASSERT_TRUE(source.use_file(source.get_filename(), 7, 5));
    EXPECT_EQ(source.get(), 7.5f);
    EXPECT_STREQ(source.get_filename(), file.path.c_str());
}

// With the last constructor argument true, an I/O error ends the process, so each source is built
// in a child process and judged by its exit status and its standard error.
TEST(FileSource, TerminatingIOErrorsNameTheFileAndExit)
{
    TempFile threeBytes("abc");
    const std::string missing = "/tmp/sta_rnd_test-does-not-exist";
    const struct {
        std::string path, message;
    } cases[] = {
        {threeBytes.path, "Empty file."},
        {missing, "Cannot open file."},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] { STA_RndNumGen_c source(c.path.c_str(), 0, 10, true); });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, "\aI/O error: " + c.message + "\n           file: " + c.path + "\n");
    }
    // Here the selection succeeds and the later read fails. The file is created inside the child,
    // so the parent doesn't know its full name: it compares the fixed beginning and then only the
    // length of the rest.
    ChildOutcome outcome = runInChild([&] {
        TempFile file(floatBytes(tenNumbers()));
        STA_RndNumGen_c source(file.path.c_str(), 0, 10, true);
        truncate(file.path.c_str(), 0);
        source.get();
        source.get();
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string head = "\aI/O error: Cannot read from file.\n           file: /tmp/sta_rnd_test-";
    EXPECT_EQ(outcome.err.substr(0, head.size()), head);
    EXPECT_EQ(outcome.err.size(), head.size() + 7) << outcome.err;  // six letters, line end
}

TEST(FileSource, SeedBelowMinusTwoIsFatalOnceTheFileIsOpen)
{
    TempFile file(floatBytes(tenNumbers()));
    ChildOutcome outcome = runInChild([&] {
        STA_RndNumGen_c source(1L, 1, false);
        // The missing file comes first to show the order of the checks: opening fails before the
        // seed is looked at, so the call returns false instead of ending the process. The word
        // "false" in the output proves that the child got past this call and that the second one
        // stopped it.
        if (!source.use_file("/tmp/sta_rnd_test-does-not-exist", -3, 10)) std::printf("false");
        source.use_file(file.path.c_str(), -3, 10);
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "false");
    EXPECT_EQ(outcome.err, "Fatal error: STA_RndNumGen_c::use_file(): seed must not be less than -2.\a\n");
}

TEST(FileSource, PrintsItsInternalState)
{
    TempFile file(floatBytes(tenNumbers()));
    ChildOutcome outcome = runInChild([&] {
        // Seed 13 becomes start index 3 and buffer size 12 becomes 10. Before the first draw the
        // buffer is NULL; afterwards it holds the 7 numbers from index 3 on, with position 1. All
        // 10 places are printed, so the 3 unfilled ones show as 0, and sequenceSeed stays 3.
        STA_RndNumGen_c source(file.path.c_str(), 13, 12, false);
        source.print_internalState();
        source.get();
        source.print_internalState();
    });
    const std::string head = "Generator Type:\n   rndGen = file\nFile / program access:\n"
                             "   fileName    = " + file.path + "\n"
                             "   file        = good(1), fail(0), bad(0), eof(0)\n"
                             "   fileSize    = 10\n   programName = NULL\nRandom numbers:\n"
                             "   bufferMaxSize     = 10\n";
    const std::string tail = "   sequenceSeed      = 3\n   idum              = 0\nParameter:\n"
                             "   terminateOnIOError = 0\n";
    EXPECT_EQ(outcome.out, head + "   bufferCurrentSize = 0\n   bufferPos         = 0\n"
                                  "   buffer            = NULL\n" + tail +
                               head + "   bufferCurrentSize = 7\n   bufferPos         = 1\n"
                                  "   buffer            = [ 3.5 4.5 5.5 6.5 7.5 8.5 9.5 0 0 0 ]\n" + tail);
}

TEST(RandomGenerators, PrintedBufferStopsAfterTenNumbers)
{
    ChildOutcome outcome = runInChild([] {
        STA_RndNumGen_c source(1L, 1, true);
        source.use_ran0(-7, 12);
        source.get();
        source.print_internalState();
    });
    // The expected text is built by running ran0 separately from the same seed and writing the
    // values with default stream formatting, so both sides round alike.
    int64_t idum = -7;
    std::ostringstream expected;
    expected << "Generator Type:\n   rndGen = ran0\nFile / program access:\n"
                "   fileName    = NULL\n   file        = good(1), fail(0), bad(0), eof(0)\n"
                "   fileSize    = 0\n   programName = NULL\nRandom numbers:\n"
                "   bufferMaxSize     = 12\n   bufferCurrentSize = 12\n   bufferPos         = 1\n"
                "   buffer            = [ ";
    // One get() fills the whole buffer, so the state has advanced 12 times although only 10 values
    // are printed. Stopping this loop at 10 would leave idum two steps behind the printed one.
    for (int i = 0; i < 12; ++i) {
        const float v = sta_generators::ran0(idum);
        if (i < 10) expected << v << ' ';
    }
    expected << "... ]\n   sequenceSeed      = -7\n   idum              = " << idum
             << "\nParameter:\n   terminateOnIOError = 1\n";
    EXPECT_EQ(outcome.out, expected.str());
}
