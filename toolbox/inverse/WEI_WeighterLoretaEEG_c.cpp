/*
 * Produces the EEG weighting for a grid, from the cache if the size matches, else by computing the
 * lead field when needed and inverting. The size is settled first because both the cache lookup
 * and the memory check depend on it.
 */
#include "toolbox/inverse/WEI_WeighterLoretaEEG_c.h"

#include "toolbox/inverse/INV_GridSources.h"

#include <cmath>

namespace {
const char* const kWhere = "WEI_WeighterLoretaEEG_c::calcInverseWeightingMatrix()";
}

WEI_WeighterLoretaEEG_c::WEI_WeighterLoretaEEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                 WEI_AbstractLaplaceOperator_c& laplaceOperator,
                                                 CON_Matrix_t<double>& cachedMatrix)
    : WEI_LoretaWeighter_c(simulator, laplaceOperator, cachedMatrix, 0.5)
{
}

bool WEI_WeighterLoretaEEG_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights,
                                             CON_Matrix_t<double>& weightingMatrix, CON_Matrix_t<double>& leadfield)
{
    weights.clear();
    const int k = sourceComponentsPerNode(grid);
    const long size = k * grid.getNumberofGridNodes();
    // A hit returns before the lead field is looked at, so the caller's leadfield may still be
    // empty afterwards.
    if (m_Cache.take(size, weightingMatrix)) return true;
    // Refused before a lead field is computed for a grid whose weighting cannot be held.
    requireLoretaWeightingFits(kWhere, static_cast<uint64_t>(grid.getNumberofGridNodes()), static_cast<uint64_t>(k),
                               physicalMemoryBytes());
    calcLeadfieldMatrix(k, grid, m_simulator, leadfield);
    calcInverseWeightingMatrix(k, leadfield, m_LaplaceOperator, grid, weightingMatrix);
    // Reached only if nothing above threw, so a failed computation is never kept.
    m_Cache.keep(weightingMatrix);
    return true;
}
