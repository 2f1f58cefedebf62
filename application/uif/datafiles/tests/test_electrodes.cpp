// EEG electrode files: the Ezu keyword file (units, labels, missing keys), the Vista
// electrode graph (descriptors, patient attributes) and the refused forms.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "testsupport/FiffTestData.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "testsupport/TempFolder.h"

#include <cmath>

namespace {

// What one read gives back: its result, the console text, and the set and sensor type it filled
// in. The type starts as unknown, so a reader that sets none is noticed.
struct ElectrodeRead {
    bool ok = false;
    std::string out;
    anEEGSensorConfiguration_c set;
    sensortype_e type = sensortype_unknown;
};

// Reads one file with standard output captured. The layer comes from the caller, so that a test
// can look afterwards at what the read left in it, such as the patient's data or the reason of a
// failure.
ElectrodeRead readElectrodes(UIF2_c& layer, const std::string& path, ElectrodeFileType_e form)
{
    ElectrodeRead r;
    r.out = consoleOf([&] { r.ok = layer.uif2_read_SensorConfiguration(path, r.set, r.type, form); });
    return r;
}

}  // namespace

// Files that must be read: the unit, the labels and the console text vary, the three positions
// stay the same.
TEST(Electrodes, EzuFiles)
{
    const std::string positions = "NumberPositions=\t3\nPositions\n1 2 3\n4 5 6\n7 8 9\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> labels;
        double scale;
        const char* console;
    };
    // The unit scales the positions to metres. A "UnitPosition=" key wins over one without the
    // equals sign, and an unknown unit such as inch leaves the factor at 1. Without labels the
    // electrodes are numbered from 1. A null console text is not compared.
    const Case cases[] = {
        {"millimetres and labels", positions + "UnitPosition\tmm\nLabels\nFp1 Fp2 Cz\n", {"Fp1", "Fp2", "Cz"}, 0.001,
         "\nRead EEG sensors: @\nNumber of Channels: 3\nUnit position: mm\nScaling Factor for DV: 0.001000\nFp1 Fp2 Cz \n"},
        {"the key with = decides", positions + "UnitPosition\tmm\nUnitPosition=\tm\nLabels\nFp1 Fp2 Cz\n",
         {"Fp1", "Fp2", "Cz"}, 1.0, nullptr},
        {"unknown unit keeps metres", "// comment\n" + positions + "UnitPosition inch\nLabels\nA B C\n", {"A", "B", "C"}, 1.0,
         nullptr},
        {"labels cut to eight characters", positions + "Labels\nElectrode12 b c\n", {"Electrod", "b", "c"}, 1.0, nullptr},
        {"no labels", positions,  {"1", "2", "3"}, 1.0,
         "Number of Channels: 3\nWARNING: No Labels found in electrode file. Use dummy labels.\n1 2 3 \n"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        writeBytes(dir / "e.elc", c.text);
        UIF2_c layer;
        ElectrodeRead r = readElectrodes(layer, dir / "e.elc", EzuElec);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(labelsOf(r.set), c.labels) << c.what;
        EXPECT_EQ(r.type, sensortype_EEG);
        EXPECT_EQ(r.set.getSensorType(), sensortype_EEG);
        // The third electrode is (7, 8, 9), so its y value is 8 times the scale: 0.008 m for
        // millimetres, 8 m without a unit.
        EXPECT_DOUBLE_EQ(r.set.getEEGElectrodePosition(2)[1], 8 * c.scale) << c.what;
        if (c.console) {
            std::string expected = c.console;
            // The "@" in the expected text stands for the path, which is known only at run time
            // because the file lies in a temporary folder.
            const size_t at = expected.find('@');
            if (at != std::string::npos) expected.replace(at, 1, dir / "e.elc");
            EXPECT_NE(r.out.find(expected), std::string::npos) << c.what << "\n" << r.out;
        }
    }
}

// Missing parts of a file are filled in or accepted as empty, but ambiguous labels and impossible
// counts refuse it. A refused file must leave the set without electrodes.
TEST(Electrodes, EzuDefectsAndRefusals)
{
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int electrodes;
    };
    // "Electrode1" and "Electrode2" are both cut to the eight characters "Electrod", so they count
    // as duplicates although the file tells them apart. The count 2147483647 is the largest 32-bit
    // int; it must be refused, not allocated.
    const Case cases[] = {
        {"no count gives an empty set", "Labels\nA\n", true, 0},
        {"no positions give zeros", "NumberPositions= 2\nLabels\nA B\n", true, 2},
        {"duplicate labels are refused", "NumberPositions= 2\nPositions\n1 2 3\n4 5 6\nLabels\nCz Cz\n", false, 0},
        {"labels equal after the cut are refused", "NumberPositions= 2\nLabels\nElectrode1 Electrode2\n", false, 0},
        {"negative count", "NumberPositions= -2\n", false, 0},
        // A count larger than the file, without the positions, takes no storage for them.
        {"count only", "NumberPositions=\t2147483647\n", false, 0},
        {"count with short positions", "NumberPositions=\t2147483647\nPositions\n1 2 3\n", false, 0},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        writeBytes(dir / "e.elc", c.text);
        UIF2_c layer;
        ElectrodeRead r = readElectrodes(layer, dir / "e.elc", EzuElec);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.set.getNumberEEGElectrodes(), c.electrodes) << c.what;
    }
    UIF2_c layer;
    EXPECT_FALSE(readElectrodes(layer, dir / "missing.elc", EzuElec).ok);
    // The value 7 stands for none of the supported formats; the read must say so and fail,
    // whatever the file holds.
    ElectrodeRead other = readElectrodes(layer, dir / "e.elc", static_cast<ElectrodeFileType_e>(7));
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.out.find("format not supported\n"), std::string::npos);
}

// Positions and labels may lie in files of their own, named behind their keys. The unit comes last
// in this header and must still scale the positions.
TEST(Electrodes, EzuSideFilesForPositionsAndLabels)
{
    TempFolder dir;
    // The position file is the bare floats, x, y, z for each electrode: 24 bytes for two.
    const float xyz[6] = {10, 20, 30, 40, 50, 60};
    writeBytes(dir / "e.pos", std::string(reinterpret_cast<const char*>(xyz), sizeof xyz));
    // Each label has a field of 20 bytes filled up with zero bytes, so the second label starts at
    // byte 20 even though the first has three letters.
    std::string labels(40, '\0');
    labels.replace(0, 3, "Fp1");
    labels.replace(20, 2, "Oz");
    writeBytes(dir / "e.lab", labels);
    writeBytes(dir / "e.elc", "NumberPositions= 2\nPositions e.pos\nLabels e.lab\nUnitPosition= mm\n");
    UIF2_c layer;
    ElectrodeRead r = readElectrodes(layer, dir / "e.elc", EzuElec);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(labelsOf(r.set), (std::vector<std::string>{"Fp1", "Oz"}));
    // The last float is 60 mm, the z value of the second electrode, hence 0.06 m.
    EXPECT_DOUBLE_EQ(r.set.getEEGElectrodePosition(1)[2], 0.06);
}

namespace {

// A graph node with four float fields behind the base record, as the graph functions expect it.
struct Node4 {
    VNodeBaseRec base;
    VFloat values[4];
};

// Writes a file with two graphs, the second being the electrodes: node i lies at (i, 2i, 3i) mm,
// and chans gives the descriptors by channel number. Channels count from 0 and nodes from 1, so
// "chan00" describes node 1.
void writeElectrodeGraph(const std::string& path, int nodes, const std::vector<std::pair<int, std::string>>& chans)
{
    VAttrList list = VCreateAttrList();
    // An empty graph comes before the electrodes; a reader that simply took the first graph of the
    // file would find no nodes.
    VGraph decoy = VCreateGraph(1, 4, VFloatRepn, 0);
    VAppendAttr(list, "first", nullptr, VGraphRepn, decoy);
    VGraph g = VCreateGraph(nodes, 4, VFloatRepn, 0);
    for (int i = 1; i <= nodes; ++i) {
        Node4 n{};
        n.values[0] = 1;
        n.values[1] = static_cast<VFloat>(i);
        n.values[2] = static_cast<VFloat>(2 * i);
        n.values[3] = static_cast<VFloat>(3 * i);
        VGraphAddAndGrow(g, reinterpret_cast<VNode>(&n), i);
    }
    setDescriptors(g->attributes, chans);
    // "patient" and "patientName" hold different values, so a reader that mixes them up is
    // noticed.
    VSetAttr(g->attributes, "patient", nullptr, VStringRepn, "P1");
    VSetAttr(g->attributes, "patientName", nullptr, VStringRepn, "Roe");
    VSetAttr(g->attributes, "birth", nullptr, VStringRepn, "1970");
    VAppendAttr(list, "electrodes", nullptr, VGraphRepn, g);
    writeVistaList(path, list);
}

}  // namespace

// The descriptors decide which nodes become electrodes: a label followed by "EEG" gives one, "MEG"
// and unmarked nodes do not.
TEST(Electrodes, VistaGraphDescriptors)
{
    TempFolder dir;
    // Of 120 nodes six have a descriptor, and four of these are EEG. Channels 99, 100 and 101
    // cover the step from two digits to three, "chan99" to "chan100".
    writeElectrodeGraph(dir / "e.v", 120, {{0, " Fp1 EEG"}, {1, "MEG011 MEG"}, {2, "nothing"}, {99, "C99 EEG"},
                                           {100, "C100 EEG"}, {101, "C101 EEG"}});
    UIF2_c layer;
    ElectrodeRead r = readElectrodes(layer, dir / "e.v", VistaElec);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(labelsOf(r.set), (std::vector<std::string>{"Fp1", "C99", "C100", "C101"}));
    // The first electrode is channel 0, node 1, whose z value is 3 mm.
    EXPECT_DOUBLE_EQ(r.set.getEEGElectrodePosition(0)[2], 0.003);
    // The third electrode is C100, channel 100, thus node 101 with x = 101 mm. The position
    // follows the channel number, not the place among the electrodes.
    EXPECT_DOUBLE_EQ(r.set.getEEGElectrodePosition(2)[0], 0.101);
    EXPECT_EQ(r.type, sensortype_EEG);  // the last marked channel, C101, is EEG
    // The type goes to the caller's variable only; the set itself keeps the type unknown, unlike
    // after an Ezu file.
    EXPECT_EQ(r.set.getSensorType(), sensortype_unknown);
    EXPECT_EQ(layer.m_PatientName, "Roe");
    EXPECT_EQ(layer.m_PatientBirthDate, "1970");
    EXPECT_NE(r.out.find("Patient: P1\nPatientName: Roe\nBirth Date: 1970\nNumber of Channels: 120\n"
                         "EEG-Sensor: Fp1 0.001000 0.002000 0.003000\nMEG-Sensor: MEG011\n"),
              std::string::npos)
        << r.out;

    // The same first channel, but the last marked one is now MEG, and that one decides the type.
    writeElectrodeGraph(dir / "m.v", 2, {{0, " Fp1 EEG"}, {1, "MEG011 MEG"}});
    EXPECT_EQ(readElectrodes(layer, dir / "m.v", VistaElec).type, sensortype_MEG);
    // A graph without descriptors is no error: the read succeeds with an empty set and an unknown
    // type.
    writeElectrodeGraph(dir / "n.v", 2, {});
    ElectrodeRead none = readElectrodes(layer, dir / "n.v", VistaElec);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.type, sensortype_unknown);
    EXPECT_EQ(none.set.getNumberEEGElectrodes(), 0);
    // Two channels with one label are refused here as in the Ezu files.
    writeElectrodeGraph(dir / "d.v", 2, {{0, "Cz EEG"}, {1, "Cz EEG"}});
    EXPECT_FALSE(readElectrodes(layer, dir / "d.v", VistaElec).ok);
    writeBytes(dir / "bad.v", "not a vista file");
    EXPECT_FALSE(readElectrodes(layer, dir / "bad.v", VistaElec).ok);
}

// Compares the electrodes of a FIFF evoked file with a table of positions from mne, then goes
// through files that must be refused, each with a reason of its own.
TEST(Electrodes, FiffEegPositionsAgreeWithMne)
{
    UIF2_c layer;
    ElectrodeRead r = readElectrodes(layer, fixture("evoked.fif"), FIFElec);
    ASSERT_TRUE(r.ok) << r.out;
    const RefTables ref(fixture("evoked.ref.txt"));
    const auto& positions = ref["eeg_positions"];  // metres, from mne
    // Stops the test when the counts differ, since the loop below indexes the set by the rows of
    // the table.
    ASSERT_EQ(r.set.getNumberEEGElectrodes(), positions.rows);
    for (int i = 0; i < positions.rows; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.set.getEEGElectrodePosition(i)[k], positions.at(i, k), 1e-9);
    // The label is not the channel's name: the next test expects the channel "EEG 002" at this
    // place in the same file.
    EXPECT_EQ(r.set.getElectrodeLabel(1), "EEG01");
    EXPECT_EQ(r.type, sensortype_EEG);
    EXPECT_FALSE(readElectrodes(layer, fixture("truncated.fif"), FIFElec).ok);
    // Files without epochs are refused with the reason, not with a container's error.
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {
        {"evoked_no_epochs.fif", "evoked set 0 holds no epochs"},
        {"no_evoked.fif", "the file holds no evoked data set: electrodes are read from an evoked file (mne's -ave.fif), "
                          "not from a raw, epochs or BEM file"},
        {"raw.fif", "the file holds no evoked data set: electrodes are read from an evoked file (mne's -ave.fif), not "
                    "from a raw, epochs or BEM file"},
        // Written by mne: one evoked set of channels named by their 10-20 labels.
        {DATAFILE_TEST_DATA "/eeg_labels-ave.fif",
         "none of its 6 EEG channels (Fp1, Fp2, Fz, ...) is read as an electrode: electrodes are the channels whose "
         "name begins with 'EEG' (as in 'EEG 001') and whose position is finite and not (0, 0, 0)"},
        {DATAFILE_TEST_DATA "/meg_distinct-ave.fif", "the file holds no EEG channel"},
    };
    for (const auto& c : refused) {
        // The note is taken before the read as well as after it. The truncated file above went
        // through the same layer, and the reason compared below has to be that of this file.
        layer.failure().take();
        // A name that begins with a slash is used as a full path; the others are looked up by
        // fixture().
        const std::string file = c.file[0] == '/' ? c.file : fixture(c.file);
        EXPECT_FALSE(readElectrodes(layer, file, FIFElec).ok) << c.file;
        EXPECT_EQ(layer.failure().take(), c.reason) << c.file;
    }
}

TEST(Electrodes, FiffEegChannelsThatAreNotReadAreTold)
{
    // Midline electrodes (x = 0, the vertex x = y = 0) are electrodes; EEG channels without
    // a position (mne's NaN, or (0, 0, 0)) or not named "EEG ..." are not, and are told in
    // one line. The channels read are checked against what mne reads back: their place in
    // the file's channel list, positions (m) and data (V).
    const std::string data = DATAFILE_TEST_DATA;
    // Two tables of reference values: one for the files made for this test, one for the evoked
    // file that the test above uses too.
    const RefTables fixtures(data + "/eeg_fixtures.ref.txt"), evoked(fixture("evoked.ref.txt"));
    const struct {
        std::string file;
        bool ok;
        std::string warning;  // after "dorvane: warning: FILE: "
        std::vector<std::string> names;
        const RefTables* ref;
        std::string stem;  // of the tables in ref: _channels, _positions, _data
    } cases[] = {
        {data + "/eeg_midline-ave.fif", true,
         "2 EEG channels are not read as electrodes: EEG 005, EEG 006 (their positions are (0, 0, 0) or not finite)",
         {"EEG 001", "EEG 002", "EEG 003", "EEG 004", "EEG 007"}, &fixtures, "eeg_midline"},
        {data + "/eeg_mixed-ave.fif", true,
         "3 EEG channels are not read as electrodes: Fp1, Cz (their names do not begin with 'EEG'); EEG 002 (its "
         "position is (0, 0, 0) or not finite)",
         {"EEG 001", "EEG 003"}, &fixtures, "eeg_mixed"},
        // EEG 004 lies at x = 0; every EEG channel is read, and nothing is told.
        {fixture("evoked.fif"), true, "", {"EEG 001", "EEG 002", "EEG 003", "EEG 004"}, &evoked, "eeg"},
        // None is read: the refusal names the file's EEG channels instead.
        {data + "/eeg_labels-ave.fif", false, "", {}, nullptr, ""},
    };
    for (const auto& c : cases) {
        // A new layer for each file, so that nothing is carried over from the case before.
        UIF2_c layer;
        testing::internal::CaptureStderr();
        ElectrodeRead r = readElectrodes(layer, c.file, FIFElec);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.ok, c.ok) << c.file;
        // The whole of standard error is compared. A file whose channels are all read must print
        // nothing there, and neither must the refused one, whose reason is not told as a warning.
        EXPECT_EQ(err, c.warning.empty() ? "" : "dorvane: warning: " + c.file + ": " + c.warning + "\n") << c.file;
        ASSERT_EQ(r.set.getNumberEEGElectrodes(), static_cast<int>(c.names.size())) << c.file;
        // The refused file has no tables; its result, message and empty set are checked by now.
        if (!c.ref) continue;

        // Reads the file a second time, directly with the FIFF reader, because the electrode set
        // shows neither the channels' places in the file nor their data.
        FIL_Fiff_c reader(c.file.c_str());
        CON_Matrix_t<double> projector, positions, normals, points, weights, outlinePoints;
        CON_Block_t<double> block;
        CON_Vector_t<int> perChannel, sspGrad, sspMag, bad, outlineChannels;
        CON_Matrix_t<int> outlineEdges;
        consoleOf([&] {
            reader.getinfosfromdatafile(projector, positions, normals, block, points, false, perChannel, weights, true,
                                        true, sspGrad, sspMag, bad, outlineEdges, outlinePoints, outlineChannels);
        });
        // The evoked file's tables have fixed names, "eeg_positions" and "eeg_data0"; those of the
        // other files begin with the stem, as in "eeg_mixed_positions".
        const bool evokedTables = c.ref == &evoked;
        const auto& channels = (*c.ref)[evokedTables ? "eeg_positions" : c.stem + "_positions"];
        const auto& values = (*c.ref)[evokedTables ? "eeg_data0" : c.stem + "_data"];
        // Entry i is the place in the file's channel list of the channel that became electrode i.
        // Skipped channels leave gaps, so the two numbers can differ.
        const std::vector<int>& selected = reader.selectedChannels();
        // The sizes must agree before the loop, which uses one index for the selection, the names
        // and the tables.
        ASSERT_EQ(selected.size(), c.names.size()) << c.file;
        for (size_t i = 0; i < selected.size(); ++i) {
            const int row = static_cast<int>(i);
            EXPECT_EQ(reader.channelTable()[static_cast<size_t>(selected[i])].chan_name, c.names[i]) << c.file;
            // The channel places are compared only for the files made for this test.
            if (!evokedTables) {
                EXPECT_EQ(selected[i], (*c.ref)[c.stem + "_channels"].at(0, row)) << c.file;
            }
            // No tolerance here: the positions must equal those that mne reads back to the last
            // bit.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(r.set.getEEGElectrodePosition(row)[k], channels.at(row, k)) << c.file << " " << i;
            // The tolerance is relative, 1e-12 of the expected value, because EEG data in volts
            // are so small that a fixed one could hide an error. Where the table holds 0, the
            // value must be exactly 0.
            for (int j = 0; j < values.cols; ++j)
                EXPECT_NEAR(block[0][row][j], values.at(row, j), 1e-12 * std::fabs(values.at(row, j))) << c.file;
        }
    }
}
