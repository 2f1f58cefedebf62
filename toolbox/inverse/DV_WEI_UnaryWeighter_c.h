// The identity weighting: every source component weighs 1 (plain minimum norm or least
// squares). The moment estimators of the dipole fits and scans use it.
//
// Units: the weights are dimensionless (1).
#ifndef INVERSE_DV_WEI_UNARYWEIGHTER_C_H
#define INVERSE_DV_WEI_UNARYWEIGHTER_C_H

#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class DV_WEI_UnaryWeighter_c : public DV_WEI_AbstractWeighter_c {
public:
    using DV_WEI_AbstractWeighter_c::DV_WEI_AbstractWeighter_c;

    bool isValidWeighter() override { return true; }
    /// weights: (components per node) x N ones, where a node has 3 components without
    /// source directions and (direction length) / 3 with them. The lead field and the
    /// weighting matrix are not touched. Always true.
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadField) override;
};

#endif
