// The BEM system-matrix operations: one BEM analyzer each, run and its result fetched.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_BoundaryOrientation.h"
#include "toolbox/container/CON_MatrixNarrowing.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerMagSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "toolbox/utilities/UTI_Clock.h"

#include <iostream>

namespace {

/// The sphere settings' conductivities in single precision, in their order.
CON_Vector_t<float> compartmentConductivities(InverseParameters_c& inParameters)
{
    const CON_Vector_t<double>& sigma = inParameters.m_SpheresSettings.m_Conductivities;
    CON_Vector_t<float> conductivities;
    conductivities.allocate_or_clear(static_cast<int>(sigma.length()));
    for (unsigned i = 0; i < sigma.length(); ++i) conductivities[int(i)] = static_cast<float>(sigma[int(i)]);
    return conductivities;
}

}  // namespace

bool UIF1_c::uif1_BEMsystemmatrix(Grid& inBEMHeadGrid, MatrixF& outBEMSystemMatrix, InverseParameters_c& inParameters)
{
    CON_Vector_t<float> conductivities = compartmentConductivities(inParameters);
    DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(inBEMHeadGrid, conductivities);
    // Wall-clock time first (what the run took), then the processor time of all threads.
    const Clock wall;
    const CPUClock processor;
    analyzer.run();
    std::cout << "Time for computation of BEM system matrix: " << wall.GetTime() << " s wall-clock, "
              << processor.GetTime() << " s CPU\n\n";
    uif1_warnClockwiseBoundaries(inBEMHeadGrid.getGrids());
    // A head model without surfaces (one that could not be read) gives an empty matrix:
    // nothing to store.
    if (!analyzer.getExecutionState() || analyzer.m_ResultMatrix.height() == 0) return false;
    // The analyzer's matrix is narrowed in place of a copy of it: the double and the
    // single-precision matrix together take little more than the double one.
    con_narrow_releasing(analyzer.m_ResultMatrix, outBEMSystemMatrix);
    return true;
}

bool UIF1_c::uif1_BEMmagsystemmatrix(Grid& inBEMHeadGrid, anMEGSensorConfiguration_c& inMEGSensorConfiguration,
                                     MatrixF& inBEMSystemMatrix, MatrixD& outBEMmagSystemMatrix,
                                     InverseParameters_c& inParameters)
{
    // The stored single-precision matrix is widened in place of a copy of it (it is given up:
    // the driver reads it for this product alone), so that the two never take the memory of
    // both at once.
    CON_Matrix_t<double> BEMElectricSystemMatrix;
    con_widen_releasing(inBEMSystemMatrix, BEMElectricSystemMatrix);
    const CON_Vector_t<float> conductivities = compartmentConductivities(inParameters);
    DV_SIM_AnalyzerMagSystemMatrixComputation_c analyzer(inBEMHeadGrid, inMEGSensorConfiguration,
                                                         BEMElectricSystemMatrix, conductivities);
    analyzer.run();
    uif1_warnClockwiseBoundaries(inBEMHeadGrid.getGrids());
    // A head model without surfaces or a sensor set without channels gives an empty matrix.
    return analyzer.getResult(outBEMmagSystemMatrix) && outBEMmagSystemMatrix.height() > 0 &&
           outBEMmagSystemMatrix.length() > 0;
}
