// The kernel's stiffness matrix of every element of a grid, as the simulator hands them to
// the AMG library: row-major, packed to the element's node count. Needs the kernel's
// records of the grid (a simulator built on it).
#ifndef FEM_SIMULATOR_TESTS_KERNELELEMENTMATRICES_H
#define FEM_SIMULATOR_TESTS_KERNELELEMENTMATRICES_H

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include <vector>

/// One matrix of counts[k]^2 entries per element k, row-major.
inline std::vector<std::vector<double>> kernelElementMatrices(Grid_c& g)
{
    const int n = g.n_GridNodes, e = g.n_GridElements;
    std::vector<std::vector<double>> matrices(static_cast<size_t>(e));
    double element[3][64];
    for (int k = 1; k <= e; ++k) {
        fek::elementMatrices(g.getGridElementNodes(), g.getGridElementType(), g.getGridElementNumberNodes(),
                             g.getGridNodePosition(), g.getGridElementConductivity(), element[0], element[1], element[2],
                             geo1_.conductivityElements, n, k);
        const int ne = g.getGridElementNumberNodes()[k - 1];
        std::vector<double>& m = matrices[static_cast<size_t>(k - 1)];
        for (int r = 0; r < ne; ++r)
            for (int c = 0; c < ne; ++c) m.push_back(element[0][r * 8 + c]);
    }
    return matrices;
}

#endif
