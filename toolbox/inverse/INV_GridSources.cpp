/*
 * Reads the source directions of a grid and passes them with the node positions to a simulator, an
 * empty direction matrix standing for a grid without directions.
 */
#include "toolbox/inverse/INV_GridSources.h"

#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

int sourceDirectionLength(const Grid_c& grid)
{
    const CON_Matrix_t<double>& directions = grid.getSourceDirectionMatrix();
    return directions.length() > 0 ? static_cast<int>(directions.height()) : 0;
}

int sourceComponentsPerNode(const Grid_c& grid)
{
    // Node 0 speaks for the whole grid: 6 direction values mean 2 components, none means the 3
    // axes.
    const int k = static_cast<int>(grid.getGridNodeSourceDirections(0).length()) / 3;
    return k == 0 ? 3 : k;
}

CON_Matrix_t<double> sourceDirectionMatrix(const Grid_c& grid)
{
    CON_Matrix_t<double> directions;
    if (sourceDirectionLength(grid) == 0) return directions;
    directions = grid.getSourceDirectionMatrix();
    // The simulator receives the node count and this matrix separately, so there must be one
    // column per node.
    if (static_cast<long>(directions.length()) != grid.getNumberofGridNodes())
        throw Error("sourceDirectionMatrix()", "Dimension mismatch!", wq_error_array_dimmatch);
    return directions;
}

void computeGridLeadField(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, Grid_c& grid, CON_Matrix_t<double>& leadField)
{
    const CON_Matrix_t<double> directions = sourceDirectionMatrix(grid);
    simulator.computeGainMatrix(static_cast<int>(grid.getNumberofGridNodes()), grid.getNodePositionMatrix(), directions,
                                leadField);
}
