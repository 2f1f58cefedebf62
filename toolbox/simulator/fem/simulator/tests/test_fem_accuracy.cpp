// The FEM simulator against the analytic sphere series: radial and tangential dipoles at
// eccentricities 0.5 and 0.9 of the inner radius on a 4 mm hexahedral mesh. The voxel
// mesh resolves a homogeneous sphere well; of the four shells it cannot resolve the 2 mm
// layer (78-80 mm) at 4 mm, so the four-shell bounds are loose.
#include "SeriesComparison.h"

namespace {

void expectSeriesAgreement(const double* sigmaShells, double rdmBound, double magBound)
{
    VorlixSim_c s;
    s.m_Associativity = 1;  // 31 solves, then every dipole from the stored rows
    s.m_ToleranceForwardSolution = 1e-9;
    SphereModel model(4.0, 32, s, sigmaShells);
    for (const SeriesComparison& r : compareWithSeries(model, sigmaShells)) {
        SCOPED_TRACE(r.kind + " at " + std::to_string(r.eccentricity));
        std::printf("  FEM 4 mm, %s at %.1f: RDM %.4f MAG %.4f\n", r.kind.c_str(), r.eccentricity, r.rdm, r.mag);
        EXPECT_LT(r.rdm, rdmBound);
        EXPECT_NEAR(r.mag, 1.0, magBound);
    }
}

}  // namespace

TEST_F(FemSimulatorTest, VenantPotentialsAgreeWithTheHomogeneousSphere)
{
    const double homogeneous[4] = {0.33, 0.33, 0.33, 0.33};
    expectSeriesAgreement(homogeneous, 0.07, 0.07);
}

TEST_F(FemSimulatorTest, VenantPotentialsFollowTheFourShellSeries)
{
    expectSeriesAgreement(shellConductivities, 0.2, 0.6);
}
