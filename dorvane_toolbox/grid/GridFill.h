// Filling a grid's fields in one go from the rows a file reader delivers, for the
// generators that read grids from files. The results equal those of appending node by
// node and element by element, without copying the growing fields on every append.
#ifndef GRID_GRIDFILL_H
#define GRID_GRIDFILL_H

#include "dorvane_toolbox/grid/Grid_c.h"

/// Sets the kind of grid: surface or not, isomorph or not, 3-D or not, its compartment.
inline void markGrid(Grid_c& grid, bool surface, bool isomorph, bool threeD, comptartementype_e compartment)
{
    grid.setIsSurfaceGrid(surface);
    grid.setIsIsomorphGrid(isomorph);
    grid.setIs3_D_Grid(threeD);
    grid.setComptartemenType(compartment);
}

/// The first n rows (x, y, z) of rows become the position columns; n_GridNodes = n.
template <class P>
void fillNodePositions(Grid_c& grid, const CON_Matrix_t<P>& rows, int n)
{
    grid.allocateGridNodePosition(3, n);
    if (double* position = grid.getGridNodePosition())
        for (int v = 0; v < n; ++v)
            for (int c = 0; c < 3; ++c) position[c * n + v] = static_cast<double>(rows[v][c]);
    grid.n_GridNodes = n;
}

/// A triangulated BEM shell: surface, not isomorph, 3-D, the compartment given; the nodes
/// in the unit of the source file; the triangles (three 0-based node numbers each,
/// already checked against the node count) in the packed element layout.
template <class P, class T>
void fillShellGrid(Grid_c& grid, const CON_Matrix_t<P>& nodes, const CON_Matrix_t<T>& triangles,
                   comptartementype_e compartment)
{
    markGrid(grid, true, false, true, compartment);
    fillNodePositions(grid, nodes, static_cast<int>(nodes.height()));

    const int m = static_cast<int>(triangles.height());
    grid.n_GridElements = m;
    if (m == 0) return;  // no element appended: the packed fields stay empty
    grid.allocateGridElementNodes(3 * m);
    grid.allocateGridElementNodesIndex(m + 1);
    int* elementNodes = grid.getGridElementNodes();
    int* index = grid.getGridElementNodesIndex();
    for (int t = 0; t < m; ++t) {
        for (int c = 0; c < 3; ++c) elementNodes[3 * t + c] = static_cast<int>(triangles[t][c]);
        index[t + 1] = 3 * (t + 1);
    }
}

/// Elements in the fixed-stride layout of the finite-element kernel: element e of type
/// type uses the first columns of row e of elements (0-based node numbers, already
/// checked) as node numbers counted from 1, in slots e * stride on; n_GridElements set.
inline void fillFixedStrideElements(Grid_c& grid, const CON_Matrix_t<unsigned int>& elements, int stride, int type)
{
    const int m = static_cast<int>(elements.height());
    const int used = static_cast<int>(elements.length());
    grid.n_GridElements = m;
    grid.allocateGridElementType(m);
    grid.allocateGridElementNodes(stride * m);
    grid.allocateGridElementNumberNodes(m);
    if (m == 0) return;
    int* types = grid.getGridElementType();
    int* nodes = grid.getGridElementNodes();
    int* counts = grid.getGridElementNumberNodes();
    for (int e = 0; e < m; ++e) {
        types[e] = type;
        counts[e] = used;
        for (int k = 0; k < used; ++k) nodes[stride * e + k] = static_cast<int>(elements[e][k]) + 1;
    }
}

/// Flags every node of the grid as a source node.
inline void flagEverySourceNode(Grid_c& grid)
{
    const int n = static_cast<int>(grid.getNumberofGridNodes());
    grid.allocateGridSourceSpaceNodes(n);
    int* source = grid.getGridSourceSpaceNodes();
    for (int i = 0; i < n; ++i) source[i] = 1;
}

#endif
