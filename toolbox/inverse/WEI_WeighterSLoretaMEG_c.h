// First stage of sLORETA for MEG: unit source weights, as for EEG. It also offers the
// lead-field projection and a reduction of each node's lead field to its two significant
// source directions (a radial source in a spherical conductor gives no magnetic field).
#ifndef INVERSE_WEI_WEIGHTERSLORETAMEG_C_H
#define INVERSE_WEI_WEIGHTERSLORETAMEG_C_H

#include "toolbox/container/CON_SparseMatrix_t.h"
#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class WEI_WeighterSLoretaMEG_c : public DV_WEI_AbstractWeighter_c {
public:
    explicit WEI_WeighterSLoretaMEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator) : DV_WEI_AbstractWeighter_c(simulator)
    {
    }

    bool isValidWeighter() override { return true; }
    /// weights: 1.0 per lead-field column; nothing else touched. Always true.
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadfield) override;
    bool isEEGWeighter() const { return false; }
    /// result = L T Tᵀ.
    void transformLeadfield(const CON_Matrix_t<double>& leadfield, const CON_SparseMatrix_t<float>& transformation,
                            CON_Matrix_t<double>& result);
    /// For three components per node (lead field with 3 N columns): every node whose 3 x 3
    /// lead-field Gram matrix has exactly two singular values above tolerance times the
    /// norm of all three gets its three columns projected, row by row, onto those two
    /// right singular vectors; every other node is reported (1-based, descending) and left
    /// as it is. Other component counts: "no 3d source space". The transformation is not
    /// used.
    void calcMEGTransformationMatrix(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                     CON_SparseMatrix_t<float>& transformation, double tolerance);
};

#endif
