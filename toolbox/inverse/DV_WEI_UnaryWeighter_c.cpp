/*
 * Fills the weight vector with ones, sized from the grid's node count and direction length.
 */
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"

#include "toolbox/inverse/INV_GridSources.h"

bool DV_WEI_UnaryWeighter_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>&,
                                            CON_Matrix_t<double>&)
{
    const int k = sourceDirectionLength(grid);
    // A direction length of 6 means 2 components per node, so 100 nodes get 200 weights.
    const int componentsPerNode = k == 0 ? 3 : k / 3;
    const int n = componentsPerNode * static_cast<int>(grid.getNumberofGridNodes());
    weights.allocate_or_clear(n);
    for (int i = 0; i < n; ++i) weights[i] = 1.0;
    return true;
}
