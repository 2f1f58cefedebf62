// A sphere of four shells (by default radii 92/86/80/78 mm, conductivities 0.43/0.01/1.79/
// 0.33 S/m) as a hexahedral mesh (see SphereMeshes.h) for the simulator; electrodes are
// mapped onto its surface by the base services.
#ifndef FEM_SIMULATOR_TESTS_SPHEREHEADMESH_H
#define FEM_SIMULATOR_TESTS_SPHEREHEADMESH_H

#include "SphereMeshes.h"

#include "FEK_Kernel.h"
#include "GRI_AbstractGridGeneratorVorlix_c.h"

/// How the ball is meshed: voxels, node-shifted by shift (0: none), or surface-fitted.
struct HexMeshStyle {
    double shift = 0.0;
    bool fitted = false;
};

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

    Grid_c& generateGrid() override
    {
        const HexMesh mesh =
            m_Style.fitted ? fittedSphereMesh(m_H, m_Shells) : voxelSphereMesh(m_H, m_Shells, m_Style.shift);
        const int n = mesh.nodeCount(), e = static_cast<int>(mesh.shell.size());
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
            for (int c = 0; c < 3; ++c) m_Grid.getGridNodePosition()[c * n + v] = mesh.xyz[3 * v + c];
        for (int k = 0; k < e; ++k) {
            m_Grid.getGridElementType()[k] = 323;
            m_Grid.getGridElementNumberNodes()[k] = 8;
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
    double m_H;
    anEEGSensorConfiguration_c& m_Electrodes;
    SphereShells m_Shells;
    HexMeshStyle m_Style;
};

#endif
