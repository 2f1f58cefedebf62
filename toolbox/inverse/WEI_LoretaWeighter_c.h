// What the LORETA weighters for EEG and MEG share: the weighting W = (Ω Bᵀ B Ω)⁻¹ of the
// grid's Laplacian B and the node norms Ω (WEI_LoretaWeighting.h) with the exponent of the
// derived weighter, the kept weighting, and the pieces the weighters offer their callers.
// How the lead field is obtained and when W is recomputed is the derived weighters'.
//
// Units: see WEI_LoretaWeighting.h; positions are the grid's and are not converted.
#ifndef INVERSE_WEI_LORETAWEIGHTER_C_H
#define INVERSE_WEI_LORETAWEIGHTER_C_H

#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"
#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"
#include "toolbox/inverse/WEI_LoretaWeighting.h"

class WEI_LoretaWeighter_c : public DV_WEI_AbstractWeighter_c {
public:
    bool isValidWeighter() override { return m_bIsValid; }
    /// W from the lead field with this weighter's node norms. A matrix Ω Bᵀ B Ω that is not
    /// positive definite throws Error code 23 "couldn't invert weightingmatrix!" (under the
    /// EEG weighter's name, for both) and leaves W as it was.
    virtual void calcInverseWeightingMatrix(int components, CON_Matrix_t<double>& leadfield,
                                            WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                                            CON_Matrix_t<double>& weightingMatrix);
    /// The simulator's lead field of the grid (one column per node and direction), unless
    /// the lead field already has k N columns.
    void calcLeadfieldMatrix(int components, Grid_c& grid, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                             CON_Matrix_t<double>& leadfield);
    /// The node norms with this weighter's exponent.
    void calcLeadfieldVoxelNorm_dbl(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                    CON_Vector_t<double>& norms);
    /// Float norms with the plain square root (the EEG norms), for both weighters.
    void calcLeadfieldVoxelNorm_flt(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                    CON_Vector_t<float>& norms);
    void storeInverseMatrix(int nodes, int components, CON_Matrix_t<double>& block,
                            CON_Matrix_t<double>& weightingMatrix);

protected:
    /// The operator is not owned; cachedMatrix is copied (an empty one is the usual).
    /// exponent: 1/2 for EEG, 1/4 for MEG.
    WEI_LoretaWeighter_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                         CON_Matrix_t<double>& cachedMatrix, double exponent);

    WEI_AbstractLaplaceOperator_c& m_LaplaceOperator;
    LoretaWeightingCache m_Cache;

private:
    bool m_bIsValid = true;
    double m_Exponent;
};

#endif
