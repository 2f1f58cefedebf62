/*
 * Turns a surface source-space file into a grid of nodes, triangles and source directions. Both
 * readSourceSpace overloads go through readSurfaceFile, and readGrid uses the one with patch
 * numbers to build the grid. The file may hold one to three equally long blocks of positions and
 * moments, which become one set of nodes with one direction per block. generateGrid runs readGrid
 * and flags the nodes as sources only after a successful read.
 */
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"

#include "dorvane_toolbox/grid/EzuGridFile.h"
#include "dorvane_toolbox/grid/GridFill.h"

using namespace EzuGridFile;

namespace {

const char* const origin = "Reading source space";

// Both divisions by the segment count run only after this check, so a zero from the file never
// divides.
bool validSegments(int segments) { return segments >= 1 && segments <= 3; }

// Triangles of the kernel's numbering: stride 4, node numbers from 1, slot 4 unused.
constexpr int triangleStride = 4;
constexpr int triangleType = 302;

bool readSurfaceFile(const std::string& fileName, CON_Matrix_t<float>& positions,
                            CON_Matrix_t<float>& moments, CON_Matrix_t<unsigned int>& triangles, int& segments,
                            CON_Vector_t<int>* patchNumbers)
{
    FIL_IOEngine_c file(fileName);
    open(file, origin, fileName);
    const int n = readSourcePositions(file, positions, patchNumbers);
    // The result of the next read is not checked; 1 is the value set beforehand for a file without
    // that item.
    segments = 1;
    file.ReadItem("Segments=", &segments, Int);
    readRows(file, "MomentsFixed", moments, n, 3, Float, origin, "Moments could not be read.");
    const int m = readCount(file, "NumberPolygons=", origin, "Number of triangles could not be read.");
    readRows(file, "Polygons", triangles, m, 3, Int, origin, "Triangles could not be read.");
    // Triangles join the nodes of the first block; a wrong segment count is refused later.
    if (validSegments(segments)) checkNodeNumbers(triangles, n / segments, origin, "Triangle");
    return true;
}

}  // namespace

bool anSourceSpaceSurfaceGridGeneratorEzu_c::readSourceSpace(const std::string& fileName,
                                                             CON_Matrix_t<float>& positions,
                                                             CON_Matrix_t<float>& moments,
                                                             CON_Matrix_t<unsigned int>& triangles, int& segments,
                                                             CON_Vector_t<int>& patchNumbers)
{
    return readSurfaceFile(fileName, positions, moments, triangles, segments, &patchNumbers);
}

bool anSourceSpaceSurfaceGridGeneratorEzu_c::readSourceSpace(const std::string& fileName,
                                                             CON_Matrix_t<float>& positions,
                                                             CON_Matrix_t<float>& moments,
                                                             CON_Matrix_t<unsigned int>& triangles, int& segments)
{
    return readSurfaceFile(fileName, positions, moments, triangles, segments, nullptr);
}

// Returns the segment count, 1 to 3, or 0 when reading threw an Error; m_Grid then keeps its
// former content.
int anSourceSpaceSurfaceGridGeneratorEzu_c::readGrid()
{
    CON_Matrix_t<float> positions, moments;
    CON_Matrix_t<unsigned int> triangles;
    CON_Vector_t<int> patchNumbers;
    int segments = 1;
    try {
        readSourceSpace(m_FileName, positions, moments, triangles, segments, patchNumbers);
    } catch (const Error&) {
        return 0;
    }
    // This stands outside the try block, so a wrong count reaches the caller as an error instead
    // of the return value 0.
    if (!validSegments(segments)) refuse(origin, "  Wrong number of segments in the Ezu source space file! ");

    // Nodes per block: 6 positions in 3 segments give d = 2, and the moments of node 0 are rows 0,
    // 2 and 4.
    const int d = static_cast<int>(positions.height()) / segments;
    Grid_c grid;
    markGrid(grid, true, false, true, CORTEX_2D);
    fillNodePositions(grid, positions, d);
    fillFixedStrideElements(grid, triangles, triangleStride, triangleType);
    grid.allocateGridNodeSourceDirections(3 * segments, d);
    // Direction k of node i is moment row k * d + i.
    if (double* direction = grid.getGridNodeSourceDirections())
        for (int k = 0; k < segments; ++k)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < d; ++i) direction[(3 * k + c) * d + i] = moments[k * d + i][c];
    if (segments == 3) {
        // The patches of the first and the last block; the middle block is left out.
        CON_Vector_t<int> patches;
        // With d = 2, entries 0 and 1 come from patch numbers 0 and 1, entries 2 and 3 from 4 and
        // 5.
        patches.allocate(2 * d);
        for (int i = 0; i < d; ++i) {
            patches[i] = patchNumbers[i];
            patches[d + i] = patchNumbers[2 * d + i];
        }
        grid.setPatches(patches);
    }
    // Assigned last, so that an error on the way leaves the previous grid whole.
    m_Grid = grid;
    return segments;
}

Grid_c& anSourceSpaceSurfaceGridGeneratorEzu_c::generateGrid()
{
    if (readGrid() != 0) flagEverySourceNode(m_Grid);
    return m_Grid;
}
