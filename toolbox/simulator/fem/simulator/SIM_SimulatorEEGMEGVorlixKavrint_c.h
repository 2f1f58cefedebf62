// The FEM simulator the procedures build: preparation (kernel or AMG assembly), one solve
// per right-hand side, and the EEG transfer matrix, file-backed or in memory. The AMG
// library solves K x = f with the load itself; the kernel solves K x + b = 0.
#ifndef FEM_SIMULATOR_SIM_SIMULATOREEGMEGVORLIXKAVRINT_C_H
#define FEM_SIMULATOR_SIM_SIMULATOREEGMEGVORLIXKAVRINT_C_H

#include "SIM_AbstractSimulatorEEGMEGVorlix_c.h"

#include <functional>
#include <memory>

namespace RS_AMG {
class OutBack;
}

class SIM_SimulatorEEGMEGVorlixKavrint_c : public SIM_AbstractSimulatorEEGMEGVorlix_c {
public:
    /// The EEG simulator: construction, preparation, and the electric lead field when
    /// the settings ask for the transfer rows in memory (m_Associativity).
    SIM_SimulatorEEGMEGVorlixKavrint_c(anEEGSensorConfiguration_c& sensors,
                                       DV_GRI_AbstractGridGenerator_c& gridGenerator, VorlixSim_c& settings);
    ~SIM_SimulatorEEGMEGVorlixKavrint_c() override;

    void prepareSimulatorEEGMEGVorlixkavrint();
    /// Row k (k = 0 .. n-2) := potential of a unit load at channel k+1's node; the
    /// reference channel 0 has no row. Throws Error (code 17) for a matrix with fewer than
    /// n-1 rows or other than N columns, and when a row cannot be written.
    void computeElectricTransferMatrix(CON_FileMatrix_t<double>& transfer) override;
    /// This build has no MEG system: refused with an Error (code 17).
    void computeMagneticTransferMatrix(CON_FileMatrix_t<double>& transfer) override;
    void forwardSimulation(double* positions, int dipoleNumber, int* nearestNodes, int* sourceFlags,
                           double* moments) override;
    using SIM_AbstractSimulatorEEGMEGVorlix_c::forwardSimulation;
    void computeElectricLeadField();
    const CON_Matrix_t<double>& electricLeadField() const { return m_ElectricLeadField; }
    /// The AMG front end of method 3 (null for the kernel methods): its system matrix and
    /// solves, for comparisons with other solvers.
    RS_AMG::OutBack* amgSystem() { return m_AmgSystem.get(); }

private:
    void assembleAmgSystem();
    /// AMG solve of the load in m_Solution, left there; non-convergence throws.
    void solveAmg();
    /// Bare solve of a unit load at node (0-based) into m_Solution.
    void solveUnitLoad(int node);
    using RowSink = std::function<void(int row, const double* solution)>;
    /// The unit-load solutions of channels 1 .. n-1 to store(row = channel - 1, N values),
    /// in increasing row order, with the progress display when asked. AMG rows are solved
    /// on several threads (results as on one); the kernel methods solve one at a time.
    void solveTransferRows(bool progress, const RowSink& store);

    std::unique_ptr<RS_AMG::OutBack> m_AmgSystem;
    std::vector<double> m_AmgStartVector;
};

#endif
