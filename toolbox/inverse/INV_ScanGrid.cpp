/*
 * Turns grid nodes into scan input, one node at a time as dipole parameters or all at once as a
 * position matrix, after a check that oriented scans can use the directions.
 */
#include "toolbox/inverse/INV_ScanGrid.h"

#include "toolbox/linearalgebra/LIN_Auxil.h"

namespace inv_scan {

bool hasThreeComponentDirections(const Grid_c& grid)
{
    // The count is tested first, so an empty grid is never asked for node 0; later nodes are not
    // examined.
    return grid.getNumberofGridNodes() == 0 || grid.getGridNodeSourceDirections(0).length() == 3;
}

void dipoleAtNode(const Grid_c& grid, int i, bool oriented, CON_Matrix_t<double>& parameters)
{
    const CON_Vector_t<double> position = grid.getNodePosition(i);
    for (int k = 0; k < 3; ++k) parameters[k][0] = position[k];
    if (!oriented) return;
    const CON_Vector_t<double> direction = grid.getGridNodeSourceDirections(i);
    CON_Vector_t<double> cart(3, 0.0), spherical(3, 0.0);
    for (int k = 0; k < 3 && k < static_cast<int>(direction.length()); ++k) cart[k] = direction[k];
    Cart2Sphere(cart, spherical);  // (r, θ, φ)
    // The angles change order here: θ precedes φ in spherical, but φ comes first in the
    // parameters.
    parameters[3][0] = spherical[2];
    parameters[4][0] = spherical[1];
}

CON_Matrix_t<double> nodePositions(const Grid_c& grid)
{
    const int N = static_cast<int>(grid.getNumberofGridNodes());
    CON_Matrix_t<double> positions;
    positions.allocate_or_clear(3, N);
    for (int i = 0; i < N; ++i) {
        const CON_Vector_t<double> p = grid.getNodePosition(i);
        for (int k = 0; k < 3; ++k) positions[k][i] = p[k];
    }
    return positions;
}

}  // namespace inv_scan
