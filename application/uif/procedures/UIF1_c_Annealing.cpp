// The simulated-annealing and conductivity-fitting operations: every time sample is an
// independent annealing run over the source-space nodes (and, for conductivity fitting,
// over the conductivity configurations of a stacked lead field); the samples' best dipole
// sets are joined side by side. Simulator, regularizer, weighter, search volume and
// criterion are shared by all samples; estimator, goal function and analyzer are rebuilt
// over each sample's data column.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_BRE_CriteriaMinimumSquareError_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeInfinite_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/GOA_GoalFunctionDipoleRotatingCondFit_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseConductivityFitting_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseSimulatedAnnealing_c.h"
#include "toolbox/inverse/INV_CachingSimulator_c.h"
#include "toolbox/inverse/INV_LinearEstimationCondFit_c.h"
#include "toolbox/inverse/SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace {

/// The regularizer of the moment estimates, announced with its settings; empty for an
/// inverter type other than Tikhonov and truncated SVD.
std::unique_ptr<DV_REG_AbstractRegularizer_c> announcedRegularizer(const CON_Matrix_t<double>& inReferenceData,
                                                                   InverseParameters_c& inParameters,
                                                                   invertertype_e inInverterType)
{
    if (inInverterType == invertertype_Tikhonow) {
        std::printf("\nTikhonow Regularizer\n");
        std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
            uif1_selectRegularizer(inReferenceData, inParameters, inInverterType);
        std::printf("  estimated SNR: %f\n\n", inParameters.m_TikhonovSettings.m_SNR);
        return reg;
    }
    if (inInverterType == invertertype_TruncatedSVD) {
        std::printf("\nTruncated SVD\n");
        std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
            uif1_selectRegularizer(inReferenceData, inParameters, inInverterType);
        const tsvd_c& tsvd = inParameters.m_TSVDSettings;
        std::printf("  cutoff: %d\n", tsvd.m_cutoffcriterium);
        std::printf("  abscutoff: %f\n", tsvd.m_abscutoff);
        std::printf("  relcutoff: %f\n\n", tsvd.m_relcutoff);
        return reg;
    }
    return nullptr;
}

/// Runs one annealing per column of the data and joins the results; false at the first
/// sample whose analyzer fails (outResult then holds the samples before it).
bool annealEverySample(const CON_Matrix_t<double>& inReferenceData, CON_Matrix_t<double>& outResult,
                       const std::function<bool(const CON_Matrix_t<double>&, CON_Matrix_t<double>&)>& annealSample)
{
    const int channels = static_cast<int>(inReferenceData.height());
    const int samples = static_cast<int>(inReferenceData.length());
    for (int j = 0; j < samples; ++j) {
        CON_Matrix_t<double> RefDataOneSample(channels, 1, 0.0);
        for (int c = 0; c < channels; ++c) RefDataOneSample[c][0] = inReferenceData[c][j];
        CON_Matrix_t<double> resultmatrixonesample;
        if (!annealSample(RefDataOneSample, resultmatrixonesample)) return false;
        if (j == 0) outResult = resultmatrixonesample;
        else outResult = outResult | resultmatrixonesample;
    }
    return true;
}

}  // namespace

bool UIF1_c::uif1_simulatedannealing(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                     const UIF1_ForwardModel& inModel, MatrixD& outResult, int nDipoles,
                                     invertertype_e inInverterType)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    InverseParameters_c& inParameters = inModel.p;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
        announcedRegularizer(inReferenceData, inParameters, inInverterType);
    if (!reg) return false;
    // The search returns to the same nodes again and again, in every sample: each node's
    // gain is computed once and kept (the results are those of the simulator itself).
    INV_CachingSimulator_c sim(*s.sim);
    DV_WEI_UnaryWeighter_c weighter(sim);
    DV_SEA_SearchVolumeInfinite_c searchvolume;
    DV_BRE_CriteriaMinimumSquareError_c squareerror;
    const VorlixAnnealing_c& annealing = inParameters.m_VorlixAnnealingSettings;
    const bool annealed = annealEverySample(inReferenceData, outResult, [&](const CON_Matrix_t<double>& RefDataOneSample,
                                                             CON_Matrix_t<double>& resultmatrixonesample) {
        DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
        DV_INV_AnalyzerInverseLinear_c linearestimator(RefDataOneSample, sim, dipolegrid, weighter, *reg);
        DV_GOA_GoalFunctionDipoleRotating_c goalfunctionrotating(RefDataOneSample, sim, squareerror, searchvolume,
                                                                 linearestimator);
        INV_AnalyzerInverseSimulatedAnnealing_c simulatedannealing(
            RefDataOneSample, nDipoles, sim, inSearchSpaceGrid, goalfunctionrotating,
            static_cast<float>(annealing.m_starttemperature), static_cast<float>(annealing.m_decreasingfactor),
            annealing.m_maximumnumberofsteps);
        simulatedannealing.run();
        simulatedannealing.getResult(resultmatrixonesample);
        return simulatedannealing.getExecutionState();
    });
    // The search itself says that it has no dipole to place, on the console.
    if (!annealed && nDipoles < 1) return uif1_refuseDipoleCount(nDipoles, "the search", m_Failure);
    if (annealed) uif1_tellRegularisation(*reg, inParameters);
    return annealed;
}

bool UIF1_c::uif1_conductivityfitting(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                      const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                      MatrixD& outResult, int nDipoles, invertertype_e inInverterType)
{
    // Without channels the stack cannot be divided into configurations.
    const int channels = static_cast<int>(inReferenceData.height());
    if (channels < 1) {
        std::printf("\nConductivity fitting needs reference data with at least one channel.\n");
        return false;
    }
    SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c sim(inLeadFieldMatrix, channels);
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
        announcedRegularizer(inReferenceData, inParameters, inInverterType);
    if (!reg) return false;
    DV_WEI_UnaryWeighter_c weighter(sim);
    DV_SEA_SearchVolumeInfinite_c searchvolume;
    DV_BRE_CriteriaMinimumSquareError_c squareerror;
    const VorlixAnnealing_c& annealing = inParameters.m_VorlixAnnealingSettings;
    const VorlixCondEstimate_c& estimate = inParameters.m_VorlixCondEstimateSettings;
    const int inCondConfig = static_cast<int>(inLeadFieldMatrix.height()) / channels;
    const bool annealed = annealEverySample(inReferenceData, outResult, [&](const CON_Matrix_t<double>& RefDataOneSample,
                                                             CON_Matrix_t<double>& resultmatrixonesample) {
        DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
        INV_LinearEstimationCondFit_c linearestimator(RefDataOneSample, sim, dipolegrid, weighter, *reg);
        GOA_GoalFunctionDipoleRotatingCondFit_c goalfunctionrotating(RefDataOneSample, sim, squareerror,
                                                                     searchvolume, linearestimator);
        INV_AnalyzerInverseConductivityFitting_c conductivityfitting(
            RefDataOneSample, nDipoles, sim, inSearchSpaceGrid, goalfunctionrotating,
            static_cast<float>(annealing.m_starttemperature), static_cast<float>(annealing.m_decreasingfactor),
            annealing.m_maximumnumberofsteps, estimate.m_numberoftissues, estimate.m_numberofcondpertissue,
            inCondConfig);
        conductivityfitting.run();
        conductivityfitting.getResult(resultmatrixonesample);
        return conductivityfitting.getExecutionState();
    });
    // The search itself says that it has no dipole to place, on the console.
    if (!annealed && nDipoles < 1) return uif1_refuseDipoleCount(nDipoles, "the search", m_Failure);
    if (annealed) uif1_tellRegularisation(*reg, inParameters);
    return annealed;
}
