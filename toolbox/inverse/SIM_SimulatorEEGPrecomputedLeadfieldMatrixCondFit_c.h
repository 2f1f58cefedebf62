// Forward simulator of conductivity fitting that computes nothing: it cuts gain matrices
// out of a stack of lead fields computed beforehand, one block of s sensor rows per
// conductivity configuration (rows c·s .. c·s + s - 1 for configuration c) and three columns
// per source node, component-major (column k·N + i: component k of node i).
//
// The dipoles of a gain are given by a parameter matrix of at least 5 rows: row 3 holds each
// dipole's node index, entry (4, 0) the configuration (both truncated toward zero); the
// positions in rows 0..2 are not read.
//
// Units: the stacked lead fields' own; positions are not read.
#ifndef INVERSE_SIM_SIMULATOREEGPRECOMPUTEDLEADFIELDMATRIXCONDFIT_C_H
#define INVERSE_SIM_SIMULATOREEGPRECOMPUTEDLEADFIELDMATRIXCONDFIT_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

class SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    /// Binds the caller's stack (not copied; it must outlive the simulator).
    SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c(const CON_Matrix_t<double>& leadfieldMatrix,
                                                        int numberOfSensors);

    /// Whether the stack has rows and columns.
    bool isValidSimulator() override;
    /// gain := the whole stack; the vector is not read.
    void computeGainMatrix(const CON_Vector_t<double>& parameters, CON_Matrix_t<double>& gain) override;
    /// There are no parameters: false.
    bool DoSetParameterValues() override { return false; }
    /// gain := s x b·d, column j + k·d the stacked column node_j + k·e (e = columns / b) of
    /// the configuration's block; b = 3, 1, 2, 3 for 0, 3, 6, 9 direction rows (their values
    /// are not read). Throws Error (code 3, "Wrong index!") for a parameter matrix with fewer
    /// than 5 rows or d columns, a direction row count of another size, a node or component
    /// column outside the stack, or a configuration whose block is not in the stack.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    int getNumberOfSensors() const { return m_numberOfSensors; }
    /// Configurations in the stack: rows / s (0 for s < 1).
    int getNumberOfConfigurations() const;
    /// Source nodes in the stack: columns / 3.
    int getNumberOfNodes() const { return static_cast<int>(m_leadfieldMatrix.length() / 3); }

private:
    const CON_Matrix_t<double>& m_leadfieldMatrix;
    int m_numberOfSensors;
};

#endif
