// The subtraction dipole model in the FEM simulator: agreement with the analytic sphere
// series next to the Venant model on hexahedral and tetrahedral voxel spheres, gains from
// stored transfer rows equal to the solves, sources outside the mesh or on a node, and an
// element without conductivity.
#include "toolbox/simulator/fem/simulator/tests/SeriesComparison.h"
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "toolbox/utilities/Error.h"

#include <cstdio>

namespace {

VorlixSim_c subtraction(int method = 2, int associativity = 0)
{
    VorlixSim_c s;
    s.m_DipoleModel = 2;
    s.m_SolverMethod = method;
    s.m_Associativity = associativity;
    s.m_ToleranceForwardSolution = 1e-12;
    return s;
}

struct AccuracyCase {
    const char* name;
    double sigma[4];
    bool tetrahedra;
    double rdmBound, magBound;  // of the subtraction model
};

void PrintTo(const AccuracyCase& c, std::ostream* out) { *out << c.name; }

/// Radial and tangential dipoles at eccentricities 0.5 and 0.9 of the inner radius, by the
/// Venant and the subtraction model on one mesh (transfer rows in memory); the figures of
/// both are printed, the bounds hold the subtraction model.
void expectSubtractionAgreement(const AccuracyCase& c)
{
    std::vector<SeriesComparison> figures[2];
    for (int model : {0, 2}) {
        fek::resetKernelState();
        VorlixSim_c s = subtraction(2, 1);
        s.m_DipoleModel = model;
        s.m_ToleranceForwardSolution = 1e-9;
        SphereModel sphere(4.0, 32, s, c.sigma, c.tetrahedra);
        figures[model / 2] = compareWithSeries(sphere);
    }
    for (size_t k = 0; k < figures[1].size(); ++k) {
        const SeriesComparison &venant = figures[0][k], &sub = figures[1][k];
        SCOPED_TRACE(std::string(c.name) + " " + sub.kind + " at " + std::to_string(sub.eccentricity));
        std::printf("  FEM 4 mm %s, %s at %.1f: Venant RDM %.4f MAG %.4f, subtraction RDM %.4f MAG %.4f\n", c.name,
                    sub.kind.c_str(), sub.eccentricity, venant.rdm, venant.mag, sub.rdm, sub.mag);
        EXPECT_LT(sub.rdm, c.rdmBound);
        EXPECT_NEAR(sub.mag, 1.0, c.magBound);
    }
}

std::string capturedGain(SphereModel& model, const std::vector<double>& position, CON_Matrix_t<double>& gain)
{
    CON_Matrix_t<double> p(3, 1, 0.0), q;
    for (int c = 0; c < 3; ++c) p[c][0] = position[c];
    testing::internal::CaptureStdout();
    model.sim->computeGainMatrix(1, p, q, gain);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

class SubtractionAccuracy : public FemSimulatorTest, public ::testing::WithParamInterface<AccuracyCase> {};

TEST_P(SubtractionAccuracy, PotentialsAgreeWithTheSphereSeries) { expectSubtractionAgreement(GetParam()); }

INSTANTIATE_TEST_SUITE_P(FemSimulator, SubtractionAccuracy,
                         ::testing::Values(AccuracyCase{"homogeneous hexahedra", {0.33, 0.33, 0.33, 0.33}, false, 0.07, 0.07},
                                           AccuracyCase{"four-shell hexahedra", {0.43, 0.01, 1.79, 0.33}, false, 0.2, 0.6},
                                           AccuracyCase{"homogeneous tetrahedra", {0.33, 0.33, 0.33, 0.33}, true, 0.07, 0.07}),
                         [](const ::testing::TestParamInfo<AccuracyCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == '-') ch = '_';
                             return name;
                         });

// The stored transfer rows give the correction potential; the gain adds u_inf as the solve
// does, with or without the singular-potential option, on both mesh types and with AMG.
TEST_F(FemSimulatorTest, SubtractionGainFromStoredRowsEqualsTheSolves)
{
    struct Case {
        int method, rango, dipoleSources;
        bool tetrahedra;
    };
    const std::vector<std::vector<double>> dipoles = {{0.01, 0.02, 0.03}, {-0.04, 0.005, 0.02}};
    for (const Case c : {Case{2, 0, 1, false}, Case{2, 1, 1, false}, Case{3, 0, 1, false}, Case{2, 0, 0, false},
                         Case{2, 0, 1, true}}) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " rango " + std::to_string(c.rango) + " dipole sources " +
                     std::to_string(c.dipoleSources) + (c.tetrahedra ? " tetrahedra" : " hexahedra"));
        CON_Matrix_t<double> gains[2];
        for (int associativity : {0, 1}) {
            fek::resetKernelState();
            VorlixSim_c s = subtraction(c.method, associativity);
            s.m_DipoleModelRango = c.rango;
            s.m_DipoleSources = c.dipoleSources;
            SphereModel model(12.0, 8, s, shellConductivities, c.tetrahedra);
            EXPECT_NE(model.generator.getGrid().getGridNodeElements(), nullptr) << "the source search reads them";
            gains[associativity] = model.gain(dipoles);
            // The solve references the total potential to channel 0 exactly.
            if (associativity == 0) {
                EXPECT_EQ(model.sim->solution()[model.sim->evaluationNodes()[0]], 0.0);
            }
        }
        ASSERT_EQ(gains[0].height(), 8u);
        ASSERT_EQ(gains[1].length(), 6u);
        for (int col = 0; col < 6; ++col) {
            const std::vector<double> solved = column(gains[0], col), stored = column(gains[1], col);
            double sum = 0, norm = 0;
            for (double v : solved) sum += v, norm += std::fabs(v);
            ASSERT_GT(norm, 0.0);
            EXPECT_NEAR(sum, 0.0, 1e-12 * norm);  // average reference
            for (size_t i = 0; i < solved.size(); ++i)
                EXPECT_NEAR(stored[i], solved[i], 1e-5 * norm / solved.size()) << col;
        }
    }
}

TEST_F(FemSimulatorTest, SubtractionSourceOutsideTheMeshGivesAZeroColumn)
{
    for (int associativity : {0, 1}) {
        fek::resetKernelState();
        SphereModel model(12.0, 6, subtraction(2, associativity));
        CON_Matrix_t<double> gain;
        const std::string out = capturedGain(model, {0.2, 0.0, 0.01}, gain);
        EXPECT_NE(out.find("[New SUBTRACTION] Source is lying outside the FEM volume conductor. u^inf and RHS for "
                           "u^corr will be set to zero."),
                  std::string::npos);
        ASSERT_EQ(gain.length(), 3u);
        for (unsigned i = 0; i < gain.height(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(gain[int(i)][k], 0.0);
    }
}

// On the 12 mm mesh the node (12, 24, 0) mm lies inside the brain shell.
TEST_F(FemSimulatorTest, SubtractionSourceOnANodeWarnsAndSetsItsSingularPotentialToZero)
{
    SphereModel model(12.0, 8, subtraction(2, 1));
    Grid_c& g = model.generator.getGrid();
    const int n = g.n_GridNodes;
    int node = -1;
    for (int k = 0; k < n; ++k)
        if (g.getGridNodePosition()[k] == 12.0 && g.getGridNodePosition()[n + k] == 24.0 &&
            g.getGridNodePosition()[2 * n + k] == 0.0)
            node = k;
    ASSERT_GE(node, 0);
    CON_Matrix_t<double> onNode, beside;
    const std::string out = capturedGain(model, {0.012, 0.024, 0.0}, onNode);
    EXPECT_NE(out.find("[New SUBTRACTION] WARNING: Source too close to next FE node. Distance: "), std::string::npos);
    EXPECT_NE(out.find("[New SUBTRACTION] WARNING: Set u_inf to zero."), std::string::npos);
    EXPECT_EQ(model.sim->uInfinity()[static_cast<size_t>(node)], 0.0);  // of the last direction, z
    // The electrodes see no difference from a dipole a micrometre away.
    capturedGain(model, {0.012 + 1e-6, 0.024, 0.0}, beside);
    for (int k = 0; k < 3; ++k) {
        const std::vector<double> a = column(onNode, k), b = column(beside, k);
        for (double v : a) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(rdm(a, b), 1e-3) << k;
        EXPECT_NEAR(mag(a, b), 1.0, 1e-3) << k;
    }
}

TEST_F(FemSimulatorTest, SubtractionSourceInAnElementWithoutConductivityIsRefused)
{
    SphereModel model(12.0, 6, subtraction(2, 0));
    Grid_c& g = model.generator.getGrid();
    double p[3] = {5.0, 7.0, 9.0};
    testing::internal::CaptureStdout();
    const long element = find_source_elem(g, p);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(element, 0);
    g.getGridElementConductivity()[element] = 0.0;
    CON_Matrix_t<double> gain;
    testing::internal::CaptureStdout();
    try {
        CON_Matrix_t<double> q, position(3, 1, 0.0);
        for (int c = 0; c < 3; ++c) position[c][0] = p[c] / 1000.0;
        model.sim->computeGainMatrix(1, position, q, gain);
        ADD_FAILURE() << "no error";
    } catch (const Error&) {
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" !!! W A R N I N G !!! Sigma is zero in element. Giving up."), std::string::npos);
}

TEST_F(FemSimulatorTest, SubtractionModelRefusesHexahedraThatAreNotBoxes)
{
    // Geometry-adapted voxels (interface nodes shifted) are hexahedra but not axis-parallel
    // boxes: the model's cube rules cannot integrate them, and the simulator says so at
    // construction instead of ending the run at the first dipole. Plain voxels are taken.
    const struct {
        const char* what;
        HexMeshStyle style;
        bool refused;
    } cases[] = {{"plain voxels", {}, false}, {"node-shifted voxels", {0.3, false}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            SphereModel model(12.0, 6, subtraction(2, 0), fourShells, c.style);
            EXPECT_FALSE(c.refused);
        } catch (const Error& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(e.code, 17u);
            EXPECT_NE(std::string(e.what()).find("integrates over axis-parallel boxes: element "), std::string::npos)
                << e.what();
        }
    }
}
