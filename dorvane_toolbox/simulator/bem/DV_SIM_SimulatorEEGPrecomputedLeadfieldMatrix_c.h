// A lead field computed earlier, served in the place of a forward model. The caller owns
// the matrix (one row per sensor, one column per source direction and node in the gain
// layout of DV_SIM_AbstractSimulatorEEGMEG_c) and keeps it alive; nothing is copied.
//
// Units: the stored matrix's own (its columns are served as they are; positions are not
// read).
#ifndef SIMULATOR_BEM_DV_SIM_SIMULATOREEGPRECOMPUTEDLEADFIELDMATRIX_C_H
#define SIMULATOR_BEM_DV_SIM_SIMULATOREEGPRECOMPUTEDLEADFIELDMATRIX_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

class DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c(const CON_Matrix_t<double>& leadfield)
        : m_LeadfieldMatrix(leadfield)
    {
    }

    /// True when the lead field has rows, columns and storage.
    bool isValidSimulator() override;
    /// gain := a copy of the lead field.
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>& gain) override;
    bool DoSetParameterValues() override { return false; }
    /// gain := a copy of the lead field when it has the requested number of columns
    /// (directions x dipoles); positions and direction values are not read. Any other
    /// request throws Error (code 17) and leaves gain empty.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    const CON_Matrix_t<double>& m_LeadfieldMatrix;
};

#endif
