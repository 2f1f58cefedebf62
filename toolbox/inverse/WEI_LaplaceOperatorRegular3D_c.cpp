/*
 * Builds the neighbour-averaging matrix of a lattice grid row by row, in float or double through
 * one template, and measures the lattice spacing. The matrix takes its columns from the virtual
 * getNeighbours, so an override changes it. getNodeDistance is static, asks the grid directly and
 * does not see such an override.
 */
#include "toolbox/inverse/WEI_LaplaceOperatorRegular3D_c.h"

#include "toolbox/utilities/Error.h"

#include <cmath>
#include <iostream>

CON_Vector_t<int> WEI_LaplaceOperatorRegular3D_c::getNeighbours(int node, Grid_c& grid)
{
    return grid.getNodeNeighbours(node);
}

template <class T>
CON_SparseMatrix_t<T> WEI_LaplaceOperatorRegular3D_c::laplacian(Grid_c& grid)
{
    const unsigned nodes = static_cast<unsigned>(grid.getNumberofGridNodes());
    std::cout << "anLaplaceOperator3D_c::calcLaplaceMatrix()" << std::endl;

    CON_SparseMatrix_t<T> result;
    result.allocate(nodes, nodes);
    for (unsigned i = 0; i < nodes; ++i) {
        const CON_Vector_t<int> neighbours = getNeighbours(static_cast<int>(i), grid);
        if (neighbours.length() == 0) {
            // An isolated node is handled here so that the division by the neighbour count below
            // never sees 0.
            result.insert(i, i, static_cast<T>(-0.1));
            continue;
        }
        const T weight = static_cast<T>(T(1.0) * static_cast<T>(1.0 / double(neighbours.length())));
        for (unsigned k = 0; k < neighbours.length(); ++k)
            result.insert(i, static_cast<unsigned>(neighbours[int(k)]), weight);
        // With six distinct neighbours the off-diagonal entries are 1/6 each and sum to 1 against
        // 1.1 on the diagonal. This strict dominance in each row is what keeps the matrix
        // invertible.
        result.insert(i, i, static_cast<T>(-0.1 - 1.0));
    }
    result.validate();
    return result;
}

CON_SparseMatrix_t<float> WEI_LaplaceOperatorRegular3D_c::calcLaplaceMatrix(Grid_c& grid)
{
    return laplacian<float>(grid);
}

CON_SparseMatrix_t<double> WEI_LaplaceOperatorRegular3D_c::calcLaplaceMatrix_dbl(Grid_c& grid)
{
    return laplacian<double>(grid);
}

double WEI_LaplaceOperatorRegular3D_c::getNodeDistance(Grid_c& grid)
{
    const long nodes = grid.getNumberofGridNodes();
    for (long i = 0; i < nodes; ++i) {
        const CON_Vector_t<int> neighbours = grid.getNodeNeighbours(static_cast<int>(i));
        if (neighbours.length() == 0) continue;
        const CON_Vector_t<double> a = grid.getNodePosition(static_cast<int>(i));
        // One pair stands for the whole grid, which holds only where neighbours are equally far
        // apart.
        const CON_Vector_t<double> b = grid.getNodePosition(neighbours[0]);
        double squared = 0.0;
        for (int c = 0; c < 3; ++c) squared += (b[c] - a[c]) * (b[c] - a[c]);
        return squared > 0.0 ? std::sqrt(squared) : 0.0;
    }
    throw Error("WEI_LaplaceOperatorRegular3D_c::getNodeDistance", "Nodes have no neighbours!", wq_error_unknown);
}
