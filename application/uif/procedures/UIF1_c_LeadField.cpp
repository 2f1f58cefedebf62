// The lead-field operation: the simulator's gain for every node of the source space,
// along the node directions the grid carries (three unit directions without any).
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include "toolbox/container/CON_FileMatrix_t.h"

#include <cstdio>
#include <iostream>

bool UIF1_c::uif1_leadfieldmatrix(Grid& inSourceSpaceGrid, const UIF1_ForwardModel& inModel,
                                  MatrixD& outLeadFieldMatrix)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    CON_Matrix_t<double> inPos, inDir;
    Grid_c& SourceSpaceGrid = inSourceSpaceGrid.generateGrid();
    const CON_Matrix_t<double>& directions = SourceSpaceGrid.getSourceDirectionMatrix();
    const int nComponents = static_cast<int>(directions.height());
    const int nOutParameters = static_cast<int>(SourceSpaceGrid.getNumberofGridNodes());
    // A source space without nodes (a file that could not be read) has no lead field.
    if (nOutParameters < 1) {
        std::cout << "No source space nodes: no leadfieldmatrix computed." << std::endl;
        return m_Failure.note(kNoSourceSpaceNodes);
    }
    if (nComponents == 3 || nComponents == 6 || nComponents == 9) inDir = directions;
    std::cout << "Compute leadfieldmatrix for " << nOutParameters << " nodes and "
              << (nComponents == 0 ? 3 : nComponents / 3) << " directions";
    s.sim->computeGainMatrix(nOutParameters, SourceSpaceGrid.getNodePositionMatrix(), inDir, outLeadFieldMatrix);
    return true;
}

bool UIF1_c::uif1_leadfieldmatrix_hlib(const std::string& inTransferMatrixFileName, Grid& inSourceSpaceGrid,
                                       const UIF1_ForwardModel& inModel, MatrixD&)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    Grid_c& headGrid = inModel.head.getGrid();
    // A model without an FE head grid (spheres) has nothing to compare the header with.
    if (headGrid.getNumberofGridNodes() < 1) {
        std::cout << "No FE head grid: the transfer matrix cannot be checked against it." << std::endl;
        return false;
    }
    const std::string expected = "FEMchecksum:\t0x" + uif1_FEMchecksum(headGrid) + "\n";
    std::FILE* header = std::fopen((inTransferMatrixFileName + ".mat").c_str(), "r");
    if (header == nullptr) {
        std::cout << "Could not read Transfer Matrix Data Header (*.mat)" << std::flush;
        return false;
    }
    // The tenth line with its line end (the last line read when there are fewer).
    std::string kept;
    char line[1024];
    for (int k = 0; k < 10 && std::fgets(line, sizeof line, header) != nullptr; ++k) kept = line;
    std::fclose(header);
    if (kept != expected) {
        std::cout << "Checksum does not match in Transfer Matrix Data Header (*.mat)" << std::flush;
        return false;
    }
    CON_FileMatrix_t<double> transferMatrix(inTransferMatrixFileName);
    Grid_c& SourceSpaceGrid = inSourceSpaceGrid.generateGrid();
    const int nComponents = static_cast<int>(SourceSpaceGrid.getSourceDirectionMatrix().height());
    const int nOutParameters = static_cast<int>(SourceSpaceGrid.getNumberofGridNodes());
    std::cout << "Compute leadfieldmatrix for " << nOutParameters << " nodes and "
              << (nComponents == 0 ? 3 : nComponents / 3) << " directions";
    return true;
}
