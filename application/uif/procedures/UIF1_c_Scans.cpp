// The goal-function scan and MUSIC operations: a single dipole at every node of the source
// space, its moment estimated linearly (truncated SVD with its defaults), rated by the
// relative residual of the fit or by the MUSIC metric. The cortex operations scan along
// each node's own source direction, the others with free orientation.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_BRE_CriteriaMinimumSquareError_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleFixed_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseGoalFunctionScan_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseMusic_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeInfinite_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <cstdio>
#include <type_traits>

namespace {

/// The [MUSIC] choice between a fixed signal subspace and the noise-power limit. The
/// message shows the configured value even where the analyzer refuses it and keeps its own.
void configureMusic(DV_INV_AnalyzerInverseMusic_c& musicscan, const music_c& settings)
{
    if (settings.m_nSignalSubSpaceSeparationMode == 2) {
        musicscan.useLimit(false);
        musicscan.setNumberOfComponents(settings.m_nNumberOfComponents);
        std::printf("\nMUSIC:Number of Components for Signal Subspace: %d\n\n", settings.m_nNumberOfComponents);
    } else {
        musicscan.useLimit(true);
        musicscan.setLimitForSingularValues(settings.m_dLimit);
        std::printf("\nMUSIC: Estimated relative Noise Subspace Power: %f\n\n", settings.m_dLimit);
    }
}

/// One scan: simulator, moment estimator, goal function and the scanning analyzer, run
/// over the whole source space; the analyzer's execution state.
template <class Goal, class Scan>
bool scanOperation(const CON_Matrix_t<double>& inReferenceData, DV_GRI_AbstractGridGenerator_c& inSourceSpaceGrid,
                   const UIF1_ForwardModel& model, CON_Matrix_t<double>& outResult, UIF_FailureNote& failure)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, model, failure)) return false;
    DV_REG_RegularizerTruncSVD_c regularizer;
    DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
    DV_WEI_UnaryWeighter_c weighter(*s.sim);
    DV_INV_AnalyzerInverseLinear_c linearestimator(inReferenceData, *s.sim, dipolegrid, weighter, regularizer);
    DV_SEA_SearchVolumeInfinite_c searchvolume;
    DV_BRE_CriteriaMinimumSquareError_c squareerror;
    Goal goalfunction(inReferenceData, *s.sim, squareerror, searchvolume, linearestimator);
    Scan scan(inReferenceData, *s.sim, inSourceSpaceGrid, goalfunction);
    if constexpr (std::is_same<Scan, DV_INV_AnalyzerInverseMusic_c>::value)
        configureMusic(scan, model.p.m_MUSICSettings);
    scan.run();
    // A failed scan leaves the caller's matrix as it was; a source space without nodes
    // (an unreadable grid file) gives nothing to write and fails too.
    if (!scan.getExecutionState()) return false;
    CON_Matrix_t<double> values;
    scan.getResult(values);
    if (values.length() == 0) {
        std::printf("\nThe source space has no nodes to scan.\n");
        return failure.note(kNoSourceSpaceNodes);
    }
    outResult = values;
    return true;
}

}  // namespace

bool UIF1_c::uif1_goalfunctionscan_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                            const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleFixed_c, DV_INV_AnalyzerInverseGoalFunctionScan_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_goalfunctionscan_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                  const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleRotating_c, DV_INV_AnalyzerInverseGoalFunctionScan_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_goalfunctionscan_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                 const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleRotating_c, DV_INV_AnalyzerInverseGoalFunctionScan_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_MUSIC_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                 const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleFixed_c, DV_INV_AnalyzerInverseMusic_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_MUSIC_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                       const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleRotating_c, DV_INV_AnalyzerInverseMusic_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_MUSIC_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                      const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return scanOperation<DV_GOA_GoalFunctionDipoleRotating_c, DV_INV_AnalyzerInverseMusic_c>(
        inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}
