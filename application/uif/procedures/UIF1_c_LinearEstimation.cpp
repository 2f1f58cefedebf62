// The linear-estimation operations: a distributed estimate of every source component of
// the grid at every sample, weighted by minimum norm with lead-field normalisation,
// LORETA, sLORETA or sLORETA followed by one FOCUSS pass, and regularised by Tikhonov or
// truncated SVD. The lead field comes from a forward simulator or from a stored matrix.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseLinearFocuss_c.h"
#include "toolbox/inverse/INV_GridSources.h"
#include "toolbox/inverse/WEI_LaplaceOperator2D_c.h"
#include "toolbox/inverse/WEI_LaplaceOperatorRegular3D_c.h"
#include "toolbox/inverse/WEI_WeighterLoretaEEG_c.h"
#include "toolbox/inverse/WEI_WeighterLoretaMEG_c.h"
#include "toolbox/inverse/WEI_WeighterResolutionKernelPartial_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaEEG_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaMEG_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <iostream>
#include <memory>

namespace {

// Runs the linear inverse for three kinds of source space. The six public operations differ in the
// grid kind they pass and in where the lead field comes from; they go through
// estimateWithSimulator or estimateWithLeadField, which provide a simulator, and meet in estimate.
// There the grid kind, sensor type and inverse type decide the weighter, the inverter type decides
// the regularizer, and one analyzer run gives the estimate that is passed on as it is or refined
// further. The grid kind thus settles which inverse types are accepted and which Laplace operator
// LORETA uses.
enum class EstimateGrid { Cortex, BrainSurface, Volume };

/// The weighter of the inverse type, with the Laplace operator a LORETA weighter refers
/// to (declared first, so that it outlives the weighter).
struct Weighting {
    // Handed to the LORETA weighters beside the operator; the other inverse types do not touch it.
    // Members are destroyed in reverse order, so it too must stay declared before the weighter.
    CON_Matrix_t<double> cachedMatrix;
    // Stays null except for LORETA.
    std::unique_ptr<WEI_AbstractLaplaceOperator_c> laplaceOperator;
    std::unique_ptr<DV_WEI_AbstractWeighter_c> weighter;
};

/// False (nothing built) for an inverse type the grid does not take: the cortex takes
/// minimum norm only; LORETA and sLORETA need EEG or MEG.
bool selectWeighter(Weighting& w, EstimateGrid grid, DV_SIM_AbstractSimulatorEEGMEG_c& sim,
                    sensortype_e sensorType, linearinversetype_e inverseType)
{
    // Tested before the grid and the sensor type, so minimum norm is accepted on every grid and
    // with any sensor type.
    if (inverseType == linearinversetype_L2) {
        w.weighter.reset(new DV_WEI_WeighterLeadfieldNormalization_c(sim));
        return true;
    }
    // The caller turns this refusal into its own false without noting a reason.
    if (grid == EstimateGrid::Cortex) return false;
    const bool eeg = sensorType == sensortype_EEG, meg = sensorType == sensortype_MEG;
    // After this check a sensor that is not EEG must be MEG, which the plain else branches below
    // rely on.
    if (!eeg && !meg) return false;
    switch (inverseType) {
    case linearinversetype_Loreta:
        // The cortex has already left, so the else branch means the brain surface. The operator
        // has to be created before the weighter, whose constructor call dereferences it.
        if (grid == EstimateGrid::Volume) w.laplaceOperator.reset(new WEI_LaplaceOperatorRegular3D_c());
        else w.laplaceOperator.reset(new WEI_LaplaceOperator2D_c());
        if (eeg) w.weighter.reset(new WEI_WeighterLoretaEEG_c(sim, *w.laplaceOperator, w.cachedMatrix));
        else w.weighter.reset(new WEI_WeighterLoretaMEG_c(sim, *w.laplaceOperator, w.cachedMatrix));
        return true;
    case linearinversetype_sLoreta:
    // Both sLORETA types share one weighter; what sets them apart happens in estimate, after the
    // linear run.
    case linearinversetype_sLoretaFocuss:
        if (eeg) w.weighter.reset(new WEI_WeighterSLoretaEEG_c(sim));
        else w.weighter.reset(new WEI_WeighterSLoretaMEG_c(sim));
        return true;
    default: return false;
    }
}

/// Weighter, regularizer, the linear estimate and, where asked, the sLORETA
/// standardisation and the FOCUSS pass on one simulator. The standardisation takes as
/// many components per node as the grid's nodes carry source directions (3 without).
bool estimate(EstimateGrid grid, const CON_Matrix_t<double>& inReferenceData, DV_GRI_AbstractGridGenerator_c& sources,
              DV_SIM_AbstractSimulatorEEGMEG_c& sim, sensortype_e sensorType, InverseParameters_c& inParameters,
              CON_Matrix_t<double>& outResult, linearinversetype_e inInverseType, invertertype_e inInverterType,
              UIF_FailureNote& failure)
{
    // Declared ahead of the analyzers, which work with the weighter in it, so that it is destroyed
    // after them.
    Weighting w;
    if (!selectWeighter(w, grid, sim, sensorType, inInverseType)) return false;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
        uif1_selectRegularizer(inReferenceData, inParameters, inInverterType);
    if (!reg) return false;
    // The nodes can be counted only once the grid is generated. An empty source space ends here
    // with a noted reason, before an analyzer is built.
    if (sources.generateGrid().getNumberofGridNodes() < 1) {
        std::cout << "No source space nodes: no linear estimate computed." << std::endl;
        return failure.note(kNoSourceSpaceNodes);
    }

    // The FOCUSS pass below gets the same simulator, grid, weighter and regularizer objects, so
    // whatever state this run leaves in them is what that pass meets.
    DV_INV_AnalyzerInverseLinear_c linest(inReferenceData, sim, sources, *w.weighter, *reg);
    linest.run();
    // A run the weighter stopped has no estimate to standardise.
    if (!linest.getExecutionState()) return false;
    // Standardising needs the lead field and the general inverse of the finished run besides its
    // estimate, so it cannot move ahead of run().
    if (inInverseType == linearinversetype_sLoreta || inInverseType == linearinversetype_sLoretaFocuss) {
        WEI_WeighterResolutionKernelPartial_c sloreta;
        sloreta.run(linest.getLeadfieldMatrix(), linest.getGeneralInverse(), sourceComponentsPerNode(sources.getGrid()),
                    linest.getEstimate());
        sloreta.getResult(outResult);
    } else {
        // Minimum norm and LORETA end with the plain estimate.
        linest.getResult(outResult);
    }
    // At this point outResult already holds the standardised sLORETA estimate, because the branch
    // above also covers this inverse type.
    if (inInverseType == linearinversetype_sLoretaFocuss) {
        INV_AnalyzerInverseLinearFocuss_c focuss(inReferenceData, sim, sources, *w.weighter, *reg);
        CON_Matrix_t<double> tmpMatrix = linest.getLeadfieldMatrix();
        focuss.setLeadfieldMatrix(tmpMatrix);
        // outResult is the starting estimate here and is overwritten with the refined one after
        // the run. Lead field and start must both be set before run().
        focuss.setResult(outResult);
        focuss.run();
        focuss.getResult(outResult);
    }
    // Comes after the last run so that it sees the regularizer as the runs left it; with FOCUSS
    // that is the state after the second pass.
    uif1_tellRegularisation(*reg, inParameters);
    return true;
}

// The simulator is held by s for the whole of estimate, which only borrows it. Sensor type and
// inverse parameters both come from the model, so they cannot disagree with the simulator chosen
// from it.
bool estimateWithSimulator(EstimateGrid grid, const CON_Matrix_t<double>& inReferenceData,
                           DV_GRI_AbstractGridGenerator_c& inSourceSpaceGrid, const UIF1_ForwardModel& model,
                           CON_Matrix_t<double>& outResult, linearinversetype_e inInverseType,
                           invertertype_e inInverterType, UIF_FailureNote& failure)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, model, failure)) return false;
    return estimate(grid, inReferenceData, inSourceSpaceGrid, *s.sim, model.sensorType, model.p, outResult,
                    inInverseType, inInverterType, failure);
}

// Wraps the stored matrix as a simulator, so estimate runs unchanged without a forward model. The
// wrapper serves MEG matrices too: the sensor type is passed separately and only steers the choice
// of weighter.
bool estimateWithLeadField(EstimateGrid grid, const CON_Matrix_t<double>& inReferenceData,
                           DV_GRI_AbstractGridGenerator_c& inSourceSpaceGrid, const CON_Matrix_t<double>& inLeadFieldMatrix,
                           sensortype_e inSensorType, InverseParameters_c& inParameters,
                           CON_Matrix_t<double>& outResult, linearinversetype_e inInverseType,
                           invertertype_e inInverterType, UIF_FailureNote& failure)
{
    DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c sim(inLeadFieldMatrix);
    return estimate(grid, inReferenceData, inSourceSpaceGrid, sim, inSensorType, inParameters, outResult,
                    inInverseType, inInverterType, failure);
}

}  // namespace

// An inverse type other than minimum norm returns false, though only after the simulator has been
// selected.
bool UIF1_c::uif1_linear_estimation_oncortex(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                             const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                             linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    return estimateWithSimulator(EstimateGrid::Cortex, inReferenceData, inSourceSpaceGrid, inModel, outResult,
                                 inInverseType, inInverterType, m_Failure);
}

// LORETA uses the two-dimensional Laplace operator here.
bool UIF1_c::uif1_linear_estimation_onbrainsurface(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                   const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                                   linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    return estimateWithSimulator(EstimateGrid::BrainSurface, inReferenceData, inSourceSpaceGrid, inModel, outResult,
                                 inInverseType, inInverterType, m_Failure);
}

// Differs from the brain-surface operation in one point: LORETA takes the regular
// three-dimensional Laplace operator.
bool UIF1_c::uif1_linear_estimation_inbrainvolume(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                  const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                                  linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    return estimateWithSimulator(EstimateGrid::Volume, inReferenceData, inSourceSpaceGrid, inModel, outResult,
                                 inInverseType, inInverterType, m_Failure);
}

bool UIF1_c::uif1_linear_estimation_oncortex_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                            const MatrixD& inLeadFieldMatrix,
                                                            InverseParameters_c& inParameters, MatrixD& outResult,
                                                            linearinversetype_e inInverseType,
                                                            invertertype_e inInverterType)
{
    // Minimum norm is the cortex's only inverse type and needs no sensor type.
    return estimateWithLeadField(EstimateGrid::Cortex, inReferenceData, inSourceSpaceGrid, inLeadFieldMatrix,
                                 sensortype_EEG, inParameters, outResult, inInverseType, inInverterType, m_Failure);
}

// The sensor type matters for LORETA and sLORETA, where anything but EEG or MEG returns false;
// minimum norm ignores it.
bool UIF1_c::uif1_linear_estimation_onbrainsurface_with_leadfield(
    const MatrixD& inReferenceData, Grid& inSourceSpaceGrid, const MatrixD& inLeadFieldMatrix,
    sensortype_e inSensorType, InverseParameters_c& inParameters, MatrixD& outResult, linearinversetype_e inInverseType,
    invertertype_e inInverterType)
{
    return estimateWithLeadField(EstimateGrid::BrainSurface, inReferenceData, inSourceSpaceGrid, inLeadFieldMatrix,
                                 inSensorType, inParameters, outResult, inInverseType, inInverterType, m_Failure);
}

// The inverse parameters are an argument of their own because there is no forward model to carry
// them. They feed the regularizer and the report on it.
bool UIF1_c::uif1_linear_estimation_inbrainvolume_with_leadfield(
    const MatrixD& inReferenceData, Grid& inSourceSpaceGrid, const MatrixD& inLeadFieldMatrix,
    sensortype_e inSensorType, InverseParameters_c& inParameters, MatrixD& outResult, linearinversetype_e inInverseType,
    invertertype_e inInverterType)
{
    return estimateWithLeadField(EstimateGrid::Volume, inReferenceData, inSourceSpaceGrid, inLeadFieldMatrix,
                                 inSensorType, inParameters, outResult, inInverseType, inInverterType, m_Failure);
}
