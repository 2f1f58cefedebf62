// Grid generator of the BEM shells of a FIFF BEM file: one surface grid per shell,
// outermost first, node positions in metres (as the Ezu and Vista head models and every
// sensor set hold them) and triangles as 0-based node numbers.
#ifndef GRID_ANBEMGRIDGENERATORFIF_C_H
#define GRID_ANBEMGRIDGENERATORFIF_C_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <string>

class anBEMGridGeneratorFIF_c : public DV_GRI_AbstractGridGenerator_c {
public:
    /// Keeps the file name; reads nothing.
    explicit anBEMGridGeneratorFIF_c(const std::string& fileName) : m_FileName(fileName) {}

    bool isValidGridGenerator() override { return true; }
    /// This generator builds no main grid.
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& getGrid() override { return m_Grid; }
    /// Reads the file anew and replaces the shell list. A file that cannot be read, or
    /// whose surfaces do not make shells, leaves the list as it was (the reason is
    /// printed); a file without surfaces empties it.
    std::vector<Grid_c>& generate_n_Grids() override;

protected:
    std::string m_FileName;
};

#endif
