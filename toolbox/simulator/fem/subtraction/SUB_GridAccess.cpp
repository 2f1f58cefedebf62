// Reading nodes, element tensors and face normals of the FEM grids for the integration.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <algorithm>
#include <cmath>

bool conductivityDifference(Grid_c& grid, long element, const double* sigmaInf, double* D)
{
    double sigma[6];
    get_cond_tens_of_elem_newSub(element, grid.n_GridElements, grid.getGridElementConductivity(), sigma);
    bool differs = false;
    for (int k = 0; k < 6; ++k) {
        D[k] = sigmaInf[k] - sigma[k];
        differs = differs || std::fabs(D[k]) > 1e-8;
    }
    return differs;
}

void nodeCoordinates(Grid_c& grid, int number, double* p)
{
    const long n = grid.n_GridNodes;
    const double* xyz = grid.getGridNodePosition();
    for (int c = 0; c < 3; ++c) p[c] = xyz[c * n + number - 1];
}

void faceNormal(Grid_c& surfaceGrid, long f, double* normal)
{
    const long faces = surfaceGrid.n_GridElements;
    const double* normals = surfaceGrid.getGridSurfaceNormals();
    for (int c = 0; c < 3; ++c) normal[c] = normals[c * faces + f];
}

bool tetrahedronDerivatives(int type, const int* nodes, const double* corners, double* derivatives)
{
    // The kernel reads a full node list (corners, then edge nodes; 0 = absent) and writes
    // values for every present node: room for the largest element, edge nodes absent.
    int32_t list[32] = {};
    double xyz[96] = {}, shape[32], grad[96] = {}, detj;
    for (int j = 0; j < 4; ++j) list[j] = nodes[j];
    std::copy(corners, corners + 12, xyz);
    const double centre = 0.25;
    int32_t code = type, status;
    fofagn_(&code, &centre, &centre, &centre, list, xyz, shape, grad, &detj, &status);
    std::copy(grad, grad + 12, derivatives);
    return status == 0;
}
