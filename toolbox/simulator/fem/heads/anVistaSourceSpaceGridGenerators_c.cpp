/*
 * Turns Vista mesh files into grids: surface and volume source spaces with one grid each, and
 * boundary element models with one grid per layer. The source-space generators share
 * readSourceSpace, steered by a SourceSpaceKind, and then complete the grid and flag its source
 * nodes. The layer reader pairs the graphs itself and stores elements back to back with an index.
 * Both paths divide positions by 1000, reverse the node order of surface elements, and replace the
 * member grids only after the reading has succeeded.
 */
#include "toolbox/simulator/fem/heads/anVistaSourceSpaceGridGenerators_c.h"

#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "toolbox/simulator/fem/heads/GRI_VistaMesh.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr int maxBEMGraphs = 8;  // four layers

// The two kinds of source space: element stride, node order and element types.
struct SourceSpaceKind {
    const char* where;
    const char* title;
    bool surface;
    int stride;
    int smallCount, smallType, largeCount, largeType;
};
const SourceSpaceKind surfaceKind{"anSourceSpaceSurfaceGridGeneratorVista_c::readGrid",
                                  "  Reading SourceSpaceSurfaceGridFile : ", true, 4, 3, 302, 4, 312};
const SourceSpaceKind volumeKind{"anSourceSpaceVolumeGridGeneratorVista_c::readGrid",
                                 "  Reading SourceSpaceVolumeGridFile : ", false, 8, 4, 303, 8, 323};

std::string missingElement(int e) { return "  Could not read element " + std::to_string(e) + " of the mesh"; }

// Builds the mesh in a local grid and assigns it last, so a failure leaves grid and the shared
// records geo1_ and fla1_ untouched. Node numbers stay counted from 1, unlike in the layer grids
// of read_n_Grids.
void readSourceSpace(Grid_c& grid, const std::string& name, const SourceSpaceKind& kind)
{
    std::cout << kind.title << name << std::endl;
    std::cout << "read FIL_Vista FIL_Mesh ..." << std::endl;
    const VistaMeshFile file(name, kind.where, "Problem with input file", "r");
    VGraph nodeGraph = file.nodeGraph(), elementGraph = file.elementGraph();
    // Every record from 1 to lastUsed must exist; a gap in either graph is a failure when the
    // loops reach it.
    const int k = nodeGraph->lastUsed, m = elementGraph->lastUsed;
    std::cout << "  nelems " << m << "\n  nverts " << k << (kind.surface ? "\n... " : "\n ... ")
              << "read FIL_Vista FIL_Mesh " << std::endl;
    if (k < 1 || m < 1) gridFailure(kind.where, "  The source space has no nodes or no elements");

    Grid_c read;
    markGrid(read, kind.surface, false, true, kind.surface ? CORTEX_2D : HEAD_3D);
    read.n_GridNodes = k;
    read.n_GridElements = m;
    read.allocateGridElementType(m);
    read.allocateGridElementNodes(kind.stride * m);
    read.allocateGridElementNumberNodes(m);
    read.allocateGridNodePosition(3, k);
    std::cout << "copy FIL_Vista FIL_Mesh ... " << std::endl;
    double* xyz = read.getGridNodePosition();
    for (int node = 1; node <= k; ++node) {
        double p[3];
        meshNodePosition(nodeGraph, node, p, kind.where);
        // Scaled from mm to metres and stored by column: with 100 nodes, y of node 5 goes to index
        // 104.
        for (int c = 0; c < 3; ++c) xyz[static_cast<long>(c) * k + node - 1] = p[c] / 1000;
    }
    int* types = read.getGridElementType();
    int* counts = read.getGridElementNumberNodes();
    int* nodes = read.getGridElementNodes();
    for (int e = 1; e <= m; ++e) {
        std::vector<int> list = meshElementNodes(elementGraph, e, kind.stride, k, kind.where, missingElement(e));
        const int count = static_cast<int>(list.size());
        // The stride limit in meshElementNodes still lets other counts through, such as 5 nodes in
        // a volume mesh, so the two permitted counts are tested here.
        if (count != kind.smallCount && count != kind.largeCount) gridFailure(kind.where, "ERROR: unknown element type");
        // Reversing the list turns the orientation of a surface element round, (1,2,3) becoming
        // (3,2,1). Volume elements keep the file order, on which their corner numbering depends.
        if (kind.surface) std::reverse(list.begin(), list.end());
        types[e - 1] = count == kind.smallCount ? kind.smallType : kind.largeType;
        counts[e - 1] = count;
        // Each element starts at a multiple of the stride, so a triangle in a surface mesh fills
        // three of its four slots and its count tells how many are valid.
        std::copy(list.begin(), list.end(), nodes + static_cast<long>(kind.stride) * (e - 1));
    }
    std::cout << "... copy FIL_Vista FIL_Mesh " << std::endl;
    std::cout << "  Geometry file read  " << name << "\n  Number of elements: " << m << "\n  Number of nodes: " << k
              << std::endl;
    grid = read;
    geo1_.dimension = 3;
    fla1_.nodes = k;
    fla1_.elements = m;
    fla1_.dimension = 3;
}

}  // namespace

std::vector<Grid_c>& anBEMGridGeneratorVista_c::generate_n_Grids()
{
    read_n_Grids();
    return m_Grids;
}

// Takes the graphs in pairs, nodes then elements, one pair per layer. The new grids replace
// m_Grids after the last layer, so a failure in one layer keeps the earlier set whole.
void anBEMGridGeneratorVista_c::read_n_Grids()
{
    const char* where = "anBEMGridGeneratorVista_c::read_n_Grids";
    std::cout << "  BEMGridFile : " << m_BEMGridFileName << std::endl;
    std::cout << "read FIL_Vista bem FIL_Mesh ..." << std::endl;
    const VistaMeshFile file(m_BEMGridFileName, where, "Problem with input file", "rb");
    std::vector<VGraph> graphs;
    VAttrCursor cursor;
    // The attributes are walked here again, although the file object has already collected its
    // graphs, because entries that are not graphs are reported too. Graphs after the eighth are
    // ignored.
    for (VAttrCursorFirst(file.attributes(), &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor)) {
        if (VAttrCursorRepn(&cursor) != VGraphRepn) {
            std::printf("\nprobaly image %d\n", static_cast<int>(graphs.size()));
            std::fflush(stdout);
        } else if (graphs.size() < maxBEMGraphs) {
            graphs.push_back(static_cast<VGraph>(cursor.ptr->value));
        }
    }
    // The integer division drops a last graph without a partner: 5 graphs give 2 layers.
    const int layers = static_cast<int>(graphs.size()) / 2;
    std::cout << "  " << layers << " layers read\n" << std::endl;

    static const struct {
        const char* name;
        comptartementype_e type;
    } compartments[] = {{"SCALP_2D", SCALP_2D}, {"SKULL_2D", SKULL_2D}, {"BRAIN_2D", BRAIN_2D}, {"CORTEX_2D", CORTEX_2D}};
    std::vector<Grid_c> grids(static_cast<size_t>(layers));
    for (int l = 0; l < layers; ++l) {
        VGraph nodeGraph = graphs[2 * static_cast<size_t>(l)], elementGraph = graphs[2 * static_cast<size_t>(l) + 1];
        Grid_c& grid = grids[static_cast<size_t>(l)];
        markGrid(grid, true, false, true, TYPE_UNKNOWN);
        std::string compartment;
        if (stringAttribute(nodeGraph->attributes, "compartment", compartment)) {
            std::cout << "  read " << compartment << std::endl;
            // Four characters are compared, so "SKULL_INNER" also gets SKULL_2D. The four prefixes
            // differ, so at most one entry matches; without a match the type stays TYPE_UNKNOWN.
            for (const auto& c : compartments)
                if (std::strncmp(compartment.c_str(), c.name, 4) == 0) {
                    grid.setComptartemenType(c.type);
                    std::cout << "  set label :   " << c.name << " " << std::endl;
                }
        }
        const int k = nodeGraph->lastUsed, m = elementGraph->lastUsed;
        std::cout << "  Number of elements: " << m << "\n  Number of nodes: " << k << std::endl;
        grid.allocateGridNodePosition(3, k);
        double* xyz = grid.getGridNodePosition();
        for (int node = 1; node <= k; ++node) {
            double p[3];
            meshNodePosition(nodeGraph, node, p, where);
            for (int c = 0; c < 3; ++c) xyz[static_cast<long>(c) * k + node - 1] = p[c] * 0.001;
        }
        grid.n_GridNodes = k;
        // Elements back to back, node numbers from 0 in reversed file order.
        std::vector<int> packed, index{0};
        // index gets m + 1 entries, and element e occupies packed from index[e - 1] up to, but not
        // including, index[e]. The triangles (1,2,3) and (2,4,3) give packed 2,1,0,2,3,1 and index
        // 0,3,6.
        for (int e = 1; e <= m; ++e) {
            // There is no fixed stride here, so nfields is passed as the limit and the number of
            // fields alone bounds the node count.
            std::vector<int> list = meshElementNodes(elementGraph, e, elementGraph->nfields, k, where, missingElement(e));
            for (auto it = list.rbegin(); it != list.rend(); ++it) packed.push_back(*it - 1);
            index.push_back(static_cast<int>(packed.size()));
        }
        grid.n_GridElements = m;
        if (m > 0) {
            grid.allocateGridElementNodes(static_cast<int>(packed.size()));
            std::copy(packed.begin(), packed.end(), grid.getGridElementNodes());
            grid.allocateGridElementNodesIndex(m + 1);
            std::copy(index.begin(), index.end(), grid.getGridElementNodesIndex());
        }
        std::cout << "  Number of elements: " << grid.getNumberofGridElements()
                  << "\n  Number of nodes: " << grid.getNumberofGridNodes() << std::endl;
    }
    m_Grids = grids;
    std::cout << "  Geometry file read  " << m_BEMGridFileName << "\n... read FIL_Vista bem FIL_Mesh " << std::endl;
}

void anSourceSpaceSurfaceGridGeneratorVista_c::readGrid()
{
    readSourceSpace(m_Grid, m_SourceSpaceGridFileName, surfaceKind);
    int32_t error = 0;
    const int32_t m = m_Grid.n_GridElements;
    // The kernel's check of the element types only leads to a printed message; the grid is kept
    // and the caller continues.
    chkflf_(m_Grid.getGridElementType(), &m, &error);
    if (error != 0) std::cout << "Cortex geometry is incorrect!" << std::flush;
}

// The order matters: the mesh must be read before it can be completed, and the nodes are flagged
// on the finished grid. The 4 equals the node stride of surfaceKind.
Grid_c& anSourceSpaceSurfaceGridGeneratorVista_c::generateGrid()
{
    readGrid();
    completeSourceSpace(m_SourceDirectionMode, 4);
    flagEverySourceNode(m_Grid);
    return m_Grid;
}

void anSourceSpaceVolumeGridGeneratorVista_c::readGrid()
{
    readSourceSpace(m_Grid, m_SourceSpaceGridFileName, volumeKind);
}

Grid_c& anSourceSpaceVolumeGridGeneratorVista_c::generateGrid()
{
    readGrid();
    // The direction mode is fixed at 0 here, while the surface generator passes its own setting;
    // the 8 equals the node stride of volumeKind.
    completeSourceSpace(0, 8);
    flagEverySourceNode(m_Grid);
    return m_Grid;
}
