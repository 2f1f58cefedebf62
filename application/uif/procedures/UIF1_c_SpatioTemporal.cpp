// The spatio-temporal (STR) operations: the STR analyzer with the lead-field normalization
// weighter on a simulated or a precomputed lead field. The grid kind matters only to the
// drivers, so the three operations of each lead-field origin share one body.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "toolbox/inverse/INV_AnalyzerSpatioTemporalInverse_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <string>

namespace {

/// Why the difference order of [STR] cannot be used on `samples` samples ("" when it can):
/// the analyzer needs 1 <= degree < samples and gives up without a word otherwise.
std::string degreeCause(const str_c& s, int samples)
{
    // The order is used as the settings hold it, so a default is tested like a value read from the
    // file.
    const int degree = s.m_degree;
    // Data without samples give no cause here, because no order could be blamed for them. With 10
    // samples the orders 1 to 9 pass, while 0 and 10 go on to a message.
    if (samples < 1 || (degree >= 1 && degree < samples)) return "";
    // The suffix shows the user that the order was not set in the parameter file, so that nobody
    // searches there for a value that is not present.
    const std::string key =
        "degree= " + std::to_string(degree) + " of [STR]" + (s.m_bUpdatedSettings ? "" : " (the default)");
    const std::string data = std::to_string(samples) + (samples == 1 ? " sample" : " samples");
    // An order below 1 has its own text, since the wording further down would ask for "more than 0
    // samples" when degree is 0.
    if (degree < 1)
        return key + ": the order of the temporal differences must be at least 1 (and below the " + data +
               " of the data)";
    // Only an order at or above the sample count gets here. Order 5 on 4 samples reads "the
    // temporal differences of order 5 need more than 5 samples, and the data hold 4 samples".
    const std::string need = key + ": the temporal differences of order " + std::to_string(degree) +
                             " need more than " + std::to_string(degree) + (degree == 1 ? " sample" : " samples") +
                             ", and the data hold " + data;
    // With one sample the closing advice would offer the range 1 to 0, so the message asks for
    // longer data instead of another order.
    if (samples < 2) return need + ": STR needs data of at least 2 samples";
    // The largest usable order is one below the sample count: 4 samples give "from 1 to 3".
    return need + ": give degree= from 1 to " + std::to_string(samples - 1);
}

/// Runs the analyzer with the [STR] settings (their defaults when the section was not
/// read); the estimate is copied to outResult only after a complete run.
bool runSpatioTemporal(const CON_Matrix_t<double>& inReferenceData, DV_GRI_AbstractGridGenerator_c& inSearchSpaceGrid,
                       DV_SIM_AbstractSimulatorEEGMEG_c& simulator, InverseParameters_c& inParameters,
                       CON_Matrix_t<double>& outResult, UIF_FailureNote& failure)
{
    // The weighter works on the same simulator as the analyzer, so the weights and the inverse
    // rest on one lead field.
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    const str_c& s = inParameters.m_STRSettings;
    // The settings go in unchecked. An unusable order is looked for only after the run has failed.
    INV_AnalyzerSpatioTemporalInverse_c analyzer(inReferenceData, simulator, inSearchSpaceGrid, weighter, s.m_lambda,
                                                 s.m_mue, s.m_degree, s.m_fastModus ? 1 : 0);
    analyzer.run();
    // The execution state is read after this call, so callers must go by the return value and not
    // by the content of outResult.
    analyzer.getResult(outResult);
    // The analyzer generates the grid before anything else.
    if (!analyzer.getExecutionState() && inSearchSpaceGrid.getGrid().getNumberofGridNodes() < 1)
        return failure.note(kNoSourceSpaceNodes);
    // The length of the data matrix is its number of time samples; its height is the number of
    // channels. An empty grid has already returned above, so it takes precedence over a bad order
    // when both apply.
    const std::string degree = degreeCause(s, static_cast<int>(inReferenceData.length()));
    // The cause counts only together with a failed run, so this test cannot turn a completed run
    // into a failure.
    if (!analyzer.getExecutionState() && !degree.empty()) return failure.note(degree);
    // A failure with neither cause returns false without a note from this function.
    return analyzer.getExecutionState();
}

// Lets the forward model choose the simulator and takes the [STR] settings from the same model, so
// the caller passes no separate parameters.
bool spatioTemporalSimulated(const CON_Matrix_t<double>& inReferenceData,
                             DV_GRI_AbstractGridGenerator_c& inSearchSpaceGrid, const UIF1_ForwardModel& model,
                             CON_Matrix_t<double>& outResult, UIF_FailureNote& failure)
{
    // The selection object lives to the end of the function, so the simulator reached through it
    // stays valid for the whole run.
    UIF1_Simulator s;
    // The early return keeps s.sim from being dereferenced without a selected simulator, and
    // leaves outResult untouched.
    if (!uif1_selectSimulator(s, model, failure)) return false;
    return runSpatioTemporal(inReferenceData, inSearchSpaceGrid, *s.sim, model.p, outResult, failure);
}

// Needs neither sensors nor a head model, since the lead field is given. The settings therefore
// arrive as their own argument.
bool spatioTemporalPrecomputed(const CON_Matrix_t<double>& inReferenceData,
                               DV_GRI_AbstractGridGenerator_c& inSearchSpaceGrid,
                               const CON_Matrix_t<double>& inLeadFieldMatrix, InverseParameters_c& inParameters,
                               CON_Matrix_t<double>& outResult, UIF_FailureNote& failure)
{
    // The row count of the matrix is not compared with the channels here;
    // UIF2_DriverFrame::readDataAndLeadField makes that comparison when it reads the two.
    DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c simulator(inLeadFieldMatrix);
    return runSpatioTemporal(inReferenceData, inSearchSpaceGrid, simulator, inParameters, outResult, failure);
}

}  // namespace

// The grid is not checked against the method's name: whatever generator the caller passes is used.
bool UIF1_c::uif1_STR_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                               const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return spatioTemporalSimulated(inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_STR_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                     const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return spatioTemporalSimulated(inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

bool UIF1_c::uif1_STR_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                    const UIF1_ForwardModel& inModel, MatrixD& outResult)
{
    return spatioTemporalSimulated(inReferenceData, inSearchSpaceGrid, inModel, outResult, m_Failure);
}

// The lead field must belong to the nodes of the given grid, in the same order, or the estimate is
// assigned to the wrong sources.
bool UIF1_c::uif1_STR_oncortex_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                              const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                              MatrixD& outResult)
{
    return spatioTemporalPrecomputed(inReferenceData, inSearchSpaceGrid, inLeadFieldMatrix, inParameters, outResult,
                                     m_Failure);
}

bool UIF1_c::uif1_STR_onbrainsurface_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                    const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                                    MatrixD& outResult)
{
    return spatioTemporalPrecomputed(inReferenceData, inSearchSpaceGrid, inLeadFieldMatrix, inParameters, outResult,
                                     m_Failure);
}

bool UIF1_c::uif1_STR_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                   const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                                   MatrixD& outResult)
{
    return spatioTemporalPrecomputed(inReferenceData, inSearchSpaceGrid, inLeadFieldMatrix, inParameters, outResult,
                                     m_Failure);
}
