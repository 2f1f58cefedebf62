// EEG forward model on a boundary-element head model: the surfaces of a BEM grid generator
// (surface 0 outermost, carrying the electrodes), the caller's electrode set and the full
// EEG BEM system matrix (see DV_SIM_AnalyzerSystemMatrixComputation_c) in single precision.
//
// Handing over the system matrix projects every electrode onto the outer surface (moving
// it in the caller's electrode set), records its triangle and barycentric weights, and
// keeps only the matrix rows of the nodes of those triangles. A gain column is the
// dipole's infinite-medium potential at every node, mapped through the reduced matrix,
// interpolated at the electrodes and referenced to their average. The three linear steps
// after the potential are folded once into one electrodes x nodes transfer matrix, so that
// the gain of a block of dipoles is one matrix product (BLAS), and blocks of dipoles run on
// the worker threads (DV_SIM_BlockThreads.h).
//
// The parameter "Conductivity Skull: " switches between the matrix handed over (kept for
// 0.0042 S/m) and matrices computed here for other skull conductivities, one per value.
//
// Units and frame: dipole positions in m in the frame of the electrodes and the surfaces,
// which must share it (nothing is converted); moments in A·m; conductivities in S/m; the
// gain in V per A·m. The infinite-medium term at the nodes, (1/2π) q·R/|R|³, carries no
// conductivity: the system matrix holds them.
#ifndef SIMULATOR_BEM_DV_SIM_SIMULATOREEGBEM_C_H
#define SIMULATOR_BEM_DV_SIM_SIMULATOREEGBEM_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <map>
#include <vector>

class DV_SIM_SimulatorEEGBEM_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    DV_SIM_SimulatorEEGBEM_c(anEEGSensorConfiguration_c& electrodes, DV_GRI_AbstractGridGenerator_c& generator);

    bool isValidSimulator() override { return m_bValidSimulator; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    /// Applies "Conductivity Skull: "; false when a matrix for a new value cannot be computed.
    bool DoSetParameterValues() override;
    /// Average-referenced gain. Throws Error (code 17), gain left empty, when the simulator
    /// is not valid or a dipole lies on a surface node (its potential there is unbounded).
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    /// Takes the full system matrix (at least N0 rows and T columns) and prepares the model;
    /// the matrices kept for other skull conductivities are dropped.
    void setSystemMatrix(const CON_Matrix_t<float>& systemMatrix) override;

    /// Copies the surfaces, projects the electrodes and reduces the system matrix; the
    /// simulator stays invalid for an invalid generator, no surface, a surface whose
    /// triangles name nodes it does not have, or a matrix that is
    /// empty or smaller than the surfaces' nodes.
    void prepareBEMSimulator();
    /// Moves every electrode onto the nearest triangle of the outer surface; always true.
    bool projectPositionsOnSurface();

    /// The steps of one gain column, which computeGainMatrix does for blocks of dipoles at once.
    /// Infinite-medium potential term of the dipole at every node (T entries).
    void PrimaryPotential(const CON_Vector_t<double>& position, const CON_Vector_t<double>& moment,
                          CON_Vector_t<double>& primary);
    /// The used nodes' potentials: the reduced matrix applied to the primary term.
    void NumericalPotentials(CON_Vector_t<double>& primary, CON_Vector_t<double>& surface);
    /// The electrodes' potentials interpolated from their triangles.
    void PotentialsAtElectrodes(CON_Vector_t<double>& surface, CON_Vector_t<double>& electrodes);
    /// (moment . difference) / (2 pi |difference|^3).
    double PrimPhi(const CON_Vector_t<double>& moment, const CON_Vector_t<double>& difference);

    anEEGSensorConfiguration_c& m_EEGSensors;
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;
    std::vector<Grid_c> m_Surfaces;
    CON_Matrix_t<float> m_SystemMatrix;
    CON_Matrix_t<float> m_SystemMatrixStandard;
    /// Reduced matrices computed for skull conductivities other than 0.0042, by value.
    std::map<double, CON_Matrix_t<float>> m_SystemMatrixDeviant;
    CON_Vector_t<bool> m_bNodeUsed;
    CON_Matrix_t<float> m_ElectrodeProjection;
    int m_NumberUsedNodes = 0;
    bool m_bValidSimulator = false;

private:
    int totalNodes() const;
    /// The row of the reduced system matrix of each node of the outer surface (its rank
    /// among the used nodes; 0 for an unused node).
    std::vector<int> reducedRows() const;
    /// The preparation from the full matrix `full` (not kept); false when the simulator
    /// stays invalid.
    bool prepareFrom(const CON_Matrix_t<float>& full);
    /// m_ElectrodeTransfer from the active m_SystemMatrix and the projection; called whenever
    /// either changes.
    void buildElectrodeTransfer();
    /// Electrodes x T, row-major: the average-referenced electrode values of a vector of
    /// infinite-medium terms at the nodes, (I - 11'/E) P S with P the interpolation at the
    /// electrodes and S the reduced system matrix (as double).
    CON_Matrix_t<double> m_ElectrodeTransfer;
    double m_NodeTolerance = 0.0;
};

#endif
