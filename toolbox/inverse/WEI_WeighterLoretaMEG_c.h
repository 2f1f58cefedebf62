// The LORETA prior for MEG: the weighting of the EEG weighter with the square roots of its
// node norms, ω_i = (Σ over rows and components of L[r][c N + i]²)^(1/4), on the lead field
// the analyzer hands in (never computed here). It also offers an analysis of the
// significant source directions of every node (a radial source in a spherical conductor
// gives no magnetic field) and a projection of the lead field.
#ifndef INVERSE_WEI_WEIGHTERLORETAMEG_C_H
#define INVERSE_WEI_WEIGHTERLORETAMEG_C_H

#include "toolbox/inverse/WEI_LoretaWeighter_c.h"

class WEI_WeighterLoretaMEG_c : public WEI_LoretaWeighter_c {
public:
    WEI_WeighterLoretaMEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                            CON_Matrix_t<double>& cachedMatrix);

    /// weights empty, W (k N)² with k = (direction values of node 0) / 3, 3 for none and 2
    /// for six directions. The lead field must have k N columns (else Error code 4).
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadfield) override;
    bool isEEGWeighter() const { return false; }
    /// Reports, on standard output, the nodes (1-based, descending) whose 3 x 3 lead-field
    /// Gram matrix has other than two singular values above tolerance times the norm of
    /// all three, and their count. Only for three components; changes nothing.
    void calcMEGTransformationMatrix(int nodes, int components, CON_Matrix_t<double>& leadfield, Grid_c& grid,
                                     double tolerance);
    /// result = L T Tᵀ.
    void transformLeadfield(const CON_Matrix_t<double>& leadfield, const CON_SparseMatrix_t<float>& transformation,
                            CON_Matrix_t<double>& result);
};

#endif
