// The trial-reader base: the loadTrial contract (sample range, interval form, empty
// selections), channel selection, average reference, row reduction, the error modes
// and assignment. A reader over a matrix held in memory stands in for a file.
#include "toolbox/framework/FIL_RefDataReader_c.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

/// Trials of channels x samples where sample s of channel c in trial t is
/// 100 t + 10 c + s (already in volts), without re-referencing unless asked.
class MemoryReader : public FIL_RefDataReader_c {
public:
    explicit MemoryReader(bool fatal = false) : FIL_RefDataReader_c(fatal) {}
    bool setMaxReadinSize(long) override { return false; }
    // The order matters: set_default() clears what an earlier connection left, and the names must
    // be in channelList before the selection is resolved against them. An empty list with -1
    // excludes nothing, so all channels are selected.
    bool connect(const Names& names, long samples, long trials)
    {
        set_default();
        channelList.set(names);
        numberOfChannels = channelList.numberOfChannels();
        numberOfSamples = samples;
        numberOfTrials = trials;
        selectChannelNames(FIL_ChannelList_c(), -1);
        connected = true;
        return true;
    }
    // Gives the tests a way to raise an error at a fixed file and line. With fatal errors on,
    // set_error() ends the process and the return is not reached.
    bool fail(const std::string& message)
    {
        set_error("MemoryReader::fail()", message, "here.cpp", 7);
        return false;
    }
    bool loadTrial(long trial, long first, long last) override
    {
        // beginLoad() checks the connection and the trial index and stores the clipped range in
        // firstSample and lastSample. False means there is nothing to load, which counts as
        // success.
        if (!beginLoad("MemoryReader::loadTrial()", trial, first, last)) return true;
        // The range includes both ends, hence the + 1: samples 5 to 9 need five columns.
        trialData.allocate(static_cast<long>(selectedIndex.size()), lastSample - firstSample + 1);
        // r counts the rows of the result, while selectedIndex[r] is the channel in the full list.
        // Values are computed from the latter, so tests can see which channel a row came from.
        for (size_t r = 0; r < selectedIndex.size(); ++r)
            for (long s = firstSample; s <= lastSample; ++s)
                trialData[static_cast<int>(r)][static_cast<int>(s - firstSample)] =
                    100.0 * trial + 10.0 * selectedIndex[r] + s;
        return true;
    }
    using FIL_RefDataReader_c::loadTrial;
};

}  // namespace

TEST(TrialReaderBase, SampleRangesOfALoad)
{
    MemoryReader reader;
    reader.connect({"a", "b"}, 10, 3);
    struct Case {
        long first, last;
        long firstSample, lastSample;  // -1, -1: empty trialData
    };
    // With ten samples, a last of -1 means the end, a first below 0 becomes 0 and a last beyond
    // the end becomes 9. A first after the last, as in 8 to 4, is an empty load and no error.
    const Case cases[] = {{5, -1, 5, 9}, {-4, 3, 0, 3}, {2, 99, 2, 9}, {9, 20, 9, 9}, {7, 7, 7, 7}, {8, 4, -1, -1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(reader.loadTrial(2, c.first, c.last));
        EXPECT_EQ(reader.currentTrial, 2);
        if (c.firstSample < 0) {
            EXPECT_EQ(reader.trialData.height(), 0u) << c.first << " " << c.last;
            continue;
        }
        EXPECT_EQ(reader.firstSample, c.firstSample);
        EXPECT_EQ(reader.lastSample, c.lastSample);
        ASSERT_EQ(reader.trialData.length(), static_cast<unsigned>(c.lastSample - c.firstSample + 1));
        // Trial 2, channel 1 gives 200 + 10 plus the first sample, so the range from 5 starts with
        // 215.
        EXPECT_EQ(reader.trialData[1][0], 210.0 + c.firstSample);
    }

    struct IntervalCase {
        DAT_IndexInterval_c interval;
        long firstSample, columns;
    };
    // In the interval form an end before the start is empty, so 2 to -5 loads nothing, and an open
    // end is written as inf. The default interval is empty too. From -3 to 4 the clipped range is
    // 0 to 4, five columns.
    const IntervalCase intervals[] = {{DAT_IndexInterval_c(), 0, 0},
                                      {DAT_IndexInterval_c(-3, 4), 0, 5},
                                      {DAT_IndexInterval_c(6, DAT_Interval_t<long>::inf), 6, 4},
                                      {DAT_IndexInterval_c(2, -5), 0, 0}};
    for (const IntervalCase& c : intervals) {
        ASSERT_TRUE(reader.loadTrial(1, c.interval));
        EXPECT_EQ(reader.trialData.length(), static_cast<unsigned>(c.columns)) << c.interval;
        if (c.columns) {
            EXPECT_EQ(reader.firstSample, c.firstSample);
        }
    }
}

TEST(TrialReaderBase, ChannelSelection)
{
    MemoryReader reader;
    reader.connect({"c0", "c1", "c2", "c3", "c4", "c5"}, 4, 1);
    struct Case {
        Names list;
        int posOrNeg;
        std::vector<int> index;
    };
    // The sign +1 keeps the listed channels and -1 drops them. The result follows the reader's own
    // channel order, so c5, c2 gives 2, 5. The unknown zz is passed over, and alone it selects
    // nothing.
    const Case cases[] = {{{"c5", "c2", "zz"}, 1, {2, 5}},
                          {{"c5", "c2"}, -1, {0, 1, 3, 4}},
                          {{"zz"}, 1, {}},
                          {{}, -1, {0, 1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        reader.selectChannelNames(FIL_ChannelList_c(c.list), c.posOrNeg);
        EXPECT_EQ(reader.selectedIndex, c.index);
        EXPECT_EQ(reader.selectedChannels.numberOfChannels(), static_cast<int>(c.index.size()));
        ASSERT_TRUE(reader.loadTrial(0, 0, -1));
        EXPECT_EQ(reader.trialData.height(), c.index.size());
    }

    // A full-channel trial narrowed to the selection {c2, c5} without reading again.
    reader.selectChannelNames(FIL_ChannelList_c(), -1);
    ASSERT_TRUE(reader.loadTrial(0, 0, -1));
    // A copy taken while all six channels are selected, so the later change of selection can be
    // applied to it by hand.
    CON_Matrix_t<double> data = reader.trialData;
    reader.dataReduction(data);
    EXPECT_EQ(data.height(), 6u) << "all channels selected: unchanged";
    reader.selectChannelNames(FIL_ChannelList_c(Names{"c2", "c5"}), 1);
    reader.dataReduction(data);
    ASSERT_EQ(data.height(), 2u);
    // Rows 2 and 5 of the full trial became rows 0 and 1: 20 + 1 = 21 here and 50 + 3 = 53 below.
    EXPECT_EQ(data[0][1], 21.0);
    EXPECT_EQ(data[1][3], 53.0);
}

TEST(TrialReaderBase, AverageReference)
{
    // No connection is needed, since the average reference works on trialData as it stands.
    MemoryReader reader;
    // Column means 1e-10 (unchanged), 2e-10 (shifted), NaN (unchanged), 2 (shifted).
    reader.trialData.allocate(2, 4);
    const double rows[2][4] = {{2e-10, 4e-10, NAN, 1.0}, {0.0, 0.0, 1.0, 3.0}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) reader.trialData[r][c] = rows[r][c];
    // The mean must exceed the threshold: 1e-10 equals it and stays. A NaN mean fails the
    // comparison, so that column is left alone. The return value is the number of columns shifted.
    EXPECT_EQ(reader.ensureCommonReference(1e-10), 2);
    EXPECT_EQ(reader.trialData[0][0], 2e-10);
    EXPECT_DOUBLE_EQ(reader.trialData[0][1] + reader.trialData[1][1], 0.0);
    EXPECT_EQ(reader.trialData[1][2], 1.0);
    // The mean of 1 and 3 is 2, which leaves -1 and 1.
    EXPECT_EQ(reader.trialData[0][3], -1.0);
    EXPECT_EQ(reader.trialData[1][3], 1.0);
    reader.trialData.clear();
    EXPECT_EQ(reader.ensureCommonReference(0.0), 0);
}

TEST(TrialReaderBase, NonFatalErrorsResetTheReader)
{
    MemoryReader reader(false);
    reader.connect({"a"}, 3, 1);
    reader.doubleInfo["x"] = 1.0;
    // This is a setting of the caller, unlike the data of the connection, and so it must outlive
    // the reset that wipes the trials, the names and doubleInfo.
    reader.commonReferenceThreshold = 0.5;
    EXPECT_FALSE(reader.fail("Broken."));
    EXPECT_FALSE(reader.connected);
    EXPECT_EQ(reader.errorMessage, "Broken.");
    EXPECT_EQ(reader.numberOfTrials, 0);
    EXPECT_TRUE(reader.channelList.empty());
    EXPECT_TRUE(reader.doubleInfo.empty());
    EXPECT_EQ(reader.commonReferenceThreshold, 0.5);
}

TEST(TrialReaderBase, AssignmentKeepsTheReferenceSettings)
{
    // The two readers differ in error mode on purpose: the assignment takes over the source's mode
    // but not its reference settings.
    MemoryReader source(false), target(true);
    source.connect({"a", "b"}, 5, 2);
    source.loadTrial(1, 0, -1);
    source.commonReference = false;
    target.commonReferenceThreshold = 3.0;
    target = source;
    EXPECT_FALSE(target.fatalErrors);
    EXPECT_TRUE(target.connected);
    // The source had this switched off, so true proves that the target kept its own setting.
    EXPECT_TRUE(target.commonReference);
    EXPECT_EQ(target.commonReferenceThreshold, 3.0);
    EXPECT_EQ(target.trialData[1][4], 114.0);
    // Changes the source after the assignment to show that the target owns its matrix. The value
    // there stays 100 + 10 + 4 = 114.
    source.trialData[1][4] = 0.0;
    EXPECT_EQ(target.trialData[1][4], 114.0);
    EXPECT_EQ(target.selectedChannels.compare(source.selectedChannels), 2);
}

// The first three cases use a reader whose errors are not fatal and still end the process. The
// last one is an ordinary error that is fatal because the reader was built with true.
TEST(TrialReaderBase, MisuseIsAlwaysFatal)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string report;
    };
    const std::string at = "\n            in file '";
    const Case cases[] = {
        {"load before a connection", [] { MemoryReader().loadTrial(0, 0, 1); },
         "\aFatal error in MemoryReader::loadTrial()" + at},
        {"trial out of range",
         [] {
             MemoryReader r;
             r.connect({"a"}, 2, 2);
             // Two trials have the indices 0 and 1, so 2 is the first one out of bounds.
             r.loadTrial(2, 0, 1);
         },
         "\aFatal error in MemoryReader::loadTrial()" + at},
        {"selection sign 0",
         [] {
             MemoryReader r;
             r.connect({"a"}, 2, 2);
             r.selectChannelNames(FIL_ChannelList_c(), 0);
         },
         "\aFatal error in FIL_RefDataReader_c::selectChannelNames()" + at},
        {"error with fatal errors on", [] { MemoryReader(true).fail("Broken."); },
         "\aFatal error in MemoryReader::fail()" + at + "here.cpp'\n            at line 7:\n  Broken.\n"},
    };
    // Matched to the cases by position, so a new case needs its message at the same place. The
    // loop below runs over this array, and a case without a message would not be run.
    const char* messages[] = {"No file connection established.", "Trial index out of bounds.",
                              "Invalid argument posOrNegList: Must be +1 or -1.", "Broken."};
    for (size_t i = 0; i < sizeof messages / sizeof *messages; ++i) {
        const ChildOutcome outcome = runInChild(cases[i].body);
        EXPECT_EQ(outcome.exitStatus, 1) << cases[i].what;
        // rfind() from position 0 can match at the very start alone, so this asks whether the
        // output begins with the report.
        EXPECT_EQ(outcome.err.rfind(cases[i].report, 0), 0u) << cases[i].what << ": " << outcome.err;
        // The message stands on its own line after the line number, so it can be checked without
        // knowing that number.
        EXPECT_NE(outcome.err.find(std::string(":\n  ") + messages[i] + "\n"), std::string::npos) << outcome.err;
    }
}
