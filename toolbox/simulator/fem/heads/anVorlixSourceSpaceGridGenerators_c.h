// Source spaces read from a Morvak geometry file (slot 7, mm, held in m): a surface
// source space whose source nodes are listed in the influence-node file (slot 11) and
// which may carry node normals or tangential directions, and a volume source space in
// which every node is a source node. Failures are printed and thrown as Error.
#ifndef FEM_HEADS_ANVORLIXSOURCESPACEGRIDGENERATORS_C_H
#define FEM_HEADS_ANVORLIXSOURCESPACEGRIDGENERATORS_C_H

#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include <string>

class anSourceSpaceSurfaceGridGeneratorVorlix_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// directionMode: 1 surface normals, 2 tangential directions, any other value none.
    anSourceSpaceSurfaceGridGeneratorVorlix_c(const std::string& fileName, int directionMode)
        : m_SourceSpaceGridFileName(fileName), m_SourceDirectionMode(directionMode)
    {
    }

    Grid_c& generateGrid() override;
    void readGrid();
    void readSourceNodes();

protected:
    std::string m_SourceSpaceGridFileName;
    int m_SourceDirectionMode;
};

class anSourceSpaceVolumeGridGeneratorVorlix_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// Keeps the name and initialises the kernel's unit and shape-function libraries.
    explicit anSourceSpaceVolumeGridGeneratorVorlix_c(const std::string& fileName);

    Grid_c& generateGrid() override;
    void readGrid();
    void readSourceNodes();
    /// Positions (3 x count) of the nodes listed in the influence-node file and, when
    /// source directions are switched on, their first directions; both untouched when
    /// the list names nodes outside the grid.
    void getInfluenceNodes(CON_Matrix_t<double>& positions, CON_Matrix_t<double>& directions);

protected:
    std::string m_SourceSpaceGridFileName;
};

#endif
