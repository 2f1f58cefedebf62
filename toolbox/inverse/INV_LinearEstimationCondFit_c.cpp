/*
 * Computes the lead field of a grid from node indices and a conductivity configuration, packed
 * with the positions into one parameter matrix.
 */
#include "toolbox/inverse/INV_LinearEstimationCondFit_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/INV_GridSources.h"

void INV_LinearEstimationCondFit_c::computeLeadField(Grid_c& grid, CON_Matrix_t<double>& leadField)
{
    const int N = static_cast<int>(grid.getNumberofGridNodes());
    if (N < 1 || static_cast<int>(m_nodeNumbers.length()) < N)
        throw Error("INV_LinearEstimationCondFit_c::run()", "Wrong index!", 3);
    CON_Matrix_t<double> P(5, N, 0.0);
    const CON_Matrix_t<double>& positions = grid.getNodePositionMatrix();
    for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 3; ++k) P[k][i] = positions[k][i];
        P[3][i] = static_cast<double>(m_nodeNumbers[i]);
    }
    // One configuration holds for the whole call, so only column 0 carries it; the rest of row 4
    // stays 0.
    P[4][0] = static_cast<double>(m_conductConfig);
    m_Simulator.computeGainMatrix(N, P, sourceDirectionMatrix(grid), leadField);
}
