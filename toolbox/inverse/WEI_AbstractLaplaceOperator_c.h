// Base of the discrete Laplace operators on a source grid. Besides the two operator
// builders it owns the topological node neighbourhood of a surface grid: two nodes are
// neighbours when one element holds both. Node indices here are 0-based; the grid's
// element lists hold 1-based node numbers, four slots per element.
#ifndef INVERSE_WEI_ABSTRACTLAPLACEOPERATOR_C_H
#define INVERSE_WEI_ABSTRACTLAPLACEOPERATOR_C_H

#include "toolbox/container/CON_SparseMatrix_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"

class WEI_AbstractLaplaceOperator_c {
public:
    WEI_AbstractLaplaceOperator_c() = default;
    virtual ~WEI_AbstractLaplaceOperator_c() = default;

    virtual CON_SparseMatrix_t<float> calcLaplaceMatrix(Grid_c& grid) = 0;
    virtual CON_SparseMatrix_t<double> calcLaplaceMatrix_dbl(Grid_c& grid) = 0;

    /// Rebuilds the neighbourhood as N x N (N grid nodes): row a holds the value 1 in the
    /// column of every node that shares an element with node a, ascending, each once.
    /// An element list that cannot be read (a node number outside 1..N, a node count
    /// above the four slots of an element, a list shorter than the elements need) is
    /// refused: a message on standard output, an empty neighbourhood and false.
    bool createNeighbourhoodMatrix(Grid_c& grid);
    /// The neighbours of node, ascending; empty when the neighbourhood was not built for
    /// a grid of this node count or the node lies outside it.
    CON_Vector_t<int> getNeighbours(int node, Grid_c& grid);

protected:
    /// Slots per element in the element lists of surface grids.
    static constexpr int kSlotsPerElement = 4;
    CON_SparseMatrix_t<int> m_neighbourhoodMatrix;
};

#endif
