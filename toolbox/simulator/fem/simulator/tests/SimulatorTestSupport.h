// Shared pieces of the FEM simulator tests: electrodes on the sphere, the simulator on the
// sphere mesh with chosen settings, and column access to gains.
#ifndef FEM_SIMULATOR_TESTS_SIMULATORTESTSUPPORT_H
#define FEM_SIMULATOR_TESTS_SIMULATORTESTSUPPORT_H

#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "testsupport/SphereHeadMesh.h"
#include "toolbox/utilities/Error.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// A control file of the AMG library asking PCG with preconditioner `solver` (1 multigrid,
/// 2 Jacobi) for 1e-14 within a single iteration: every solve misses its accuracy.
inline std::string amgControlAllowingOneIteration(int solver)
{
    return "EPS_PCG 1e-14\nEPS_ITER 1e-14\nEPS_INT 1e-12\nEPS_MAT 1e-12\nALPHA 0.25\nBETA 0\nSOLVER " +
           std::to_string(solver) +
           "\nSOLUTION_STRATEGY 2\nPRECOND_STEP 1\nCOARSE_SYSTEM 300\nCOARSE_SOLVER 2\n"
           "MAX_NUMBER_ITER 1\nMAX_NUMBER_SIZE 5000000\nMAX_NEIGHBOUR 50\nCOARSENING 2\n"
           "INTERPOLATION 3\nNORM 2\nCYCLE 2\nSMOOTHING_TYPE 5\nSMOOTHING_STEP 3\nELEMENT_PRECOND 0\n"
           "ELEMENT_KAPPA 7.5\nMATRIX_DIFF 0.01\nSHOW_DISPLAY 0\nCONV_FACTOR 1\n";
}

/// The kernel records back at their start around every test; output of the simulator kept
/// out of the test log.
class FemSimulatorTest : public ::testing::Test {
protected:
    // The kernel writes its log and statistics files into the working folder: each test
    // runs in a fresh one.
    void SetUp() override
    {
        fek::resetKernelState();
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder.path());
    }
    void TearDown() override
    {
        fek::resetKernelState();
        std::filesystem::current_path(m_Previous);
    }

    TempFolder m_Folder;
    std::filesystem::path m_Previous;
};

/// A simulator with its electrodes and mesh.
struct SphereModel {
    SphereModel(double h, int electrodes, VorlixSim_c settings, const SphereShells& shells = fourShells,
                HexMeshStyle style = {}, bool tetrahedra = false)
        : shells(shells), sensors(spiralElectrodes(electrodes)), generator(h, sensors, shells, style)
    {
        if (tetrahedra) generator.splitIntoTetrahedra();
        testing::internal::CaptureStdout();
        try {
            sim = std::make_unique<SIM_SimulatorEEGMEGVorlixKavrint_c>(sensors, generator, settings);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
    }
    /// The head's shells with the conductivities sigma (S/m, outermost first), as voxels or
    /// with every voxel split into six tetrahedra.
    SphereModel(double h, int electrodes, VorlixSim_c settings, const double* sigma, bool tetrahedra = false)
        : SphereModel(h, electrodes, settings, headShells(sigma), {}, tetrahedra)
    {
    }
    CON_Matrix_t<double> gain(const std::vector<std::vector<double>>& positions,
                              const std::vector<std::vector<double>>& moments = {})
    {
        const int n = static_cast<int>(positions.size());
        CON_Matrix_t<double> p(3, n, 0.0), q, g;
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c) p[c][j] = positions[j][c];
        if (!moments.empty()) {
            q.allocate_or_clear(3, n);
            for (int j = 0; j < n; ++j)
                for (int c = 0; c < 3; ++c) q[c][j] = moments[j][c];
        }
        testing::internal::CaptureStdout();
        sim->computeGainMatrix(n, p, q, g);
        testing::internal::GetCapturedStdout();
        return g;
    }
    /// The electrode positions as mapped onto the mesh (m).
    anEEGSensorConfiguration_c meshElectrodes()
    {
        Grid_c& g = generator.getGrid();
        const int n = g.n_GridNodes;
        anEEGSensorConfiguration_c set;
        const CON_Vector_t<int>& nodes = sim->evaluationNodes();
        for (unsigned i = 0; i < nodes.length(); ++i) {
            CON_Vector_t<double> p(3, 0.0);
            for (int c = 0; c < 3; ++c) p[c] = g.getGridNodePosition()[c * n + nodes[int(i)]] / 1000.0;
            set.addEEGElectrode("M" + std::to_string(i), p);
        }
        return set;
    }
    SphereShells shells;
    anEEGSensorConfiguration_c sensors;
    SphereHeadGenerator generator;
    std::unique_ptr<SIM_SimulatorEEGMEGVorlixKavrint_c> sim;
};

/// Whether building the simulator (electrodes on the 12 mm sphere) or its electric transfer
/// matrix fails with an Error.
inline bool electricTransferMatrixFails(int electrodes, const VorlixSim_c& settings)
{
    try {
        SphereModel model(12.0, electrodes, settings);
        CON_FileMatrix_t<double> transfer(0.0, electrodes, model.generator.getGrid().n_GridNodes);
        testing::internal::CaptureStdout();
        try {
            model.sim->computeElectricTransferMatrix(transfer);
        } catch (const Error&) {
            testing::internal::GetCapturedStdout();
            return true;
        }
        testing::internal::GetCapturedStdout();
    } catch (const Error&) {
        return true;
    }
    return false;
}

inline std::vector<double> column(const CON_Matrix_t<double>& m, int c)
{
    std::vector<double> out(m.height());
    for (unsigned i = 0; i < m.height(); ++i) out[i] = m[int(i)][c];
    return out;
}

inline double rdm(const std::vector<double>& a, const std::vector<double>& b)
{
    double na = 0, nb = 0, d = 0;
    for (size_t i = 0; i < a.size(); ++i) na += a[i] * a[i], nb += b[i] * b[i];
    na = std::sqrt(na), nb = std::sqrt(nb);
    for (size_t i = 0; i < a.size(); ++i) d += std::pow(a[i] / na - b[i] / nb, 2);
    return std::sqrt(d);
}

inline double mag(const std::vector<double>& a, const std::vector<double>& b)
{
    double na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) na += a[i] * a[i], nb += b[i] * b[i];
    return std::sqrt(na / nb);
}

#endif
