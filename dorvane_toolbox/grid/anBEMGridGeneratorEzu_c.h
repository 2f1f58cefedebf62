// Grid generator of the BEM shells of an Ezu head model: a keyword file that names up to
// three boundary files (scalp, skull, brain, from the outside in), each a triangulated
// surface in millimetres. The shells are surface grids in metres, outermost first.
#ifndef GRID_ANBEMGRIDGENERATOREZU_C_H
#define GRID_ANBEMGRIDGENERATOREZU_C_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <string>

class anBEMGridGeneratorEzu_c : public DV_GRI_AbstractGridGenerator_c {
public:
    enum e_compartment { brain = 0, skull = 1, scalp = 2 };

    /// Keeps the file name; reads nothing.
    explicit anBEMGridGeneratorEzu_c(const std::string& fileName) : m_FileName(fileName) {}

    bool isValidGridGenerator() override { return true; }
    /// This generator builds no main grid.
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& getGrid() override { return m_Grid; }
    /// Reads the head model anew: one grid (brain), two (scalp, brain) or three (scalp,
    /// skull, brain) as the file has boundaries. When a boundary the file names cannot
    /// be read, the list stays as it was; nothing is printed.
    std::vector<Grid_c>& generate_n_Grids() override;

    /// Reads the boundary of compartment named in the head-model file fileName: positions
    /// n x 3 in metres, triangles m x 3 (0-based vertex numbers). True, or throws Error
    /// (code 19); a compartment the file does not hold is such an error too.
    bool readHeadModel(const std::string& fileName, CON_Matrix_t<float>& positions,
                       CON_Matrix_t<unsigned int>& triangles, e_compartment compartment);
    /// Reads one boundary file: positions n x 3 in metres, triangles m x 3. True, or
    /// throws Error (code 19).
    bool readBoundary(const std::string& fileName, CON_Matrix_t<float>& positions,
                      CON_Matrix_t<unsigned int>& triangles);

protected:
    std::string m_FileName;
};

#endif
