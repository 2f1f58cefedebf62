// Base of every grid generator: it produces and keeps the grids of one head model or
// source space and hands them out by reference.
//
// Units: each generator fills its grids in the unit its files give (see Grid_c.h); a
// generator converts only where its header says so.
#ifndef GRID_DV_GRI_ABSTRACTGRIDGENERATOR_C_H
#define GRID_DV_GRI_ABSTRACTGRIDGENERATOR_C_H

#include "dorvane_toolbox/grid/Grid_c.h"

#include <vector>

class DV_INV_AbstractAnalyzerInverseDiscrete_c;

class DV_GRI_AbstractGridGenerator_c {
    // Re-targeting a discrete analyzer copies another generator's grids into this one.
    friend class DV_INV_AbstractAnalyzerInverseDiscrete_c;

public:
    DV_GRI_AbstractGridGenerator_c() = default;
    virtual ~DV_GRI_AbstractGridGenerator_c() = default;

    virtual bool isValidGridGenerator() = 0;
    /// Builds the main grid where the generator builds on demand, and returns it.
    virtual Grid_c& generateGrid() = 0;
    virtual Grid_c& getGrid() = 0;
    /// Builds the grid list where the generator has one, and returns it.
    virtual std::vector<Grid_c>& generate_n_Grids() = 0;
    virtual std::vector<Grid_c>& getGrids() { return m_Grids; }
    virtual Grid_c& getSurfaceGrid() { return m_SurfaceGrid; }

    /// Appends a source node to the main grid (no direction when direction is empty);
    /// false for a position that is not a 3-vector.
    bool addSourceSpaceNode(CON_Vector_t<double> position, CON_Vector_t<double> direction)
    {
        return m_Grid.addSourceNode(position, direction);
    }

protected:
    Grid_c m_Grid;
    Grid_c m_SurfaceGrid;
    std::vector<Grid_c> m_Grids;  // one grid per BEM shell
};

#endif
