// Discrete Laplacian of a triangulated surface source grid, the smoothness operator of
// LORETA on cortical surfaces. A neighbour j of node i weighs w_ij = (tan(α/2) + tan(β/2)) / |p_j - p_i|,
// α and β the angles at i between the edge (i, j) and the edges to the nodes o and m that
// complete the edge's two triangles (mean-value weights). Row i holds w_ij / Σ_j w_ij off
// the diagonal and -1.1 on it: the normalised Laplacian minus 0.1 I, never singular. A
// node without neighbours, or whose weights sum to 0, has -0.1 on its diagonal only.
//
// An edge on the boundary of an open surface has one completing triangle and weighs its
// single half-angle tangent; an edge without a completing triangle weighs 0 (left out).
//
// Units: edge lengths in the grid's length unit (metres in dorvane's runs); the rows are
// normalised, so the matrix has none.
#ifndef INVERSE_WEI_LAPLACEOPERATOR2D_C_H
#define INVERSE_WEI_LAPLACEOPERATOR2D_C_H

#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"

class WEI_LaplaceOperator2D_c : public WEI_AbstractLaplaceOperator_c {
public:
    /// Single precision: weights computed in double and stored as floats.
    CON_SparseMatrix_t<float> calcLaplaceMatrix(Grid_c& grid) override;
    CON_SparseMatrix_t<double> calcLaplaceMatrix_dbl(Grid_c& grid) override;

    /// influence = tan(α/2) + tan(β/2) of the edge from node to neighbour (the terms of
    /// the completing triangles found, the two of smallest node number when there are
    /// more), distance = the edge's length. Reads the neighbourhood built by
    /// createNeighbourhoodMatrix. Always true.
    bool calcNeighbourInfluence(int node, int neighbour, Grid_c& grid, double& influence, double& distance);

private:
    template <class T>
    CON_SparseMatrix_t<T> laplacian(Grid_c& grid);
};

#endif
