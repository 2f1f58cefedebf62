/*
 * Turns a geometry file into a source-space grid with positions in metres and a flag per node for
 * sources. In both generators generateGrid() reads the mesh, has the base services complete it and
 * then sets the flags, which are sized by the node count just read. Results live in m_Grid, while
 * fla1_ and inf1_ share the mesh sizes and the source-node count with the kernel.
 * getInfluenceNodes() needs a mesh read beforehand, because it takes the list length from fla1_
 * and the coordinates from m_Grid.
 */
#include "toolbox/simulator/fem/heads/anVorlixSourceSpaceGridGenerators_c.h"

#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "toolbox/simulator/fem/heads/GRI_KernelFiles.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <iostream>
#include <vector>

namespace {

constexpr int geometrySlot = 7, influenceSlot = 11;

/// The source-space geometry of slot 7 into grid (positions in m; three rows, the third
/// zero for a 2-D geometry, as the node normals read three); stride 4 for a surface,
/// else 8.
void readSourceGeometry(Grid_c& grid, const std::string& name, bool surface, const char* where)
{
    // With an empty name the slot keeps whatever file name it already holds, so a caller may fill
    // slot 7 directly.
    if (!name.empty()) {
        if (!storeSlotName(geometrySlot, name)) gridFailure(where, "  Error: SourceSpaceGridFileName too long");
        std::cout << "  SourceSpaceGridFileName : " << name << std::flush;
    }
    kernelStep(where, [] { fek::checkRequiredFiles(2); });
    std::cout << "  Reading   header of file: " << slotEcho(geometrySlot) << std::flush;
    // The header is read on its own first, because the arrays below must be allocated before the
    // kernel can fill them.
    const MeshSizes sizes = readMeshSizes(geometrySlot, where);
    fla1_.nodes = sizes.nodes;
    fla1_.elements = sizes.elements;
    fla1_.dimension = sizes.dimension;
    const int n = sizes.nodes, e = sizes.elements, stride = surface ? 4 : 8;

    // Filled locally and assigned at the end, so a read that throws leaves the caller's grid as it
    // was; fla1_ already holds the new sizes by then.
    Grid_c read;
    markGrid(read, surface, true, true, surface ? CORTEX_2D : HEAD_3D);
    read.n_GridNodes = n;
    read.n_GridElements = e;
    read.allocateGridElementNodes(stride * e);
    read.allocateGridElementType(e);
    read.allocateGridElementNumberNodes(e);
    read.allocateGridNodePosition(3, n);
    std::cout << "  Read geometry file " << slotEcho(geometrySlot) << " [SCALING] Unit is mm!! " << std::endl;
    kernelStep(where, [&] {
        fek::readGeometry(fek::fileName(geometrySlot), read.getGridElementType(), read.getGridElementNodes(),
                          read.getGridElementNumberNodes(), read.getGridNodePosition(), e, stride, n, sizes.dimension);
    });
    double* xyz = read.getGridNodePosition();
    // Converts mm to m over the rows the file supplies: 10 nodes in 2-D scale the first 20 values
    // and leave the zero third row alone.
    for (long i = 0; i < static_cast<long>(n) * sizes.dimension; ++i) xyz[i] /= 1000;
    std::cout << "  Geometry file read  " << slotEcho(geometrySlot) << "  Number of elements: " << e
              << "\n  Number of    nodes: " << n << "\n  Spatial dimension:  " << sizes.dimension << std::endl;
    if (!surface) std::cout << std::endl;
    grid = read;
}

/// Prints the count line and checks the flags against 0..n.
void reportSourceNodes(const int* flags, int n)
{
    // The count printed comes from inf1_, so callers set it before this call. A flag out of range
    // is reported here but does not throw.
    std::cout << "  " << inf1_.influenceNodes << " Nodes read from file " << slotEcho(influenceSlot) << std::flush;
    const int32_t low = 0;
    int32_t error = 0;
    chknum_(flags, &n, &low, &n, &error);
    if (error != 0) std::cout << "ERROR: check influence nodes file " << slotEcho(influenceSlot) << std::flush;
}

}  // namespace

void anSourceSpaceSurfaceGridGeneratorVorlix_c::readGrid()
{
    const char* where = "anSourceSpaceSurfaceGridGeneratorVorlix_c::readGrid";
    readSourceGeometry(m_Grid, m_SourceSpaceGridFileName, true, where);
    // The 4 must match the stride readSourceGeometry() uses for surfaces, as the 8 of the volume
    // generator matches its other stride.
    checkElementNodes(4, where);
    int32_t error = 0;
    const int32_t e = m_Grid.n_GridElements;
    chkflf_(m_Grid.getGridElementType(), &e, &error);
    if (error != 0) std::cout << "  Cortex geometry is incorrect!" << std::endl;
}

void anSourceSpaceSurfaceGridGeneratorVorlix_c::readSourceNodes()
{
    const int n = m_Grid.n_GridNodes;
    std::cout << "  Read influence node file " << slotEcho(influenceSlot) << std::flush;
    m_Grid.allocateGridSourceSpaceNodes(n);
    int* flags = m_Grid.getGridSourceSpaceNodes();
    kernelStep("anSourceSpaceSurfaceGridGeneratorVorlix_c::readSourceNodes",
               [&] { inf1_.influenceNodes = fek::readNodeList(fek::fileName(influenceSlot), flags, n); });
    reportSourceNodes(flags, n);
}

Grid_c& anSourceSpaceSurfaceGridGeneratorVorlix_c::generateGrid()
{
    readGrid();
    completeSourceSpace(m_SourceDirectionMode, 4);
    readSourceNodes();
    return m_Grid;
}

anSourceSpaceVolumeGridGeneratorVorlix_c::anSourceSpaceVolumeGridGeneratorVorlix_c(const std::string& fileName)
    : m_SourceSpaceGridFileName(fileName)
{
    int32_t input = 0, output = 0, errors = 0, flag = 0;
    char text[20];
    // The trailing 20 is the length of text, which a Fortran routine receives as an extra argument
    // after the declared ones.
    qlbini_(&input, &output, &errors, text, &flag, 20);
    fofini_(&foflb_.switch1, &foflb_.switch2);
}

void anSourceSpaceVolumeGridGeneratorVorlix_c::readGrid()
{
    const char* where = "anSourceSpaceVolumeGridGeneratorVorlix_c::readGrid";
    readSourceGeometry(m_Grid, m_SourceSpaceGridFileName, false, where);
    checkElementNodes(8, where);
}

void anSourceSpaceVolumeGridGeneratorVorlix_c::readSourceNodes()
{
    const int n = m_Grid.n_GridNodes;
    std::cout << "  Read influence node file " << slotEcho(influenceSlot) << std::flush;
    m_Grid.allocateGridSourceSpaceNodes(n);
    int* flags = m_Grid.getGridSourceSpaceNodes();
    // Every node becomes a source node and the count is n, so the list in slot 11 is not opened
    // here; getInfluenceNodes() is the method that reads it.
    for (int i = 0; i < n; ++i) flags[i] = 1;
    inf1_.influenceNodes = n;
    reportSourceNodes(flags, n);
}

Grid_c& anSourceSpaceVolumeGridGeneratorVorlix_c::generateGrid()
{
    readGrid();
    completeSourceSpace(0, 8);
    readSourceNodes();
    return m_Grid;
}

void anSourceSpaceVolumeGridGeneratorVorlix_c::getInfluenceNodes(CON_Matrix_t<double>& positions,
                                                                 CON_Matrix_t<double>& directions)
{
    std::cout << "  Read influence node file " << slotEcho(influenceSlot) << std::flush;
    const int32_t n = fla1_.nodes;
    std::vector<int32_t> flags(static_cast<size_t>(std::max(n, 0)));
    kernelStep("anSourceSpaceVolumeGridGeneratorVorlix_c::getInfluenceNodes",
               [&] { inf1_.influenceNodes = fek::readNodeList(fek::fileName(influenceSlot), flags.data(), n); });
    std::cout << "  " << inf1_.influenceNodes << " Nodes read from file " << slotEcho(influenceSlot) << std::flush;
    const int32_t low = 0;
    int32_t error = 0;
    chknum_(flags.data(), &n, &low, &n, &error);
    if (error != 0) {
        std::cout << "check influence nodes" << std::endl;
        return;
    }
    // Collects 0-based indices in node order, whatever the order in the file: nonzero flags[1] and
    // flags[4] give {1, 4} and two output columns. The loop stops at the smaller of the two node
    // counts, because fla1_ is shared and may no longer describe m_Grid.
    std::vector<int> listed;
    for (int i = 0; i < n && i < m_Grid.getNumberofGridNodes(); ++i)
        if (flags[static_cast<size_t>(i)] != 0) listed.push_back(i);
    const int count = static_cast<int>(listed.size());
    positions.allocate(3, count);
    for (int j = 0; j < count; ++j)
        for (int c = 0; c < 3; ++c) positions[c][j] = m_Grid.getNodePositionComp(c, listed[static_cast<size_t>(j)]);
    const CON_Matrix_t<double>& grid = m_Grid.getSourceDirectionMatrix();
    // Without the switch or with fewer than three rows, directions keeps its former content; rows
    // after the third are ignored.
    if (fek::log1(14) != 0 && grid.height() >= 3) {
        directions.allocate(3, count);
        for (int j = 0; j < count; ++j)
            for (int c = 0; c < 3; ++c) directions[c][j] = grid[c][listed[static_cast<size_t>(j)]];
    }
}
