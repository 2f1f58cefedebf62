// Discrete Laplacian of a volume source grid on a regular lattice, the smoothness operator
// of LORETA in a volume. The neighbours of a node are the grid's own (its stored pattern,
// else the nodes at its smallest distance: the up to six face neighbours of a lattice
// node), all of equal weight: row i holds 1/m at each of its m neighbours and -1.1 on the
// diagonal; a node without neighbours has -0.1 on its diagonal only.
//
// Units: the lattice spacing in the grid's length unit (metres in dorvane's runs); the
// matrix has none.
#ifndef INVERSE_WEI_LAPLACEOPERATORREGULAR3D_C_H
#define INVERSE_WEI_LAPLACEOPERATORREGULAR3D_C_H

#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"

class WEI_LaplaceOperatorRegular3D_c : public WEI_AbstractLaplaceOperator_c {
public:
    /// Single precision: 1/m computed in double and stored as a float.
    CON_SparseMatrix_t<float> calcLaplaceMatrix(Grid_c& grid) override;
    CON_SparseMatrix_t<double> calcLaplaceMatrix_dbl(Grid_c& grid) override;
    /// The grid's neighbours of node (Grid_c::getNodeNeighbours); a derived operator may
    /// choose another neighbourhood.
    virtual CON_Vector_t<int> getNeighbours(int node, Grid_c& grid);

    /// The lattice spacing: the distance from the first node that has neighbours to its
    /// first neighbour (0 when not positive). A grid without any neighbour relation throws
    /// Error code 23, "Nodes have no neighbours!".
    static double getNodeDistance(Grid_c& grid);

private:
    template <class T>
    CON_SparseMatrix_t<T> laplacian(Grid_c& grid);
};

#endif
