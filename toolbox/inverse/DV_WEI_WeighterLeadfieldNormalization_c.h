// Depth weighting of a minimum-norm estimate: each lead-field column weighs the inverse of
// its mean absolute value, the weights scaled to average 1 over the columns, so that deep
// sources with weak lead fields are not suppressed.
//
// Units: the weights are dimensionless (scaled to average 1).
#ifndef INVERSE_DV_WEI_WEIGHTERLEADFIELDNORMALIZATION_C_H
#define INVERSE_DV_WEI_WEIGHTERLEADFIELDNORMALIZATION_C_H

#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class DV_WEI_WeighterLeadfieldNormalization_c : public DV_WEI_AbstractWeighter_c {
public:
    explicit DV_WEI_WeighterLeadfieldNormalization_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator)
        : DV_WEI_AbstractWeighter_c(simulator)
    {
    }

    bool isValidWeighter() override { return m_bValidWeighter; }
    /// A lead field whose column count does not fit the grid (N columns for 3-value
    /// directions, 2N for 6-value ones, else 3N) is first replaced by the simulator's lead
    /// field of the grid. Then, with a_j the sum of |L(r, j)| over the m rows and
    /// t_j = m / a_j (0 for a zero column), weights_j = n t_j / sum(t) over the n columns
    /// (all 0 when the sum is 0). The weighting matrix is not touched. Always true.
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadField) override;

private:
    bool m_bValidWeighter = true;
};

#endif
