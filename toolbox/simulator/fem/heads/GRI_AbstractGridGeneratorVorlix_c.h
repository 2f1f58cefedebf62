// Base of every FEM grid generator (head volumes and source spaces read from Morvak or
// Vista files). It keeps no data of its own; a derived generateGrid() reads its mesh and
// then calls these services in a fixed order: node-to-element sets, surface grid and
// normals, sensor nodes, the single Dirichlet node, and the compact pattern last.
//
// FEM grid conventions: node numbers in element lists are 1-based; element e owns the
// slots e*S .. e*S+S-1 of the element node list (S = 8 for volumes, 4 for surface
// source spaces, 12 for the surface grid), unused slots hold 0; conductivities are
// c x E row-major in S/mm. Head volumes are held in mm, source spaces in m.
//
// Failures (bad node numbers, a full pattern buffer, two electrodes on one node, ...)
// are printed and thrown as Error with code wq_error_grid.
#ifndef FEM_HEADS_GRI_ABSTRACTGRIDGENERATORVORLIX_C_H
#define FEM_HEADS_GRI_ABSTRACTGRIDGENERATORVORLIX_C_H

#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <set>
#include <string>

class GRI_AbstractGridGeneratorVorlix_c : public DV_GRI_AbstractGridGenerator_c {
public:
    GRI_AbstractGridGeneratorVorlix_c() = default;

    /// Performs no check.
    bool isValidGridGenerator() override { return true; }
    Grid_c& generateGrid() override = 0;
    Grid_c& getGrid() override { return m_Grid; }
    /// Only the BEM generator builds a grid list.
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }

    /// FEM grids carry no electric system matrix.
    bool hasElectricSystemMatrix() { return false; }
    void getElectricSystemMatrix(CON_Matrix_t<float>&) {}

    /// m_GridNodeElements: N + 1 sets; set k-1 holds the elements (0-based) of node k.
    void setNodalElementStructure();
    /// The 1-based node becomes the only Dirichlet node, potential 0.
    void allocateAndSetDirichlet(int node);
    /// Both compact patterns of the element lists (stride nodesPerElement); their
    /// lengths go into the references.
    void compactStorage(int nodesPerElement, int& symmetricLength, int& asymmetricLength);

    /// The boundary faces of the volume mesh as the surface grid (12 slots per face).
    void computeSurfaceGrid();
    /// The unit normal of every boundary face.
    void computeSurfaceNormals();
    /// Unit node normals of a surface source space (stride 4) as source directions.
    void computeNormals();
    /// Two tangential directions per node of a surface source space (6 rows).
    void computeTangetialSources();

    /// Maps every EEG electrode (positions in m) to a node of the head volume (mm):
    /// surface electrodes to the nearest surface node, electrodes whose label begins with
    /// "DEPTH" to the nearest node of the whole grid. Channel c is electrode c - 1.
    /// Returns the reference node, 0-based.
    int setSensorNodes(anEEGSensorConfiguration_c& electrodes);

protected:
    /// The end of a source space's generateGrid(): node normals (mode 1) or tangential
    /// directions (mode 2), the compact patterns (stride 4 for surface, 8 for volume
    /// source spaces) and the kernel's length of the source grid's symmetric pattern. A
    /// node in no element, which the kernel refuses, is a grid failure naming the node.
    void completeSourceSpace(int directionMode, int stride);
    /// Checks that every element has 1..stride nodes, each of them in 1..N; anything
    /// else is a grid failure naming the element.
    void checkElementNodes(int stride, const char* where);
    /// The first node (1-based) that no element (stride slots each) names; 0 when every
    /// node is a corner of some element.
    int firstNodeInNoElement(int stride);
    /// Node normals of the surface source space into a 3 x N row-major array.
    void nodeNormals(double* normals);
};

/// True when the elements shared by the nodes a, b, c (0-based indices into sets) are
/// at most one: the face lies on the boundary.
bool isSurface(int a, int b, int c, std::set<int>* sets);
bool isSurface(int a, int b, int c, int d, std::set<int>* sets);

#endif
