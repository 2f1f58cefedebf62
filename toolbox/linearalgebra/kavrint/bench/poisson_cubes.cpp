#include "toolbox/linearalgebra/kavrint/bench/poisson_cubes.h"

#include <cmath>
#include <stdexcept>

namespace {

PoissonCube Hexahedra(int m)
{
    PoissonCube c;
    const int n = m + 1;
    c.nodes = n * n * n;
    c.nodesPerElement = 8;
    // Unit cube: 1/3 on the diagonal, 0 along edges, -1/12 across faces and the body.
    std::vector<double> k(64);
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            const int differ = ((a ^ b) & 1) + (((a ^ b) >> 1) & 1) + (((a ^ b) >> 2) & 1);
            k[static_cast<size_t>(a * 8 + b)] = differ == 0 ? 1.0 / 3 : differ == 1 ? 0.0 : -1.0 / 12;
        }
    c.elementMatrix.push_back(k);
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                for (int a = 0; a < 8; ++a)
                    c.connectivity.push_back(((z + ((a >> 2) & 1)) * n + y + ((a >> 1) & 1)) * n + x + (a & 1) + 1);
    return c;
}

/// The six tetrahedra of the unit cell along its main diagonal: each walks from the
/// origin one unit step per axis, in one of the six axis orders.
PoissonCube Tetrahedra(int m)
{
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    PoissonCube c;
    const int n = m + 1;
    c.nodes = n * n * n;
    c.nodesPerElement = 4;
    for (const auto& order : orders) {
        // Vertex s is the sum of the first s unit steps; the gradients of the barycentric
        // coordinates of vertices 1..3 are the rows of the inverse edge matrix, which for
        // these unit steps is the step order itself.
        double g[4][3] = {};
        for (int s = 1; s <= 3; ++s) {
            g[s][order[s - 1]] = 1;
            if (s < 3) g[s][order[s]] = -1;
        }
        for (int d = 0; d < 3; ++d) g[0][d] = -(g[1][d] + g[2][d] + g[3][d]);
        std::vector<double> k(16);
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                k[static_cast<size_t>(a * 4 + b)] = (g[a][0] * g[b][0] + g[a][1] * g[b][1] + g[a][2] * g[b][2]) / 6;
        c.elementMatrix.push_back(k);
    }
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                for (const auto& order : orders) {
                    int p[3] = {x, y, z};
                    c.connectivity.push_back((p[2] * n + p[1]) * n + p[0] + 1);
                    for (int s = 0; s < 3; ++s) {
                        ++p[order[s]];
                        c.connectivity.push_back((p[2] * n + p[1]) * n + p[0] + 1);
                    }
                }
    return c;
}

}  // namespace

PoissonCube MakePoissonCube(const std::string& kind, int m)
{
    if (kind == "hex") return Hexahedra(m);
    if (kind == "tet") return Tetrahedra(m);
    throw std::invalid_argument("unknown element kind " + kind);
}
