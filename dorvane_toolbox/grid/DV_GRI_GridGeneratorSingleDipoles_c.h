// Generator that reads nothing: it holds the few source positions a caller adds one by
// one (the dipoles of a fit or a scan step).
//
// Units and frame: positions and directions as the caller gives them (the dipole fits pass
// metres in the sensors' frame); nothing is converted.
#ifndef GRID_DV_GRI_GRIDGENERATORSINGLEDIPOLES_C_H
#define GRID_DV_GRI_GRIDGENERATORSINGLEDIPOLES_C_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

class DV_GRI_GridGeneratorSingleDipoles_c : public DV_GRI_AbstractGridGenerator_c {
public:
    bool isValidGridGenerator() override { return true; }
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& getGrid() override { return m_Grid; }
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }
};

#endif
