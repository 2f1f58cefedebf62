// FIFF measurement files: channels, transformations, coil model, SSP projector, evoked
// sets and the MEG or EEG selection, against what mne reads back from its own files and
// against hand-computed values for crafted files.
#include "testsupport/FiffTestData.h"
#include "toolbox/fileio/FIL_FiffConstants.h"

#include <cmath>

using namespace FIL_FiffConstants;

namespace {

void expectMatrixNear(const CON_Matrix_t<double>& got, const RefTables::Table& want, double tol)
{
    ASSERT_EQ(static_cast<int>(got.height()), want.rows);
    ASSERT_EQ(static_cast<int>(got.length()), want.cols);
    for (int r = 0; r < want.rows; ++r)
        for (int c = 0; c < want.cols; ++c) EXPECT_NEAR(got[r][c], want.at(r, c), tol) << r << "," << c;
}

void expectMatrixEq(const CON_Matrix_t<double>& got, std::initializer_list<std::initializer_list<double>> want,
                    double tol = 1e-12)
{
    ASSERT_EQ(got.height(), want.size());
    int r = 0;
    for (const auto& row : want) {
        ASSERT_EQ(got.length(), row.size());
        int c = 0;
        for (double v : row) {
            EXPECT_NEAR(got[r][c], v, tol) << r << "," << c;
            ++c;
        }
        ++r;
    }
}

}  // namespace

TEST(FiffMeasurement, MegSelectionOfAnMneEvokedFileMatchesMne)
{
    const RefTables ref(fixture("evoked.ref.txt"));
    SensorRead r;
    readSensors(fixture("evoked.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    // Positions in mm (tolerance 1e-9 mm), normals and points in metres: both sides use
    // the same stored floats, so only rounding of the products differs.
    expectMatrixNear(r.positions, ref["meg_positions"], 1e-9);
    expectMatrixNear(r.normals, ref["meg_normals"], 1e-12);
    expectMatrixNear(r.integrationPoints, ref["integration_points"], 1e-12);
    expectMatrixNear(r.projector, ref["meg_projector"], 1e-10);

    // Two sets of 100 and 150 samples: the first is padded with zeros (relative 1e-12).
    ASSERT_EQ(r.data.getLayers(), 2u);
    for (int s = 0; s < 2; ++s) {
        const auto& want = ref["meg_data" + std::to_string(s)];
        const CON_Matrix_t<double>& layer = r.data[s];
        ASSERT_EQ(layer.height(), 6u);
        ASSERT_EQ(layer.length(), 150u);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 150; ++j) {
                const double expected = j < want.cols ? want.at(i, j) : 0.0;
                EXPECT_NEAR(layer[i][j], expected, 1e-12 * std::fabs(expected)) << s << ":" << i << "," << j;
            }
    }

    // Coil model of the two triplets.
    ASSERT_EQ(r.pointsPerChannel.length(), 18u);
    const int ppc[] = {8, 8, 16, 8, 8, 16};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(r.pointsPerChannel[i], i < 6 ? ppc[i] : 0);
    ASSERT_EQ(r.weights.height(), 6u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_DOUBLE_EQ(r.weights[0][c], c < 8 ? (c % 2 ? -1.0 : 1.0) / 67.6 : 0.0);
        EXPECT_DOUBLE_EQ(r.weights[2][c], 0.0625);
    }
    ASSERT_EQ(r.outlinePoints.height(), 64u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.outlinePoints[0][k], ref["outline_first_grad"].at(0, k), 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.outlinePoints[24][k], ref["outline_first_mag"].at(0, k), 1e-12);
    const int edges[][3] = {{0, 1, 2}, {6, 1, 6}, {24, 1, 8}, {31, 2, 1}};
    for (const auto& e : edges) {
        EXPECT_EQ(r.outlineEdges[e[0]][0], e[1]);
        EXPECT_EQ(r.outlineEdges[e[0]][1], e[2]);
    }
    const int owners[][2] = {{0, 0}, {12, 1}, {24, 2}, {32, 3}, {63, 5}};
    for (const auto& o : owners) EXPECT_EQ(r.outlineChannels[o[0]], o[1]);

    // Only the averaged set (aspect kind 100) is announced as the data of interest.
    EXPECT_NE(r.out.find("Found the data of interest:\n    -50.00 ...     115.00 ms Label=first\n"
                         "nave = 10 aspect type = 100\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n      0.00 ...     248.33 ms Label=second\nnave = 20 aspect type = 101\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Found the data of interest:"), r.out.rfind("Found the data of interest:"));
}

TEST(FiffMeasurement, EegSelectionKeepsPositionedElectrodesInMetres)
{
    const RefTables ref(fixture("evoked.ref.txt"));
    SensorRead r;
    readSensors(fixture("evoked.fif"), false, r);
    ASSERT_TRUE(r.ok) << r.out;
    // EEG 004 lies on the midline (x = 0): an electrode like the others, in positions,
    // data and projector.
    expectMatrixNear(r.positions, ref["eeg_positions"], 0.0);
    expectMatrixNear(r.projector, ref["eeg_projector"], 1e-10);
    ASSERT_EQ(r.data.getLayers(), 2u);
    const auto& want = ref["eeg_data1"];
    ASSERT_EQ(r.data[1].height(), 4u);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 150; ++j)
            EXPECT_NEAR(r.data[1][i][j], want.at(i, j), 1e-12 * std::fabs(want.at(i, j)));
    EXPECT_EQ(r.normals.height(), 4u);
    EXPECT_EQ(r.outlinePoints.height(), 32u);  // one "triplet" of electrodes
}

TEST(FiffMeasurement, AnEegChannelIsAnElectrodeWhenNamedEegAndPlaced)
{
    // A position is missing only when it is (0, 0, 0) or not finite: a single zero
    // coordinate is a midline electrode. The name must begin with "EEG", in capitals.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        const char* name;
        double x, y, z;
        FIL_FiffEegOmission omission;
    } cases[] = {
        {"EEG 001", 0.07, 0.01, 0.05, FIL_FiffEegOmission::none},
        {"EEG 002", 0.0, 0.06, 0.07, FIL_FiffEegOmission::none},
        {"EEG 003", 0.0, 0.0, 0.1, FIL_FiffEegOmission::none},
        {"EEG 004", 0.0, 0.0, 1e-300, FIL_FiffEegOmission::none},
        {"EEG", -0.03, 0.0, 0.0, FIL_FiffEegOmission::none},
        {"EEG 005", 0.0, 0.0, 0.0, FIL_FiffEegOmission::position},
        {"EEG 006", 0.0, -0.0, 0.0, FIL_FiffEegOmission::position},
        {"EEG 007", nan, nan, nan, FIL_FiffEegOmission::position},
        {"EEG 008", 0.07, nan, 0.05, FIL_FiffEegOmission::position},
        {"EEG 009", 0.07, 0.01, -inf, FIL_FiffEegOmission::position},
        {"Fp1", -0.03, 0.08, 0.03, FIL_FiffEegOmission::name},
        {"eeg 001", -0.03, 0.08, 0.03, FIL_FiffEegOmission::name},
        {"EE", -0.03, 0.08, 0.03, FIL_FiffEegOmission::name},
        {"", 0.0, 0.0, 0.0, FIL_FiffEegOmission::name},
    };
    for (const auto& c : cases) {
        channels ch;
        ch.kind = FIFFV_EEG_CH;
        ch.chan_name = c.name;
        ch.eeg_loc_x = c.x;
        ch.eeg_loc_y = c.y;
        ch.eeg_loc_z = c.z;
        EXPECT_EQ(FIL_Fiff_c::eegOmission(ch), c.omission) << c.name;
    }
}

TEST(FiffMeasurement, ChannelInfoKeepsFramesAndCoilTransformations)
{
    const RefTables ref(fixture("evoked.ref.txt"));
    const std::string name = fixture("evoked.fif");
    FIL_Fiff_c reader(name.c_str());
    CON_Matrix_t<double> p, pos, n, ip, w, op;
    CON_Block_t<double> d;
    CON_Vector_t<int> ppc, oc, l1, l2, l3;
    CON_Matrix_t<int> oe;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.getinfosfromdatafile(p, pos, n, d, ip, true, ppc, w, true, true, l1, l2, l3, oe, op, oc));
    testing::internal::GetCapturedStdout();
    const auto& table = reader.channelTable();
    ASSERT_EQ(table.size(), 11u);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].coil_type, ref["coil_types"].at(0, static_cast<int>(i)));
    const channels& meg = table[0];
    EXPECT_EQ(meg.chan_name, "MEG 0113");
    EXPECT_EQ(meg.coord_frame, FIFFV_COORD_DEVICE);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(meg.coil_trans[i], meg.loc[i]);
    EXPECT_EQ(meg.coil_trans[12], 0.0);
    EXPECT_EQ(meg.coil_trans[15], 1.0);
    const channels& eeg = table[6];
    EXPECT_EQ(eeg.coord_frame, FIFFV_COORD_HEAD);
    EXPECT_EQ(eeg.eeg_loc_x, eeg.loc[0]);
    EXPECT_EQ(eeg.eeg_loc_z, eeg.loc[2]);
    EXPECT_DOUBLE_EQ(eeg.eeg_loc_x, static_cast<double>(0.07f));
    // The device-to-head transformation: rotation transposed, translation in the last row.
    const auto& T = ref["dev_head_t"];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(reader.ref2devtrans()[r][c], T.at(c, r));
        EXPECT_EQ(reader.ref2devtrans()[3][r], T.at(r, 3));
    }
}

TEST(FiffMeasurement, RawFileGivesSensorsAndNoDataSets)
{
    const RefTables ref(fixture("evoked.ref.txt"));
    SensorRead r;
    readSensors(fixture("raw.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    expectMatrixNear(r.positions, ref["meg_positions"], 1e-9);
    expectMatrixNear(r.projector, ref["meg_projector"], 1e-10);
    EXPECT_EQ(r.data.getLayers(), 0u);
    EXPECT_NE(r.out.find("NO processed datatag \n"), std::string::npos);
}

TEST(FiffMeasurement, CoilFramesAndProjectorOfCraftedFiles)
{
    // Identity transformation: a coil at r0 = (0, 0, 0.1) m with ez = z lies at (0, 0, 100) mm.
    SensorRead r;
    readSensors(fixture("coils.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    expectMatrixEq(r.positions, {{0, 0, 100}, {10, 0, 100}, {0, 10, 100}}, 1e-5);
    expectMatrixEq(r.normals, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    // The 3013 coil has no integration points: 8 + 16 rows; gradiometer points at z = 0.1003 m.
    ASSERT_EQ(r.integrationPoints.height(), 24u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(r.integrationPoints[i][2], 0.1003, 1e-8);
    EXPECT_NEAR(r.integrationPoints[0][0], 0.00589, 1e-8);
    EXPECT_NEAR(r.outlinePoints[0][0], -0.0135, 1e-8);
    EXPECT_NEAR(r.outlinePoints[0][1], 0.0135, 1e-8);
    EXPECT_NEAR(r.outlinePoints[0][2], 0.1003, 1e-8);
    // Items: average reference (never used), (1, 1, 0, 0), and a zero vector (skipped).
    expectMatrixEq(r.projector, {{0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}});
    EXPECT_NE(r.out.find("sample freq.: 1000 Hz \n"), std::string::npos);
    EXPECT_NE(r.out.find("ssp-projector created. \n"), std::string::npos);

    // The transformation of a head-position result; its only projection vector is zero.
    readSensors(fixture("coils_hpi.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    expectMatrixEq(r.positions, {{0, 0, 110}, {10, 0, 110}, {0, 10, 110}}, 1e-5);
    expectMatrixEq(r.projector, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});

    // No transformation: no points, zero positions and normals; no projection block.
    readSensors(fixture("coils_no_trans.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.integrationPoints.height(), 0u);
    expectMatrixEq(r.positions, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    expectMatrixEq(r.normals, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    expectMatrixEq(r.projector, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    EXPECT_NE(r.out.find(" NO SSP Vectors found in file !!!! \n"), std::string::npos);
}

TEST(FiffMeasurement, DependentProjectionVectorsRemoveTheirSpanOnly)
{
    // (3, 4) and (6, 8) on MEG 0112 and MEG 0111 (placed by name) span one direction u; a
    // zero singular value must not remove a second, arbitrary direction. P = I - u u^T.
    SensorRead r;
    readSensors(fixture("ssp_dependent.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    expectMatrixEq(r.projector, {{1, 0, 0}, {0, 0.64, -0.48}, {0, -0.48, 0.36}}, 1e-7);
}

TEST(FiffMeasurement, OldPackedAndFloatEpochsAreCalibratedPerChannel)
{
    struct Case {
        const char* file;
        std::initializer_list<std::initializer_list<double>> data;
        bool interest;
    } cases[] = {
        // offset 1 + scale 0.5 x values, times cal 2 and 0.5
        {"oldpack.fif", {{3, 4, 5, 6}, {0, 0.5, 1, 1.5}}, true},
        // one epoch tag: rows for every channel, only row 0 filled
        {"oldpack_single.fif", {{2, 4, 6, 8}, {0, 0, 0, 0}}, false},
        // an epoch of 3 values for 4 samples leaves its row zero
        {"oldpack_short.fif", {{0, 0, 0, 0}, {0.5, 1, 1.5, 2}}, true},
        // the first evoked block has no aspect; the second set is read from its own block
        {"evoked_no_aspect.fif", {{2, 4, 6}, {2, 2.5, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SensorRead r;
        readSensors(fixture(c.file), false, r);
        ASSERT_TRUE(r.ok) << r.out;
        ASSERT_EQ(r.data.getLayers(), 1u);
        expectMatrixEq(r.data[0], c.data);
        expectMatrixEq(r.positions, {{0.07f, 0.01f, 0.05f}, {-0.06f, 0.03f, 0.06f}});
        EXPECT_EQ(r.out.find("Found the data of interest:\n") != std::string::npos, c.interest);
    }
}

TEST(FiffMeasurement, MalformedMeasurementsAreRefusedWithAMessage)
{
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"chinfo_beyond_nchan.fif", "channel-info tag at"},
        {"chinfo_missing.fif", "found 4 channel-info tags for 5 channels"},
        {"ssp_too_long.fif", "projection vector of 5 values for 4 channels"},
        {"ssp_unknown_name.fif", "projection channel MEG 9999 is not in the file"},
        {"evoked_int_epoch.fif", "has the unexpected type 3"},
        {"epochs_too_many.fif", "holds 3 epochs for 2 channels"},
        {"evoked_no_epochs.fif", "evoked set 0 holds no epochs"},
    };
    for (const Case& c : cases) {
        SensorRead r;
        readSensors(fixture(c.file), true, r);
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.file << ":\n" << r.out;
    }
}

TEST(FiffMeasurement, TripletLayoutOfA306ChannelSystem)
{
    SensorRead r;
    readSensors(fixture("meg306.fif"), true, r);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.positions.height(), 306u);
    EXPECT_EQ(r.weights.height(), 306u);
    EXPECT_EQ(r.weights.length(), 16u);
    ASSERT_EQ(r.pointsPerChannel.length(), 918u);
    for (int i = 0; i < 918; ++i) EXPECT_EQ(r.pointsPerChannel[i], i >= 306 ? 0 : (i % 3 == 2 ? 16 : 8)) << i;
    EXPECT_EQ(r.outlinePoints.height(), 3264u);
    EXPECT_EQ(r.outlineChannels[3263], 305);
    EXPECT_EQ(r.integrationPoints.height(), 102u * 32);
    // Triplet 13 sits at (3, 1, 100) mm.
    EXPECT_NEAR(r.positions[3 * 13 + 2][0], 3.0, 1e-5);
    EXPECT_NEAR(r.positions[3 * 13 + 2][1], 1.0, 1e-5);

    // The electrodes: positions in metres, and 20 "triplets" of coil model built on them.
    readSensors(fixture("meg306.fif"), false, r);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.positions.height(), 60u);
    EXPECT_DOUBLE_EQ(r.positions[59][0], static_cast<double>(0.069f));
    EXPECT_EQ(r.outlinePoints.height(), 640u);
    EXPECT_EQ(r.pointsPerChannel.length(), 180u);
}
