// The APP trial reader against files written by numpy (data/trials/make_app_fixtures.py):
// every version and sample type, selected channels, the read size limit off and small,
// the average reference, a truncated file, and the header errors.
#include "testsupport/ChannelTesting.h"
#include "toolbox/framework/FIL_RefDataReaderApp_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

std::string fixture(const std::string& name) { return std::string(TRIAL_TEST_DATA) + "/" + name; }

/// Expected samples: [trial][channel][sample].
using Trials = std::vector<std::vector<std::vector<double>>>;

// The text file starts with the three counts, followed by the values with the sample index running
// fastest, then channel, then trial.
Trials expected(const std::string& name)
{
    std::ifstream in(fixture(name));
    long trials = 0, channels = 0, samples = 0;
    in >> trials >> channels >> samples;
    Trials t(trials, std::vector<std::vector<double>>(channels, std::vector<double>(samples)));
    for (auto& trial : t)
        for (auto& channel : trial)
            for (double& v : channel) in >> v;
    // A failed read leaves the stream in its failed state, so this one check catches a missing
    // file as well as one with too few values.
    EXPECT_TRUE(in) << name;
    return t;
}

// Packs each value as a 16-bit word, high byte first: 300 becomes 01 2C and -3 becomes FF FD. The
// tests also use it for sample values placed after the header.
std::string headerWords(std::initializer_list<int> words)
{
    std::string bytes;
    for (int w : words) {
        bytes += static_cast<char>((w >> 8) & 0xff);
        bytes += static_cast<char>(w & 0xff);
    }
    return bytes;
}

}  // namespace

// Runs each case with each read size limit and compares all trials sample by sample with the text
// files.
TEST(AppReader, NumpyFixturesReadBackEqual)
{
    struct Case {
        const char* file;
        int channels;
        bool eeg;
        double scale;      // divisor from stored value to volts or tesla
        bool referenced;   // commonReference on (EEG only)
        Names selection;   // empty: all channels
        // Inclusive sample range; a negative last, or one past the end, stands for the last
        // sample.
        long first, last;
    };
    // The case that selects ch2 with the reference on is checked against the same .ref.txt as the
    // full read, so the reference must not depend on the selection. The MEG cases also switch the
    // reference on but expect raw values: it must leave MEG data alone.
    const Case cases[] = {
        {"eeg_v1", 4, true, 1e7, true, {}, 0, -1},
        {"eeg_v1", 4, true, 1e7, false, {"ch3", "ch1"}, 2, 4},
        {"eeg_v1", 4, true, 1e7, true, {"ch2"}, 0, 0},
        {"meg_v2", 10, false, 3e15, true, {"ch7", "ch3"}, 0, -1},
        {"meg_v2", 10, false, 3e15, true, {}, 1, 3},
        {"meg_v2", 10, false, 3e15, true, {"ch9"}, 4, 9},
        {"eeg_v3", 5, true, 2e6, true, {}, 0, -1},
        {"eeg_v3", 5, true, 2e6, false, {"ch0", "ch4"}, 3, 6},
        {"eeg_v2_negative_scale", 7, true, -4e6, true, {"ch1", "ch6", "ch5"}, 0, -1},
        {"eeg_v2_negative_scale", 7, true, -4e6, false, {}, 8, 8},
    };
    // The limit may change how the file is read but not the result, so the expected values are the
    // same for all five.
    const long limits[] = {-1, 0, 7, 4 * 12, 1 << 20};
    for (const Case& c : cases) {
        const std::string base = c.file;
        const Trials raw = expected(base + ".raw.txt");
        const Trials want = c.eeg && c.referenced ? expected(base + ".ref.txt") : raw;
        FIL_ChannelList_c names(channelNames(c.channels));
        for (long limit : limits) {
            const std::string what = base + " limit " + std::to_string(limit) + " from " + std::to_string(c.first);
            // A new reader for each limit keeps the selection and limit of the previous round out
            // of this one.
            FIL_RefDataReaderApp_c reader(false);
            reader.commonReference = c.referenced;
            ASSERT_TRUE(reader.connect_to_app_file(fixture(base + ".app"), FIL_ChannelListWrapper_c(names, true)))
                << reader.errorMessage;
            EXPECT_EQ(reader.eegChannels, c.eeg);
            EXPECT_EQ(reader.scaleFactor, c.scale);
            EXPECT_EQ(reader.numberOfTrials, static_cast<long>(raw.size()));
            EXPECT_EQ(reader.numberOfSamples, static_cast<long>(raw[0][0].size()));
            reader.setMaxReadinSize(limit);
            // An empty selection skips the call, which leaves the reader on all channels.
            if (!c.selection.empty()) reader.selectChannelNames(FIL_ChannelList_c(c.selection), 1);
            for (long t = 0; t < reader.numberOfTrials; ++t) {
                ASSERT_TRUE(reader.loadTrial(t, c.first, c.last)) << what << ": " << reader.errorMessage;
                // Repeats the range rule the reader has to follow, to get the expected width:
                // first 2 and last 4 give three columns.
                const long last = c.last < 0 || c.last >= reader.numberOfSamples ? reader.numberOfSamples - 1 : c.last;
                ASSERT_EQ(reader.trialData.height(), reader.selectedIndex.size()) << what;
                ASSERT_EQ(reader.trialData.length(), static_cast<unsigned>(last - c.first + 1)) << what;
                for (size_t r = 0; r < reader.selectedIndex.size(); ++r)
                    for (long s = c.first; s <= last; ++s) {
                        // Row r is looked up through selectedIndex, so the comparison holds
                        // whatever order the reader gives its rows.
                        const double w = want[t][reader.selectedIndex[r]][s];
                        // Columns count from the first loaded sample, not from the start of the
                        // trial.
                        const double got = reader.trialData[static_cast<int>(r)][static_cast<int>(s - c.first)];
                        // The reference mean is summed in another order than numpy's.
                        const double tolerance = c.eeg && c.referenced ? 1e-12 * std::fabs(w) + 1e-19 : 0.0;
                        // Raw values must match exactly, as their tolerance is 0. With the
                        // reference on, the 1e-19 term covers expected values at or near 0, where
                        // the relative part vanishes.
                        EXPECT_NEAR(got, w, tolerance) << what;
                    }
            }
        }
    }
}

TEST(AppReader, SelectedBlockIsTheSpanOfTheSelection)
{
    FIL_ChannelList_c names(channelNames(10));
    FIL_RefDataReaderApp_c reader(false);
    ASSERT_TRUE(reader.connect_to_app_file(fixture("meg_v2.app"), FIL_ChannelListWrapper_c(names, false)));
    reader.selectChannelNames(FIL_ChannelList_c(Names{"ch7", "ch3"}), 1);
    // The span runs from the lowest selected channel to one past the highest: ch3 and ch7 give 3
    // and 8.
    EXPECT_EQ(reader.firstReadChannel, 3);
    EXPECT_EQ(reader.endReadChannel, 8);
    // One entry per channel of the file: its row in the loaded data, or -1 if it is not selected.
    // Rows follow the file, so ch3 gets row 0 although ch7 was named first.
    EXPECT_EQ(reader.fileIndex, (std::vector<int>{-1, -1, -1, 0, -1, -1, -1, 1, -1, -1}));
    // A name the file does not have selects nothing. That is no error: the load below succeeds and
    // returns no rows.
    reader.selectChannelNames(FIL_ChannelList_c(Names{"none"}), 1);
    EXPECT_EQ(reader.endReadChannel, 0);
    EXPECT_TRUE(reader.fileIndex.empty());
    ASSERT_TRUE(reader.loadTrial(0, 0, -1));
    EXPECT_EQ(reader.trialData.height(), 0u);
}

TEST(AppReader, AverageOfFourChannels)
{
    // One sample of 1, 2, 3, 6 uV at 1 value per uV: -2, -1, 0, 3 uV after the reference.
    TempFolder folder;
    // Eight header words, then the four samples. Word 0 is the version, word 1 the byte offset of
    // the data (8 words of 2 bytes = 16), word 2 the values per unit, and words 3, 4 and 5 the
    // channel, sample and trial counts.
    writeBytes(folder / "four.app", headerWords({1, 16, 1, 4, 1, 1, 0, 0, 1, 2, 3, 6}));
    FIL_ChannelList_c names(channelNames(4));
    FIL_RefDataReaderApp_c reader(false);
    ASSERT_TRUE(reader.connect_to_app_file(folder / "four.app", FIL_ChannelListWrapper_c(names, true)));
    ASSERT_TRUE(reader.loadTrial(0, 0, -1));
    // The mean is (1 + 2 + 3 + 6) / 4 = 3 uV, and 1 - 3 = -2 uV is -2e-6 V.
    const double want[] = {-2e-6, -1e-6, 0.0, 3e-6};
    // 1e-21 leaves room for a few rounding steps of a double of this size.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(reader.trialData[c][0], want[c], 1e-21);
}

TEST(AppReader, TruncatedFileFailsOnlyTheTrialItCannotDeliver)
{
    FIL_ChannelList_c names(channelNames(4));
    // Both limits have to fail at the same trial and with the same message.
    for (long limit : {-1L, 0L}) {
        FIL_RefDataReaderApp_c reader(false);
        const std::string file = fixture("eeg_v1_truncated.app");
        ASSERT_TRUE(reader.connect_to_app_file(file, FIL_ChannelListWrapper_c(names, true)));
        reader.setMaxReadinSize(limit);
        for (long t = 0; t < 3; ++t) EXPECT_TRUE(reader.loadTrial(t, 0, -1)) << t;
        // The early samples of the last trial are there; its last channel is not.
        reader.commonReference = false;
        // The reference is off here because it is formed from all channels and would need the
        // missing one too.
        reader.selectChannelNames(FIL_ChannelList_c(Names{"ch0"}), 1);
        EXPECT_TRUE(reader.loadTrial(3, 0, -1));
        // An empty list with -1 brings back all channels, so the next load needs the part that was
        // cut off.
        reader.selectChannelNames(FIL_ChannelList_c(), -1);
        EXPECT_FALSE(reader.loadTrial(3, 0, -1));
        EXPECT_EQ(reader.errorMessage, "I/o error (*.app file \"" + file + "\"). Unexpected end of file.");
        // A failed read also drops the connection, so nothing can be loaded after it in this
        // round.
        EXPECT_FALSE(reader.connected);
    }
}

TEST(AppReader, HeaderErrors)
{
    TempFolder folder;
    struct Case {
        const char* what;
        std::string bytes;
        int names;
        std::string message;  // "%" stands for the quoted file name
    };
    // Version 2 has eleven header words, hence the offset 22, and its word 9 adds to the channel
    // count in word 3: 60 + 4 = 64 channels do not fit 63 names. The second case stops after nine
    // words and must fail as a short header.
    const Case cases[] = {
        {"short header", headerWords({1, 16, 1}), 4, "I/o error. Cannot read from *.app file %."},
        {"version 2 header cut after word 8", headerWords({2, 22, 1, 4, 1, 1, 0, 0, 1}), 4,
         "I/o error. Cannot read from *.app file %."},
        {"no samples", headerWords({1, 16, 1, 4, 0, 1, 0, 0}), 4, "Empty data set (number of sample points = 0): %."},
        {"no trials", headerWords({1, 16, 1, 4, 1, 0, 0, 0}), 4, "Empty data set (number of trials = 0): %."},
        {"scale word 0", headerWords({1, 16, 0, 4, 1, 1, 0, 0}), 4, "Invalid scale (0 values per unit) in *.app file %."},
        {"64 channels, 63 names", headerWords({2, 22, 1, 60, 1, 1, 0, 0, 1, 4, 0}), 63,
         "Channel configuration invalid for %. Wrong number of channels."},
        {"negative channel count", headerWords({1, 16, 1, -3, 1, 1, 0, 0}), 3,
         "Channel configuration invalid for %. Wrong number of channels."},
        {"no names", headerWords({1, 16, 1, 4, 1, 1, 0, 0}), 0, "Empty channel configuration."},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so a case depends on its own bytes alone.
        const std::string file = folder / "h.app";
        writeBytes(file, c.bytes);
        FIL_ChannelList_c names(channelNames(c.names));
        FIL_RefDataReaderApp_c reader(false);
        EXPECT_FALSE(reader.connect_to_app_file(file, FIL_ChannelListWrapper_c(names, true))) << c.what;
        std::string message = c.message;
        const size_t mark = message.find('%');
        // Puts the quoted path in place of the mark; the message about the empty configuration has
        // no mark and is compared as it stands.
        if (mark != std::string::npos) message.replace(mark, 1, "\"" + file + "\"");
        EXPECT_EQ(reader.errorMessage, message) << c.what;
        EXPECT_FALSE(reader.connected);
    }

    // One reader serves the remaining connections, which also shows that it can connect again
    // after a failed connection or load.
    FIL_RefDataReaderApp_c reader(false);
    // One name, to match the channel count of 1 in both files written below.
    FIL_ChannelList_c names(channelNames(1));
    EXPECT_FALSE(reader.connect_to_app_file(folder / "missing.app", FIL_ChannelListWrapper_c(names, true)));
    EXPECT_EQ(reader.errorMessage, "Cannot open *.app file \"" + folder / "missing.app" + "\".");

    // A data offset beyond the end, and a negative sample count: connected, then the
    // loads fail or come back empty.
    writeBytes(folder / "far.app", headerWords({1, 300, 1, 1, 2, 1, 0, 0, 5, 6}));
    ASSERT_TRUE(reader.connect_to_app_file(folder / "far.app", FIL_ChannelListWrapper_c(names, false)));
    EXPECT_FALSE(reader.loadTrial(0, 0, -1));
    // A count of 0 is refused on connecting, as tested above, but -2 gets through and the load
    // then succeeds with no rows.
    writeBytes(folder / "negative.app", headerWords({1, 16, 1, 1, -2, 1, 0, 0}));
    ASSERT_TRUE(reader.connect_to_app_file(folder / "negative.app", FIL_ChannelListWrapper_c(names, false)));
    EXPECT_TRUE(reader.loadTrial(0, 0, -1));
    EXPECT_EQ(reader.trialData.height(), 0u);
}

// The first case is a file error with fatal errors switched on. The other three are calling
// mistakes, which must end the process even though their readers are made with false.
TEST(AppReader, FatalModeAndMisuse)
{
    const std::string prefix = "\aFatal error in ";
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string function, message;
    };
    const Case cases[] = {
        {"missing file with fatal errors on",
         [] {
             FIL_ChannelList_c names(channelNames(1));
             FIL_RefDataReaderApp_c(true).connect_to_app_file("/nonexistent/x.app",
                                                              FIL_ChannelListWrapper_c(names, true));
         },
         "FIL_RefDataReaderApp_c::connect_to_app_file()", "Cannot open *.app file \"/nonexistent/x.app\"."},
        {"empty wrapper",
         [] { FIL_RefDataReaderApp_c(false).connect_to_app_file(fixture("eeg_v1.app"), FIL_ChannelListWrapper_c(true)); },
         "FIL_RefDataReaderApp_c::connect_to_app_file()", "channelConfig.isEmpty() == true is not allowed."},
        {"load before a connection", [] { FIL_RefDataReaderApp_c(false).loadTrial(0, 0, -1); },
         "FIL_RefDataReaderApp_c::loadTrial()", "No file connection established."},
        {"trial out of range",
         [] {
             FIL_ChannelList_c names(channelNames(4));
             FIL_RefDataReaderApp_c r(false);
             r.connect_to_app_file(fixture("eeg_v1.app"), FIL_ChannelListWrapper_c(names, true));
             r.loadTrial(3, 0, -1);
         },
         "FIL_RefDataReaderApp_c::loadTrial()", "Trial index out of bounds."},
    };
    for (const Case& c : cases) {
        // These bodies are expected to end their process, so they run in a child and the test
        // looks at its exit status and error output.
        const ChildOutcome outcome = runInChild(c.body);
        EXPECT_EQ(outcome.exitStatus, 1) << c.what;
        // rfind with start position 0 can match only at the beginning, so the output has to start
        // with this text.
        EXPECT_EQ(outcome.err.rfind(prefix + c.function, 0), 0u) << c.what << ": " << outcome.err;
        // The message must stand on a line of its own, indented by two spaces after a colon; what
        // comes between the function name and the colon is not checked.
        EXPECT_NE(outcome.err.find(":\n  " + c.message + "\n"), std::string::npos) << c.what << ": " << outcome.err;
    }
}

TEST(AppReader, CopiesCarryTheReadPlan)
{
    FIL_ChannelList_c names(channelNames(10));
    FIL_RefDataReaderApp_c reader(false);
    ASSERT_TRUE(reader.connect_to_app_file(fixture("meg_v2.app"), FIL_ChannelListWrapper_c(names, false)));
    reader.selectChannelNames(FIL_ChannelList_c(Names{"ch4"}), 1);
    // The copy is made after connecting and selecting, and it must be able to load without a
    // connect call of its own.
    FIL_RefDataReaderApp_c copy(reader);
    EXPECT_FALSE(copy.fatalErrors);
    ASSERT_TRUE(copy.loadTrial(1, 0, -1));
    // The original loads after the copy has done so, which shows that the copy's reading did not
    // disturb it.
    ASSERT_TRUE(reader.loadTrial(1, 0, -1));
    EXPECT_EQ(copy.trialData.height(), 1u);
    EXPECT_EQ(copy.trialData[0][2], reader.trialData[0][2]);
    FIL_RefDataReaderApp_c assigned(true);
    const FIL_RefDataReader_c& base = reader;
    // Assigns through a reference to the base class, yet the channel span of the derived reader
    // must come along: ch4 alone gives an end of 5.
    assigned = base;
    EXPECT_EQ(assigned.endReadChannel, 5);
}
