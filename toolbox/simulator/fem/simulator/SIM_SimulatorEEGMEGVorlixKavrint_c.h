// The FEM simulator the procedures build: preparation (kernel or AMG assembly), one solve
// per right-hand side, and the EEG and MEG transfer matrices, file-backed or in memory. The AMG
// library solves K x = f with the load itself; the kernel solves K x + b = 0.
//
// Units: the gain takes dipole positions in m and moments in A·m and works in mm and µA·mm
// (positions x 1000); EEG columns come in V (the kernel's µV x 1e-6), MEG columns as the
// kernel flux x 1e-15. Conductivities are held in S/mm; the mesh is in mm.
#ifndef FEM_SIMULATOR_SIM_SIMULATOREEGMEGVORLIXKAVRINT_C_H
#define FEM_SIMULATOR_SIM_SIMULATOREEGMEGVORLIXKAVRINT_C_H

#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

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
    /// The MEG simulator: construction, preparation, the MEG system of the five MEG files
    /// of the working folder (the MEG sensor set is not read), and the magnetic lead field
    /// when the settings ask for the transfer rows in memory.
    SIM_SimulatorEEGMEGVorlixKavrint_c(anEEGSensorConfiguration_c& sensors, anMEGSensorConfiguration_c& megSensors,
                                       DV_GRI_AbstractGridGenerator_c& gridGenerator, VorlixSim_c& settings);
    ~SIM_SimulatorEEGMEGVorlixKavrint_c() override;

    void prepareSimulatorEEGMEGVorlixkavrint();
    /// Row k (k = 0 .. n-2) := potential of a unit load at channel k+1's node; the
    /// reference channel 0 has no row. Throws Error (code 17) for a matrix with fewer than
    /// n-1 rows or other than N columns, and when a row cannot be written.
    void computeElectricTransferMatrix(CON_FileMatrix_t<double>& transfer) override;
    /// Row a (a = 0 .. M-1) := solution for the secondary-flux load of MEG channel a. Throws
    /// Error (code 17) for a matrix with fewer than M rows or other than N columns, and on a
    /// second magnetic computation: this one releases the integration matrix (and, with
    /// method 3, the AMG system).
    void computeMagneticTransferMatrix(CON_FileMatrix_t<double>& transfer) override;
    void forwardSimulation(double* positions, int dipoleNumber, int* nearestNodes, int* sourceFlags,
                           double* moments) override;
    using SIM_AbstractSimulatorEEGMEGVorlix_c::forwardSimulation;
    void computeElectricLeadField();
    /// The magnetic transfer rows in memory (M x N); releases what the transfer matrix does.
    void computeMagneticLeadField();
    const CON_Matrix_t<double>& electricLeadField() const { return m_ElectricLeadField; }
    const CON_Matrix_t<double>& magneticLeadField() const { return m_MagneticLeadField; }
    /// The AMG front end of method 3 (null for the kernel methods): its system matrix and
    /// solves, for comparisons with other solvers.
    RS_AMG::OutBack* amgSystem() { return m_AmgSystem.get(); }

private:
    void assembleAmgSystem();
    /// The AMG front end; an Error (code 17) once a magnetic computation released it.
    RS_AMG::OutBack& amgFrontEnd();
    /// AMG solve of the load in m_Solution, left there; non-convergence throws.
    void solveAmg();
    /// Bare solve of a unit load at node (0-based) into m_Solution.
    void solveUnitLoad(int node);
    /// Bare solve of the secondary-flux load of MEG channel a into m_Solution.
    void solveMagneticLoad(int a);
    /// Solves every MEG channel's load and hands row a to store(a); then releases, with
    /// method 3, the AMG system and, unless asked to keep it, the integration matrix.
    template <class Store>
    void computeMagneticRows(Store&& store, bool keepIntegrationMatrix);
    using RowSink = std::function<void(int row, const double* solution)>;
    /// The unit-load solutions of channels 1 .. n-1 to store(row = channel - 1, N values),
    /// in increasing row order, with the progress display when asked. AMG rows are solved
    /// on several threads (results as on one); the kernel methods solve one at a time.
    void solveTransferRows(bool progress, const RowSink& store);

    std::unique_ptr<RS_AMG::OutBack> m_AmgSystem;
    std::vector<double> m_AmgStartVector;
};

#endif
