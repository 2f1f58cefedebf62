/*
 * Binds the shared LORETA functions to the state of one weighter: its exponent, its Laplace
 * operator and its kept weighting. The methods do no arithmetic of their own and pass their
 * arguments on. The cache is not consulted here, so a derived weighter has to wrap its own calls
 * with it.
 */
#include "toolbox/inverse/WEI_LoretaWeighter_c.h"

namespace {
// Both weighters report their failures under the EEG weighter's name, as callers expect.
const char* const kWhere = "WEI_WeighterLoretaEEG_c::calcInverseWeightingMatrix()";
}

// The operator is held by reference and must outlive this object.
WEI_LoretaWeighter_c::WEI_LoretaWeighter_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                           WEI_AbstractLaplaceOperator_c& laplaceOperator,
                                           CON_Matrix_t<double>& cachedMatrix, double exponent)
    : DV_WEI_AbstractWeighter_c(simulator),
      m_LaplaceOperator(laplaceOperator),
      m_Cache(cachedMatrix),
      m_Exponent(exponent)
{
}

void WEI_LoretaWeighter_c::calcInverseWeightingMatrix(int components, CON_Matrix_t<double>& leadfield,
                                                      WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                                                      CON_Matrix_t<double>& weightingMatrix)
{
    // The operator used is the argument, not m_LaplaceOperator; only the exponent comes from the
    // object.
    computeLoretaWeighting(kWhere, components, leadfield, m_Exponent, laplaceOperator, grid, weightingMatrix);
}

void WEI_LoretaWeighter_c::calcLeadfieldMatrix(int components, Grid_c& grid,
                                               DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                               CON_Matrix_t<double>& leadfield)
{
    loretaLeadfield(components, grid, simulator, leadfield);
}

void WEI_LoretaWeighter_c::calcLeadfieldVoxelNorm_dbl(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                      CON_Vector_t<double>& norms)
{
    loretaNodeNorms(nodes, components, leadfield, m_Exponent, norms);
}

void WEI_LoretaWeighter_c::calcLeadfieldVoxelNorm_flt(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                      CON_Vector_t<float>& norms)
{
    // The exponent is fixed here, so for an MEG weighter the two norm methods differ by more than
    // precision: a sum of squares of 16 gives 4 here and 2 from calcLeadfieldVoxelNorm_dbl.
    loretaNodeNorms(nodes, components, leadfield, 0.5, norms);
}

void WEI_LoretaWeighter_c::storeInverseMatrix(int nodes, int components, CON_Matrix_t<double>& block,
                                              CON_Matrix_t<double>& weightingMatrix)
{
    storeBlockDiagonal(nodes, components, block, weightingMatrix);
}
