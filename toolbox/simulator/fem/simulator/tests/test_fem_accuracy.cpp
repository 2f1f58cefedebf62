// The FEM simulator against the analytic sphere series: radial and tangential dipoles at
// eccentricities 0.5 and 0.9 of the inner radius on a 4 mm hexahedral mesh. The voxel
// mesh resolves a homogeneous sphere well; of the four shells it cannot resolve the 2 mm
// layer (78-80 mm) at 4 mm, so the four-shell bounds are loose.
#include "SimulatorTestSupport.h"

#include "simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"

namespace {

void expectSeriesAgreement(const double* sigmaShells, double rdmBound, double magBound)
{
    VorlixSim_c s;
    s.m_Associativity = 1;  // 31 solves, then every dipole from the stored rows
    s.m_ToleranceForwardSolution = 1e-9;
    SphereModel model(4.0, 32, s, sigmaShells);
    anEEGSensorConfiguration_c onSphere;  // the mesh electrodes moved radially onto the sphere
    {
        anEEGSensorConfiguration_c mesh = model.meshElectrodes();
        for (int i = 0; i < mesh.getNumberEEGElectrodes(); ++i) {
            CON_Vector_t<double> p = mesh.getEEGElectrodePosition(i);
            const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (int c = 0; c < 3; ++c) p[c] *= 0.092 / r;
            onSphere.addEEGElectrode(mesh.getElectrodeLabel(i), p);
        }
    }
    CON_Vector_t<double> radii(4, 0.0), centre(3, 0.0), sigma(4, 0.0);
    for (int i = 0; i < 4; ++i) radii[i] = shellRadii[i] / 1000.0, sigma[i] = sigmaShells[i];
    DV_SIM_SimulatorEEGSpheres_c series(onSphere, radii, centre, sigma);

    const double inner = shellRadii[3] / 1000.0;
    const double dir[3] = {0.36, 0.48, 0.8};  // unit, towards the electrodes
    for (double eccentricity : {0.5, 0.9}) {
        std::vector<double> position = {dir[0] * eccentricity * inner, dir[1] * eccentricity * inner,
                                        dir[2] * eccentricity * inner};
        const std::vector<std::vector<double>> moments = {{dir[0], dir[1], dir[2]}, {0.8, 0.0, -0.36}};
        for (size_t m = 0; m < moments.size(); ++m) {
            const char* kind = m == 0 ? "radial" : "tangential";
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(eccentricity));
            const CON_Matrix_t<double> fem = model.gain({position}, {moments[m]});
            CON_Matrix_t<double> p(3, 1, 0.0), q(3, 1, 0.0), reference;
            for (int c = 0; c < 3; ++c) p[c][0] = position[c], q[c][0] = moments[m][c];
            series.computeGainMatrix(1, p, q, reference);
            const double r = rdm(column(fem, 0), column(reference, 0)), g = mag(column(fem, 0), column(reference, 0));
            std::printf("  FEM 4 mm, %s at %.1f: RDM %.4f MAG %.4f\n", kind, eccentricity, r, g);
            EXPECT_LT(r, rdmBound);
            EXPECT_NEAR(g, 1.0, magBound);
        }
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
