// The source weighting of a linear inverse. A weighter answers, for the lead field of a
// source grid (one row per sensor, one column per source component), either one weight per
// column (a diagonal weighting) or a full square weighting matrix:
//   - false: no weights; the caller stops its run without a result;
//   - true with a weighting matrix of at least one row and one column: that matrix is the
//     weighting and the weight vector is ignored;
//   - true otherwise: diag(weights), one weight per lead-field column in column order.
// A weighter may replace the lead field it is handed (for instance by one computed anew
// for the grid).
//
// Units: weights in the inverse of the lead field's unit where the weighter says so,
// dimensionless otherwise; positions and directions are the grid's.
#ifndef INVERSE_DV_WEI_ABSTRACTWEIGHTER_C_H
#define INVERSE_DV_WEI_ABSTRACTWEIGHTER_C_H

#include "toolbox/container/CON_Matrix_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

class DV_WEI_AbstractWeighter_c {
public:
    /// The simulator is not owned and must outlive the weighter.
    explicit DV_WEI_AbstractWeighter_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator) : m_simulator(simulator) {}
    virtual ~DV_WEI_AbstractWeighter_c() = default;

    virtual bool isValidWeighter() = 0;
    virtual bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                                CON_Matrix_t<double>& leadField) = 0;

protected:
    /// The forward model whose lead fields the weights belong to.
    DV_SIM_AbstractSimulatorEEGMEG_c& m_simulator;
};

#endif
