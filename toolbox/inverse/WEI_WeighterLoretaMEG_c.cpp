/*
 * Produces the MEG weighting from a lead field supplied by the caller, and reports which nodes do
 * not have exactly two significant source directions. computeWeights goes through the cache and
 * the shared inversion; the report and the projection are separate services that it does not call.
 */
#include "toolbox/inverse/WEI_WeighterLoretaMEG_c.h"

#include "toolbox/inverse/INV_GridSources.h"
#include "toolbox/inverse/WEI_MEGSourceDirections.h"

#include <cstdio>
#include <iostream>

WEI_WeighterLoretaMEG_c::WEI_WeighterLoretaMEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                 WEI_AbstractLaplaceOperator_c& laplaceOperator,
                                                 CON_Matrix_t<double>& cachedMatrix)
    : WEI_LoretaWeighter_c(simulator, laplaceOperator, cachedMatrix, 0.25)
{
}

bool WEI_WeighterLoretaMEG_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights,
                                             CON_Matrix_t<double>& weightingMatrix, CON_Matrix_t<double>& leadfield)
{
    std::cout << "Loreta MEG started ..." << std::endl;
    weights.clear();
    int k = sourceComponentsPerNode(grid);
    // Six is reduced before the size is formed, so 1000 nodes then give a W of 2000 x 2000 and
    // need 2000 lead-field columns.
    if (k == 6) k = 2;
    const long size = k * grid.getNumberofGridNodes();
    if (m_Cache.take(size, weightingMatrix)) return true;
    // The size and column checks run inside this call; on a cache hit they are skipped along with
    // it.
    calcInverseWeightingMatrix(k, leadfield, m_LaplaceOperator, grid, weightingMatrix);
    m_Cache.keep(weightingMatrix);
    return true;
}

void WEI_WeighterLoretaMEG_c::calcMEGTransformationMatrix(int nodes, int components, CON_Matrix_t<double>& leadfield,
                                                          Grid_c&, double tolerance)
{
    if (components != 3) {
        std::fputs("no 3d source space\n", stdout);
        return;
    }
    // significantSourceDirections reads up to column 3 N - 1 without a check of its own.
    requireComponentColumns("WEI_WeighterLoretaMEG_c::calcMEGTransformationMatrix()", leadfield, nodes, 3);
    int excluded = 0;
    for (int i = nodes - 1; i >= 0; --i)
        if (significantSourceDirections(leadfield, nodes, i, tolerance, nullptr) != 2) {
            std::printf("%d ", i + 1);
            ++excluded;
        }
    std::printf("\n excluded nodes=%d \n", excluded);
    std::fputs("\n remaining nodes have just 2 components ... \n", stdout);
    std::fflush(stdout);
}

void WEI_WeighterLoretaMEG_c::transformLeadfield(const CON_Matrix_t<double>& leadfield,
                                                 const CON_SparseMatrix_t<float>& transformation,
                                                 CON_Matrix_t<double>& result)
{
    projectLeadfield(leadfield, transformation, result);
}
