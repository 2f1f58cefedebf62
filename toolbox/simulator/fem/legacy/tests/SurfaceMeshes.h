// Closed surface meshes for the legacy surface routines: the cube [-1, 1]^3 as k x k
// quadrilaterals (type 312) per face, outward normals, and an icosphere of triangles
// (type 302), both as 4-node element tables with column-major coordinates.
#ifndef FEM_LEGACY_TESTS_SURFACEMESHES_H
#define FEM_LEGACY_TESTS_SURFACEMESHES_H

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// Builds closed test surfaces as flat element tables. Both generators first collect points and
// lists of one-based corner numbers, then pass them to fromPoints, which spreads them over the
// arrays of a SurfaceMesh. Corners shared by neighbouring elements are looked up before a point is
// added, so neighbours refer to the same node and the surface has no seams. Node and element
// counts follow from the array lengths, so the arrays must be changed together.
struct SurfaceMesh {
    std::vector<double> xyz;  // n x 3, column-major
    std::vector<int32_t> kn;  // 4 per element
    // Corners in use per element: 4 for the cube, 3 for the sphere.
    std::vector<int32_t> nkn;
    std::vector<int32_t> ktyp;
    int32_t nodes() const { return static_cast<int32_t>(xyz.size() / 3); }
    int32_t elements() const { return static_cast<int32_t>(nkn.size()); }
};

namespace surfacemesh {

inline SurfaceMesh fromPoints(const std::vector<std::array<double, 3>>& points,
                              const std::vector<std::vector<int32_t>>& elements, int32_t type)
{
    SurfaceMesh mesh;
    const size_t n = points.size();
    mesh.xyz.resize(3 * n);
    // Coordinate c of point i lands at c * n + i; with 8 points the y values start at index 8.
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) mesh.xyz[c * n + i] = points[i][c];
    for (const auto& e : elements) {
        // Triangles fill their fourth place with 0, which cannot be mistaken for a node because
        // numbers start at 1.
        for (size_t k = 0; k < 4; ++k) mesh.kn.push_back(k < e.size() ? e[k] : 0);
        mesh.nkn.push_back(static_cast<int32_t>(e.size()));
        mesh.ktyp.push_back(type);
    }
    return mesh;
}

/// The surface of [-1, 1]^3 with k x k quadrilaterals per face, counterclockwise seen
/// from outside.
inline SurfaceMesh cube(int k)
{
    std::vector<std::array<double, 3>> points;
    std::map<std::array<long, 3>, int32_t> index;
    auto node = [&](const std::array<double, 3>& p) {
        // Rounding to steps of 1e-6 gives a point reached from several faces one key. The grid
        // spacing 2 / k has to stay well above that step.
        const std::array<long, 3> key{std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6)};
        auto found = index.find(key);
        if (found != index.end()) return found->second;
        points.push_back(p);
        // The size after the push is the one-based number of the new point.
        return index[key] = static_cast<int32_t>(points.size());
    };
    std::vector<std::vector<int32_t>> elements;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;  // (u, v, axis) right-handed
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    auto at = [&](int a, int b) {
                        std::array<double, 3> p{};
                        p[axis] = side;
                        // The factor 2.0 keeps the division in floating point; a = 0 gives -1 and
                        // a = k gives 1.
                        p[u] = -1.0 + 2.0 * a / k;
                        p[v] = -1.0 + 2.0 * b / k;
                        return node(p);
                    };
                    std::vector<int32_t> e{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                    // Here the outward normal points against the axis, so exchanging the second
                    // and fourth corner reverses the turning sense.
                    if (side < 0) std::swap(e[1], e[3]);
                    elements.push_back(e);
                }
        }
    // k = 1 yields 8 nodes and 6 elements, k = 2 yields 26 and 24.
    return fromPoints(points, elements, 312);
}

/// An icosahedron of radius r subdivided `levels` times, nodes on the sphere.
inline SurfaceMesh icosphere(double r, int levels)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<std::array<double, 3>> p{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int32_t, 3>> f{{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9},
                                          {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2},
                                          {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10},
                                          {8, 6, 7}, {9, 8, 1}};
    auto project = [&](std::array<double, 3> q) {
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (double& c : q) c *= r / l;
        return q;
    };
    for (auto& q : p) q = project(q);
    for (int level = 0; level < levels; ++level) {
        // Midpoints are remembered for one level, since the edges are all split and replaced in
        // the next.
        std::map<std::pair<int32_t, int32_t>, int32_t> middle;
        auto mid = [&](int32_t a, int32_t b) {
            // Neighbouring triangles run through their common edge in opposite directions; sorting
            // the two ends lets both find the same midpoint.
            const auto key = std::minmax(a, b);
            auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            p.push_back(project({(p[a][0] + p[b][0]) / 2, (p[a][1] + p[b][1]) / 2, (p[a][2] + p[b][2]) / 2}));
            return middle[key] = static_cast<int32_t>(p.size() - 1);
        };
        std::vector<std::array<int32_t, 3>> next;
        for (const auto& t3 : f) {
            const int32_t a = mid(t3[0], t3[1]), b = mid(t3[1], t3[2]), c = mid(t3[2], t3[0]);
            // Three corner triangles and the middle one keep the parent's turning sense. Each
            // level multiplies the triangles by four: 20, 80, 320, with 12, 42 and 162 nodes.
            next.push_back({t3[0], a, c});
            next.push_back({t3[1], b, a});
            next.push_back({t3[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    std::vector<std::vector<int32_t>> elements;
    // Subdivision works with zero-based indices into p; the element table needs numbers from 1.
    for (const auto& t3 : f) elements.push_back({t3[0] + 1, t3[1] + 1, t3[2] + 1});
    return fromPoints(p, elements, 302);
}

}  // namespace surfacemesh

#endif
