// Shared pieces of the FEM simulator tests: electrodes on the sphere, the simulator on the
// sphere mesh with chosen settings, and column access to gains.
#ifndef FEM_SIMULATOR_TESTS_SIMULATORTESTSUPPORT_H
#define FEM_SIMULATOR_TESTS_SIMULATORTESTSUPPORT_H

#include "SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "SphereHeadMesh.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// count electrodes (m) spread over the upper part of the outer sphere by a golden spiral.
inline anEEGSensorConfiguration_c spiralElectrodes(int count)
{
    anEEGSensorConfiguration_c set;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int e = 0; e < count; ++e) {
        const double z = 1.0 - 1.6 * (e + 0.5) / count;  // from the top to z = -0.6
        const double r = std::sqrt(1.0 - z * z), phi = golden * e;
        CON_Vector_t<double> p(3, 0.0);
        p[0] = 0.092 * r * std::cos(phi), p[1] = 0.092 * r * std::sin(phi), p[2] = 0.092 * z;
        set.addEEGElectrode("E" + std::to_string(e), p);
    }
    return set;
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
