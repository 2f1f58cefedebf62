// The LORETA prior for EEG: instead of a weight per lead-field column a dense source
// weighting matrix W = (Ω Bᵀ B Ω)⁻¹, one N x N block per source component on the
// diagonal, B the grid's Laplacian (surface or regular volume operator) and Ω the diagonal
// of the nodes' lead-field norms ω_i = sqrt(Σ over rows and components of L[r][c N + i]²).
// The linear analyzer then forms the LORETA estimator W Lᵀ (L W Lᵀ + λI)⁻¹.
//
// W has (k N)² doubles: a problem whose dense matrices do not fit in this machine's
// memory is refused with Error code 23 before anything is allocated.
//
// Units: see WEI_LoretaWeighting.h; positions are the grid's and are not converted.
#ifndef INVERSE_WEI_WEIGHTERLORETAEEG_C_H
#define INVERSE_WEI_WEIGHTERLORETAEEG_C_H

#include "toolbox/inverse/WEI_LoretaWeighter_c.h"

class WEI_WeighterLoretaEEG_c : public WEI_LoretaWeighter_c {
public:
    /// The operator is not owned; cachedMatrix is copied (an empty one is the usual).
    WEI_WeighterLoretaEEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                            CON_Matrix_t<double>& cachedMatrix);

    /// weights empty, W as above with k = (direction values of node 0) / 3 components per
    /// node (3 for a grid without directions). A lead field without k N columns is first
    /// computed for the grid. With caching on, a cached W of the right shape is returned
    /// as it is. Always true; errors are thrown (code 23, or 4 for a short lead field).
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadfield) override;
    /// Keep every computed W for the next call on a grid of the same size.
    void cacheWeightingMatrixAfterComputation(bool on) { m_Cache.keepAfterComputation(on); }
};

#endif
