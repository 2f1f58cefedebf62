// Grid generator of a surface source space from an Ezu file: a triangulated cortex whose
// nodes carry one, two or three fixed dipole directions ("segments").
#ifndef GRID_ANSOURCESPACESURFACEGRIDGENERATOREZU_C_H
#define GRID_ANSOURCESPACESURFACEGRIDGENERATOREZU_C_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <string>

class anSourceSpaceSurfaceGridGeneratorEzu_c : public DV_GRI_AbstractGridGenerator_c {
public:
    /// Keeps the file name; reads nothing.
    explicit anSourceSpaceSurfaceGridGeneratorEzu_c(const std::string& fileName) : m_FileName(fileName) {}

    bool isValidGridGenerator() override { return true; }
    /// Reads the file into the main grid and flags every node as source node; a file that
    /// cannot be read leaves the grid as it was. A segment count other than 1, 2 or 3
    /// throws Error (code 19).
    Grid_c& generateGrid() override;
    Grid_c& getGrid() override { return m_Grid; }
    /// This generator builds no grid list.
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }

    /// Reads the file: positions and moments n x 3 (positions scaled to metres by the
    /// unit keys), triangles m x 3 (0-based node numbers), the segment count and the n
    /// patch numbers (all 0 when missing). True, or throws Error (code 19).
    bool readSourceSpace(const std::string& fileName, CON_Matrix_t<float>& positions, CON_Matrix_t<float>& moments,
                         CON_Matrix_t<unsigned int>& triangles, int& segments, CON_Vector_t<int>& patchNumbers);
    /// The same without the patch numbers.
    bool readSourceSpace(const std::string& fileName, CON_Matrix_t<float>& positions, CON_Matrix_t<float>& moments,
                         CON_Matrix_t<unsigned int>& triangles, int& segments);
    /// Fills the main grid from the file; the segment count, or 0 when the file could not
    /// be read (grid unchanged).
    int readGrid();

protected:
    std::string m_FileName;
};

#endif
