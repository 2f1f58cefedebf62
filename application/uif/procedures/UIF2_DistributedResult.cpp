// Assembly of the rotating-dipole result of the distributed estimates.
#include "application/uif/procedures/UIF2_DistributedResult.h"

#include "toolbox/inverse/INV_GridSources.h"

#include <cmath>
#include <cstdio>

// Turns the stacked source components of an estimate into one dipole per node and time sample. The
// assembly checks the row count against the grid first, then sums each node's components into a
// moment and splits that into direction and magnitude. The result is built in a local matrix and
// handed over at the end, so a refused estimate leaves the caller's outputs unchanged.
long uif2_sourceComponentCount(const Grid_c& grid)
{
    return grid.getNumberofGridNodes() * sourceComponentsPerNode(grid);
}

bool uif2_assembleDistributedResult(const CON_Matrix_t<double>& estimate, const Grid_c& grid, bool onCortex,
                                    CON_Matrix_t<double>& completeResult, int& nDipoles)
{
    // Every node of the grid has its components in the estimate, as the analyzer computed it.
    const CON_Matrix_t<double>& positionMatrix = grid.getNodePositionMatrix();
    const int n = static_cast<int>(positionMatrix.length());
    const int k = sourceComponentsPerNode(grid);
    // With 3 components and 100 nodes the estimate must have exactly 300 rows.
    if (n < 1 || static_cast<long>(estimate.height()) != static_cast<long>(k) * n) {
        std::printf("\nThe estimate has %u rows, the source space of %d nodes needs %ld.\n", estimate.height(), n,
                    static_cast<long>(k) * n);
        return false;
    }
    // 3 k rows (direction c of node i in rows 3c .. 3c+2 of column i), or none: the axes.
    const CON_Matrix_t<double> directionMatrix = sourceDirectionMatrix(grid);
    const bool axes = directionMatrix.height() == 0;

    const int T = static_cast<int>(estimate.length());
    CON_Matrix_t<double> result;
    result.allocate_or_clear(7, static_cast<unsigned>(n) * static_cast<unsigned>(T));
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r) result[r][i] = positionMatrix[r][i];
    // The general path takes a square root and would lose the sign of the amplitude.
    const bool signedAmplitude = onCortex && k == 1 && !axes;
    for (int t = 0; t < T; ++t)
        for (int i = 0; i < n; ++i) {
            const int column = t * n + i;
            if (signedAmplitude) {
                for (int r = 0; r < 3; ++r) result[3 + r][column] = directionMatrix[r][i];
                result[6][column] = estimate[i][t];
                continue;
            }
            double moment[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < k; ++c) {
                // Components are stored in blocks of n rows: for n = 100, component 2 of node 5 is
                // row 205.
                const double a = estimate[c * n + i][t];
                for (int r = 0; r < 3; ++r)
                    moment[r] += a * (axes ? (r == c ? 1.0 : 0.0) : directionMatrix[3 * c + r][i]);
            }
            // A moment of (3, 0, -4) gives magnitude 5 and direction (0.6, 0, -0.8).
            const double m = std::sqrt(moment[0] * moment[0] + moment[1] * moment[1] + moment[2] * moment[2]);
            for (int r = 0; r < 3; ++r) result[3 + r][column] = m > 0.0 ? moment[r] / m : 0.0;
            result[6][column] = m;
        }
    completeResult = std::move(result);
    nDipoles = n;
    return true;
}
