// The MEG coil geometry as a grid: the Morvak geometry of slot 35 (coil wire elements,
// 3 node slots each, positions kept in mm) with the sizes in meg1_, after the MEG system
// file of slot 36 has given the channel counts. Failures are printed and thrown as Error.
#ifndef FEM_HEADS_ANMEGGRIDGENERATORVORLIX_C_H
#define FEM_HEADS_ANMEGGRIDGENERATORVORLIX_C_H

#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

class anMegGridGeneratorVorlix_c : public GRI_AbstractGridGeneratorVorlix_c {
public:
    /// Reads the coil geometry; a geometry that is not 3-D leaves the grid unfilled.
    Grid_c& generateGrid() override;
};

#endif
