// The MEG simulator and its transfer rows: one solve per MEG channel with the channel's
// secondary-flux integration vector as the load, into a file-backed matrix or into the
// magnetic lead field. Either computation ends by releasing the integration matrix (and,
// with method 3, the AMG system), so a simulator makes one of them once. The subtraction
// model keeps the integration matrix after the lead field: its gains from the stored rows
// add the secondary flux of the singular potential, which no row holds.
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <chrono>
#include <iostream>

namespace {
const char* const where = "SIM_SimulatorEEGMEGVorlixKavrint_c";
}  // namespace

// The solver is prepared first and the MEG system second, because the lead field needs both. The
// MEG sensor configuration is not used, as the coils come from the files. If MEG stays off, the
// channel count is zero and no row is solved.
SIM_SimulatorEEGMEGVorlixKavrint_c::SIM_SimulatorEEGMEGVorlixKavrint_c(anEEGSensorConfiguration_c& sensors,
                                                                       anMEGSensorConfiguration_c&,
                                                                       DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                                       VorlixSim_c& settings)
    : SIM_AbstractSimulatorEEGMEGVorlix_c(sensors, gridGenerator, settings)
{
    prepareSimulatorEEGMEGVorlixkavrint();
    initializeMEGSystem();
    if (m_Settings.m_Associativity != 0) computeMagneticLeadField();
}

// Solves for channel a and leaves the result in m_Solution. Method 3 gets its load in that same
// vector, while the CG path takes it from m_Rhs with the opposite sign.
void SIM_SimulatorEEGMEGVorlixKavrint_c::solveMagneticLoad(int a)
{
    const double* load = m_MEGIntegrationMatrix.data() + static_cast<size_t>(a) * static_cast<size_t>(m_NumberNodes);
    if (m_Settings.m_SolverMethod == 3) {
        std::copy(load, load + m_NumberNodes, m_Solution.begin());
        solveAmg();
    } else {
        for (int k = 0; k < m_NumberNodes; ++k) m_Rhs[static_cast<size_t>(k)] = -load[k];
        setBoundaryAndSolveCG();
    }
}

// Calls store(a) right after each solve, since the next solve overwrites m_Solution. The
// integration matrix must live until the last row, because each load is read from it.
template <class Store>
void SIM_SimulatorEEGMEGVorlixKavrint_c::computeMagneticRows(Store&& store, bool keepIntegrationMatrix)
{
    const int32_t zero = 0, total = m_NumberMEGChannels;
    percen_(&zero, &total);
    for (int32_t a = 0; a < total; ++a) {
        const int32_t done = a + 1;
        percen_(&done, &total);
        solveMagneticLoad(a);
        store(a);
    }
    // The AMG system goes even if the integration matrix is kept, so with method 3 no further row
    // can be solved afterwards.
    if (m_Settings.m_SolverMethod == 3) m_AmgSystem.reset();
    if (keepIntegrationMatrix) return;
    // Swapping with an empty vector hands back the memory, which clear() would not guarantee. The
    // flag then makes requireIntegrationMatrix refuse later uses.
    std::vector<double>().swap(m_MEGIntegrationMatrix);
    m_MEGIntegrationReleased = true;
}

void SIM_SimulatorEEGMEGVorlixKavrint_c::computeMagneticTransferMatrix(CON_FileMatrix_t<double>& transfer)
{
    requireIntegrationMatrix(where);
    const int M = m_NumberMEGChannels;
    // The columns must match the mesh nodes exactly because whole solutions are copied into rows.
    // Surplus rows are allowed and stay untouched.
    if (transfer.getCols() != m_NumberNodes || transfer.getRows() < M)
        simulatorFailure(where, "  The magnetic transfer matrix needs at least " + std::to_string(M) + " rows and " +
                                    std::to_string(m_NumberNodes) + " columns.");
    std::cout << " Computation of Magnetic Transfer Matrix: " << std::endl;
    InitClock();
    const auto start = std::chrono::steady_clock::now();
    UTI_ProgressLine_c progress("FE magnetic transfer matrix (rows)", M);
    computeMagneticRows([&](int a) {
        progress.advance();
        double* row = transfer[a];
        // A null row means the file-backed matrix could not provide its buffer, so the run stops
        // before the copy.
        if (row == nullptr)
            simulatorFailure(where, "  Row " + std::to_string(a) + " of the magnetic transfer matrix could not be written.");
        std::copy(m_Solution.begin(), m_Solution.end(), row);
    }, false);
    // The last rows may still sit in the buffer, so success is known only after the flush. Without
    // channels nothing was stored and the flush is skipped.
    if (M > 0 && !transfer.flushBuffer()) simulatorFailure(where, "  The magnetic transfer matrix could not be written.");
    std::cout << "\n Time for magnetic transfer matrix computation (wall-clock, in sec.): "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << std::endl;
}

// Keeps the rows in memory, where computeGainMatrix finds them by the height of
// m_MagneticLeadField and then needs no solve per dipole.
void SIM_SimulatorEEGMEGVorlixKavrint_c::computeMagneticLeadField()
{
    requireIntegrationMatrix(where);
    const int M = m_NumberMEGChannels;
    std::cout << " Computation of Magnetic Lead Field Matrix: " << std::endl;
    const auto start = std::chrono::steady_clock::now();
    m_MagneticLeadField.allocate_or_clear(M, m_NumberNodes);
    UTI_ProgressLine_c progress("FE magnetic lead field (rows)", M);
    computeMagneticRows([&](int a) {
        progress.advance();
        // Entry (a, j) is the solution for channel a at mesh node j, so a dipole's load needs only
        // the columns of its loaded nodes.
        for (int j = 0; j < m_NumberNodes; ++j) m_MagneticLeadField[a][j] = m_Solution[static_cast<size_t>(j)];
    }, m_Settings.m_DipoleModel == 2);
    std::cout << "\n Time for magnetic lead field computation (wall-clock, in sec.): "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << std::endl;
}
