/*
 * Builds a discrete Laplace matrix for a triangulated surface, weighting each neighbour by the
 * angles beside the connecting edge and by the inverse edge length. The neighbourhood has to be
 * built first, because the triangles at an edge are found by comparing the neighbour lists of its
 * two ends. Float and double matrices come from one template that computes the weights in double
 * and casts them when they are stored.
 */
#include "toolbox/inverse/WEI_LaplaceOperator2D_c.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace {

double dot(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

CON_Vector_t<double> difference(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b)
{
    CON_Vector_t<double> d;
    d.allocate(3);
    for (int c = 0; c < 3; ++c) d[c] = a[c] - b[c];
    return d;
}

/// tan(γ/2) = (1 - cos γ) / sin γ of the angle γ between u and v.
double halfAngleTangent(const CON_Vector_t<double>& u, const CON_Vector_t<double>& v)
{
    // The sine below comes from the cosine and is not negative, which fits angles between 0 and π.
    // A right angle gives 1, and 60 degrees give 0.5 / 0.866, about 0.577.
    const double cosine = dot(u, v) / (std::sqrt(dot(u, u)) * std::sqrt(dot(v, v)));
    return (1.0 - cosine) / std::sqrt(1.0 - cosine * cosine);
}

}  // namespace

bool WEI_LaplaceOperator2D_c::calcNeighbourInfluence(int node, int neighbour, Grid_c& grid, double& influence,
                                                     double& distance)
{
    const CON_Vector_t<double> p = grid.getNodePosition(node);
    const CON_Vector_t<int> A = getNeighbours(node, grid);
    const CON_Vector_t<int> B = getNeighbours(neighbour, grid);

    // The nodes that complete the edge's triangles: the common neighbours, by a merge of
    // the two ascending lists that never steps past either end.
    std::vector<int> common;
    unsigned a = 0, b = 0;
    // Stops at two, the number of triangles at an inner edge; a border edge yields one. Lists (1,
    // 4, 7) and (2, 4, 9) give just node 4.
    while (a < A.length() && b < B.length() && common.size() < 2) {
        if (A[int(a)] < B[int(b)]) ++a;
        else if (A[int(a)] > B[int(b)]) ++b;
        else {
            common.push_back(A[int(a)]);
            ++a;
            ++b;
        }
    }

    // All angles are taken at node, between this edge and the edge to each common neighbour, so
    // swapping node and neighbour generally gives another influence.
    const CON_Vector_t<double> v = difference(grid.getNodePosition(neighbour), p);
    influence = 0.0;
    for (int o : common) influence += halfAngleTangent(difference(grid.getNodePosition(o), p), v);
    distance = std::sqrt(dot(v, v));
    return true;
}

template <class T>
CON_SparseMatrix_t<T> WEI_LaplaceOperator2D_c::laplacian(Grid_c& grid)
{
    std::cout << "WEI_LaplaceOperator2D_c::calcLaplaceMatrix()" << std::endl;
    const unsigned nodes = static_cast<unsigned>(grid.getNumberofGridNodes());
    createNeighbourhoodMatrix(grid);

    CON_SparseMatrix_t<T> result;
    result.allocate(nodes, nodes);
    std::vector<std::pair<unsigned, T>> row;
    for (unsigned i = 0; i < nodes; ++i) {
        const CON_Vector_t<int> neighbours = getNeighbours(static_cast<int>(i), grid);
        row.clear();
        double sum = 0.0;
        for (unsigned k = 0; k < neighbours.length(); ++k) {
            double influence = 0.0, distance = 0.0;
            calcNeighbourInfluence(static_cast<int>(i), neighbours[int(k)], grid, influence, distance);
            const double w = influence / distance;
            // Zero weights are left out to keep the matrix sparse. The others wait in row, because
            // their scale is known only once the whole sum is.
            if (w != 0.0) row.emplace_back(static_cast<unsigned>(neighbours[int(k)]), static_cast<T>(w));
            sum += w;
        }
        if (sum != 0.0) {  // a NaN sum also scales the row
            const T scale = static_cast<T>(1.0 / sum);
            for (const auto& entry : row) result.insert(i, entry.first, static_cast<T>(entry.second * scale));
            // Weights 2, 1, 1 are stored as 0.5, 0.25, 0.25; the -1 balances them, so the row sums
            // to -0.1 up to rounding.
            result.insert(i, i, static_cast<T>(-0.1 - 1.0));
        } else {
            // A node without neighbours lands here and gets the diagonal entry alone.
            for (const auto& entry : row) result.insert(i, entry.first, entry.second);
            result.insert(i, i, static_cast<T>(-0.1));
        }
    }
    result.validate();
    return result;
}

CON_SparseMatrix_t<float> WEI_LaplaceOperator2D_c::calcLaplaceMatrix(Grid_c& grid)
{
    return laplacian<float>(grid);
}

CON_SparseMatrix_t<double> WEI_LaplaceOperator2D_c::calcLaplaceMatrix_dbl(Grid_c& grid)
{
    return laplacian<double>(grid);
}
