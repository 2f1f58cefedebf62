// A sphere of four shells (by default radii 92/86/80/78 mm, conductivities 0.43/0.01/1.79/
// 0.33 S/m) as a hexahedral mesh (see SphereMeshes.h), or with each hexahedron split into
// six tetrahedra, for the simulator; electrodes are mapped onto its surface by the base
// services.
// Electrodes on the sphere for it: spiralElectrodes.
#ifndef TESTSUPPORT_SPHEREHEADMESH_H
#define TESTSUPPORT_SPHEREHEADMESH_H

#include "testsupport/SphereMeshes.h"
#include "testsupport/VolumeGridLayout.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

/// How the ball is meshed: voxels, node-shifted by shift (0: none), or surface-fitted.
struct HexMeshStyle {
    double shift = 0.0;
    bool fitted = false;
};

/// count electrodes (m) spread over the upper part of the outer sphere by a golden spiral.
inline anEEGSensorConfiguration_c spiralElectrodes(int count)
{
    anEEGSensorConfiguration_c set;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int e = 0; e < count; ++e) {
        const double z = 1.0 - 1.6 * (e + 0.5) / count;  // from the top to z = -0.6
        const double r = std::sqrt(1.0 - z * z), phi = golden * e;
        CON_Vector_t<double> p(3, 0.0);
        p[0] = 0.092 * r * std::cos(phi), p[1] = 0.092 * r * std::sin(phi), p[2] = 0.092 * z;
        set.addEEGElectrode("E" + std::to_string(e), p);
    }
    return set;
}

class SphereHeadGenerator : public GRI_AbstractGridGeneratorVorlix_c {
public:
    SphereHeadGenerator(double h, anEEGSensorConfiguration_c& electrodes, const SphereShells& shells = fourShells,
                        HexMeshStyle style = {})
        : m_H(h), m_Electrodes(electrodes), m_Shells(shells), m_Style(style)
    {
    }
    /// The head's shells with the conductivities sigma (S/m, outermost first), as voxels.
    SphereHeadGenerator(double h, anEEGSensorConfiguration_c& electrodes, const double* sigma)
        : SphereHeadGenerator(h, electrodes, headShells(sigma))
    {
    }

    /// Every hexahedron split into six tetrahedra (Kuhn split, the kernel's orientation) instead.
    void splitIntoTetrahedra() { m_Tetrahedra = true; }

    Grid_c& generateGrid() override
    {
        HexMesh mesh =
            m_Style.fitted ? fittedSphereMesh(m_H, m_Shells) : voxelSphereMesh(m_H, m_Shells, m_Style.shift);
        if (m_Tetrahedra) kuhnSplit(mesh);
        const int perElement = m_Tetrahedra ? 4 : 8;
        const int n = mesh.nodeCount(), e = static_cast<int>(mesh.shell.size());
        m_Grid = Grid_c();
        m_Grid.setIs3_D_Grid(true);
        testsupport::layOutVolumeGrid(m_Grid, n, e);
        m_Grid.allocateGridElementPartition(e);
        m_Grid.allocateGridElementConductivity(1, e);
        for (int v = 0; v < n; ++v)
            for (int c = 0; c < 3; ++c) m_Grid.getGridNodePosition()[c * n + v] = mesh.xyz[3 * v + c];
        for (int k = 0; k < e; ++k) {
            m_Grid.getGridElementType()[k] = m_Tetrahedra ? 303 : 323;
            m_Grid.getGridElementNumberNodes()[k] = perElement;
            m_Grid.getGridElementConductivity()[k] = m_Shells.sigma[mesh.shell[k]] / 1000.0;  // S/mm
            for (int s = 0; s < 8; ++s) m_Grid.getGridElementNodes()[8 * k + s] = mesh.nodes[8 * k + s];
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
    /// Each hexahedron (8 nodes in the voxel order) becomes six tetrahedra that walk from
    /// corner 0 to corner 6 one axis at a time, ordered so that det(x1 - x0, x2 - x0,
    /// x3 - x0) < 0 as the kernel's shape functions need; 8 slots each, 4 used.
    static void kuhnSplit(HexMesh& mesh)
    {
        static constexpr int corner[2][2][2] = {{{0, 4}, {3, 7}}, {{1, 5}, {2, 6}}};  // (dx, dy, dz)
        static constexpr int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        std::vector<int> tets, tetShell;
        for (size_t e = 0; e < mesh.shell.size(); ++e) {
            const int* hex = &mesh.nodes[8 * e];
            for (const auto& order : orders) {
                int d[3] = {0, 0, 0}, tet[4] = {hex[0], 0, 0, 0};
                for (int s = 0; s < 3; ++s) {
                    d[order[s]] = 1;
                    tet[s + 1] = hex[corner[d[0]][d[1]][d[2]]];
                }
                double* p[4];
                for (int j = 0; j < 4; ++j) p[j] = &mesh.xyz[3 * static_cast<size_t>(tet[j] - 1)];
                if (det_of_simplex_trafo(p[0], p[1], p[2], p[3]) > 0) std::swap(tet[2], tet[3]);
                tets.insert(tets.end(), {tet[0], tet[1], tet[2], tet[3], 0, 0, 0, 0});
                tetShell.push_back(mesh.shell[e]);
            }
        }
        mesh.nodes.swap(tets);
        mesh.shell.swap(tetShell);
    }

    bool m_Tetrahedra = false;
    double m_H;
    anEEGSensorConfiguration_c& m_Electrodes;
    SphereShells m_Shells;
    HexMeshStyle m_Style;
};

#endif
