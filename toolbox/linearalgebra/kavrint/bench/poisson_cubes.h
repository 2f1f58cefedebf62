// Poisson finite-element systems on the unit-cell cube of m^3 cells: trilinear hexahedra,
// or six linear tetrahedra per cell. Nodes are numbered from 1, x fastest.
#ifndef KAVRINT_BENCH_POISSON_CUBES_H
#define KAVRINT_BENCH_POISSON_CUBES_H

#include <string>
#include <vector>

struct PoissonCube {
    int nodes = 0;
    int nodesPerElement = 0;
    std::vector<int> connectivity;                  // nodesPerElement entries per element
    std::vector<std::vector<double>> elementMatrix;  // one per element shape, cycled
    int elements() const { return static_cast<int>(connectivity.size()) / nodesPerElement; }
    const std::vector<double>& stiffness(int e) const { return elementMatrix[static_cast<size_t>(e) % elementMatrix.size()]; }
};

/// kind "hex" or "tet", m cells per side.
PoissonCube MakePoissonCube(const std::string& kind, int m);

#endif
