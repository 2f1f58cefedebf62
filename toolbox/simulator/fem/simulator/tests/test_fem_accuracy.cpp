// The FEM simulator against the analytic sphere series: radial and tangential dipoles at
// eccentricities 0.5 and 0.9 of the inner radius on 4 mm hexahedral meshes.
// On a mesh whose element faces follow the shell surfaces the four-shell head is matched
// closely (Venant on its hexahedra, subtraction on its tetrahedra: the hexahedral
// subtraction integrates over axis-aligned boxes only). Plain voxels resolve a homogeneous sphere well; with the resistive skull their
// staircase surfaces raise the potentials by about 20 % at 4 mm even where every shell is
// two voxels thick, and node shifting (geometry-adapted hexahedra) removes most of that.
// Voxels cannot resolve the head's 2 mm CSF at 4 mm (nor at 2 mm: brain and skull voxels
// meet at edges through it), so that test's bounds only catch gross faults;
// fem_accuracy_table measures the finer meshes.
#include "toolbox/simulator/fem/simulator/tests/SeriesComparison.h"

namespace {

/// dipoleModel 0: Venant, 2: subtraction; tetrahedra: every hexahedron split into six.
void expectSeriesAgreement(const SphereShells& shells, HexMeshStyle style, double rdmBound, double magBound,
                           int dipoleModel = 0, bool tetrahedra = false)
{
    VorlixSim_c s;
    s.m_DipoleModel = dipoleModel;
    s.m_Associativity = 1;  // 31 solves, then every dipole from the stored rows
    s.m_ToleranceForwardSolution = 1e-9;
    SphereModel model(4.0, 32, s, shells, style, tetrahedra);
    for (const SeriesComparison& r : compareWithSeries(model)) {
        SCOPED_TRACE(r.kind + " at " + std::to_string(r.eccentricity));
        std::printf("  FEM 4 mm, %s at %.1f: RDM %.4f MAG %.4f\n", r.kind.c_str(), r.eccentricity, r.rdm, r.mag);
        EXPECT_LT(r.rdm, rdmBound);
        EXPECT_NEAR(r.mag, 1.0, magBound);
    }
}

}  // namespace

// Measured: RDM <= 0.023, MAG 0.998-1.011.
TEST_F(FemSimulatorTest, VenantPotentialsFollowTheFourShellSeriesOnASurfaceFittedMesh)
{
    HexMeshStyle fitted;
    fitted.fitted = true;
    expectSeriesAgreement(fourShells, fitted, 0.035, 0.025);
}

// Measured: RDM <= 0.002, MAG 0.9996-1.0014 (2 mm: RDM <= 0.001, MAG within 0.0006).
TEST_F(FemSimulatorTest, SubtractionPotentialsFollowTheFourShellSeriesOnASurfaceFittedTetrahedralMesh)
{
    HexMeshStyle fitted;
    fitted.fitted = true;
    expectSeriesAgreement(fourShells, fitted, 0.01, 0.01, 2, true);
}

TEST_F(FemSimulatorTest, VenantPotentialsAgreeWithTheHomogeneousSphere)
{
    expectSeriesAgreement({{92.0, 86.0, 80.0, 78.0}, {0.33, 0.33, 0.33, 0.33}}, {}, 0.07, 0.07);
}

// Voxels, shells of 8 mm (92/84/76/68 mm) with the head's conductivities, on node-shifted hexahedra
// (measured: RDM <= 0.024, MAG 1.037-1.055; plain voxels: MAG 1.19-1.28).
TEST_F(FemSimulatorTest, VenantPotentialsFollowResolvedShellsOnGeometryAdaptedHexahedra)
{
    expectSeriesAgreement({{92.0, 84.0, 76.0, 68.0}, {0.43, 0.01, 1.79, 0.33}}, {0.49}, 0.04, 0.08);
}

// Voxels (measured: RDM 0.09-0.18, MAG 1.30-1.50).
TEST_F(FemSimulatorTest, VenantPotentialsFollowTheFourShellSeries)
{
    expectSeriesAgreement(fourShells, {}, 0.2, 0.6);
}
