// The record of every mesh and source space: node positions and source directions,
// elements in a packed or fixed-stride layout, the compact sparse patterns of a
// finite-element system, node-to-element incidence and a partition of the nodes into
// patches. A plain value type: generators fill it, simulators and analyzers read it.
//
// Positions are kept in the length unit of the grid's source; nothing is converted.
//
// Nodes appended one by one are gathered in a growth buffer and moved into the matrices
// in one go when a member next reads or hands out those matrices, so building a grid
// node by node costs amortised constant time per node. Neighbour queries without a
// stored pattern use a spatial index built on first use and dropped by every member that
// can move nodes; a pointer or reference to the positions taken before a query must not
// be used to move nodes after it (take it again instead). Const members that finish this
// deferred work do so under a lock, so threads may read one grid at the same time.
//
// Units and frame: the frame of the grid's source file. Lengths as filled: metres for Ezu
// head-model and source-space grids, FEM source spaces and Vista BEM layers; millimetres
// for FIFF BEM grids and FEM head volumes. Source directions are unit vectors. Element
// conductivities (c x E, c = 1 or 6) are in S/mm on FEM grids.
#ifndef GRID_GRID_C_H
#define GRID_GRID_C_H

#include "toolbox/container/CON_Matrix_t.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

enum comptartementype_e {
    TYPE_UNKNOWN = 0,
    BRAIN_3D = 1,
    HEAD_3D = 2,
    SCALP_2D = 3,
    SKULL_2D = 4,
    BRAIN_2D = 5,
    CORTEX_2D = 6
};

// The finite-element layout of the elements: element e (from 0) keeps its node numbers
// (from 1) in the slots GRID_ElementNodeStride * e on, whatever its node count; the type
// code names the element's shape.
constexpr int GRID_ElementNodeStride = 8;
constexpr int GRID_TetrahedronType = 303;  // four nodes
constexpr int GRID_HexahedronType = 323;   // eight nodes

class GridNeighbourIndex;

class Grid_c {
public:
    Grid_c();
    Grid_c(const Grid_c& other);
    Grid_c& operator=(const Grid_c& other);
    ~Grid_c();

    // Counts; generators that allocate the fields in one go set them directly.
    int n_GridNodes = 0;
    int n_GridNodePartitions = 0;
    int n_GridElements = 0;
    int n_GridElementPartitions = 0;
    int n_GridNodeMapLengthSymmetric = 0;
    int n_GridNodeMapLengthAsymmetric = 0;

    // Field access: allocate (zeroed storage, see the containers), get (first element of
    // the storage, null when empty; generators fill the field through it), delete (empty).
    void allocateGridElementType(int n);
    int* getGridElementType();
    void deleteGridElementType();
    void allocateGridElementNumberNodes(int n);
    int* getGridElementNumberNodes();
    void deleteGridElementNumberNodes();
    void allocateGridElementNodes(int n);
    int* getGridElementNodes();
    void deleteGridElementNodes();
    void allocateGridElementNodesIndex(int n);
    int* getGridElementNodesIndex();
    void deleteGridElementNodesIndex();
    void allocateGridElementConductivity(int rows, int columns);
    double* getGridElementConductivity();
    void deleteGridElementConductivity();
    void allocateGridNodeDirichletIndex(int n);
    int* getGridNodeDirichletIndex();
    void deleteGridNodeDirichletIndex();
    void allocateGridNodeDirichletPotential(int n);
    double* getGridNodeDirichletPotential();
    void deleteGridNodeDirichletPotential();
    void allocateGridNodeMapDiagonalIndexSymmetric(int n);
    int* getGridNodeMapDiagonalIndexSymmetric();
    void deleteGridNodeMapDiagonalIndexSymmetric();
    void allocateGridNodeMapIndexSymmetric(int n);
    int* getGridNodeMapIndexSymmetric();
    void deleteGridNodeMapIndexSymmetric();
    void allocateGridNodeMapDiagonalIndexAsymmetric(int n);
    int* getGridNodeMapDiagonalIndexAsymmetric();
    void deleteGridNodeMapDiagonalIndexAsymmetric();
    void allocateGridNodeMapIndexAsymmetric(int n);
    int* getGridNodeMapIndexAsymmetric();
    void deleteGridNodeMapIndexAsymmetric();
    void allocateGridNodePosition(int rows, int columns);
    double* getGridNodePosition();
    void deleteGridNodePosition();
    void allocateGridNodeSourceDirections(int rows, int columns);
    double* getGridNodeSourceDirections();
    void deleteGridNodeSourceDirections();
    void allocateGridElementPartition(int n);
    int* getGridElementPartition();
    void deleteGridElementPartition();
    void allocateGridNodePartition(int n);
    int* getGridNodePartition();
    void allocateGridSurfaceNodes(int n);
    int* getGridSurfaceNodes();
    void deleteGridSurfaceNodes();
    void allocateGridEvaluationNodes(int n);
    int* getGridEvaluationNodes();
    void deleteGridEvaluationNodes();
    void allocateGridSourceSpaceNodes(int n);
    int* getGridSourceSpaceNodes();
    /// n empty sets; the current count on owned storage keeps the sets as they are.
    void allocateGridNodeElements(int n);
    std::set<int>* getGridNodeElements();
    void deleteGridNodeElements();
    void allocateGridSurfaceNormals(int rows, int columns);
    double* getGridSurfaceNormals();
    void deleteGridSurfaceNormals();

    // The four node maps: SetValue replaces an entry, AppendValue grows the map by one.
    // Both refuse a negative value; SetValue refuses an index outside the map, and the
    // symmetric diagonal map refuses values above the node count.
    bool GridNodeMapDiagonalIndexSymmetricSetValue(long index, int value);
    bool GridNodeMapDiagonalIndexSymmetricAppendValue(int value);
    bool GridNodeMapIndexSymmetricSetValue(long index, int value);
    bool GridNodeMapIndexSymmetricAppendValue(int value);
    bool GridNodeMapDiagonalIndexAsymmetricSetValue(long index, int value);
    bool GridNodeMapDiagonalIndexAsymmetricAppendValue(int value);
    bool GridNodeMapIndexAsymmetricSetValue(long index, int value);
    bool GridNodeMapIndexAsymmetricAppendValue(int value);

    // Flags, counts and whole fields.
    bool setIsSurfaceGrid(bool value);
    bool setIsIsomorphGrid(bool value);
    bool setIs3_D_Grid(bool value);
    bool setComptartemenType(comptartementype_e type);
    bool IsSurfaceGrid() const { return m_bIsSurfaceGrid; }
    bool IsIsomorphGrid() const { return m_bIsIsomorphGrid; }
    bool Is3_D_Grid() const { return m_bIs3_D_Grid; }
    comptartementype_e& getComptartemenType() { return m_eGrid_Compartement; }
    /// Column count of the position matrix (not n_GridNodes).
    long getNumberofGridNodes() const;
    long getNumberofGridElements() const { return n_GridElements; }
    long getLengthofSurfaceNormals() const { return m_GridSurfaceNormals.length(); }
    CON_Matrix_t<double>& getNodePositionMatrix();
    const CON_Matrix_t<double>& getNodePositionMatrix() const;
    CON_Matrix_t<double>& getSourceDirectionMatrix();
    const CON_Matrix_t<double>& getSourceDirectionMatrix() const;

    // Nodes.
    /// (x, y, z) of node; (0, 0, 0) for a node outside the grid.
    CON_Vector_t<double> getNodePosition(int node) const;
    /// Coordinate component (0 x, 1 y, 2 z) of node; 0.0 outside the ranges.
    double getNodePositionComp(int component, int node) const;
    bool changeNodePosition(int node, CON_Vector_t<double> position);
    /// The node's column of the direction matrix; empty when that matrix has no rows.
    CON_Vector_t<double> getGridNodeSourceDirections(int node) const;
    bool changeGridNodeSourceDirections(int node, CON_Vector_t<double> directions);
    /// Appends a node; false, with nothing changed, for a position that is not a 3-vector
    /// and for a direction whose length differs from the stored directions' rows. An empty
    /// direction leaves the direction matrix as it is.
    bool addGridNode(CON_Vector_t<double> position, CON_Vector_t<double> direction);
    /// addGridNode, then flags the node as source node.
    bool addSourceNode(CON_Vector_t<double> position, CON_Vector_t<double> direction);
    /// Neighbours from the full stored pattern, else the nodes whose distance lies strictly
    /// within 2 % of the nearest other node's distance, in ascending order.
    CON_Vector_t<int> getNodeNeighbours(int node) const;
    bool getNodeNeighboursWithPositions(int node, CON_Vector_t<int>& neighbours,
                                        CON_Matrix_t<double>& positions) const;
    /// 3 x (source nodes) positions, or directions, of the flagged nodes in node order;
    /// empty when the flags do not cover exactly n_GridNodes nodes.
    CON_Matrix_t<double> extractSourceSpaceNodePositionMatrix() const;
    CON_Matrix_t<double> extractSourceSpaceNodeDirectionMatrix() const;

    // Elements.
    /// The element node list and the per-element node counts as stored.
    const CON_Vector_t<int>& getGridElementNodesList() const { return m_GridElementNodes; }
    const CON_Vector_t<int>& getGridElementNumberNodesList() const { return m_GridElementNumberNodes; }
    /// Appends an element of any number of nodes to the packed layout.
    bool addIsomorphElement(CON_Vector_t<int> nodes);
    /// Node k of an element of the packed layout; 0 for an element or k outside it.
    int getNodeOfElement(int element, int k) const;
    /// Nodes of an element of the packed layout; 0 for an element outside it.
    int getNumberNodesOfElement(int element) const;
    /// The element set of node. A node outside the grid or its sets ends the process with
    /// exit status -3 after a message on standard error.
    std::set<int>& getNodeElements(int node);
    bool storeNodeElement(int element, int node);
    bool insertNodeElements(int element, CON_Vector_t<int> nodes);

    // Patches.
    void setPatches(const CON_Vector_t<int>& patchOfNode);
    void organizePatches();
    int getNumberPatches() const { return static_cast<int>(m_patches.size()); }
    int getNumberPatchNodes(int patch) const;
    CON_Vector_t<int> getPatchNodes(int patch) const;
    int getPatchNumber(int node) const { return m_nodeIndex[node]; }
    bool areInSamePatch(unsigned node1, unsigned node2) const;

private:
    /// Moves nodes waiting in the growth buffer into the matrices and flags.
    void settleAppendedNodes() const;
    /// Drops the neighbour index; every member that can move nodes calls it.
    void forgetNeighbourIndex();
    /// Row count the next appended direction must have; 0 when any length is accepted.
    unsigned directionRowsForAppend() const;
    CON_Vector_t<int> neighboursFromPattern(int node) const;
    void copyFrom(const Grid_c& other);

    bool m_bIsSurfaceGrid = false;
    bool m_bIsIsomorphGrid = false;
    bool m_bIs3_D_Grid = false;
    comptartementype_e m_eGrid_Compartement = TYPE_UNKNOWN;
    CON_Vector_t<int> m_GridElementType;
    CON_Vector_t<int> m_GridElementNumberNodes;
    CON_Vector_t<int> m_GridElementNodes;
    CON_Vector_t<int> m_GridElementNodesIndex;
    CON_Matrix_t<double> m_GridElementConductivity;
    CON_Vector_t<int> m_GridNodeDirichletIndex;
    CON_Vector_t<double> m_GridNodeDirichletPotential;
    mutable CON_Matrix_t<double> m_GridNodePosition;
    mutable CON_Matrix_t<double> m_GridNodeSourceDirections;
    CON_Vector_t<int> m_GridNodeMapDiagonalIndexSymmetric;
    CON_Vector_t<int> m_GridNodeMapIndexSymmetric;
    CON_Vector_t<int> m_GridNodeMapDiagonalIndexAsymmetric;
    CON_Vector_t<int> m_GridNodeMapIndexAsymmetric;
    CON_Vector_t<int> m_GridElementPartition;
    CON_Vector_t<int> m_GridNodePartition;
    CON_Vector_t<int> m_GridSurfaceNodes;
    CON_Vector_t<int> m_GridEvaluationNodes;
    mutable CON_Vector_t<int> m_GridSourceSpaceNodes;
    CON_Vector_td<std::set<int>> m_GridNodeElements;
    CON_Matrix_t<double> m_GridSurfaceNormals;
    std::vector<std::vector<int>> m_patches;
    CON_Vector_t<int> m_nodeIndex;

    // Growth buffer of appended nodes not yet in the matrices.
    mutable std::vector<double> m_appendedPositions;   // x, y, z per node
    mutable std::vector<double> m_appendedDirections;  // m_appendedDirectionRows values per column
    mutable unsigned m_appendedDirectionRows = 0;
    mutable int m_appendedSourceFlags = 0;
    mutable std::atomic<bool> m_hasAppendedNodes{false};

    mutable std::unique_ptr<GridNeighbourIndex> m_neighbourIndex;
    /// Guards the deferred work of const members: settling appended nodes, building the index.
    mutable std::mutex m_deferredWorkMutex;
};

#endif
