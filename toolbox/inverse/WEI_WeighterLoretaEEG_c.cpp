#include "inverse/WEI_WeighterLoretaEEG_c.h"

#include "inverse/INV_GridSources.h"

#include <cmath>

namespace {
const char* const kWhere = "WEI_WeighterLoretaEEG_c::calcInverseWeightingMatrix()";
}

WEI_WeighterLoretaEEG_c::WEI_WeighterLoretaEEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                 WEI_AbstractLaplaceOperator_c& laplaceOperator,
                                                 CON_Matrix_t<double>& cachedMatrix)
    : DV_WEI_AbstractWeighter_c(simulator), m_LaplaceOperator(laplaceOperator), m_Cache(cachedMatrix)
{
}

bool WEI_WeighterLoretaEEG_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights,
                                             CON_Matrix_t<double>& weightingMatrix, CON_Matrix_t<double>& leadfield)
{
    weights.clear();
    const int k = sourceComponentsPerNode(grid);
    const long size = k * grid.getNumberofGridNodes();
    if (m_Cache.take(size, weightingMatrix)) return true;
    // Refused before a lead field is computed for a grid whose weighting cannot be held.
    requireLoretaWeightingFits(kWhere, static_cast<uint64_t>(grid.getNumberofGridNodes()), static_cast<uint64_t>(k),
                               physicalMemoryBytes());
    calcLeadfieldMatrix(k, grid, m_simulator, leadfield);
    calcInverseWeightingMatrix(k, leadfield, m_LaplaceOperator, grid, weightingMatrix);
    m_Cache.keep(weightingMatrix);
    return true;
}

void WEI_WeighterLoretaEEG_c::calcInverseWeightingMatrix(int components, CON_Matrix_t<double>& leadfield,
                                                         WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                                                         CON_Matrix_t<double>& weightingMatrix)
{
    computeLoretaWeighting(kWhere, components, leadfield, 0.5, laplaceOperator, grid, weightingMatrix);
}

void WEI_WeighterLoretaEEG_c::calcLeadfieldMatrix(int components, Grid_c& grid,
                                                  DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                  CON_Matrix_t<double>& leadfield)
{
    loretaLeadfield(components, grid, simulator, leadfield);
}

void WEI_WeighterLoretaEEG_c::calcLeadfieldVoxelNorm_dbl(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                         CON_Vector_t<double>& norms)
{
    loretaNodeNorms(nodes, components, leadfield, 0.5, norms);
}

void WEI_WeighterLoretaEEG_c::calcLeadfieldVoxelNorm_flt(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                         CON_Vector_t<float>& norms)
{
    loretaNodeNorms(nodes, components, leadfield, 0.5, norms);
}

void WEI_WeighterLoretaEEG_c::storeInverseMatrix(int nodes, int components, CON_Matrix_t<double>& block,
                                                 CON_Matrix_t<double>& weightingMatrix)
{
    storeBlockDiagonal(nodes, components, block, weightingMatrix);
}
