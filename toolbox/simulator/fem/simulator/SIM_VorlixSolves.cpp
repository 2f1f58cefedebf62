// Kernel solves of the FEM simulator: Dirichlet condition and CG, the average correction
// and the lead-field shortcut that replaces a solve by scalar products with stored rows
// (plus the singular potential of the subtraction model, or its secondary flux for MEG).
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include <iostream>

namespace {
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c";
int solveCalls = 0;
}  // namespace

void SIM_AbstractSimulatorEEGMEGVorlix_c::setBoundaryAndSolveCG()
{
    Grid_c& g = grid();
    const int32_t n = m_NumberNodes, l = g.n_GridNodeMapLengthSymmetric;
    const int32_t* ia = g.getGridNodeMapDiagonalIndexSymmetric();
    const int32_t* ja = g.getGridNodeMapIndexSymmetric();
    // The solves apply the Dirichlet values the grid had at construction: the grid's
    // node-potential vector later holds output potentials.
    bndcon_(ia, ja, g.getGridNodeDirichletIndex(), m_StiffnessMatrix.data(), m_Rhs.data(), m_DirichletValues.data(),
            &n);
    kernelCall(where, [&] {
        int32_t method = m_Settings.m_SolverMethod;
        fek::solve(ia, ja, m_StiffnessMatrix.data(), m_Rhs.data(), m_Solution.data(), m_Cg1.data(), m_Cg2.data(),
                   m_WorkVector2.data(), m_WorkVector1.data(), m_IcFactor.data(), m_Cg3.data(), n, l,
                   m_Settings.m_ToleranceForwardSolution, method, tol2_.residualNorm);
        m_Settings.m_SolverMethod = method;
    });
    if (++solveCalls == 1) {
        std::cout << " Residual in unscaled system: " << tol2_.residualNorm << "\n" << std::endl;
        const int32_t zero = 0, one = 1;
        percen_(&zero, &one);
    }
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::solveUnitLoadKernel(int node)
{
    std::fill(m_Rhs.begin(), m_Rhs.end(), 0.0);
    m_Rhs[static_cast<size_t>(node)] = -1.0;
    setBoundaryAndSolveCG();
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::normalizePotential()
{
    Grid_c& g = grid();
    const int32_t n = m_NumberNodes, l = g.n_GridNodeMapLengthSymmetric;
    matpro_(m_VolumeMatrix.data(), m_Solution.data(), m_WorkVector2.data(), g.getGridNodeMapDiagonalIndexSymmetric(),
            g.getGridNodeMapIndexSymmetric(), &l, &n);
    double integral = 0.0;
    for (double w : m_WorkVector2) integral += w;
    const double mean = geo3_.volume > 0.0 ? integral / geo3_.volume : 0.0;
    std::cout << " FEM-potentials corrected by the average value " << mean << std::endl;
    for (double& u : m_Solution) u -= mean;
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::forwardSimulation(CON_Vector_t<double>& values, int loadedCount, int)
{
    const bool allNodes = singularPotential();
    auto product = [&](const CON_Vector_t<double>& row) {
        double s = 0.0;
        if (allNodes) {
            for (int j = 0; j < m_NumberNodes; ++j) s += m_Rhs[j] * row[j];
        } else {
            for (int k = 0; k < loadedCount; ++k) {
                const int j = m_LoadedNodes[k] - 1;
                s += m_Rhs[j] * row[j];
            }
        }
        return -s;
    };
    if (m_NumberMEGChannels != 0) {
        for (int i = 0; i < m_NumberMEGChannels; ++i) values[i] = product(m_MagneticLeadField[i]);
        if (m_Settings.m_DipoleModel == 2) addSingularSecondaryFlux(values);
        return;
    }
    // The rows hold the correction potential with channel 0 at 0; the subtraction model's
    // u_inf joins it referenced to channel 0, as in the solve.
    auto singular = [&](unsigned i) {
        if (!allNodes) return 0.0;
        return m_UInfinity[static_cast<size_t>(channelNode(int(i)))] - m_UInfinity[static_cast<size_t>(channelNode(0))];
    };
    values[0] = 0.0;
    for (unsigned i = 1; i < values.length(); ++i)
        values[i] = 1e-6 * (product(m_ElectricLeadField[int(i) - 1]) + singular(i));
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::addSingularSecondaryFlux(CON_Vector_t<double>& values)
{
    // The rows hold the secondary flux of the correction potential; the solve integrates the
    // total potential referenced to channel 0, so u_inf joins with the same reference.
    requireIntegrationMatrix(where);
    const size_t N = static_cast<size_t>(m_NumberNodes);
    const double reference = m_UInfinity[static_cast<size_t>(channelNode(0))];
    for (int i = 0; i < m_NumberMEGChannels; ++i) {
        const double* row = m_MEGIntegrationMatrix.data() + static_cast<size_t>(i) * N;
        double flux = 0.0;
        for (size_t k = 0; k < N; ++k) flux += row[k] * (m_UInfinity[k] - reference);
        values[i] += flux;
    }
}
