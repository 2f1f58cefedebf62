// The linear moment estimator of conductivity fitting: the weighted, regularised linear
// inverse of DV_INV_AnalyzerInverseLinear_c whose lead field comes from the stacked
// lead fields of a SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c, for the node index
// of each grid node and one conductivity configuration set beforehand. Result rows are
// component-major (row j + k·N for component k of node j).
//
// Units: as DV_INV_AnalyzerInverseLinear_c (amplitudes in the data's unit over the lead field's).
#ifndef INVERSE_INV_LINEARESTIMATIONCONDFIT_C_H
#define INVERSE_INV_LINEARESTIMATIONCONDFIT_C_H

#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"

class INV_LinearEstimationCondFit_c : public DV_INV_AnalyzerInverseLinear_c {
public:
    using DV_INV_AnalyzerInverseLinear_c::DV_INV_AnalyzerInverseLinear_c;

    /// The stacked node index of each grid node, in grid-node order (copied).
    void setNodeNumbers(const CON_Vector_t<int>& nodeNumbers) { m_nodeNumbers = nodeNumbers; }
    /// The configuration (block of the stack) of the following runs; 0 until set.
    void setConductConfig(int configuration) { m_conductConfig = configuration; }
    int getConductConfig() const { return m_conductConfig; }

protected:
    /// The gain of the parameter matrix (x, y, z, node index, configuration in (4, 0)) of
    /// the grid's nodes. Throws Error code 3 for a grid without nodes or fewer node indices
    /// than nodes (and, from the simulator, for indices outside the stack).
    void computeLeadField(Grid_c& grid, CON_Matrix_t<double>& leadField) override;

private:
    CON_Vector_t<int> m_nodeNumbers;
    int m_conductConfig = 0;
};

#endif
