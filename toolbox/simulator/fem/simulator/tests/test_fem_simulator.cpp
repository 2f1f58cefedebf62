// The FEM simulator on a coarse sphere mesh: settings in the kernel records, refused
// settings, transfer rows of the three solver methods, and the gain matrix.
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "toolbox/utilities/Error.h"

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Settings shared by all the tests below except the first. With associativity 0 the gain is solved
// dipole by dipole; with 1 the transfer rows are computed at construction and kept in memory. The
// tolerance of 1e-12 keeps the solver's own error far below the 1e-5 the comparisons allow.
VorlixSim_c settingsWith(int method, int associativity = 0)
{
    VorlixSim_c s;
    s.m_SolverMethod = method;
    s.m_Associativity = associativity;
    s.m_ToleranceForwardSolution = 1e-12;
    return s;
}

}  // namespace

TEST_F(FemSimulatorTest, ConstructionWritesSettingsAndMassPropertiesIntoTheKernelRecords)
{
    // Both words must be planted before the model is constructed: the checks below then show that
    // construction left the 7 and the 0 alone while it set word 5 to 1.
    fek::log1(19) = 7;  // switches that are off keep their words
    fek::log1(48) = 0;
    VorlixSim_c s;
    // Three different values, so that a setting written into the wrong record shows.
    s.m_DipoleModelScale = 17.0;
    s.m_DipoleModelLambda = 3e-6;
    s.m_ToleranceForwardSolution = 1e-9;
    SphereModel model(12.0, 8, s);
    EXPECT_EQ(inf1_.evaluationNodes, 8);
    EXPECT_EQ(geo1_.packedVenantSize, geo1_.largestRowLength * (geo1_.largestRowLength + 1) / 2);
    // The node itself and its 26 neighbours, 3 * 3 * 3 = 27, give the longest matrix row.
    EXPECT_EQ(geo1_.largestRowLength, 27);  // an inner node of a hexahedral mesh
    // The packed triangle of a 27 by 27 matrix: 27 * 28 / 2 = 378.
    EXPECT_EQ(geo1_.packedVenantSize, 378);
    EXPECT_EQ(inv1_.nodadjMode, 2);
    EXPECT_DOUBLE_EQ(dip1_.modelScale, 17.0);
    EXPECT_DOUBLE_EQ(inv2_.lambda, 3e-6);
    EXPECT_DOUBLE_EQ(tol2_.tolerance, 1e-9);
    EXPECT_EQ(fek::log1(5), 1);
    EXPECT_EQ(fek::log1(19), 7);
    EXPECT_EQ(fek::log1(48), 0);
    Grid_c& g = model.generator.getGrid();
    // Each element is a cube of 12 mm edge, so the volume is in cubic millimetres.
    EXPECT_NEAR(geo3_.volume, g.n_GridElements * 12.0 * 12.0 * 12.0, 1e-6 * geo3_.volume);
    EXPECT_NEAR(geo3_.mass, 1e-6 * geo3_.volume, 1e-12 * geo3_.volume);
    for (double c : geo2_.centreOfGravity) EXPECT_NEAR(c, 0.0, 1e-9);  // a mesh symmetric about 0
    // Channel k's node is the node the generator gave channel k + 1.
    const CON_Vector_t<int>& nodes = model.sim->evaluationNodes();
    // A shorter vector must stop the test here, since the loop indexes it up to 7.
    ASSERT_EQ(nodes.length(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g.getGridEvaluationNodes()[nodes[k]], k + 1);
    // The Venant model reads no node-to-element sets: the grid's are given back.
    EXPECT_EQ(g.getGridNodeElements(), nullptr);
}

TEST_F(FemSimulatorTest, UnsupportedSolverMethodsAndDipoleModelsAreRefusedBeforeTheGridIsBuilt)
{
    struct Case {
        int method, model;
    };
    // The first four cases vary the method under dipole model 0, the last three vary the model
    // under the valid method 2, so each refusal has a single cause.
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 0}, Case{-1, 0}, Case{2, 1}, Case{2, 3}, Case{2, 9}}) {
        SCOPED_TRACE(std::to_string(c.method) + "/" + std::to_string(c.model));
        VorlixSim_c s = settingsWith(c.method);
        s.m_DipoleModel = c.model;
        anEEGSensorConfiguration_c sensors = spiralElectrodes(4);
        SphereHeadGenerator generator(12.0, sensors);
        testing::internal::CaptureStdout();
        EXPECT_THROW(SIM_SimulatorEEGMEGVorlixKavrint_c(sensors, generator, s), Error);
        testing::internal::GetCapturedStdout();
        // A grid still without nodes shows that the error came before any meshing.
        EXPECT_EQ(generator.getGrid().n_GridNodes, 0);
    }
}

TEST_F(FemSimulatorTest, TransferRowsAgreeAcrossSolverMethodsAndObeyReciprocity)
{
    const int n = 6;
    std::vector<std::vector<std::vector<double>>> rows;  // per method, rows x nodes
    std::vector<int> channelNodes;
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        // The kernel records are global; without the reset, one method would start from what the
        // model before it left there.
        fek::resetKernelState();
        SphereModel model(12.0, n, settingsWith(method));
        const int nodes = model.generator.getGrid().n_GridNodes;
        CON_FileMatrix_t<double> transfer(0.0, n, nodes);
        testing::internal::CaptureStdout();
        model.sim->computeElectricTransferMatrix(transfer);
        testing::internal::GetCapturedStdout();
        std::vector<std::vector<double>> r;
        // Copied out, because the matrix ends with this pass and the methods are compared after
        // the loop.
        for (int i = 0; i < n; ++i) r.emplace_back(transfer[i], transfer[i] + nodes);
        for (double v : r[n - 1]) ASSERT_EQ(v, 0.0);  // the reference channel has no row
        rows.push_back(r);
        channelNodes.assign(model.sim->evaluationNodes().length(), 0);
        for (int i = 0; i < n; ++i) channelNodes[i] = model.sim->evaluationNodes()[i];
        // Reciprocity: the potential at channel j of a load at channel i, and back.
        for (int i = 1; i < n; ++i) {
            // Row i - 1 belongs to channel i, and channel 0 is the reference, so its node must
            // stay at zero potential in every row.
            EXPECT_NEAR(r[i - 1][channelNodes[0]], 0.0, 1e-9);
            for (int j = i + 1; j < n; ++j)
                EXPECT_NEAR(r[i - 1][channelNodes[j]], r[j - 1][channelNodes[i]], 1e-5 * std::fabs(r[i - 1][channelNodes[i]]));
        }
    }
    // Method 1 is the yardstick for 2 and 3, by the relative L2 difference of each row. The last
    // row is left out: it is all zero, and its norm would make the quotient 0 / 0.
    for (int m = 1; m < 3; ++m)
        for (int i = 0; i < n - 1; ++i) {
            double diff = 0, norm = 0;
            for (size_t k = 0; k < rows[0][i].size(); ++k)
                diff += std::pow(rows[m][i][k] - rows[0][i][k], 2), norm += rows[0][i][k] * rows[0][i][k];
            EXPECT_LT(std::sqrt(diff / norm), 1e-5) << "method " << m + 1 << " row " << i;
        }
}

TEST_F(FemSimulatorTest, TransferMatrixOfTheWrongSizeIsRefused)
{
    SphereModel model(12.0, 5, settingsWith(2));
    const int nodes = model.generator.getGrid().n_GridNodes;
    // The right size is 5 by nodes; each case is wrong in one dimension only.
    for (const auto& size : std::vector<std::pair<int, int>>{{3, nodes}, {5, nodes - 1}, {5, nodes + 1}}) {
        CON_FileMatrix_t<double> transfer(0.0, size.first, size.second);
        testing::internal::CaptureStdout();
        EXPECT_THROW(model.sim->computeElectricTransferMatrix(transfer), Error);
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(FemSimulatorTest, GainFromStoredRowsMatchesTheSolvesAndRepeatsExactly)
{
    const std::vector<std::vector<double>> dipoles = {{0.01, 0.02, 0.03}, {-0.04, 0.0, 0.02}};
    SphereModel solving(12.0, 8, settingsWith(2, 0));
    // The second call on the same model shows that the first leaves nothing behind that changes
    // the result.
    const CON_Matrix_t<double> first = solving.gain(dipoles), second = solving.gain(dipoles);
    fek::resetKernelState();
    SphereModel stored(12.0, 8, settingsWith(2, 1));
    const CON_Matrix_t<double> shortcut = stored.gain(dipoles);
    ASSERT_EQ(first.height(), 8u);
    // Two dipoles times three axis directions; the rows are the eight channels.
    ASSERT_EQ(first.length(), 6u);
    for (int c = 0; c < 6; ++c) {
        const std::vector<double> a = column(first, c), b = column(second, c), s = column(shortcut, c);
        double sum = 0, norm = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            sum += a[i], norm += std::fabs(a[i]);
            EXPECT_NEAR(b[i], a[i], 1e-9 * std::fabs(a[i]) + 1e-18) << c;  // a second computation is as right as the first
            EXPECT_NEAR(s[i], a[i], 1e-5 * norm / a.size() + 1e-15) << c;
        }
        // A column of zeros would pass the comparisons and the sum check alike, so it is ruled out
        // here.
        EXPECT_GT(norm, 0.0);
        EXPECT_NEAR(sum, 0.0, 1e-12 * norm);  // average reference
    }
}

TEST_F(FemSimulatorTest, GainDirectionModes)
{
    SphereModel model(12.0, 6, settingsWith(2, 1));
    const std::vector<std::vector<double>> dipoles = {{0.01, 0.0, 0.02}, {0.0, -0.03, 0.01}};
    const CON_Matrix_t<double> axes = model.gain(dipoles);
    // One direction per dipole: the combination of the axis columns; a zero moment a zero column.
    const CON_Matrix_t<double> oriented = model.gain(dipoles, {{1e-9, 2e-9, -1e-9}, {0.0, 0.0, 0.0}});
    ASSERT_EQ(oriented.length(), 2u);
    for (unsigned i = 0; i < 6; ++i) {
        // The axis columns run over the dipoles first, then over the directions: with two dipoles,
        // x is in columns 0 and 1, y in 2 and 3, z in 4 and 5. The first dipole therefore uses 0,
        // 2 and 4, weighted by its moment (1e-9, 2e-9, -1e-9).
        const double expected = 1e-9 * axes[int(i)][0] + 2e-9 * axes[int(i)][2] - 1e-9 * axes[int(i)][4];
        EXPECT_NEAR(oriented[int(i)][0], expected, 1e-7 * std::fabs(expected) + 1e-20);
        EXPECT_EQ(oriented[int(i)][1], 0.0);
    }
    // A direction matrix needs three rows; this one has four.
    CON_Matrix_t<double> p(3, 1, 0.0), bad(4, 1, 0.0), g;
    testing::internal::CaptureStdout();
    EXPECT_THROW(model.sim->computeGainMatrix(1, p, bad, g), Error);
    testing::internal::GetCapturedStdout();
}

TEST_F(FemSimulatorTest, AnAmgSolveThatMissesItsAccuracyFailsTheTransferMatrix)
{
    // The AMG library reads its control file from the working folder.
    const std::filesystem::path home = std::filesystem::current_path();
    // Declared outside the try block, so the folder is removed only after the working folder has
    // been set back.
    const TempFolder dir;
    // Jacobi-PCG to 1e-14 with a single iteration allowed.
    std::ofstream(dir / "kavrint.inp") << amgControlAllowingOneIteration(2);
    std::filesystem::current_path(dir.path());
    bool threw = false;
    // The working folder belongs to the whole process: it is restored on an unexpected exception
    // too, or later tests would run in a deleted folder. The result is checked only after that.
    try {
        threw = electricTransferMatrixFails(4, settingsWith(3));
    } catch (...) {
        std::filesystem::current_path(home);
        throw;
    }
    std::filesystem::current_path(home);
    // The control values read from the file outlast the solver, and the limit of one iteration
    // would make later AMG tests fail.
    RS_AMG::ResetControlValues();
    EXPECT_TRUE(threw);
}
