// The lead-field operation: the simulator's gain for every node of the source space,
// along the node directions the grid carries (three unit directions without any).
#include "UIF1_c.h"

#include "UIF1_Selection.h"
#include "framework/anEEGSensorConfiguration_c.h"
#include "framework/anMEGSensorConfiguration_c.h"
#include "grid/DV_GRI_AbstractGridGenerator_c.h"

#include <iostream>

bool UIF1_c::uif1_leadfieldmatrix(Grid& inSourceSpaceGrid, Grid& inHeadGrid,
                                  anEEGSensorConfiguration_c inSensorConfiguration,
                                  anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                                  InverseParameters_c& inParameters, MatrixD& outLeadFieldMatrix,
                                  MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix,
                                  forwardtype_e inForwardType)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inHeadGrid, inSensorConfiguration, inMEGSensorConfiguration, inSensorType,
                              inParameters, inBEMSystemMatrix, inMagBEMSystemMatrix, inForwardType))
        return false;
    CON_Matrix_t<double> inPos, inDir;
    Grid_c& SourceSpaceGrid = inSourceSpaceGrid.generateGrid();
    const CON_Matrix_t<double>& directions = SourceSpaceGrid.getSourceDirectionMatrix();
    const int nComponents = static_cast<int>(directions.height());
    const int nOutParameters = static_cast<int>(SourceSpaceGrid.getNumberofGridNodes());
    // A source space without nodes (a file that could not be read) has no lead field.
    if (nOutParameters < 1) {
        std::cout << "No source space nodes: no leadfieldmatrix computed." << std::endl;
        return false;
    }
    if (nComponents == 3 || nComponents == 6 || nComponents == 9) inDir = directions;
    std::cout << "Compute leadfieldmatrix for " << nOutParameters << " nodes and "
              << (nComponents == 0 ? 3 : nComponents / 3) << " directions";
    s.sim->computeGainMatrix(nOutParameters, SourceSpaceGrid.getNodePositionMatrix(), inDir, outLeadFieldMatrix);
    return true;
}
