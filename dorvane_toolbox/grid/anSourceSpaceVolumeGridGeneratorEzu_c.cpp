/*
 * Turns a keyword file of positions and eight-node cubes into a volume grid. Both readSourceSpace
 * forms go through readVolumeFile, which reads the positions first because their count bounds the
 * node numbers of the cubes. readGrid fills a local grid and assigns it to the member as its last
 * step, so a reading Error leaves the earlier grid in place. generateGrid flags the source nodes
 * only after a successful read.
 */
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"

#include "dorvane_toolbox/grid/EzuGridFile.h"
#include "dorvane_toolbox/grid/GridFill.h"

using namespace EzuGridFile;

namespace {

const char* const origin = "Reading source space";

// Hexahedra of the kernel's numbering: 8 nodes each, node numbers from 1.
constexpr int cubeNodes = 8;
constexpr int cubeType = 323;

bool readVolumeFile(const std::string& fileName, CON_Matrix_t<float>& positions, CON_Matrix_t<unsigned int>& cubes,
                    CON_Vector_t<int>* patchNumbers)
{
    FIL_IOEngine_c file(fileName);
    open(file, origin, fileName);
    const int n = readSourcePositions(file, positions, patchNumbers);
    const int c = readCount(file, "NumberCubes=", origin, "Number of cubes could not be read.");
    readRows(file, "Cubes", cubes, c, cubeNodes, Int, origin, "Cubes could not be read.");
    // Must follow both reads: with 27 positions the valid numbers are 0 to 26, and a cube naming
    // node 27 throws here.
    checkNodeNumbers(cubes, n, origin, "Cube");
    return true;
}

}  // namespace

bool anSourceSpaceVolumeGridGeneratorEzu_c::readSourceSpace(const std::string& fileName,
                                                            CON_Matrix_t<float>& positions,
                                                            CON_Matrix_t<unsigned int>& cubes,
                                                            CON_Vector_t<int>& patchNumbers)
{
    return readVolumeFile(fileName, positions, cubes, &patchNumbers);
}

bool anSourceSpaceVolumeGridGeneratorEzu_c::readSourceSpace(const std::string& fileName,
                                                            CON_Matrix_t<float>& positions,
                                                            CON_Matrix_t<unsigned int>& cubes)
{
    return readVolumeFile(fileName, positions, cubes, nullptr);
}

bool anSourceSpaceVolumeGridGeneratorEzu_c::readGrid()
{
    CON_Matrix_t<float> positions;
    CON_Matrix_t<unsigned int> cubes;
    CON_Vector_t<int> patchNumbers;
    try {
        readSourceSpace(m_FileName, positions, cubes, patchNumbers);
    } catch (const Error&) {
        // The Error ends here, so callers learn that the read failed but not why.
        return false;
    }

    const int n = static_cast<int>(positions.height());
    Grid_c grid;
    markGrid(grid, false, true, true, BRAIN_3D);
    fillNodePositions(grid, positions, n);
    fillFixedStrideElements(grid, cubes, cubeNodes, cubeType);
    grid.setPatches(patchNumbers);
    m_Grid = grid;
    return true;
}

Grid_c& anSourceSpaceVolumeGridGeneratorEzu_c::generateGrid()
{
    // After a failed read the old grid keeps the flags it already had.
    if (readGrid()) flagEverySourceNode(m_Grid);
    return m_Grid;
}
