/*
 * Weighs lead-field columns by the inverse of their mean absolute value, in two passes: one sums
 * magnitudes per column, the other inverts and totals them before scaling.
 */
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"

#include "toolbox/inverse/INV_GridSources.h"

#include <cmath>
#include <vector>

bool DV_WEI_WeighterLeadfieldNormalization_c::computeWeights(Grid_c& grid, CON_Vector_t<double>& weights,
                                                             CON_Matrix_t<double>&, CON_Matrix_t<double>& leadField)
{
    const long nodes = grid.getNumberofGridNodes();
    const int k = sourceDirectionLength(grid);
    const long expectedColumns = k == 3 ? nodes : k == 6 ? 2 * nodes : 3 * nodes;
    // The caller's matrix is overwritten here, so the weights and the lead field it gets back
    // belong together.
    if (static_cast<long>(leadField.length()) != expectedColumns) computeGridLeadField(m_simulator, grid, leadField);

    const int m = static_cast<int>(leadField.height()), n = static_cast<int>(leadField.length());
    std::vector<double> absSum(static_cast<size_t>(n), 0.0);
    for (int r = 0; r < m; ++r) {
        const double* row = leadField.rowdata(r);
        for (int j = 0; j < n; ++j) absSum[static_cast<size_t>(j)] += std::fabs(row[j]);
    }
    std::vector<double> inverse(static_cast<size_t>(n), 0.0);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        // With m = 2 and column sums (2, 4) the inverses are (1, 0.5), and the weights become
        // (1.33, 0.67). A zero column keeps 0, which avoids a division by zero.
        if (absSum[static_cast<size_t>(j)] != 0.0) inverse[static_cast<size_t>(j)] = m / absSum[static_cast<size_t>(j)];
        sum += inverse[static_cast<size_t>(j)];
    }
    weights.allocate_or_clear(n);
    if (sum != 0.0)
        for (int j = 0; j < n; ++j) weights[j] = n * inverse[static_cast<size_t>(j)] / sum;
    return true;
}
