// The MEG side of the FEM simulator on the sphere mesh: the MEG files and their edge cases,
// the cache of the secondary-flux integration matrix, the magnetic transfer rows (file and
// memory), the MEG gain with and without stored rows (Venant and subtraction models), CTF
// balancing, and the field of tangential dipoles against the MEG sphere simulator.
#include "testsupport/CapturedStdout.h"
#include "testsupport/MegCoilFiles.h"
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

/// count channels over the upper half of a sphere of radius mm: magnetometers and axial
/// gradiometers with radial normals, and every third channel a magnetometer tilted by 35
/// degrees, whose field holds a large part of the volume currents' field.
std::vector<MegChannelSpec> helmet(int count, double radius = 110.0)
{
    std::vector<MegChannelSpec> out;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int c = 0; c < count; ++c) {
        const double z = 0.95 - 0.85 * (c + 0.5) / count, r = std::sqrt(1 - z * z), phi = golden * c;
        const std::array<double, 3> radial = {r * std::cos(phi), r * std::sin(phi), z};
        MegChannelSpec ch{c % 3 == 1, {radius * radial[0], radius * radial[1], radius * radial[2]}, radial};
        if (c % 3 == 2) {
            const std::array<double, 3> east = {-std::sin(phi), std::cos(phi), 0.0};
            const double t = 35.0 * M_PI / 180.0;
            for (int i = 0; i < 3; ++i) ch.normal[i] = std::cos(t) * radial[i] + std::sin(t) * east[i];
        }
        out.push_back(ch);
    }
    return out;
}

VorlixSim_c megSettings(int method = 2, int associativity = 0, int dipoleModel = 0)
{
    VorlixSim_c s;
    s.m_SolverMethod = method;
    s.m_Associativity = associativity;
    s.m_DipoleModel = dipoleModel;
    s.m_ToleranceForwardSolution = 1e-11;
    return s;
}


bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The MEG simulator on the sphere mesh, with the MEG files already in the working folder.
struct MegModel {
    MegModel(double h, VorlixSim_c settings, const double* sigma = shellConductivities)
        : electrodes(spiralElectrodes(4)), generator(h, electrodes, sigma)
    {
        output = capturedStdout([&] {
            sim = std::make_unique<SIM_SimulatorEEGMEGVorlixKavrint_c>(electrodes, megSensors, generator, settings);
        });
    }
    int nodes() { return generator.getGrid().n_GridNodes; }
    CON_Matrix_t<double> gain(const std::vector<double>& position, const std::vector<std::vector<double>>& moments)
    {
        const int n = static_cast<int>(moments.size());
        CON_Matrix_t<double> p(3, n, 0.0), q(3, n, 0.0), g;
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c) p[c][j] = position[c], q[c][j] = moments[j][c];
        capturedStdout([&] { sim->computeGainMatrix(n, p, q, g); });
        return g;
    }
    /// The magnetic transfer matrix into a file matrix of rows x N.
    std::vector<std::vector<double>> transfer(int rows)
    {
        CON_FileMatrix_t<double> t(0.0, rows, nodes());
        capturedStdout([&] { sim->computeMagneticTransferMatrix(t); });
        std::vector<std::vector<double>> out;
        for (int i = 0; i < rows; ++i) out.emplace_back(t[i], t[i] + nodes());
        return out;
    }
    anEEGSensorConfiguration_c electrodes;
    anMEGSensorConfiguration_c megSensors;  // not read: the MEG files define the system
    SphereHeadGenerator generator;
    std::unique_ptr<SIM_SimulatorEEGMEGVorlixKavrint_c> sim;
    std::string output;
};


double relativeDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0, n = 0;
    for (size_t i = 0; i < a.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]), n += b[i] * b[i];
    return std::sqrt(d / n);
}

/// A dipole in the brain (m) and its three unit moments (A m), for the gains from stored rows.
const std::vector<double> gainPosition = {0.01, 0.02, 0.03};
const std::vector<std::vector<double>> unitMoments = {{1e-8, 0.0, 0.0}, {0.0, 1e-8, 0.0}, {0.0, 0.0, 1e-8}};

class FemMegTest : public FemSimulatorTest {
protected:
    std::string here() const { return std::filesystem::current_path().string(); }
    /// The MEG files of a helmet of channels channels in the working folder.
    void writeHelmetFiles(int channels) const
    {
        MegCoilFiles files;
        files.channels = helmet(channels);
        files.write(here());
    }
};

}  // namespace

TEST_F(FemMegTest, MegFilesWithoutChannelsOrNotThreeDimensionalLeaveTheSimulatorWithoutMeg)
{
    struct Case {
        const char* name;
        int dimension;
        bool noCoilNodes;
        int channels;
        const char* message;
        int megSwitchAfter;  // log1 word 39, set to 1 before
    };
    const std::vector<Case> cases = {
        {"no coil nodes", 3, true, 6, "nummeg == 0 ERROR!", 0},
        {"no channels", 3, false, 0, "nummeg == 0 ERROR!", 0},
        {"flat coil geometry", 2, false, 6, "ndmmeg != 3 not possible", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fek::resetKernelState();
        MegCoilFiles files;
        files.channels = helmet(c.channels);
        files.write(here(), c.dimension, c.noCoilNodes);
        fek::log1(39) = 1;
        MegModel model(12.0, megSettings());
        EXPECT_TRUE(holds(model.output, "  MEG geometrie file : meggeo.meg\n  MEG system file : megsys.meg\n"
                                        "  MEG head transformation matrix : trahed.meg\n"
                                        "  MEG transformation matrix : trameg.meg\n"
                                        "  MEG secondary flux matrix : megsec.meg\n"));
        EXPECT_TRUE(holds(model.output, c.message));
        EXPECT_FALSE(holds(model.output, "Integration matrix for secondary flux finished"));
        EXPECT_EQ(model.sim->numberMEGChannels(), 0);
        EXPECT_EQ(fek::log1(39), c.megSwitchAfter);
        EXPECT_FALSE(std::filesystem::exists("megsec.meg"));
        // The magnetic transfer matrix receives no row.
        const auto rows = model.transfer(2);
        for (const auto& row : rows)
            for (double v : row) ASSERT_EQ(v, 0.0);
    }
}

TEST_F(FemMegTest, UnreadableMegFilesAndCountsTheFilesCannotHoldAreRefused)
{
    // Each case spoils one of the valid files: replaces text, or removes the file.
    struct Case {
        const char* name;
        const char* file;
        std::string from, to;  // to == "-": file removed
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no channel transformations", "trameg.meg", "", "-", "error in reatra"},
        {"no system file", "megsys.meg", "", "-", "inimeg"},
        {"channels beyond the file", "megsys.meg", "number of meg-channels:     6", "number of meg-channels: 99999",
         "gives 99999 channels"},
        {"coil nodes beyond the file", "meggeo.meg", "KNOTEN             :                  24",
         "KNOTEN             :            90000000", "gives 90000000 coil nodes"},
        {"open loop", "meggeo.meg", "  301:     1     2", "  301:     2     1", "A loop has to be closed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fek::resetKernelState();
        MegCoilFiles files;
        files.channels = helmet(6);
        files.barsPerSide = 2;
        files.write(here());
        if (c.to == "-") {
            std::filesystem::remove(c.file);
        } else {
            std::ifstream in(c.file);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            std::ofstream(c.file) << text.replace(at, c.from.size(), c.to);
        }
        anEEGSensorConfiguration_c electrodes = spiralElectrodes(4);
        anMEGSensorConfiguration_c megSensors;
        SphereHeadGenerator generator(12.0, electrodes);
        VorlixSim_c settings = megSettings();
        std::string said;
        testing::internal::CaptureStdout();
        try {
            SIM_SimulatorEEGMEGVorlixKavrint_c sim(electrodes, megSensors, generator, settings);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            said = e.What();
            EXPECT_FALSE(said.empty());
        }
        said += testing::internal::GetCapturedStdout();  // the kernel's own messages
        EXPECT_TRUE(holds(said, c.message)) << said;
    }
}

TEST_F(FemMegTest, SecondaryFluxCacheIsReusedForItsMeshAndRewrittenForAnother)
{
    writeHelmetFiles(6);
    const std::vector<double> dipole = {0.01, -0.02, 0.04};
    const std::vector<std::vector<double>> moment = {{1e-8, 2e-8, 0.0}};
    CON_Matrix_t<double> computed;
    uintmax_t nodes12 = 0;
    {
        MegModel model(12.0, megSettings());
        // The steps in their order: 3 loops of 16 bars, 6 channels.
        size_t at = 0;
        for (const char* step : {"  Reading header of file: meggeo.meg\n", "  Inimeg megsys.meg\n",
                                 "  Read meg geometry file meggeo.meg\n",
                                 "  Number of MEG elements: 48\n  Number of MEG nodes: 48\n",
                                 "  Read meg system megsys.meg\n",
                                 "  Read head transformation matrix trahed.meg\n  Read meg transformation matrix "
                                 "trameg.meg\n",
                                 " CPU--time for secondary meg integration: ",
                                 "  Integration matrix for secondary flux finished\n"}) {
            const size_t next = model.output.find(step, at);
            EXPECT_NE(next, std::string::npos) << step;
            if (next != std::string::npos) at = next;
        }
        EXPECT_EQ(model.sim->numberMEGChannels(), 6);
        computed = model.gain(dipole, moment);
        nodes12 = static_cast<uintmax_t>(model.nodes());
    }
    ASSERT_TRUE(std::filesystem::exists("megsec.meg"));
    const auto size12 = std::filesystem::file_size("megsec.meg");
    {
        fek::resetKernelState();
        MegModel model(12.0, megSettings());
        EXPECT_TRUE(holds(model.output, " Reading secondary flux matrix from file megsec.meg"));
        EXPECT_FALSE(holds(model.output, "CPU--time for secondary meg integration"));
        const CON_Matrix_t<double> again = model.gain(dipole, moment);
        ASSERT_EQ(again.height(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(again[i][0], computed[i][0]);
    }
    {
        fek::resetKernelState();
        MegModel model(10.0, megSettings());
        EXPECT_TRUE(holds(model.output, " CPU--time for secondary meg integration: "));
        // The file holds the 6 x N matrix of the new mesh (its other records keep their size).
        const uintmax_t matrix = 8u * 6u * static_cast<uintmax_t>(model.nodes());
        EXPECT_EQ(std::filesystem::file_size("megsec.meg") - matrix, size12 - 8u * 6u * nodes12);
    }
}

TEST_F(FemMegTest, MagneticTransferRowsInFileAndMemoryAndTheirRelease)
{
    writeHelmetFiles(6);
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        fek::resetKernelState();
        std::vector<std::vector<double>> lead;
        const int M = 6;
        {
            MegModel stored(12.0, megSettings(method, 1));
            const CON_Matrix_t<double>& rows = stored.sim->magneticLeadField();
            ASSERT_EQ(rows.height(), 6u);
            for (int a = 0; a < M; ++a) lead.emplace_back(rows[a].getdata(), rows[a].getdata() + stored.nodes());
            // The stored rows serve the gain of the simulator that computed them.
            EXPECT_EQ(stored.gain({0.0, 0.0, 0.05}, {{1e-8, 0.0, 0.0}}).height(), 6u);
        }
        fek::resetKernelState();
        MegModel model(12.0, megSettings(method, 0));
        const int N = model.nodes();
        // Sized by its own row count: fewer rows than MEG channels (e.g. the EEG electrode
        // count) or other columns are refused before anything is solved.
        for (const auto& size : std::vector<std::pair<int, int>>{{M - 1, N}, {4, N}, {M, N - 1}}) {
            CON_FileMatrix_t<double> t(0.0, size.first, size.second);
            EXPECT_THROW(capturedStdout([&] { model.sim->computeMagneticTransferMatrix(t); }), Error);
        }
        const auto rows = model.transfer(M + 1);
        for (int a = 0; a < M; ++a) EXPECT_LT(relativeDifference(rows[size_t(a)], lead[size_t(a)]), 1e-6) << a;
        for (double v : rows[size_t(M)]) ASSERT_EQ(v, 0.0);
        // Released: a second magnetic computation and a MEG gain that needs the integration
        // matrix are refused; so is any later AMG solve.
        EXPECT_THROW(model.transfer(M), Error);
        EXPECT_THROW(capturedStdout([&] { model.sim->computeMagneticLeadField(); }), Error);
        EXPECT_THROW(model.gain({0.0, 0.0, 0.05}, {{1e-8, 0.0, 0.0}}), Error);
        if (method == 3) {
            CON_FileMatrix_t<double> eeg(0.0, 4, N);
            EXPECT_THROW(capturedStdout([&] { model.sim->computeElectricTransferMatrix(eeg); }), Error);
        }
    }
}

TEST_F(FemMegTest, GainFromStoredRowsMatchesTheSolvesAndCtfBalancingCombinesTheChannels)
{
    writeHelmetFiles(6);
    const std::vector<double>& position = gainPosition;
    const std::vector<std::vector<double>>& moments = unitMoments;
    CON_Matrix_t<double> solved, stored;
    {
        MegModel model(12.0, megSettings(2, 0));
        solved = model.gain(position, moments);
        // A second gain on the same simulator is as right as the first.
        const CON_Matrix_t<double> again = model.gain(position, moments);
        for (int i = 0; i < 6; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(again[i][c], solved[i][c], 1e-9 * std::fabs(solved[i][c]));
    }
    {
        fek::resetKernelState();
        MegModel model(12.0, megSettings(2, 1));
        stored = model.gain(position, moments);
    }
    ASSERT_EQ(solved.height(), 6u);
    ASSERT_EQ(solved.length(), 3u);
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> a = column(solved, c), b = column(stored, c);
        EXPECT_GT(std::fabs(a[0]), 1e-16) << c;  // about 1e-13 T at 8 cm: not a zero column
        EXPECT_LT(relativeDifference(b, a), 1e-6) << c;
    }

    // CTF balancing with R = 2 reference channels: rows 0..3 of C times the channel values.
    VorlixSim_c balanced = megSettings(2, 1);
    balanced.m_CTFBalancing = true;
    balanced.m_NumberMEGReferences = 2;
    balanced.m_CTFCoeffMatrix.allocate_or_clear(4, 6);
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 6; ++i) balanced.m_CTFCoeffMatrix[a][i] = (a == i ? 1.0 : 0.0) - 0.1 * (i >= 4) * (a + 1);
    fek::resetKernelState();
    MegModel model(12.0, balanced);
    const CON_Matrix_t<double> ctf = model.gain(position, moments);
    ASSERT_EQ(ctf.height(), 4u);
    for (int a = 0; a < 4; ++a)
        for (int c = 0; c < 3; ++c) {
            double expected = 0.0;
            for (int i = 0; i < 6; ++i) expected += balanced.m_CTFCoeffMatrix[a][i] * stored[i][c];
            EXPECT_NEAR(ctf[a][c], expected, 1e-9 * std::fabs(expected)) << a << " " << c;
        }
    // A coefficient matrix too small for the balancing is refused.
    fek::resetKernelState();
    balanced.m_CTFCoeffMatrix.allocate_or_clear(3, 6);
    MegModel small(12.0, balanced);
    EXPECT_THROW(small.gain(position, moments), Error);
}

// The subtraction model's stored rows hold the secondary flux of the correction potential
// alone: the gain adds that of u_inf, through the integration matrix the lead field keeps.
TEST_F(FemMegTest, SubtractionGainFromStoredRowsMatchesTheSolves)
{
    writeHelmetFiles(6);
    const std::vector<double>& position = gainPosition;
    const std::vector<std::vector<double>>& moments = unitMoments;
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        CON_Matrix_t<double> gains[2];
        for (int associativity : {0, 1}) {
            fek::resetKernelState();
            MegModel model(6.0, megSettings(method, associativity, 2));
            gains[associativity] = model.gain(position, moments);
            if (associativity == 1) {  // a second gain from the kept matrix is as right as the first
                const CON_Matrix_t<double> again = model.gain(position, moments);
                for (int i = 0; i < 6; ++i)
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(again[i][c], gains[1][i][c]);
                // A magnetic transfer matrix then releases it: the stored rows alone are refused.
                if (method == 2) {
                    model.transfer(6);
                    EXPECT_THROW(model.gain(position, moments), Error);
                }
            }
        }
        ASSERT_EQ(gains[1].height(), 6u);
        ASSERT_EQ(gains[1].length(), 3u);
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> solved = column(gains[0], c), stored = column(gains[1], c);
            EXPECT_GT(std::fabs(solved[0]), 1e-16) << c;
            EXPECT_LT(relativeDifference(stored, solved), 1e-6) << c;
        }
    }
}

namespace {

/// RDM and MAG of the FEM field against the sphere field for tangential dipoles at
/// eccentricities 0.5 and 0.9 of the inner radius, on a mesh of edge h mm; the field of a
/// radial dipole there relative to a tangential one's.
void expectSphereFieldAgreement(double h, double rdmBound, double magBound, double radialBound, int dipoleModel = 0)
{
    MegCoilFiles files;
    files.channels = helmet(24);
    files.write(std::filesystem::current_path().string());
    MegModel model(h, megSettings(2, 0, dipoleModel));
    const char* name = dipoleModel == 2 ? "subtraction" : "Venant";
    anMEGSensorConfiguration_c sensors = files.sensorSet();
    CON_Vector_t<double> centre(3, 0.0);
    DV_SIM_SimulatorMEGSpheres_c sphere(sensors, centre);
    const double inner = shellRadii[3] / 1000.0;
    const double dir[3] = {0.36, 0.48, 0.8};
    // Two tangential moments, then the radial one, whose field outside a spherically
    // symmetric conductor is 0: the volume currents' flux cancels the primary flux.
    const std::vector<std::vector<double>> moments = {{0.8, 0.0, -0.36}, {-0.384, 0.8, -0.3072}, {0.36, 0.48, 0.8}};
    const std::vector<std::vector<double>> tangential(moments.begin(), moments.begin() + 2);
    for (double eccentricity : {0.5, 0.9}) {
        const std::vector<double> position = {dir[0] * eccentricity * inner, dir[1] * eccentricity * inner,
                                              dir[2] * eccentricity * inner};
        const CON_Matrix_t<double> fem = model.gain(position, moments);
        CON_Matrix_t<double> p(3, 2, 0.0), q(3, 2, 0.0), reference;
        for (int j = 0; j < 2; ++j)
            for (int c = 0; c < 3; ++c) p[c][j] = position[c], q[c][j] = 1e-8 * tangential[j][c];
        sphere.computeGainMatrix(2, p, q, reference);
        for (int j = 0; j < 2; ++j) {
            std::vector<double> a = column(fem, j), b = column(reference, j);
            for (double& v : a) v *= 1e-8;
            const double r = rdm(a, b), g = mag(a, b);
            std::printf("  FEM MEG %s %g mm, tangential %d at %.1f: RDM %.4f MAG %.4f\n", name, h, j, eccentricity, r,
                        g);
            EXPECT_LT(r, rdmBound) << eccentricity << " " << j;
            EXPECT_NEAR(g, 1.0, magBound) << eccentricity << " " << j;
        }
        const double radial = mag(column(fem, 2), column(fem, 0));
        std::printf("  FEM MEG %s %g mm, radial at %.1f: |B| / |B tangential| %.4f\n", name, h, eccentricity, radial);
        EXPECT_LT(radial, radialBound) << eccentricity;
    }
}

}  // namespace

// The voxel mesh's staircase surface and its 2 mm layer (78-80 mm), which a 6 mm mesh
// cannot resolve, set the bounds in CI; see the fine-mesh check below.
TEST_F(FemMegTest, TangentialDipoleFieldsAgreeWithTheSphereField)
{
    expectSphereFieldAgreement(6.0, 0.12, 0.1, 0.25);
}

TEST_F(FemMegTest, SubtractionTangentialDipoleFieldsAgreeWithTheSphereField)
{
    expectSphereFieldAgreement(6.0, 0.15, 0.12, 0.35, 2);
}

// The accuracy check on a finer mesh, opted into by QUAZEL_FEM_MEG_MESH=<edge in mm> (2 mm:
// about a minute and 0.7 GB): too slow for every CI run.
TEST_F(FemMegTest, FineMeshTangentialDipoleFieldsAgreeWithTheSphereFieldWithin5Percent)
{
    const char* edge = std::getenv("QUAZEL_FEM_MEG_MESH");
    if (edge == nullptr) GTEST_SKIP() << "set QUAZEL_FEM_MEG_MESH to the mesh edge in mm";
    expectSphereFieldAgreement(std::atof(edge), 0.05, 0.05, 0.05);
}
