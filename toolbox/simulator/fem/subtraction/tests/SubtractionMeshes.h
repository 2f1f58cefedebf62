// Meshes for the subtraction-model tests: n^3 voxel cubes of edge h as hexahedra or, on
// the same nodes, split into six tetrahedra each (Kuhn split) in the kernel's positive
// orientation (det(x1 - x0, x2 - x0, x3 - x0) < 0, as its shape functions require), with
// node-to-element sets, surface grid and inward face normals from the head services.
#ifndef FEM_SUBTRACTION_TESTS_SUBTRACTIONMESHES_H
#define FEM_SUBTRACTION_TESTS_SUBTRACTIONMESHES_H

#include "testsupport/HeadTestMeshes.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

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
        capturedStdout([&] {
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
                if (det_of_simplex_trafo(p[0], p[1], p[2], p[3]) > 0) std::swap(tet[2], tet[3]);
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

/// A dipole in an isotropic conductor sigma, written independently of the library.
struct IsotropicDipole {
    Point y, M;
    double sigma;
    double potential(const Point& x) const
    {
        const double r[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
        const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        return (M[0] * r[0] + M[1] * r[1] + M[2] * r[2]) / (4 * M_PI * sigma * d * d * d);
    }
    Point gradient(const Point& x) const
    {
        const double r[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
        const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        const double Mr = M[0] * r[0] + M[1] * r[1] + M[2] * r[2], k = 4 * M_PI * sigma;
        Point g;
        for (int c = 0; c < 3; ++c) g[c] = M[c] / (k * d * d * d) - 3 * Mr * r[c] / (k * std::pow(d, 5));
        return g;
    }
};

/// The integral of f(x, outward normal) over the boundary of [0, L]^3, midpoint rule with
/// m x m points per face.
inline double boundaryIntegral(double L, int m, const std::function<double(const Point&, const Point&)>& f)
{
    double sum = 0;
    const double step = L / m;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            Point normal{0, 0, 0};
            normal[axis] = side ? 1 : -1;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) {
                    Point x;
                    x[axis] = side * L;
                    x[u] = (i + 0.5) * step;
                    x[v] = (j + 0.5) * step;
                    sum += f(x, normal) * step * step;
                }
        }
    return sum;
}

/// The dipole and conductivities of the integration tests on the unit cube: the dipole
/// lies outside it, sigma_inf = 0.33 and every element 0.13, so D = 0.2 I.
inline IsotropicDipole outsideDipole() { return {{-0.6, 0.45, 0.55}, {1.0, 0.5, -0.3}, 0.33}; }

/// sum_i x_c(i) V_i = 0.2 * (integral of u_inf n_c over the boundary, outward n).
inline double volumeMoment(int c)
{
    const IsotropicDipole dipole = outsideDipole();
    return 0.2 * boundaryIntegral(1.0, 400, [&](const Point& x, const Point& n) { return dipole.potential(x) * n[c]; });
}

/// sum_i x_c(i) S_i = integral of x_c (sigma grad u_inf) . n_inward over the boundary.
inline double surfaceMoment(int c)
{
    const IsotropicDipole dipole = outsideDipole();
    return boundaryIntegral(1.0, 400, [&](const Point& x, const Point& n) {
        const Point g = dipole.gradient(x);
        return -x[c] * dipole.sigma * (g[0] * n[0] + g[1] * n[1] + g[2] * n[2]);
    });
}

/// sum_i x_c(i) values[i] over the mesh nodes.
inline double nodeMoment(CubeMesh& mesh, const std::vector<double>& values, int c)
{
    double sum = 0;
    for (long i = 0; i < mesh.nodes(); ++i) sum += mesh.coordinate(i, c) * values[i];
    return sum;
}

#endif
