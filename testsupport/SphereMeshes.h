// Hexahedral meshes of a ball of four concentric shells, as node positions (mm), eight
// 1-based nodes per element and the shell (0 outermost .. 3 innermost) of each element.
//  - voxelSphereMesh: voxels of edge h, each taking the shell that holds its centre. With a
//    shift factor t > 0 it is geometry-adapted: a node whose eight voxels hold one label at
//    least five times moves by t times the way towards the centre of the other voxels
//    (outside the ball counts as a label), which cuts the corners of the staircase at every
//    shell surface; t < 0.5 keeps every hexahedron convex.
//  - fittedSphereMesh: a cube in the middle and six patches of radial layers (a cubed
//    sphere) whose layer surfaces include the shell surfaces, so every element lies in one
//    shell; elements of about h along the surfaces and at most h across the shells.
#ifndef TESTSUPPORT_SPHEREMESHES_H
#define TESTSUPPORT_SPHEREMESHES_H

#include <array>
#include <cmath>
#include <map>
#include <vector>

constexpr double shellRadii[4] = {92.0, 86.0, 80.0, 78.0};           // mm, outermost first
constexpr double shellConductivities[4] = {0.43, 0.01, 1.79, 0.33};  // S/m

/// Four concentric shells, outermost first: radii in mm, conductivities in S/m.
struct SphereShells {
    double radii[4];
    double sigma[4];
};
/// The head's shells with the conductivities sigma (S/m, outermost first).
constexpr SphereShells headShells(const double* sigma = shellConductivities)
{
    return {{shellRadii[0], shellRadii[1], shellRadii[2], shellRadii[3]}, {sigma[0], sigma[1], sigma[2], sigma[3]}};
}
constexpr SphereShells fourShells = headShells();

struct HexMesh {
    std::vector<double> xyz;  // x, y, z per node (mm)
    std::vector<int> nodes;   // 8 per element, 1-based, ordered as the voxel corners below
    std::vector<int> shell;   // per element
    int nodeCount() const { return static_cast<int>(xyz.size() / 3); }
};

namespace sphere_mesh_detail {

/// Moves the corner (i, j, k) at x by the shift factor towards the centre of the voxels
/// around it that do not carry its majority label, when that label fills five or more.
template <class LabelAt>
void shiftTowardsMinority(int i, int j, int k, const LabelAt& labelAt, double origin, double h, double shift,
                          double* x)
{
    int labels[8], count[8] = {};
    for (int v = 0; v < 8; ++v) labels[v] = labelAt(i - 1 + (v & 1), j - 1 + ((v >> 1) & 1), k - 1 + (v >> 2));
    int majority = 0;
    for (int v = 0; v < 8; ++v) {
        for (int w = 0; w < 8; ++w) count[v] += labels[w] == labels[v];
        if (count[v] > count[majority]) majority = v;
    }
    if (count[majority] < 5 || count[majority] == 8) return;
    double centre[3] = {0.0, 0.0, 0.0};
    for (int v = 0; v < 8; ++v) {
        if (labels[v] == labels[majority]) continue;
        const int c[3] = {i - 1 + (v & 1), j - 1 + ((v >> 1) & 1), k - 1 + (v >> 2)};
        for (int a = 0; a < 3; ++a) centre[a] += (origin + (c[a] + 0.5) * h) / (8 - count[majority]);
    }
    for (int a = 0; a < 3; ++a) x[a] += shift * (centre[a] - x[a]);
}

/// Appends the element of eight node numbers (voxel corner order), mirrored if needed so
/// that its volume is positive.
inline void addHexahedron(HexMesh& mesh, std::array<int, 8> v, int shell)
{
    auto at = [&](int k, int c) { return mesh.xyz[3 * (v[k] - 1) + c]; };
    double a[3], b[3], d[3];
    for (int c = 0; c < 3; ++c) a[c] = at(1, c) - at(0, c), b[c] = at(3, c) - at(0, c), d[c] = at(4, c) - at(0, c);
    const double volume = a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                          a[2] * (b[0] * d[1] - b[1] * d[0]);
    if (volume < 0) std::swap(v[1], v[3]), std::swap(v[5], v[7]);
    mesh.nodes.insert(mesh.nodes.end(), v.begin(), v.end());
    mesh.shell.push_back(shell);
}

}  // namespace sphere_mesh_detail

inline HexMesh voxelSphereMesh(double h, const SphereShells& shells, double shift)
{
    const double* radii = shells.radii;
    const int cells = 2 * static_cast<int>(std::ceil(radii[0] / h));
    const double origin = -0.5 * cells * h;
    const int p = cells + 1;
    // Shell label per voxel (-1 outside the ball).
    std::vector<signed char> label(static_cast<size_t>(cells) * cells * cells, -1);
    auto cell = [&](int i, int j, int k) { return (static_cast<size_t>(k) * cells + j) * cells + i; };
    for (int k = 0; k < cells; ++k)
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const double c[3] = {origin + (i + 0.5) * h, origin + (j + 0.5) * h, origin + (k + 0.5) * h};
                const double r = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                if (r >= radii[0]) continue;
                int shell = 0;
                while (shell < 3 && r < radii[shell + 1]) ++shell;
                label[cell(i, j, k)] = static_cast<signed char>(shell);
            }
    auto labelAt = [&](int i, int j, int k) {
        if (i < 0 || j < 0 || k < 0 || i >= cells || j >= cells || k >= cells) return -1;
        return static_cast<int>(label[cell(i, j, k)]);
    };
    HexMesh mesh;
    std::map<long, int> number;  // voxel corner -> 1-based node
    auto corner = [&](int i, int j, int k) {
        const long key = (static_cast<long>(k) * p + j) * p + i;
        auto it = number.find(key);
        if (it != number.end()) return it->second;
        double x[3] = {origin + i * h, origin + j * h, origin + k * h};
        if (shift > 0.0) sphere_mesh_detail::shiftTowardsMinority(i, j, k, labelAt, origin, h, shift, x);
        mesh.xyz.insert(mesh.xyz.end(), {x[0], x[1], x[2]});
        return number[key] = static_cast<int>(number.size()) + 1;
    };
    for (int k = 0; k < cells; ++k)
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const int shell = label[cell(i, j, k)];
                if (shell < 0) continue;
                for (int v : {corner(i, j, k), corner(i + 1, j, k), corner(i + 1, j + 1, k), corner(i, j + 1, k),
                              corner(i, j, k + 1), corner(i + 1, j, k + 1), corner(i + 1, j + 1, k + 1),
                              corner(i, j + 1, k + 1)})
                    mesh.nodes.push_back(v);
                mesh.shell.push_back(shell);
            }
    return mesh;
}

inline HexMesh fittedSphereMesh(double h, const SphereShells& shells)
{
    const double* radii = shells.radii;
    const double inner = radii[3];
    // Elements per cube edge and patch side: about h along the innermost surface.
    const int N = 2 * static_cast<int>(std::ceil(0.25 * M_PI * inner / h));
    std::vector<double> T(N + 1);  // equiangular coordinates on the cube, exactly symmetric
    for (int i = 0; i <= N; ++i) T[i] = i == N / 2 ? 0.0 : std::tan(0.25 * M_PI * (2.0 * i / N - 1.0));
    T[0] = -1.0, T[N] = 1.0;
    for (int i = 0; i < N / 2; ++i) T[N - i] = -T[i];
    const double cube = 0.35 * inner;  // half edge of the middle cube
    // Radial layers of a patch: from the cube face to the innermost surface in steps of
    // about 2h, then every shell in layers of at most h.
    std::vector<double> blend;  // 0 .. 1: cube face .. innermost surface
    std::vector<double> layerRadius;
    std::vector<int> layerShell;
    const int brainLayers = static_cast<int>(std::ceil((inner - cube) / (2.0 * h)));
    for (int l = 0; l <= brainLayers; ++l) blend.push_back(static_cast<double>(l) / brainLayers);
    for (int s = 2; s >= 0; --s) {
        const int count = static_cast<int>(std::ceil((radii[s] - radii[s + 1]) / h - 1e-9));
        for (int l = 1; l <= count; ++l) {
            layerRadius.push_back(radii[s + 1] + (radii[s] - radii[s + 1]) * l / count);
            layerShell.push_back(s);
        }
    }

    HexMesh mesh;
    std::map<std::array<long long, 3>, int> number;  // rounded position -> 1-based node
    auto node = [&](const double* x) {
        const std::array<long long, 3> key = {std::llround(x[0] * 1e6), std::llround(x[1] * 1e6),
                                              std::llround(x[2] * 1e6)};
        auto it = number.find(key);
        if (it != number.end()) return it->second;
        mesh.xyz.insert(mesh.xyz.end(), {x[0], x[1], x[2]});
        return number[key] = static_cast<int>(number.size()) + 1;
    };
    // The middle cube.
    std::vector<int> cubeNode(static_cast<size_t>(N + 1) * (N + 1) * (N + 1));
    auto cubeIndex = [&](int i, int j, int k) { return (static_cast<size_t>(k) * (N + 1) + j) * (N + 1) + i; };
    for (int k = 0; k <= N; ++k)
        for (int j = 0; j <= N; ++j)
            for (int i = 0; i <= N; ++i) {
                const double x[3] = {cube * T[i], cube * T[j], cube * T[k]};
                cubeNode[cubeIndex(i, j, k)] = node(x);
            }
    for (int k = 0; k < N; ++k)
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                auto c = [&](int a, int b, int d) { return cubeNode[cubeIndex(i + a, j + b, k + d)]; };
                sphere_mesh_detail::addHexahedron(
                    mesh, {c(0, 0, 0), c(1, 0, 0), c(1, 1, 0), c(0, 1, 0), c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)},
                    3);
            }
    // Six patches: layer l of face (axis, sign) at patch point (i, j).
    const int layers = static_cast<int>(blend.size() + layerRadius.size());
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            std::vector<int> patch(static_cast<size_t>(layers) * (N + 1) * (N + 1));
            auto at = [&](int i, int j, int l) -> int& { return patch[(static_cast<size_t>(l) * (N + 1) + j) * (N + 1) + i]; };
            for (int l = 0; l < layers; ++l)
                for (int j = 0; j <= N; ++j)
                    for (int i = 0; i <= N; ++i) {
                        double onCube[3];
                        onCube[axis] = sign, onCube[(axis + 1) % 3] = T[i], onCube[(axis + 2) % 3] = T[j];
                        const double length = std::sqrt(1.0 + T[i] * T[i] + T[j] * T[j]);
                        double x[3];
                        for (int c = 0; c < 3; ++c) {
                            const double direction = onCube[c] / length;
                            x[c] = l < static_cast<int>(blend.size())
                                       ? (1.0 - blend[l]) * cube * onCube[c] + blend[l] * inner * direction
                                       : layerRadius[l - blend.size()] * direction;
                        }
                        at(i, j, l) = node(x);
                    }
            for (int l = 0; l + 1 < layers; ++l) {
                const int shell = l + 1 < static_cast<int>(blend.size()) ? 3 : layerShell[l + 1 - blend.size()];
                for (int j = 0; j < N; ++j)
                    for (int i = 0; i < N; ++i)
                        sphere_mesh_detail::addHexahedron(mesh,
                                                          {at(i, j, l), at(i + 1, j, l), at(i + 1, j + 1, l),
                                                           at(i, j + 1, l), at(i, j, l + 1), at(i + 1, j, l + 1),
                                                           at(i + 1, j + 1, l + 1), at(i, j + 1, l + 1)},
                                                          shell);
            }
        }
    return mesh;
}

#endif
