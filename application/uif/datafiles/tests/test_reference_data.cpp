// Reference data: the three readers, the sample window, unit scaling, the matching of
// channels to electrodes, the average reference, and the three writers read back.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "testsupport/TempFolder.h"

#include <cmath>
#include <cstring>

namespace {

ReferenceDataSettings_c windowOf(long start, long stop)
{
    ReferenceDataSettings_c s;
    s.m_startsample = start;
    s.m_stopsample = stop;
    return s;
}

std::string ezuFile(int channels, int samples, const std::string& body)
{
    return "NumberPositions=\t" + std::to_string(channels) + "\r\nNumberTimeSteps=\t" + std::to_string(samples) +
           "\r\n" + body;
}

/// One read of an Ezu measurement file (text, written as m.msr in dir) with no electrodes
/// and the sample window start..stop.
struct EzuRead {
    bool ok = false;
    std::string out;     // what the read printed
    CON_Matrix_t<double> data;
    std::string reason;  // the failure it noted
};

EzuRead readEzu(const TempFolder& dir, const std::string& text, long start, long stop)
{
    writeBytes(dir / "m.msr", text);
    UIF2_c layer;
    anEEGSensorConfiguration_c none;
    ReferenceDataSettings_c settings = windowOf(start, stop);
    EzuRead r;
    r.out = consoleOf([&] { r.ok = layer.uif2_read_ReferenceData(dir / "m.msr", r.data, settings, none, EzuIn); });
    r.reason = layer.failure().take();
    return r;
}

}  // namespace

TEST(ReferenceData, EzuFileWrittenForEegReadsBackWithLabelsCutToEightCharacters)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> data = matrixOf({{1e-6, -2e-6, 3.5e-6}, {-1e-6, 2e-6, -3.5e-6}});
    auto written = electrodesOf({"Electrode12", "Cz"});
    anMEGSensorConfiguration_c meg;
    ReferenceDataSettings_c unused;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_ReferenceData(dir / "sim.msr", data, unused, written, meg, EzuOut)); });

    auto sensors = electrodesOf({"Electrod", "Cz"});
    ReferenceDataSettings_c settings = windowOf(-3, 0);
    CON_Matrix_t<double> read;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "sim.msr", read, settings, sensors, EzuIn)); });
    ASSERT_EQ(read.height(), 2u);
    ASSERT_EQ(read.length(), 3u);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 3; ++t) EXPECT_NEAR(read[c][t], data[c][t], 1e-12);
    EXPECT_EQ(layer.m_ReferenceDataChannelNames, (std::vector<std::string>{"Electrod", "Cz"}));
    EXPECT_EQ(settings.m_numchan, 2);
    EXPECT_FALSE(settings.m_bUpdatedSettings);  // no TimeSteps line is written
}

TEST(ReferenceData, EzuMeasurementFileHasItsExactTextForm)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> data = matrixOf({{1e-6, 0.5e-6}, {2e-6, -1e-6}});
    auto eeg = electrodesOf({"Fp1", "Fp2"});
    anEEGSensorConfiguration_c none;
    anMEGSensorConfiguration_c meg;
    ReferenceDataSettings_c unused;
    consoleOf([&] { layer.uif2_write_ReferenceData(dir / "eeg.msr", data, unused, eeg, meg, EzuOut); });
    EXPECT_EQ(readBytes(dir / "eeg.msr"),
              "NumberPositions=\t2\r\nNumberTimeSteps=\t2\r\nUnitTime\tms\r\nUnitMeas\t\x91V\r\nValuesTransposed\r\n"
              "1: 1\t2\t\r\n2: 0.5\t-1\t\r\nLabels\r\nFp1\tFp2\t\r\n");
    CON_Matrix_t<double> field = matrixOf({{2e-15, 3e-13}});
    consoleOf([&] { layer.uif2_write_ReferenceData(dir / "meg.msr", field, unused, none, meg, EzuOut); });
    EXPECT_EQ(readBytes(dir / "meg.msr"),
              "NumberPositions=\t1\r\nNumberTimeSteps=\t2\r\nUnitTime\tms\r\nUnitMeas\tfT\r\nValuesTransposed\r\n"
              "1: 2\t\r\n2: 300\t\r\n");
}

TEST(ReferenceData, EzuItemsUnitsAndWindows)
{
    struct Case {
        const char* what;
        std::string body;
        long start, stop;
        std::vector<std::vector<double>> expected;  // channels x window
    };
    const Case cases[] = {
        {"values transposed win over values",
         "UnitMeas\tV\r\nValues\r\n1: 9 9\r\n2: 9 9\r\nValuesTransposed\r\n1: 1 2\r\n2: 3 4\r\n", 0, 0, {{1, 3}, {2, 4}}},
        {"values, millivolts", "UnitMeas mV\r\nValues\r\n1: 1 2\r\n2: 3 4\r\n", 0, 0, {{1e-3, 2e-3}, {3e-3, 4e-3}}},
        {"no unit means microvolts", "Values\r\n1 2\r\n3 4\r\n", 0, 0, {{1e-6, 2e-6}, {3e-6, 4e-6}}},
        {"unknown unit means microvolts", "UnitMeas\tparsec\r\nValues\r\n1 2\r\n3 4\r\n", 0, 0, {{1e-6, 2e-6}, {3e-6, 4e-6}}},
        {"femtotesla", "UnitMeas\tfT\r\nValues\r\n1 2\r\n3 4\r\n", 0, 0, {{1e-15, 2e-15}, {3e-15, 4e-15}}},
        {"window inside, negative start", "UnitMeas\tV\r\nValues\r\n1 2\r\n3 4\r\n", -5, 1, {{1}, {3}}},
        {"stop beyond the end", "UnitMeas\tV\r\nValues\r\n1 2\r\n3 4\r\n", 1, 7, {{2}, {4}}},
        {"start at the end gives no column", "UnitMeas\tV\r\nValues\r\n1 2\r\n3 4\r\n", 2, 0, {{}, {}}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        const EzuRead got = readEzu(dir, ezuFile(2, 2, c.body), c.start, c.stop);
        const CON_Matrix_t<double>& read = got.data;
        ASSERT_TRUE(got.ok) << c.what;
        ASSERT_EQ(read.length(), c.expected[0].size()) << c.what;
        if (c.expected[0].empty()) continue;  // the container keeps no rows without columns
        ASSERT_EQ(read.height(), 2u) << c.what;
        for (int r = 0; r < 2; ++r)
            for (size_t t = 0; t < c.expected[0].size(); ++t)
                EXPECT_NEAR(read[r][static_cast<int>(t)], c.expected[r][t], std::fabs(c.expected[r][t]) * 1e-6) << c.what;
    }
}

TEST(ReferenceData, EzuFailures)
{
    struct Case {
        const char* what;
        std::string text;
        long start, stop;
        const char* message;
    };
    const Case cases[] = {
        {"no channel count", "NumberTimeSteps=\t2\r\nValues\r\n1 2\r\n", 0, 0, ""},
        {"no values", ezuFile(1, 2, "UnitMeas\tV\r\n"), 0, 0, ""},
        {"short values", ezuFile(2, 2, "Values\r\n1 2\r\n3\r\n"), 0, 0, ""},
        {"start beyond the samples", ezuFile(1, 2, "Values\r\n1 2\r\n"), 3, 0,
         "ERROR: StartSample in Parameterfile > numsamples in reference data \n"},
        {"stop before start", ezuFile(1, 4, "Values\r\n1 2 3 4\r\n"), 3, 1, ""},
        {"negative count", ezuFile(-1, 2, "Values\r\n1 2\r\n"), 0, 0, ""},
        {"short body file", ezuFile(1, 4, "Values body.bin\r\n"), 0, 0, ""},
    };
    TempFolder dir;
    writeBytes(dir / "body.bin", std::string(12, '\0'));
    for (const Case& c : cases) {
        const EzuRead r = readEzu(dir, c.text, c.start, c.stop);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what;
    }
}

TEST(ReferenceData, CountsMustMatchTheValuesGiven)
{
    const std::string must = ": the counts must match the values given";
    const struct {
        const char* what;
        std::string text;
        std::string reason;  // empty: read
    } cases[] = {
        {"rows wrapped over lines", ezuFile(2, 2, "ValuesTransposed\r\n1\r\n2\r\n3\r\n4\r\nLabels\r\nA B\r\n"), ""},
        {"a sample more in each channel row", ezuFile(2, 2, "Values\r\n1 2 3\r\n4 5 6\r\n"),
         "NumberTimeSteps= 2, but 'Values' holds 2 channel rows of 3 values" + must},
        {"a channel row more", ezuFile(2, 2, "Values\r\n1 2\r\n3 4\r\n5 6\r\n"),
         "NumberPositions= 2, but 'Values' holds 3 channel rows of 2 values" + must},
        {"rows of different lengths", ezuFile(2, 2, "Values\r\n1 2 3\r\n4\r\n5\r\n"),
         "NumberPositions= 2 x NumberTimeSteps= 2 is 4 values, but 'Values' holds 5 on 3 lines" + must},
        {"a binary file of a value more", ezuFile(1, 2, "Values body.bin\r\n"),
         "NumberPositions= 1 x NumberTimeSteps= 2 is 2 values, but the binary file of 'Values' holds 3 (of 4 bytes)" +
             must},
    };
    TempFolder dir;
    writeBytes(dir / "body.bin", std::string(12, '\0'));
    for (const auto& c : cases) {
        const EzuRead r = readEzu(dir, c.text, 0, 0);
        EXPECT_EQ(r.ok, c.reason.empty()) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
    }
}

TEST(ReferenceData, TimeStepsSetTheTimeAxis)
{
    TempFolder dir;
    writeBytes(dir / "m.msr", ezuFile(1, 2, "TimeSteps 0.5(0.25)0.75\r\nValues\r\n1 2\r\n"));
    UIF2_c layer;
    anEEGSensorConfiguration_c meg;
    ReferenceDataSettings_c settings = windowOf(0, 0);
    CON_Matrix_t<double> read;
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "m.msr", read, settings, meg, EzuIn)); });
    EXPECT_TRUE(settings.m_bUpdatedSettings);
    EXPECT_DOUBLE_EQ(settings.m_starttime, 0.5);
    EXPECT_DOUBLE_EQ(settings.m_sampletime, 0.25);
    EXPECT_DOUBLE_EQ(settings.m_stoptime, 0.75);
    EXPECT_NE(out.find("Starttime(Sampletime)Stoptime: 0.5(0.25)0.75\n"), std::string::npos);
}

TEST(ReferenceData, ChannelsAreMatchedToElectrodesByLabel)
{
    struct Case {
        const char* what;
        std::vector<std::string> electrodes;
        std::vector<std::string> remaining;
        std::vector<double> firstSample;  // per remaining electrode, before the average reference
        const char* removed;
    };
    // Channels: A=1, B=2, C=3, D=4.
    const Case cases[] = {
        {"order of the electrodes", {"C", "A"}, {"C", "A"}, {3, 1}, "Remove electrode \n"},
        {"unknown electrode removed", {"A", "X", "C"}, {"A", "C"}, {1, 3}, "Remove electrode X \n"},
        {"the channel of a label", {"D", "B"}, {"D", "B"}, {4, 2}, "Remove electrode \n"},
    };
    TempFolder dir;
    writeBytes(dir / "m.msr", ezuFile(4, 1, "UnitMeas V\r\nLabels\r\nA B C D\r\nValues\r\n1\r\n2\r\n3\r\n4\r\n"));
    for (const Case& c : cases) {
        UIF2_c layer;
        auto sensors = electrodesOf(c.electrodes);
        ReferenceDataSettings_c settings = windowOf(0, 0);
        CON_Matrix_t<double> read;
        bool ok = false;
        const std::string out = consoleOf([&] { ok = layer.uif2_read_ReferenceData(dir / "m.msr", read, settings, sensors, EzuIn); });
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(labelsOf(sensors), c.remaining) << c.what;
        double mean = 0;
        for (double v : c.firstSample) mean += v / c.firstSample.size();
        for (size_t e = 0; e < c.remaining.size(); ++e)
            EXPECT_NEAR(read[static_cast<int>(e)][0], c.firstSample[e] - mean, 1e-12) << c.what;
        if (std::string(c.removed) != "Remove electrode \n") {
            EXPECT_NE(out.find(c.removed), std::string::npos) << c.what;
        }
    }
    UIF2_c layer;
    auto none = electrodesOf({"X", "Y"});
    ReferenceDataSettings_c settings = windowOf(0, 0);
    CON_Matrix_t<double> read;
    const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_read_ReferenceData(dir / "m.msr", read, settings, none, EzuIn)); });
    EXPECT_NE(out.find("Remove electrode Y X \nERROR: NO electrodes left. EXIT! \n\n"), std::string::npos);

    // A label that two channels carry is refused, whichever electrodes there are: one of
    // the two would have to win unseen.
    writeBytes(dir / "twice.msr", ezuFile(4, 1, "UnitMeas V\r\nLabels\r\nA B C B\r\nValues\r\n1\r\n2\r\n3\r\n4\r\n"));
    for (const std::vector<std::string>& electrodes : {std::vector<std::string>{"B"}, {"A", "C"}}) {
        UIF2_c twice;
        auto sensors = electrodesOf(electrodes);
        ReferenceDataSettings_c window = windowOf(0, 0);
        CON_Matrix_t<double> data;
        bool ok = true;
        consoleOf([&] { ok = twice.uif2_read_ReferenceData(dir / "twice.msr", data, window, sensors, EzuIn); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(twice.failure().take(),
                  "the channel label B occurs more than once (channels 2 and 4): give every channel a label of its own");
    }
}

TEST(ReferenceData, ZeroSampleWindowsKeepTheMatchedElectrodes)
{
    // No columns, but the channels are still the file's: the electrodes they name stay,
    // the others go, and the channel count is theirs.
    const struct {
        const char* what;
        int samples;
        long start;
        std::string values;
    } cases[] = {
        {"start at the last sample", 2, 2, "ValuesTransposed\r\n1: 1 2 3\r\n2: 4 5 6\r\n"},
        {"no samples in the file", 0, 0, "ValuesTransposed\r\n"},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeBytes(dir / "m.msr", ezuFile(3, c.samples, "UnitMeas V\r\nLabels\r\nA B C\r\n" + c.values));
        UIF2_c layer;
        auto sensors = electrodesOf({"C", "X", "A"});
        ReferenceDataSettings_c settings = windowOf(c.start, 0);
        CON_Matrix_t<double> read(2, 2, 1.0);
        bool ok = false;
        const std::string out = consoleOf([&] { ok = layer.uif2_read_ReferenceData(dir / "m.msr", read, settings, sensors, EzuIn); });
        ASSERT_TRUE(ok) << c.what << out;
        EXPECT_EQ(labelsOf(sensors), (std::vector<std::string>{"C", "A"})) << c.what;
        EXPECT_EQ(read.length(), 0u) << c.what;
        EXPECT_EQ(settings.m_numchan, 2) << c.what;
        EXPECT_EQ(out.find("Average EEG"), std::string::npos) << c.what;
    }
}

TEST(ReferenceData, AverageReferenceWarnsOnlyAboveTheThreshold)
{
    TempFolder dir;
    writeBytes(dir / "m.msr", ezuFile(4, 2, "UnitMeas\tuV\r\nLabels\r\na b c d\r\nValuesTransposed\r\n1: 1 2 3 2\r\n2: 1 -1 1 -1\r\n"));
    UIF2_c layer;
    auto sensors = electrodesOf({"a", "b", "c", "d"});
    ReferenceDataSettings_c settings = windowOf(0, 0);
    CON_Matrix_t<double> read;
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "m.msr", read, settings, sensors, EzuIn)); });
    EXPECT_NE(out.find("Warning: Average EEG of Timestep 1: 2e-06 corrected to zero.\n"), std::string::npos);
    EXPECT_EQ(out.find("Timestep 2"), std::string::npos);
    EXPECT_NEAR(read[0][0], -1e-6, 1e-15);
    EXPECT_NEAR(read[2][0], 1e-6, 1e-15);
    EXPECT_DOUBLE_EQ(read[1][1], static_cast<double>(-1.0f) * 1e-6);

    // Finite values whose mean is not finite (three channels of a double image at the
    // largest double: the sum of the thirds rounds past it) keep their values rather than
    // becoming -inf.
    const double largest = 1.7976931348623157e308;
    VAttrList list = VCreateAttrList();
    VImage image = VCreateImage(1, 3, 2, VDoubleRepn);
    const double values[3][2] = {{largest, 1.0}, {largest, 2.0}, {largest, 6.0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) VSetPixel(image, 0, r, c, values[r][c]);
    setDescriptors(image->attributes, {{0, "a EEG"}, {1, "b EEG"}, {2, "c EEG"}});
    VSetAttr(image->attributes, "yAxisLabel", nullptr, VStringRepn, "V");
    VAppendAttr(list, "image", nullptr, VImageRepn, image);
    writeVistaList(dir / "big.v", list);
    auto three = electrodesOf({"a", "b", "c"});
    const std::string big = consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "big.v", read, settings, three, VistaIn)); });
    EXPECT_EQ(big.find("Timestep 1"), std::string::npos);
    EXPECT_NE(big.find("Warning: Average EEG of Timestep 2: 3 corrected to zero.\n"), std::string::npos);
    ASSERT_EQ(read.height(), 3u);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(read[r][0], largest) << r;
    EXPECT_EQ(read[2][1], 3.0);
}

TEST(ReferenceData, AsciiFileIsTimeMajorAndNeedsItsSettings)
{
    TempFolder dir;
    writeBytes(dir / "d.asc", "1 2\n3 4\n5\n6 junk 8\n");
    UIF2_c layer;
    anEEGSensorConfiguration_c none;
    ReferenceDataSettings_c settings = windowOf(1, 0);
    settings.m_numchan = 2;
    settings.m_numsamples = 3;
    settings.m_bUpdatedSettings = true;
    CON_Matrix_t<double> read;
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "d.asc", read, settings, none, ASCIIIn)); });
    ASSERT_EQ(read.height(), 2u);
    ASSERT_EQ(read.length(), 2u);
    EXPECT_EQ(read[0][0], 3);
    EXPECT_EQ(read[1][0], 4);
    EXPECT_EQ(read[0][1], 5);
    EXPECT_EQ(read[1][1], 6);
    EXPECT_NE(out.find("1.000000\n2.000000\n3.000000\n"), std::string::npos);

    settings.m_numsamples = 5;  // the file ends before the fifth sample
    consoleOf([&] { EXPECT_FALSE(layer.uif2_read_ReferenceData(dir / "d.asc", read, settings, none, ASCIIIn)); });
    ReferenceDataSettings_c notSet = windowOf(0, 0);
    notSet.m_numchan = 2;
    notSet.m_numsamples = 3;
    notSet.m_bUpdatedSettings = false;
    consoleOf([&] { EXPECT_FALSE(layer.uif2_read_ReferenceData(dir / "d.asc", read, notSet, none, ASCIIIn)); });
}

namespace {

void writeVistaImage(const std::string& path, int channels, int samples, const std::vector<std::pair<int, std::string>>& chans,
                     const char* unit)
{
    VAttrList list = VCreateAttrList();
    VImage image = VCreateImage(1, channels, samples, VFloatRepn);
    for (int r = 0; r < channels; ++r)
        for (int c = 0; c < samples; ++c) VSetPixel(image, 0, r, c, 10 * r + c);
    setDescriptors(image->attributes, chans);
    VSetAttr(image->attributes, "patient", nullptr, VStringRepn, "Doe");
    VSetAttr(image->attributes, "sex", nullptr, VStringRepn, "f");
    if (unit) VSetAttr(image->attributes, "yAxisLabel", nullptr, VStringRepn, unit);
    VAppendAttr(list, "image", nullptr, VImageRepn, image);
    writeVistaList(path, list);
}

}  // namespace

TEST(ReferenceData, VistaChannelNamesStayOnTheirRows)
{
    TempFolder dir;
    // Row 1 has no descriptor, row 2 one without EEG or MEG: neither gets a name, and the
    // names of rows 0 and 3 stay on rows 0 and 3.
    writeVistaImage(dir / "d.v", 4, 2, {{0, "  Fp1/ref EEG"}, {2, "C3 other"}, {3, "Cz EEG"}}, "mV");
    UIF2_c layer;
    auto sensors = electrodesOf({"Cz", "Fp1", "C3"});
    ReferenceDataSettings_c settings = windowOf(0, 0);
    CON_Matrix_t<double> read;
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_read_ReferenceData(dir / "d.v", read, settings, sensors, VistaIn)); });
    EXPECT_EQ(labelsOf(sensors), (std::vector<std::string>{"Cz", "Fp1"}));
    EXPECT_EQ(layer.m_ReferenceDataChannelNames, (std::vector<std::string>{"Fp1", "", "", "Cz"}));
    // Rows before the reference: Cz = row 3 (30, 31) mV, Fp1 = row 0 (0, 1) mV.
    EXPECT_NEAR(read[0][0], 0.015, 1e-12);
    EXPECT_NEAR(read[1][1], -0.015, 1e-12);
    EXPECT_EQ(layer.m_PatientName, "Doe");
    EXPECT_EQ(layer.m_PatientSex, "f");
    EXPECT_NE(out.find("Patient: Doe\nSex: f\nNumber of Channels: 4\nNumber of Samples: 2\nPhysical Dimension: mV\n"
                       "Scaling Factor: 0.001000\nEEG-Sensor: Fp1\nEEG-Sensor: Cz\n"),
              std::string::npos);
}

TEST(ReferenceData, UnsupportedInputsFailWithoutTouchingTheMatrix)
{
    for (SignalFileType_e type : {MultiFileEzuIn, APPIn, FIFIn, static_cast<SignalFileType_e>(9)}) {
        UIF2_c layer;
        anEEGSensorConfiguration_c none;
        ReferenceDataSettings_c settings;
        CON_Matrix_t<double> data = matrixOf({{1, 2}});
        const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_read_ReferenceData("x", data, settings, none, type)); });
        EXPECT_NE(out.find("format not supported\n"), std::string::npos);
        EXPECT_EQ(data[0][1], 2);
    }
}

TEST(ReferenceData, VistaGraphAndBaskelFilesOfTheWriter)
{
    TempFolder dir;
    UIF2_c layer;
    layer.m_PatientName = std::string(80, 'p');
    CON_Matrix_t<double> data = matrixOf({{1e-6, 2e-6}, {3e-6, 4e-6}, {5e-6, 6e-6}});
    auto eeg = electrodesOf({"a", "b", "c"});
    anMEGSensorConfiguration_c meg;
    ReferenceDataSettings_c unused;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_ReferenceData(dir / "sim", data, unused, eeg, meg, VistaEzuOut)); });
    EXPECT_GT(readBytes(dir / "sim.msr").size(), 0u);
    VAttrList list = readVistaList(dir / "sim.v");
    ASSERT_NE(list, nullptr);
    VGraph graph = nullptr;
    ASSERT_EQ(VGetAttr(list, "graph", nullptr, VGraphRepn, &graph), VAttrFound);
    EXPECT_EQ(graph->nnodes, 3);
    VStringConst patient = nullptr;
    VGetAttr(graph->attributes, "patient", nullptr, VStringRepn, &patient);
    EXPECT_EQ(std::string(patient), std::string(63, 'p'));
    VImage image = nullptr;
    ASSERT_EQ(VGetAttr(graph->attributes, "Potential", nullptr, VImageRepn, &image), VAttrFound);
    EXPECT_EQ(image->nbands, 2);
    EXPECT_EQ(image->ncolumns, 3);
    EXPECT_DOUBLE_EQ(VGetPixel(image, 1, 0, 2), 6.0);
    float z = 0;
    std::memcpy(&z, VGraphNode(graph, 3)->data + 3 * sizeof(float), sizeof z);
    EXPECT_FLOAT_EQ(z, 60.0f);  // 1000 x 0.06 m
    EXPECT_TRUE(hasLink(graph, 1, 2) && hasLink(graph, 2, 3) && !hasLink(graph, 1, 3));
    VDestroyAttrList(list);

    CON_Matrix_t<double> two = matrixOf({{1e-6, 2e-6}, {3e-6, 4e-6}, {5e-6, 6e-6}});
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_ReferenceData(dir / "sim", two, unused, eeg, meg, BaskelAsciiOut)); });
    EXPECT_EQ(readBytes(dir / "sim.elc.pot"),
              "2 3\n1.000000000e+00 3.000000000e+00 5.000000000e+00 \n2.000000000e+00 4.000000000e+00 6.000000000e+00 \n");

    for (ResultFileType_e type : {MorvakOut, wqMatrixOut}) {
        const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_write_ReferenceData(dir / "none", two, unused, eeg, meg, type)); });
        EXPECT_EQ(out, "format not supported\n");
    }
}
