// Grid generator of a volume source space from an Ezu file: cubes of eight nodes whose
// corners are the source nodes.
#ifndef GRID_ANSOURCESPACEVOLUMEGRIDGENERATOREZU_C_H
#define GRID_ANSOURCESPACEVOLUMEGRIDGENERATOREZU_C_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <string>

class anSourceSpaceVolumeGridGeneratorEzu_c : public DV_GRI_AbstractGridGenerator_c {
public:
    /// Keeps the file name; reads nothing.
    explicit anSourceSpaceVolumeGridGeneratorEzu_c(const std::string& fileName) : m_FileName(fileName) {}

    bool isValidGridGenerator() override { return true; }
    /// Reads the file into the main grid and flags every node as source node; a file that
    /// cannot be read leaves the grid as it was.
    Grid_c& generateGrid() override;
    Grid_c& getGrid() override { return m_Grid; }
    /// This generator builds no grid list.
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }

    /// Reads the file: positions n x 3 (scaled to metres by the unit keys), cubes c x 8
    /// (0-based node numbers) and the n patch numbers (all 0 when missing). True, or
    /// throws Error (code 19).
    bool readSourceSpace(const std::string& fileName, CON_Matrix_t<float>& positions,
                         CON_Matrix_t<unsigned int>& cubes, CON_Vector_t<int>& patchNumbers);
    /// The same without the patch numbers.
    bool readSourceSpace(const std::string& fileName, CON_Matrix_t<float>& positions,
                         CON_Matrix_t<unsigned int>& cubes);
    /// Fills the main grid from the file; false when it could not be read (grid unchanged).
    bool readGrid();

protected:
    std::string m_FileName;
};

#endif
