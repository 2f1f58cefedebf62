// Grids read from Vista meshes besides the head volume: the layers of a BEM head model
// (one surface grid per layer, metres, 0-based nodes in the packed element layout), and
// surface and volume source spaces (metres, fixed element strides, every node a source
// node). Failures are printed and thrown as Error (wq_error_grid).
#ifndef FEM_HEADS_ANVISTASOURCESPACEGRIDGENERATORS_C_H
#define FEM_HEADS_ANVISTASOURCESPACEGRIDGENERATORS_C_H

#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include <string>

class anBEMGridGeneratorVista_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    explicit anBEMGridGeneratorVista_c(const std::string& fileName) : m_BEMGridFileName(fileName) {}

    /// The main grid stays empty.
    Grid_c& generateGrid() override { return m_Grid; }
    /// Reads the layers (node graph, element graph per layer; at most four) into the list.
    std::vector<Grid_c>& generate_n_Grids() override;
    void read_n_Grids();

protected:
    std::string m_BEMGridFileName;
};

class anSourceSpaceSurfaceGridGeneratorVista_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// directionMode: 1 node normals, 2 tangential directions, anything else none.
    anSourceSpaceSurfaceGridGeneratorVista_c(const std::string& fileName, int directionMode)
        : m_SourceSpaceGridFileName(fileName), m_SourceDirectionMode(directionMode)
    {
    }

    Grid_c& generateGrid() override;
    void readGrid();

protected:
    std::string m_SourceSpaceGridFileName;
    int m_SourceDirectionMode;
};

class anSourceSpaceVolumeGridGeneratorVista_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    explicit anSourceSpaceVolumeGridGeneratorVista_c(const std::string& fileName) : m_SourceSpaceGridFileName(fileName) {}

    Grid_c& generateGrid() override;
    void readGrid();

protected:
    std::string m_SourceSpaceGridFileName;
};

#endif
