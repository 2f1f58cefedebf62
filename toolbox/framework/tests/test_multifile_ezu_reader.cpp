// The Ezu multi-file trial reader: the master file's folder rules, blank and long
// lines; the items of the trial files, their compatibility with the first file, the
// channel configuration, and the trial parsed once.
#include "testsupport/ChannelTesting.h"
#include "toolbox/framework/FIL_RefDataReaderMultiFileEzu_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

/// An Ezu measurement file of labels.size() channels (or `positions` without labels)
/// where channel c holds base + 10 c + s at sample s.
struct Trial {
    Names labels = {"Fp1", "Cz", "O1"};
    long samples = 8;
    // Moves the whole file by a constant, so that a test can tell two files of the same shape
    // apart by their values.
    double base = 0.0;
    const char* unit = "uV";        // nullptr: no "UnitMeas"
    const char* timeSteps = nullptr;
    bool transposed = false;
    int positions = -1;             // without labels; -1: labels.size()

    // A positions of 0 or more wins over the label count. In that case text() also leaves out the
    // labels section, so the file has a channel count but no names.
    int channels() const { return positions >= 0 ? positions : static_cast<int>(labels.size()); }
    // Channel and sample both show in the result: with base 5, channel 2 at sample 0 holds 25 and
    // channel 0 at sample 7 holds 12. Swapped rows or a shifted window therefore change the number
    // a test reads.
    double value(int c, long s) const { return base + 10.0 * c + s; }

    // Builds the header, then the values, then the labels, leaving out the optional items whose
    // field is unset. The values are whole numbers, so the six decimals written by std::to_string
    // lose nothing and tests can compare against value() times the unit factor.
    std::string text() const
    {
        std::string t = "NumberPositions=\t" + std::to_string(channels()) + "\r\nNumberTimeSteps=\t" +
                        std::to_string(samples) + "\r\nUnitTime\tms\r\n";
        if (unit) t += std::string("UnitMeas\t") + unit + "\r\n";
        if (timeSteps) t += std::string("TimeSteps ") + timeSteps + "\r\n";
        if (transposed) {
            t += "ValuesTransposed\r\n";
            // The transposed form has one line per sample, led by the sample number counted from
            // 1, with the channels side by side. The plain form below has one line per channel and
            // no such prefix.
            for (long s = 0; s < samples; ++s) {
                t += std::to_string(s + 1) + ": ";
                for (int c = 0; c < channels(); ++c) t += std::to_string(value(c, s)) + "\t";
                t += "\r\n";
            }
        } else {
            t += "Values\r\n";
            for (int c = 0; c < channels(); ++c) {
                for (long s = 0; s < samples; ++s) t += std::to_string(value(c, s)) + " ";
                t += "\r\n";
            }
        }
        if (positions < 0) {
            t += "Labels\r\n";
            for (const std::string& l : labels) t += l + "\t";
            t += "\r\n";
        }
        return t;
    }
};

/// A reader without the average reference over a channel list of the given names.
struct Connection {
    FIL_ChannelList_c config;
    // Built with false, errors are not fatal: a failed call returns false and leaves its text in
    // errorMessage, which the tests compare.
    FIL_RefDataReaderMultiFileEzu_c reader{false};
    // The average reference is switched off before any connection is made, because connecting
    // already loads a trial. Left on, it would subtract the channel mean and the values would no
    // longer equal Trial::value() times the factor.
    explicit Connection(const Names& names) : config(names) { reader.commonReference = false; }
    bool master(const std::string& file, bool restrict = false)
    {
        return reader.connect_to_ezu_file_collection(file, FIL_ChannelListWrapper_c(config, true), restrict);
    }
    bool single(const std::string& file)
    {
        return reader.connect_to_single_trial_ezu_file(file, FIL_ChannelListWrapper_c(config, true), false);
    }
};

}  // namespace

// Also shows that connecting opens just the first trial file: the collection is accepted although
// the second and third files are never created.
TEST(MultiFileEzuReader, MasterFileNamesAreRelativeToItsFolder)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "data");
    // Four lines give three trials. The line of a blank and a tab is skipped, the one starting
    // with # is an ordinary file name and no remark, and the last line counts although no line
    // feed ends it.
    writeBytes(folder / "data/list.txt", "t1.msr\n \t\n# t2.msr\nt3.msr");
    Connection c({"Fp1"});
    EXPECT_FALSE(c.master(folder / "data/list.txt"));  // the trial files do not exist
    writeBytes(folder / "data/t1.msr", Trial().text());
    ASSERT_TRUE(c.master(folder / "data/list.txt")) << c.reader.errorMessage;
    EXPECT_EQ(c.reader.trialFileNames,
              (Names{folder / "data/t1.msr", folder / "data/# t2.msr", folder / "data/t3.msr"}));
    EXPECT_EQ(c.reader.numberOfTrials, 3);

    // A master-file name without a folder names files beside it in the working folder.
    const std::filesystem::path here = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back before any expectation is
    // checked and before the temporary folder goes away. The results are kept in locals until
    // then.
    std::filesystem::current_path(folder / "data");
    writeBytes("plain.txt", " t1.msr\r\n");
    writeBytes(" t1.msr\r", Trial().text());  // taken verbatim: blanks and carriage return stay
    const bool connected = c.master("plain.txt");
    const Names names = c.reader.trialFileNames;
    std::filesystem::current_path(here);
    EXPECT_TRUE(connected) << c.reader.errorMessage;
    // With no folder in the master-file name the prefix is "./". Lines are split at the line feed
    // alone, so the carriage return remains the last character of the name.
    EXPECT_EQ(names, Names{"./ t1.msr\r"});
}

// Each accepted case really connects, since the long names still lead to t.msr. A refusal can then
// come from the line length or the lack of trials, not from a trial file that is absent.
TEST(MultiFileEzuReader, MasterFileErrors)
{
    TempFolder folder;
    writeBytes(folder / "t.msr", Trial().text());
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // "" when the master file is accepted; % stands for its quoted name
    };
    const std::string tooLong =
        "Invalid format of file %: Line too long (max length including line separator 1023).";
    // Pads the five characters of t.msr with leading slashes to n characters in total. Repeated
    // slashes in a path count as one, so the name still finds the file in the folder. n must be at
    // least 5, or the unsigned subtraction wraps.
    auto longName = [](size_t n) { return std::string(n - 5, '/') + "t.msr"; };
    // The limit counts the line feed: 1022 characters plus the line feed make 1023 and pass, 1023
    // plus the line feed make 1024 and fail. A last line without a line feed may use all 1023
    // characters itself.
    const Case cases[] = {
        {"1022 characters and a line feed", longName(1022) + "\n", ""},
        {"1023 characters and a line feed", longName(1023) + "\n", tooLong},
        {"1024 characters and a line feed", longName(1024) + "\n", tooLong},
        {"1023 characters in a last line", longName(1023), ""},
        {"1024 characters in a last line", longName(1024), tooLong},
        {"only blank lines", " \n\t\n\n", "Empty dataset. No trials found in %."},
        {"empty file", "", "Empty dataset. No trials found in %."},
    };
    for (const Case& c : cases) {
        const std::string master = folder / "m.txt";
        writeBytes(master, c.text);
        Connection connection({"Fp1"});
        const bool ok = connection.master(master);
        std::string message = c.message;
        // The empty message has to be skipped, because find() would return npos and replace()
        // would throw.
        if (!message.empty()) message.replace(message.find('%'), 1, "\"" + master + "\"");
        EXPECT_EQ(ok, message.empty()) << c.what << ": " << connection.reader.errorMessage;
        EXPECT_EQ(connection.reader.errorMessage, message) << c.what;
    }
    Connection connection({"Fp1"});
    EXPECT_FALSE(connection.master(folder / "missing.txt"));
    EXPECT_EQ(connection.reader.errorMessage, "Cannot open file \"" + folder / "missing.txt" + "\".");
    // A directory gets past the opening and fails at the first read, hence a message other than
    // the one for a missing file. The same reader is used again, so the new error replaces the
    // earlier text.
    EXPECT_FALSE(connection.master(folder.path()));
    EXPECT_EQ(connection.reader.errorMessage, "Cannot read from file \"" + folder.path() + "\".");
}

// Values are stored in volts or tesla whatever unit the file names, and a file that names no unit
// is taken as microvolts.
TEST(MultiFileEzuReader, ValuesInBothOrientationsAndUnits)
{
    TempFolder folder;
    struct Case {
        const char* unit;
        bool transposed;
        double factor;
    };
    const Case cases[] = {{nullptr, false, 1e-6}, {"uV", true, 1e-6}, {"mV", false, 1e-3}, {"V", true, 1.0},
                          {"\x91V", false, 1e-6}, {"microVolt", false, 1e-6}, {"fT", true, 1e-15},
                          {"pT", false, 1e-12}, {"T", false, 1.0}};
    for (const Case& c : cases) {
        Trial trial;
        trial.unit = c.unit;
        trial.transposed = c.transposed;
        trial.base = 5.0;
        writeBytes(folder / "t.msr", trial.text());
        // The configured order differs from the file's Fp1, Cz, O1. Row 0 must come from file
        // channel 2 and row 1 from file channel 0, while Cz, which is not configured, gets no row.
        Connection connection({"O1", "Fp1"});
        ASSERT_TRUE(connection.single(folder / "t.msr")) << connection.reader.errorMessage;
        FIL_RefDataReaderMultiFileEzu_c& r = connection.reader;
        EXPECT_EQ(r.trialFileNames, Names{folder / "t.msr"});
        // No loadTrial call is needed before this: a successful connection leaves the first trial
        // loaded in full. The sizes are asserted first because the lines below index into the
        // matrix.
        ASSERT_EQ(r.trialData.height(), 2u);
        ASSERT_EQ(r.trialData.length(), 8u);
        EXPECT_DOUBLE_EQ(r.trialData[0][0], trial.value(2, 0) * c.factor);  // O1 first, as configured
        EXPECT_DOUBLE_EQ(r.trialData[1][7], trial.value(0, 7) * c.factor);  // the last sample
        // Both ends of the range are included, so 7 to 7 is one sample. It lands in column 0, as
        // columns count from the first sample loaded and not from the start of the trial: O1 holds
        // 5 + 20 + 7 = 32 there.
        ASSERT_TRUE(r.loadTrial(0, 7, 7));
        ASSERT_EQ(r.trialData.length(), 1u);
        EXPECT_DOUBLE_EQ(r.trialData[0][0], trial.value(2, 7) * c.factor);
    }
}

// The later file is checked when its trial is loaded, not when the collection is connected. That
// is why master() succeeds in each case and the refusal appears at loadTrial(1, ...).
TEST(MultiFileEzuReader, TimeAxisLabelsAndCompatibility)
{
    TempFolder folder;
    Trial first;
    writeBytes(folder / "a.msr", first.text());
    struct Case {
        const char* what;
        Trial later;
        std::string message;  // % stands for the later file's quoted name
        int czRow, o1Row;     // rows of Cz and O1 in the later file
        double factor;
    };
    // Each variant departs from the first file in one respect, so that the expected check is the
    // one that answers.
    Trial withAxis, wider, longer, axisOff, permuted, lacking, mV, twice;
    withAxis.timeSteps = "0(1)0";
    wider.labels = {"Fp1", "Cz", "O1", "Pz"};
    longer.samples = 9;
    // Start 0, step 2 and end 14 cover 0, 2, ..., 14, which are eight samples. The count agrees
    // with the first file and the time axis alone is at odds.
    axisOff.timeSteps = "0(2)14";
    permuted.labels = {"O1", "Fp1", "Cz"};
    // With another base the values cannot be mistaken for those of the first file: O1 at sample 3
    // is 103 here and 23 there.
    permuted.base = 100.0;
    // Oz takes the place of O1, so the number of positions stays 3 and the count check passes
    // before the missing channel is noticed.
    lacking.labels = {"Fp1", "Cz", "Oz"};
    mV.unit = "mV";
    // Both configured names are present and the count is still 3, so nothing but the repeated
    // label can refuse this file. The message counts channels from 1, hence 1 and 3.
    twice.labels = {"Cz", "O1", "Cz"};
    const std::string incompatible = "Reference data file % is incompatible to previous read reference data file ";
    const std::string counts = incompatible + "(\"NumberPositions=\" / \"NumberTimeSteps=\").";
    // The unit is no part of the compatibility check: the mV file is accepted after a uV file and
    // scaled by its own factor.
    const Case cases[] = {
        {"time axis 0(1)0 as the default", withAxis, "", 1, 2, 1e-6},
        {"more positions than the first file", wider, counts, 0, 0, 0},
        {"another sample count", longer, counts, 0, 0, 0},
        {"another time axis", axisOff, incompatible + "(\"TimeSteps\").", 0, 0, 0},
        {"labels permuted", permuted, "", 2, 0, 1e-6},
        {"a configured channel missing", lacking, incompatible + "(missing channels).", 0, 0, 0},
        {"another unit", mV, "", 1, 2, 1e-3},
        {"a label twice", twice,
         "Reference data file %: the channel label Cz occurs more than once (channels 1 and 3): give every channel a "
         "label of its own.",
         0, 0, 0},
    };
    for (const Case& c : cases) {
        writeBytes(folder / "b.msr", c.later.text());
        writeBytes(folder / "list.txt", "a.msr\nb.msr\n");
        Connection connection({"Cz", "O1"});
        FIL_RefDataReaderMultiFileEzu_c& r = connection.reader;
        ASSERT_TRUE(connection.master(folder / "list.txt")) << r.errorMessage;
        // These come from the first file, which gives no time axis, so they are the defaults:
        // start 0, step 1, end 0. The end is not worked out from the eight samples.
        EXPECT_EQ(r.startTime, 0.0);
        EXPECT_EQ(r.sampleTime, 1.0);
        EXPECT_EQ(r.stopTime, 0.0);
        EXPECT_EQ(r.doubleInfo["sampleTime"], 1.0);
        // Trial 1 is b.msr, and -1 as the last sample means up to the end of the trial.
        const bool ok = r.loadTrial(1, 0, -1);
        std::string message = c.message;
        if (!message.empty()) message.replace(message.find('%'), 1, "\"" + folder / "b.msr" + "\"");
        EXPECT_EQ(ok, message.empty()) << c.what;
        EXPECT_EQ(r.errorMessage, message) << c.what;
        // A refused trial has no values to compare, and the rows in its case are mere fillers.
        if (!ok) continue;
        // Rows follow the configuration, Cz then O1, whatever the order in the file. For the
        // permuted labels Cz is file channel 2, so row 0 at sample 3 must hold 100 + 20 + 3 = 123
        // microvolts.
        EXPECT_DOUBLE_EQ(r.trialData[0][3], c.later.value(c.czRow, 3) * c.factor) << c.what;
        EXPECT_DOUBLE_EQ(r.trialData[1][3], c.later.value(c.o1Row, 3) * c.factor) << c.what;
    }

    // Channel names are the first eight characters of the labels.
    Trial longLabels;
    longLabels.labels = {"Fp1-reference", "Cz"};
    writeBytes(folder / "c.msr", longLabels.text());
    Connection plain({});
    // This wrapper brings no channel list, so the reader takes its channels from the labels of the
    // file, in file order.
    ASSERT_TRUE(plain.reader.connect_to_single_trial_ezu_file(folder / "c.msr", FIL_ChannelListWrapper_c(true), false));
    EXPECT_EQ(namesOf(plain.reader.channelList), (Names{"Fp1-refe", "Cz"}));
}

TEST(MultiFileEzuReader, ChannelConfigurations)
{
    TempFolder folder;
    Trial trial;
    writeBytes(folder / "t.msr", trial.text());
    const std::string name = "\"" + folder / "t.msr" + "\"";

    // Without restriction a configured channel the file lacks fails the connection.
    FIL_ChannelList_c withPz(Names{"Cz", "Pz"});
    // One reader serves the whole test, so each connection below also shows that a failed or
    // earlier one leaves nothing behind that disturbs the next.
    FIL_RefDataReaderMultiFileEzu_c reader(false);
    EXPECT_FALSE(reader.connect_to_single_trial_ezu_file(folder / "t.msr", FIL_ChannelListWrapper_c(withPz, true), false));
    EXPECT_EQ(reader.errorMessage, "Reference file (" + name + ") incompatible to channel configuration: Missing channels.");

    // With it the channel leaves the reader's list and the caller's electrode set.
    anEEGSensorConfiguration_c set = electrodes({"Pz", "O1", "Fp1"});
    reader.commonReference = false;
    ASSERT_TRUE(reader.connect_to_single_trial_ezu_file(folder / "t.msr", FIL_ChannelListWrapper_c(set), true));
    EXPECT_EQ(namesOf(reader.channelList), (Names{"O1", "Fp1"}));
    // The restriction works through the wrapper on the caller's own object: Pz is gone from the
    // set after the call. A caller that still needs the full set must keep a copy.
    EXPECT_EQ(set.getNumberEEGElectrodes(), 2);
    EXPECT_EQ(reader.numberOfChannels, 2);
    EXPECT_TRUE(reader.eegChannels);
    // The remaining channels keep their configured order, so row 0 is O1, file channel 2: 21
    // microvolts at sample 1.
    EXPECT_DOUBLE_EQ(reader.trialData[0][1], trial.value(2, 1) * 1e-6);

    // Restriction may drop some channels but not all of them: with no name in common the
    // connection fails even though it was allowed to narrow the set.
    anEEGSensorConfiguration_c foreign = electrodes({"X1", "X2"});
    EXPECT_FALSE(reader.connect_to_single_trial_ezu_file(folder / "t.msr", FIL_ChannelListWrapper_c(foreign), true));
    EXPECT_EQ(reader.errorMessage,
              "Incompatible sets of channel names found for channel configuration and reference data (" + name + ").");
    // An empty configuration is an error and is not read as a wish for all channels. For that the
    // wrapper is built without a configuration, as below.
    anEEGSensorConfiguration_c none;
    EXPECT_FALSE(reader.connect_to_single_trial_ezu_file(folder / "t.msr", FIL_ChannelListWrapper_c(none), false));
    EXPECT_EQ(reader.errorMessage, "Invalid channel configuration: List of valid channels is empty.");

    // Without labels and without a configuration: no names, P channels, empty trials.
    Trial unlabelled;
    unlabelled.positions = 4;
    writeBytes(folder / "u.msr", unlabelled.text());
    ASSERT_TRUE(reader.connect_to_single_trial_ezu_file(folder / "u.msr", FIL_ChannelListWrapper_c(false), false));
    EXPECT_TRUE(reader.channelList.empty());
    // The count still comes from the file's header although the list of names is empty, so
    // numberOfChannels and the length of channelList may differ here.
    EXPECT_EQ(reader.numberOfChannels, 4);
    EXPECT_FALSE(reader.eegChannels);
    // Rows are chosen by name. Without names there is nothing to select, and the load succeeds
    // with no rows rather than failing.
    ASSERT_TRUE(reader.loadTrial(0, 0, -1));
    EXPECT_EQ(reader.trialData.height(), 0u);
}

// The mean is taken over the configured channels, before the selection narrows the rows and
// without the file's other channels. The reader keeps its default here, which has the average
// reference on.
TEST(MultiFileEzuReader, AverageReferenceOverAllConfiguredChannels)
{
    TempFolder folder;
    Trial a, b;
    a.labels = {"Fp1", "Cz", "O1", "Extra"};
    // The order is reversed against the first file, so the mean and the row must both be found by
    // name. By position, O1 would be read from the place of Fp1 and give +10 instead of -10.
    b.labels = {"O1", "Cz", "Fp1", "Extra"};
    b.base = 50.0;
    writeBytes(folder / "a.msr", a.text());
    writeBytes(folder / "b.msr", b.text());
    writeBytes(folder / "list.txt", "a.msr\nb.msr\n");
    FIL_ChannelList_c config(Names{"Fp1", "Cz", "O1"});
    FIL_RefDataReaderMultiFileEzu_c reader(false);
    ASSERT_TRUE(reader.connect_to_ezu_file_collection(folder / "list.txt", FIL_ChannelListWrapper_c(config, true), false));
    // Fp1, Cz, O1 at sample s hold s, 10 + s, 20 + s uV: the mean is 10 + s.
    EXPECT_NEAR(reader.trialData[0][2], -10e-6, 1e-18);
    // Narrows the output to one row after connecting. Were the mean taken over the selection, O1
    // would be its own reference and come out as 0.
    reader.selectChannelNames(FIL_ChannelList_c(Names{"O1"}), 1);
    ASSERT_TRUE(reader.loadTrial(1, 2, 3));
    // Trial b: Fp1, Cz, O1 hold 70, 60, 50 (+ s) uV; the extra channel is no part of the mean
    // (nor in trial a, where it holds 30 + s).
    ASSERT_EQ(reader.trialData.height(), 1u);
    // O1 at sample 2 holds 52 and the mean of the three configured channels is 62, which leaves
    // -10. With the extra channel, at 82, the mean would be 67 and the result -15. The tolerance
    // is for rounding.
    EXPECT_NEAR(reader.trialData[0][0], -10e-6, 1e-18);
}

TEST(MultiFileEzuReader, ItemErrors)
{
    TempFolder folder;
    const std::string file = folder / "t.msr";
    const std::string name = "\"" + file + "\"";
    struct Case {
        const char* what;
        std::string text;
        long first;
        std::string message;
    };
    Trial mA;
    mA.unit = "mA";
    Trial noSamples;
    // A count of 0 passes as an entry, unlike a negative one, and is refused later because it
    // leaves no sample to load.
    noSamples.samples = 0;
    // A sound header for one channel of two samples, labelled with the configured name. The texts
    // built on it can thus fail at their values alone. The labels stand before the values here,
    // the other way round from Trial::text().
    const std::string counts = "NumberPositions=\t1\r\nNumberTimeSteps=\t2\r\nLabels\r\nFp1\r\n";
    // The number of values must match NumberTimeSteps exactly: with a count of 2, one value is
    // refused and so are three. The surplus is not cut off silently.
    const Case cases[] = {
        {"no positions", "NumberTimeSteps=\t2\r\n", 0,
         "Missing entry for \"NumberPositions=\" in reference data file " + name + "."},
        {"no time steps", "NumberPositions=\t1\r\n", 0,
         "Missing entry for \"NumberTimeSteps=\" in reference data file " + name + "."},
        {"negative positions", "NumberPositions=\t-1\r\nNumberTimeSteps=\t2\r\n", 0,
         "Invalid entry for \"NumberPositions=\" in reference data file " + name + "."},
        {"unknown unit", mA.text(), 0, "Unknown unit 'mA' (ASCII code: 0x6d 0x41) found in " + name + "."},
        {"no samples", noSamples.text(), 0, "Empty sample range (invalid start value): " + name + "."},
        {"no values", counts, 0, "Cannot read trial data: " + name + "."},
        {"values cut short", counts + "Values\r\n1.5\r\n", 0,
         "Reference data file " + name + ": NumberTimeSteps= 2, but 'Values' holds 1 channel row of 1 value: the "
         "counts must match the values given."},
        {"a sample more than the count", counts + "Values\r\n1.5 2.5 3.5\r\n", 0,
         "Reference data file " + name + ": NumberTimeSteps= 2, but 'Values' holds 1 channel row of 3 values: the "
         "counts must match the values given."},
        {"a value file outside the folder", counts + "Values ../v.bin\r\n", 0, "Cannot read trial data: " + name + "."},
    };
    for (const Case& c : cases) {
        writeBytes(file, c.text);
        FIL_ChannelList_c config(Names{"Fp1"});
        FIL_RefDataReaderMultiFileEzu_c reader(false);
        EXPECT_FALSE(reader.connect_to_single_trial_ezu_file(file, FIL_ChannelListWrapper_c(config, true), false)) << c.what;
        EXPECT_EQ(reader.errorMessage, c.message) << c.what;
        // The failure came while loading the first trial in some cases and at the header in
        // others. Either way the reader must not be left half connected.
        EXPECT_FALSE(reader.connected);
    }
    FIL_ChannelList_c config(Names{"Fp1"});
    FIL_RefDataReaderMultiFileEzu_c reader(false);
    EXPECT_FALSE(reader.connect_to_single_trial_ezu_file(folder / "none.msr", FIL_ChannelListWrapper_c(config, true), false));
    EXPECT_EQ(reader.errorMessage, "Cannot open reference data file: \"" + folder / "none.msr" + "\".");

    // A value file beside the measurement file is read like text values.
    const float binary[] = {1.5f, -2.5f};
    // The length is passed explicitly because the raw bytes may contain zeros, which would end a
    // plain C string early.
    writeBytes(folder / "v.bin", std::string(reinterpret_cast<const char*>(binary), sizeof binary));
    // The unit follows the values and still applies to them: the result is -2.5 and not -2.5e-6.
    writeBytes(file, counts + "Values v.bin\r\nUnitMeas V\r\n");
    // With false in the wrapper no average reference is applied, although this reader never had it
    // switched off. Otherwise the single channel would be its own mean and each sample would be 0.
    ASSERT_TRUE(reader.connect_to_single_trial_ezu_file(file, FIL_ChannelListWrapper_c(config, false), false));
    EXPECT_EQ(reader.trialData[0][1], -2.5);
}

TEST(MultiFileEzuReader, ATrialIsParsedOnce)
{
    TempFolder folder;
    Trial a;
    writeBytes(folder / "a.msr", a.text());
    FIL_ChannelList_c config(Names{"Fp1", "Cz"});
    FIL_RefDataReaderMultiFileEzu_c reader(false);
    reader.commonReference = false;
    ASSERT_TRUE(reader.connect_to_single_trial_ezu_file(folder / "a.msr", FIL_ChannelListWrapper_c(config, true), false));
    // Windows of the trial that is held come from the parsed file, not from the disk.
    Trial changed;
    // Far from the first base, so a value read from disk shows at once: Cz at sample 3 would be
    // 1013 instead of 13.
    changed.base = 1000.0;
    writeBytes(folder / "a.msr", changed.text());
    // The starts go back as well as forward, so the whole trial must be held and not just the
    // window loaded last.
    for (long first : {3L, 0L, 6L}) {
        ASSERT_TRUE(reader.loadTrial(0, first, -1));
        EXPECT_DOUBLE_EQ(reader.trialData[1][0], a.value(1, first) * 1e-6);
    }
    // A new connection reads the file again.
    ASSERT_TRUE(reader.connect_to_single_trial_ezu_file(folder / "a.msr", FIL_ChannelListWrapper_c(config, true), false));
    EXPECT_DOUBLE_EQ(reader.trialData[1][0], changed.value(1, 0) * 1e-6);
}

TEST(MultiFileEzuReader, ALabelTwiceIsRefused)
{
    // Channels are matched to the configuration by the first eight characters of their
    // labels: two channels of one name are refused, naming it (fatal for a reader made so,
    // as the SAM procedures make it). Letter case counts.
    TempFolder folder;
    // Names are cut to eight characters before they are compared: Fp1-ref-a and Fp1-ref-b both
    // become Fp1-ref- and clash, whereas Fp1-ref- and Fp1-ref have eight and seven characters and
    // stay distinct.
    const struct {
        Names labels;
        std::string reason;  // empty: accepted
    } cases[] = {
        {{"Fp1", "Cz", "Fp1"}, "the channel label Fp1 occurs more than once (channels 1 and 3)"},
        {{"Fp1-ref-a", "Fp1-ref-b"}, "the channel label Fp1-ref- occurs more than once (channels 1 and 2)"},
        {{"Fp1-ref-", "Fp1-ref"}, ""},
        {{"Fp1", "fp1"}, ""},
    };
    for (const auto& c : cases) {
        Trial trial;
        trial.labels = c.labels;
        const std::string file = folder / "t.msr";
        writeBytes(file, trial.text());
        Connection connection({c.labels[0]});
        EXPECT_EQ(connection.single(file), c.reason.empty()) << c.labels[1];
        const std::string message = "Reference data file \"" + file + "\": " + c.reason +
                                    ": give every channel a label of its own.";
        EXPECT_EQ(connection.reader.errorMessage, c.reason.empty() ? "" : message) << c.labels[1];
        if (!c.reason.empty()) {
            // A reader built with true ends the process on the error, so it has to run in a child.
            // The report wraps the message in further text, which is why it is searched for and
            // not compared whole.
            const ChildOutcome fatal = runInChild([&] {
                FIL_RefDataReaderMultiFileEzu_c(true).connect_to_single_trial_ezu_file(
                    file, FIL_ChannelListWrapper_c(connection.config, true), false);
            });
            EXPECT_EQ(fatal.exitStatus, 1);
            EXPECT_NE(fatal.err.find(message), std::string::npos) << fatal.err;
        }
    }
}

TEST(MultiFileEzuReader, AlwaysFatal)
{
    const ChildOutcome assignment = runInChild([] {
        // A second reader type with the least a reader must define, needed only as a source of the
        // wrong type.
        struct Other : FIL_RefDataReader_c {
            Other() : FIL_RefDataReader_c(false) {}
            bool setMaxReadinSize(long) override { return false; }
            bool loadTrial(long, long, long) override { return false; }
        } other;
        FIL_RefDataReaderMultiFileEzu_c reader(false);
        // Assigning through the base reference reaches the derived operator at run time, where the
        // type of the source is checked. The process ends although the reader was built with
        // false: this error does not follow the error mode.
        FIL_RefDataReader_c& base = reader;
        base = other;
    });
    EXPECT_EQ(assignment.exitStatus, 1);
    EXPECT_NE(assignment.err.find("FIL_RefDataReaderMultiFileEzu_c::operator=(const FIL_RefDataReader_c &)"),
              std::string::npos);
    EXPECT_NE(assignment.err.find("Type of other must be FIL_RefDataReaderMultiFileEzu_c."), std::string::npos);

    FIL_RefDataReaderMultiFileEzu_c reader(false);
    // The read-in size cannot be set for this reader. The call reports that by returning false,
    // without ending the process, and the value stays at -1.
    EXPECT_FALSE(reader.setMaxReadinSize(100));
    EXPECT_EQ(reader.maxReadinSize, -1);
}
