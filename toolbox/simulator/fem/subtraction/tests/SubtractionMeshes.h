// Meshes for the subtraction-model tests: n^3 voxel cubes of edge h as hexahedra or, on
// the same nodes, split into six positively oriented tetrahedra each (Kuhn split), with
// node-to-element sets, surface grid and inward face normals from the head services.
#ifndef FEM_SUBTRACTION_TESTS_SUBTRACTIONMESHES_H
#define FEM_SUBTRACTION_TESTS_SUBTRACTIONMESHES_H

#include "HeadTestMeshes.h"
#include "SUB_Subtraction.h"

#include <algorithm>
#include <cmath>
#include <functional>

/// A voxel cube as a volume grid with one isotropic conductivity per element, given by
/// its centre.
class CubeMesh {
public:
    CubeMesh(int n, double h, bool tetrahedra, const std::function<double(const Point&)>& conductivity)
    {
        VoxelCube cube = voxelCube(n, h);
        std::vector<Element> elements = tetrahedra ? kuhnSplit(cube) : cube.elements;
        captured([&] {
            generator.setVolume(cube.points, elements);
            generator.setNodalElementStructure();
            generator.computeSurfaceGrid();
            generator.computeSurfaceNormals();
        });
        Grid_c& g = grid();
        const int e = g.n_GridElements;
        g.allocateGridElementConductivity(1, e);
        for (int k = 0; k < e; ++k) {
            Point centre{0, 0, 0};
            const int m = g.getGridElementNumberNodes()[k];
            for (int j = 0; j < m; ++j)
                for (int c = 0; c < 3; ++c) centre[c] += cube.points[g.getGridElementNodes()[8 * k + j] - 1][c] / m;
            g.getGridElementConductivity()[k] = conductivity(centre);
        }
    }
    Grid_c& grid() { return generator.generateGrid(); }
    Grid_c& surface() { return generator.surface(); }
    long nodes() { return grid().n_GridNodes; }
    double coordinate(long node, int c) { return grid().getGridNodePosition()[c * nodes() + node]; }

private:
    static std::vector<Element> kuhnSplit(const VoxelCube& cube)
    {
        // Corner (dx, dy, dz) of a hexahedron in the voxel order.
        static const int corner[2][2][2] = {{{0, 4}, {3, 7}}, {{1, 5}, {2, 6}}};
        static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        std::vector<Element> tets;
        for (const Element& hex : cube.elements)
            for (const auto& order : orders) {
                int d[3] = {0, 0, 0};
                Element tet{hex[corner[0][0][0]]};
                for (int axis : order) {
                    d[axis] = 1;
                    tet.push_back(hex[corner[d[0]][d[1]][d[2]]]);
                }
                double p[4][3];
                for (int j = 0; j < 4; ++j)
                    for (int c = 0; c < 3; ++c) p[j][c] = cube.points[tet[j] - 1][c];
                if (det_of_simplex_trafo(p[0], p[1], p[2], p[3]) < 0) std::swap(tet[2], tet[3]);
                tets.push_back(tet);
            }
        return tets;
    }
    ServiceGenerator generator;
};

/// Agreement up to rounding, relative to the larger of 1 and the expected value.
inline void expectClose(double expected, double actual, double relative = 1e-9)
{
    EXPECT_NEAR(expected, actual, relative * std::max(1.0, std::fabs(expected))) << "expected " << expected;
}

#endif
