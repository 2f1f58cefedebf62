// The FE transfer-matrix operation on a coarse sphere mesh: the matrix pair, its six
// header lines and the node-position fingerprint, for EEG and for MEG.
#include "application/uif/procedures/tests/ChecksumText.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "testsupport/MegCoilFiles.h"
#include "testsupport/SphereHeadMesh.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "application/uif/datafiles/UIF1_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads in binary mode, so that sizes and line ends are compared as stored. A file that cannot be
// opened gives an empty string, which then fails the caller's comparison.
std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Places the electrodes evenly on a circle of radius 0.08 at height 0.04, named R0, R1 and so on.
// With count 5 they are 72 degrees apart: R0 is at (0.08, 0, 0.04) and R1 at about (0.025, 0.076,
// 0.04).
anEEGSensorConfiguration_c ringElectrodes(int count)
{
    anEEGSensorConfiguration_c set;
    for (int e = 0; e < count; ++e) {
        CON_Vector_t<double> p(3, 0.0);
        p[0] = 0.08 * std::cos(2 * M_PI * e / count), p[1] = 0.08 * std::sin(2 * M_PI * e / count), p[2] = 0.04;
        set.addEEGElectrode("R" + std::to_string(e), p);
    }
    return set;
}

/// Rows 0 .. rows-1 of the row-major values (n columns) are not all zero.
void expectNonZeroRows(const double* values, int rows, long n)
{
    for (int r = 0; r < rows; ++r) {
        double norm = 0;
        // Magnitudes are summed, since entries of opposite sign could cancel in a plain sum and
        // make a filled row look empty.
        for (long j = 0; j < n; ++j) norm += std::fabs(values[r * n + j]);
        EXPECT_GT(norm, 0.0) << r;
    }
}

}  // namespace

TEST(FEtransfermatrix, ChecksumPrintsTheBytesOfTheMeanXCoordinate)
{
    // The examples of the format (2.0: seven zero bytes, then 0x40), then the cases of
    // data/make_checksum_cases.py, whose text changes when the sum is formed in any other
    // order than term by term in node order, each term divided by the count.
    struct Case {
        std::vector<double> x;
        std::string hex;
    };
    // The bytes are printed lowest first, and a zero byte as a single 0. The mean 10.0 is
    // 0x4024000000000000, hence six zeros, then 24 and 40. The empty grid counts as mean 0.0,
    // eight zero bytes. For 1, 2, 3 the terms 1/3, 2/3 and 1 add up to 2.0, the same text as the
    // first case.
    std::vector<Case> cases = {{{2.0, 2.0}, "000000040"}, {{10.0}, "0000002440"}, {{}, "00000000"},
                               {{1.0, 2.0, 3.0}, "000000040"}};
    std::ifstream in("data/checksum_cases.txt");
    Case read;
    size_t count = 0;
    // Each record is the expected text, the number of values, then the values. The same object is
    // refilled for each record, which works because push_back stores a copy.
    while (in >> read.hex >> count) {
        read.x.resize(count);
        for (double& v : read.x) in >> v;
        cases.push_back(read);
    }
    // Four cases are listed above and three come from the file. If the file is not found from the
    // working folder, the loop reads nothing and the count stays at 4, so the test stops here
    // instead of passing on fewer cases.
    ASSERT_EQ(cases.size(), 7u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        Grid_c grid;
        const int n = static_cast<int>(c.x.size());
        grid.n_GridNodes = n;
        if (n > 0) grid.allocateGridNodePosition(3, n);
        // The x coordinates of all nodes come first in the position array, so entries 0 to n-1 are
        // all that the mean needs; y and z are not set. With n = 0 nothing is allocated and the
        // loop does not touch the array.
        for (int j = 0; j < n; ++j) grid.getGridNodePosition()[j] = c.x[j];
        EXPECT_EQ(uif1_FEMchecksum(grid), c.hex);
    }
}

TEST(FEtransfermatrix, WritesTheRowsAndTheSixHeaderLinesThatTheHeaderCheckAccepts)
{
    // The kernel's state is reset before each operation that starts afresh and again at the end,
    // so that one run does not carry over into the next or into another test.
    fek::resetKernelState();
    const TempFolder dir;
    const std::string name = dir / "result.mat";
    anEEGSensorConfiguration_c electrodes = ringElectrodes(5);
    SphereHeadGenerator generator(12.0, electrodes);
    InverseParameters_c parameters;
    // Set to 1 so that the check after the run can see the operation put it to 0. The change
    // arrives here through the model, which therefore refers to this object and must not outlive
    // it. Dipole model 0 is the one the header calls Venant.
    parameters.m_VorlixSimSettings.m_Associativity = 1;
    parameters.m_VorlixSimSettings.m_DipoleModel = 0;
    UIF1_c layer;
    anMEGSensorConfiguration_c noMeg;
    CON_Matrix_t<float> noBem;
    CON_Matrix_t<double> noMagBem;
    const UIF1_ForwardModel model{generator, electrodes, noMeg, sensortype_EEG, parameters, noBem, noMagBem,
                                  forwardtype_FEM};
    testing::internal::CaptureStdout();
    const bool ok = layer.uif1_FEtransfermatrix(model, name);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_EQ(parameters.m_VorlixSimSettings.m_Associativity, 0);
    Grid_c& grid = generator.getGrid();
    const long n = grid.n_GridNodes;
    EXPECT_NE(out.find("  Generate temporary file for (5 x " + std::to_string(n) + ") FE transfer matrix...\n"),
              std::string::npos);
    // Both suffixes are appended to the whole name, even though it already ends in .mat: the pair
    // is result.mat.mat and result.mat.bin. The header names the binary file without its folder.
    const std::string header = fileText(name + ".mat");
    const std::string expected = "Rows:\t5\nCols:\t" + std::to_string(n) + "\nBytes:\t8\nFileMatrix:\tresult.mat.bin\n" +
                                 "DipoleModel:\tVenant\nSensorType:\tEEG\nSensors:\t5\nFEMNodes:\t" + std::to_string(n) +
                                 "\nFEMElements:\t" + std::to_string(grid.n_GridElements) + "\nFEMchecksum:\t0x" +
                                 meanXChecksum(std::vector<double>(grid.getGridNodePosition(),
                                                                   grid.getGridNodePosition() + n)) +
                                 "\n";
    EXPECT_EQ(header, expected);
    const std::string bin = fileText(name + ".bin");
    ASSERT_EQ(bin.size(), 5u * n * sizeof(double));
    // Rows 0..3 are the loads at electrodes 1..4 (non-zero at their own node); the last stays 0.
    const double* values = reinterpret_cast<const double*>(bin.data());
    expectNonZeroRows(values, 4, n);
    for (long j = 0; j < n; ++j) ASSERT_EQ(values[4 * n + j], 0.0);

    // Procedure 3 accepts the header written for its head mesh and refuses any other.
    struct Case {
        const char* name;
        std::string header;  // written over result.mat.mat (empty: left as it is; "-": removed)
        bool accepted;
        const char* message;
    };
    // Keeps everything up to and including the last 0x and replaces only the digits. Rows, columns
    // and counts still match the mesh, so a refusal can come only from the fingerprint.
    const std::string otherMesh = expected.substr(0, expected.rfind("0x") + 2) + "0000000040\n";
    // The order matters, because the cases share one header file: the first needs it as the
    // transfer run wrote it, the next two overwrite it, and the last removes it.
    const std::vector<Case> cases = {
        {"own header", "", true, "Compute leadfieldmatrix for "},
        {"other mesh", otherMesh, false, "Checksum does not match in Transfer Matrix Data Header (*.mat)"},
        {"short header", "Rows:\t5\n", false, "Checksum does not match in Transfer Matrix Data Header (*.mat)"},
        {"no header", "-", false, "Could not read Transfer Matrix Data Header (*.mat)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.header == "-")
            std::filesystem::remove(name + ".mat");
        else if (!c.header.empty())
            std::ofstream(name + ".mat", std::ios::binary) << c.header;
        fek::resetKernelState();
        DV_GRI_GridGeneratorSingleDipoles_c sources;
        CON_Matrix_t<double> leadField;
        testing::internal::CaptureStdout();
        const bool accepted = layer.uif1_leadfieldmatrix_hlib(name, sources, model, leadField);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_NE(said.find(c.message), std::string::npos);
        // Holds for the accepted header as well: this operation leaves the matrix without rows, so
        // only the return value and the console text tell acceptance from refusal.
        EXPECT_EQ(leadField.height(), 0u);
    }
    fek::resetKernelState();
}

TEST(FEtransfermatrix, MegRunHasOneRowPerMegChannelOfTheModelsMegFiles)
{
    fek::resetKernelState();
    TempFolder dir;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the MEG files have fixed names in the working folder
    // Works through its destructor so that a failed ASSERT, which returns from the test at once,
    // still restores the working folder. It is declared after dir and so destroyed before it: the
    // process has left the temporary folder by the time dir goes.
    struct Restore {
        std::filesystem::path home;
        ~Restore()
        {
            std::filesystem::current_path(home);
            fek::resetKernelState();
        }
    } restore{home};
    MegCoilFiles files;
    files.channels = MegCoilFiles::ring(3);
    anEEGSensorConfiguration_c none;  // a MEG run has no electrodes: the mesh's lowest node is the reference
    SphereHeadGenerator generator(12.0, none);
    InverseParameters_c parameters;
    UIF1_c layer;
    const std::string name = (std::filesystem::path(dir.path()) / "meg").string();
    // Stays empty in the model for both runs below. The refusal and the later three rows differ
    // only in the files written to the working folder, so the channels are taken from there.
    anMEGSensorConfiguration_c noMeg;
    CON_Matrix_t<float> noBem;
    CON_Matrix_t<double> noMagBem;
    const UIF1_ForwardModel model{generator, none, noMeg, sensortype_MEG, parameters, noBem, noMagBem, forwardtype_FEM};

    // Without MEG channels there is no transfer matrix to write.
    files.write(dir.path(), 3, true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(layer.uif1_FEtransfermatrix(model, name));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(name + ".mat"));

    // Replaces the files of the refused run with ones that hold the three channels. The same
    // layer, generator and model are used again, so this also shows that a refusal does not spoil
    // a later run.
    files.write(dir.path());
    fek::resetKernelState();
    testing::internal::CaptureStdout();
    const bool ok = layer.uif1_FEtransfermatrix(model, name);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    const long n = generator.getGrid().n_GridNodes;
    EXPECT_NE(out.find("  Generate temporary file for (3 x " + std::to_string(n) + ") FE transfer matrix...\n"),
              std::string::npos);
    EXPECT_NE(out.find(" Computation of Magnetic Transfer Matrix: "), std::string::npos);
    const std::string header = fileText(name + ".mat");
    // Compared only up to FEMNodes; the mesh lines and the fingerprint after it are covered by the
    // EEG test. The 3 appears twice, as the row count and as the sensor count.
    EXPECT_EQ(header.substr(0, header.find("FEMNodes")), "Rows:\t3\nCols:\t" + std::to_string(n) +
                                                             "\nBytes:\t8\nFileMatrix:\tmeg.bin\nDipoleModel:\tVenant\n"
                                                             "SensorType:\tMEG\nSensors:\t3\n");
    const std::string bin = fileText(name + ".bin");
    ASSERT_EQ(bin.size(), 3u * n * sizeof(double));
    // All three rows must be filled, unlike the EEG matrix, whose last row stays zero.
    expectNonZeroRows(reinterpret_cast<const double*>(bin.data()), 3, n);

    // The operations' selection builds the same MEG simulator: one gain row per MEG channel.
    fek::resetKernelState();
    UIF1_Simulator selected;
    anMEGSensorConfiguration_c megSet;
    CON_Matrix_t<float> bem;
    CON_Matrix_t<double> magneticBem, p(3, 1, 0.0), q(3, 1, 1e-8), gain;
    // Puts the single dipole at (0, 0, 0.03) with moment 1e-8 along each axis. The moment is thus
    // not parallel to the position: in a conducting sphere about the origin, a dipole at the
    // centre or pointing along the radius has no magnetic field outside, and the gain could then
    // not be told from zero.
    p[2][0] = 0.03;
    testing::internal::CaptureStdout();
    UIF_FailureNote failure;
    ASSERT_TRUE(uif1_selectSimulator(
        selected, {generator, none, megSet, sensortype_MEG, parameters, bem, magneticBem, forwardtype_FEM}, failure));
    selected.sim->computeGainMatrix(1, p, q, gain);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gain.height(), 3u);
    EXPECT_NE(gain[0][0], 0.0);
}
