// The LORETA prior for MEG: the weighting of the EEG weighter with the square roots of its
// node norms, ω_i = (Σ over rows and components of L[r][c N + i]²)^(1/4), on the lead field
// the analyzer hands in (never computed here). It also offers an analysis of the
// significant source directions of every node (a radial source in a spherical conductor
// gives no magnetic field) and a projection of the lead field.
#ifndef INVERSE_WEI_WEIGHTERLORETAMEG_C_H
#define INVERSE_WEI_WEIGHTERLORETAMEG_C_H

#include "inverse/DV_WEI_AbstractWeighter_c.h"
#include "inverse/WEI_AbstractLaplaceOperator_c.h"
#include "inverse/WEI_LoretaWeighting.h"

class WEI_WeighterLoretaMEG_c : public DV_WEI_AbstractWeighter_c {
public:
    WEI_WeighterLoretaMEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                            CON_Matrix_t<double>& cachedMatrix);

    bool isValidWeighter() override { return m_bIsValid; }
    /// weights empty, W (k N)² with k = (direction values of node 0) / 3, 3 for none and 2
    /// for six directions. The lead field must have k N columns (else Error code 4).
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadfield) override;
    /// As the EEG weighter's, with the MEG node norms; the same Error on a Cholesky failure.
    virtual void calcInverseWeightingMatrix(int components, CON_Matrix_t<double>& leadfield,
                                            WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                                            CON_Matrix_t<double>& weightingMatrix);

    void storeInverseMatrix(int nodes, int components, CON_Matrix_t<double>& block,
                            CON_Matrix_t<double>& weightingMatrix);
    void calcLeadfieldVoxelNorm_dbl(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                    CON_Vector_t<double>& norms);
    /// Float norms with the plain square root (the EEG norms).
    void calcLeadfieldVoxelNorm_flt(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                    CON_Vector_t<float>& norms);
    /// The simulator's lead field of the grid unless it already has k N columns.
    void calcLeadfieldMatrix(int components, Grid_c& grid, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                             CON_Matrix_t<double>& leadfield);
    bool isEEGWeighter() const { return false; }
    /// Reports, on standard output, the nodes (1-based, descending) whose 3 x 3 lead-field
    /// Gram matrix has other than two singular values above tolerance times the norm of
    /// all three, and their count. Only for three components; changes nothing.
    void calcMEGTransformationMatrix(int nodes, int components, CON_Matrix_t<double>& leadfield, Grid_c& grid,
                                     double tolerance);
    /// result = L T Tᵀ.
    void transformLeadfield(const CON_Matrix_t<double>& leadfield, const CON_SparseMatrix_t<float>& transformation,
                            CON_Matrix_t<double>& result);

private:
    bool m_bIsValid = true;
    WEI_AbstractLaplaceOperator_c& m_LaplaceOperator;
    LoretaWeightingCache m_Cache;
};

#endif
