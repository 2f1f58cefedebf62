// A sphere of four shells (by default radii 92/86/80/78 mm, conductivities 0.43/0.01/1.79/
// 0.33 S/m) as a voxel mesh of hexahedra of edge h mm, each element taking the conductivity of the shell
// that holds its centre; electrodes are mapped onto its surface by the base services.
// With a shift factor t > 0 the mesh is geometry-adapted: a node whose eight voxels hold
// one label at least five times moves by t times the way towards the centre of the other
// voxels (outside the sphere counts as a label), which cuts the corners of the staircase
// at every shell surface; t < 0.5 keeps every hexahedron convex.
#ifndef FEM_SIMULATOR_TESTS_SPHEREHEADMESH_H
#define FEM_SIMULATOR_TESTS_SPHEREHEADMESH_H

#include "FEK_Kernel.h"
#include "GRI_AbstractGridGeneratorVorlix_c.h"

#include <cmath>
#include <map>
#include <vector>

/// Four concentric shells, outermost first: radii in mm, conductivities in S/m.
struct SphereShells {
    double radii[4];
    double sigma[4];
};
constexpr SphereShells fourShells = {{92.0, 86.0, 80.0, 78.0}, {0.43, 0.01, 1.79, 0.33}};

class SphereHeadGenerator : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// shift: the node-shift factor t (0: the plain voxel mesh).
    SphereHeadGenerator(double h, anEEGSensorConfiguration_c& electrodes, const SphereShells& shells = fourShells,
                        double shift = 0.0)
        : m_H(h), m_Electrodes(electrodes), m_Shells(shells), m_Shift(shift)
    {
    }

    Grid_c& generateGrid() override
    {
        const double* radii = m_Shells.radii;
        const double R = radii[0];
        const int cells = 2 * static_cast<int>(std::ceil(R / m_H));
        const double origin = -0.5 * cells * m_H;
        const int p = cells + 1;
        // Shell label per voxel (0 outermost .. 3 innermost; -1 outside the sphere).
        std::vector<signed char> label(static_cast<size_t>(cells) * cells * cells, -1);
        auto cell = [&](int i, int j, int k) { return (static_cast<size_t>(k) * cells + j) * cells + i; };
        for (int k = 0; k < cells; ++k)
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i) {
                    const double c[3] = {origin + (i + 0.5) * m_H, origin + (j + 0.5) * m_H, origin + (k + 0.5) * m_H};
                    const double r = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                    if (r >= R) continue;
                    int shell = 0;
                    while (shell < 3 && r < radii[shell + 1]) ++shell;
                    label[cell(i, j, k)] = static_cast<signed char>(shell);
                }
        auto labelAt = [&](int i, int j, int k) {
            if (i < 0 || j < 0 || k < 0 || i >= cells || j >= cells || k >= cells) return -1;
            return static_cast<int>(label[cell(i, j, k)]);
        };
        std::map<long, int> number;  // voxel corner -> 1-based node
        std::vector<double> xyz;
        std::vector<int> nodes;
        std::vector<double> sigma;
        auto corner = [&](int i, int j, int k) {
            const long key = (static_cast<long>(k) * p + j) * p + i;
            auto it = number.find(key);
            if (it != number.end()) return it->second;
            double x[3] = {origin + i * m_H, origin + j * m_H, origin + k * m_H};
            shiftTowardsMinority(i, j, k, labelAt, origin, x);
            xyz.insert(xyz.end(), {x[0], x[1], x[2]});
            const int id = static_cast<int>(number.size()) + 1;
            number[key] = id;
            return id;
        };
        for (int k = 0; k < cells; ++k)
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i) {
                    const int shell = label[cell(i, j, k)];
                    if (shell < 0) continue;
                    sigma.push_back(m_Shells.sigma[shell] / 1000.0);
                    for (int v : {corner(i, j, k), corner(i + 1, j, k), corner(i + 1, j + 1, k), corner(i, j + 1, k),
                                  corner(i, j, k + 1), corner(i + 1, j, k + 1), corner(i + 1, j + 1, k + 1),
                                  corner(i, j + 1, k + 1)})
                        nodes.push_back(v);
                }
        const int n = static_cast<int>(number.size()), e = static_cast<int>(sigma.size());
        m_Grid = Grid_c();
        m_Grid.setIs3_D_Grid(true);
        m_Grid.n_GridNodes = n;
        m_Grid.n_GridElements = e;
        m_Grid.allocateGridNodePosition(3, n);
        m_Grid.allocateGridElementNodes(8 * e);
        m_Grid.allocateGridElementType(e);
        m_Grid.allocateGridElementNumberNodes(e);
        m_Grid.allocateGridElementPartition(e);
        m_Grid.allocateGridElementConductivity(1, e);
        for (int v = 0; v < n; ++v)
            for (int c = 0; c < 3; ++c) m_Grid.getGridNodePosition()[c * n + v] = xyz[3 * v + c];
        for (int k = 0; k < e; ++k) {
            m_Grid.getGridElementType()[k] = 323;
            m_Grid.getGridElementNumberNodes()[k] = 8;
            m_Grid.getGridElementConductivity()[k] = sigma[k];
            for (int s = 0; s < 8; ++s) m_Grid.getGridElementNodes()[8 * k + s] = nodes[8 * k + s];
        }
        geo1_.nodes = fla1_.nodes = n;
        geo1_.elements = fla1_.elements = e;
        geo1_.dimension = fla1_.dimension = 3;
        geo1_.conductivityElements = e;
        geo1_.conductivityValues = 1;
        setNodalElementStructure();
        computeSurfaceGrid();
        computeSurfaceNormals();
        const int reference = setSensorNodes(m_Electrodes);
        allocateAndSetDirichlet(reference + 1);
        compactStorage(8, m_Grid.n_GridNodeMapLengthSymmetric, m_Grid.n_GridNodeMapLengthAsymmetric);
        return m_Grid;
    }

private:
    /// Moves the corner (i, j, k) at x by the shift factor towards the centre of the voxels
    /// around it that do not carry its majority label, when that label fills five or more.
    template <class LabelAt>
    void shiftTowardsMinority(int i, int j, int k, const LabelAt& labelAt, double origin, double* x) const
    {
        if (m_Shift <= 0.0) return;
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
            for (int a = 0; a < 3; ++a) centre[a] += (origin + (c[a] + 0.5) * m_H) / (8 - count[majority]);
        }
        for (int a = 0; a < 3; ++a) x[a] += m_Shift * (centre[a] - x[a]);
    }

    double m_H;
    anEEGSensorConfiguration_c& m_Electrodes;
    SphereShells m_Shells;
    double m_Shift;
};

#endif
