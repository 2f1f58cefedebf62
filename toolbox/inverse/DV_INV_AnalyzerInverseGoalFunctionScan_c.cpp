/*
 * Maps how well a single dipole explains the data at each grid node. One parameter column is
 * refilled node by node and handed to the goal function, whose additional values supply the
 * recorded entry. The state turns true only after the full loop.
 */
#include "toolbox/inverse/DV_INV_AnalyzerInverseGoalFunctionScan_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/INV_ScanGrid.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

DV_INV_AnalyzerInverseGoalFunctionScan_c::DV_INV_AnalyzerInverseGoalFunctionScan_c(
    const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction)
    : DV_INV_AbstractAnalyzerInverseDiscreteScan_c(referenceData, simulator, gridGenerator), m_GoalFunction(goalFunction)
{
}

void DV_INV_AnalyzerInverseGoalFunctionScan_c::run()
{
    // Cleared first so that the early return below cannot leave an earlier success standing.
    setExecutionState(false);
    const Grid_c grid(m_GridGenerator.generateGrid());
    const bool oriented = m_GoalFunction.GetNumberOfParametersPerDip() == 5;
    if (oriented && !inv_scan::hasThreeComponentDirections(grid)) return;

    const int N = static_cast<int>(grid.getNumberofGridNodes());
    CON_Matrix_t<double> result;
    result.allocate_or_clear(1, N);
    CON_Matrix_t<double> parameters(oriented ? 5 : 3, 1, 0.0);
    CON_Vector_t<double> values;
    UTI_ProgressLine_c progress("Goal-function scan (grid nodes)", N);
    for (int i = 0; i < N; ++i) {
        progress.advance();
        inv_scan::dipoleAtNode(grid, i, oriented, parameters);
        m_GoalFunction.computeGoalFunction(parameters);
        // The returned value is ignored because it includes penalties; values[0] is the bare
        // relative residual, refreshed by the call above.
        if (m_GoalFunction.getAdditionalGoalFunctionValues(values)) result[0][i] = values[0];
    }
    m_Result = result;
    m_ScannedPositions = inv_scan::nodePositions(grid);
    setExecutionState(true);
}
