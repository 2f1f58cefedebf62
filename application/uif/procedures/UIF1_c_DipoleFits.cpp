// The dipole-fit operations: the chain simulator, criterion, search volume, regularizer,
// single-dipole grid, weighter, linear moment estimator, goal function, optimizer and
// initial guess, run by the dipole-fit analyzer once (fixed and rotating fits) or once
// per sample (moving fit). Objects are destroyed in the reverse order of construction.
// A completed fit ends with its summary line on standard error.
#include "application/uif/UIF1_c.h"

#include "application/uif/procedures/UIF1_FitSummary.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_BRE_CriteriaMinimumSquareError_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleFixed_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"
#include "toolbox/inverse/DV_INI_InitialGuessStandard_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseDipoleFit_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_OPT_OptimizerMarquardt_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeInfinite_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeSphere_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/OPT_OptimizerSimplex_c.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace {

using Optimizer = DV_OPT_AbstractOptimizerContinuous_c;

/// The sphere of [SearchVolume] when that section was read, else the unbounded volume;
/// empty for a search-volume type other than the entire brain.
std::unique_ptr<DV_SEA_AbstractSearchVolume_c> makeSearchVolume(InverseParameters_c& p, searchvolumetype_e type)
{
    if (type != searchvolumetype_InEntireBrain) return nullptr;
    const searchvolume_c& s = p.m_SearchVolumeSettings;
    if (s.m_bUpdatedSettings) {
        std::printf("\nSearch Volume present\n");
        std::unique_ptr<DV_SEA_SearchVolumeSphere_c> sphere(new DV_SEA_SearchVolumeSphere_c());
        CON_Vector_t<double> settings(4, 0.0);
        settings[0] = s.m_radius;
        for (int k = 0; k < 3; ++k) settings[k + 1] = s.m_center[k];
        sphere->setSettings(settings);
        return sphere;
    }
    std::unique_ptr<DV_SEA_AbstractSearchVolume_c> infinite(new DV_SEA_SearchVolumeInfinite_c());
    std::printf("Search Volume Infinite\n");
    return infinite;
}

/// Marquardt (with the finer Jacobian step on FEM models) or simplex, with the stop
/// criteria of [Optimizer] when that section was read; empty for another type.
std::unique_ptr<Optimizer> makeOptimizer(DV_GOA_AbstractGoalFunctionEEGMEG_c& goal, optimizertype_e type,
                                         forwardtype_e forwardType, InverseParameters_c& p)
{
    std::unique_ptr<Optimizer> opt;
    if (type == optimizertype_MarquardtOptimizer) {
        if (forwardType == forwardtype_FEM) goal.setJacobiStepWidth(0.01);
        opt.reset(new DV_OPT_OptimizerMarquardt_c(goal));
    } else if (type == optimizertype_SimplexOptimizer) {
        opt.reset(new OPT_OptimizerSimplex_c(goal));
    } else {
        return nullptr;
    }
    const optimizer_c& o = p.m_OptimizerSettings;
    if (o.m_bUpdatedSettings) {
        CON_Vector_t<double> criteria(5, 0.0);
        criteria[0] = o.m_goodnessoffit;
        criteria[1] = o.m_minimaldescent;
        criteria[2] = static_cast<double>(o.m_maximumnumberofiterations);
        criteria[3] = o.m_minimumshift;
        criteria[4] = o.m_minimumrotation;
        opt->setStopCriteria(criteria);
        for (int k = 0; k < 5; ++k) std::printf("stopcriterium %f\n", criteria[k]);
    }
    return opt;
}

/// Start positions k0 .. k0+count-1 of [InitialGuess], one column each.
CON_Matrix_t<double> startPositions(const initialguess_c& g, int first, int count)
{
    CON_Matrix_t<double> positions;
    positions.allocate_or_clear(3, count);
    for (int k = 0; k < count; ++k) {
        positions[0][k] = g.posx[first + k];
        positions[1][k] = g.posy[first + k];
        positions[2][k] = g.posz[first + k];
    }
    return positions;
}

/// The tangential start direction at each start position as two angles. False when a
/// direction cannot be normalised (a position on the axis through the centre).
bool tangentialStartDirections(DV_GOA_AbstractGoalFunctionEEGMEG_c& goal, const initialguess_c& g,
                               CON_Matrix_t<double>& directions)
{
    const int n = g.m_numinitialguesspos;
    directions.allocate_or_clear(2, n);
    for (int k = 0; k < n; ++k) {
        CON_Vector_t<double> pos(3, 0.0), dir;
        pos[0] = g.posx[k];
        pos[1] = g.posy[k];
        pos[2] = g.posz[k];
        goal.TangentialDirection(pos, dir);
        std::cout << "  Computed initial tangential direction: ";
        for (unsigned c = 0; c < dir.length(); ++c) std::cout << dir[static_cast<int>(c)] << (c + 1 < dir.length() ? " " : "");
        std::cout << std::endl;
        double sum = 0.0;
        for (unsigned c = 0; c < dir.length(); ++c) sum += dir[static_cast<int>(c)] * dir[static_cast<int>(c)];
        if (dir.length() != 3 || !dir.exist() || !(sum > 0.0) || std::sqrt(sum) < 1e-30) {
            std::cout << "Initialisation of the tangential direction failed: EXIT !!" << std::endl;
            return false;
        }
        const double norm = std::sqrt(sum);
        const double dx = dir[0] / norm, dz = dir[2] / norm;
        const double angle2 = std::acos(std::fmax(-1.0, std::fmin(1.0, dz)));
        const double s = std::sin(angle2);
        // Along the z axis the first angle is free: 0 is taken.
        const double angle1 = s > 0.0 ? std::acos(std::fmax(-1.0, std::fmin(1.0, dx / s))) : 0.0;
        directions[0][k] = angle1;
        directions[1][k] = angle2;
    }
    return true;
}

/// How the optimizer's run of a fit ended: the evaluations it stored in the fit's result
/// (four rows above its two per-sample rows, in `column`) against its evaluation budget.
UIF1_FitRun fitRun(Optimizer& opt, optimizertype_e type, const CON_Matrix_t<double>& result, int column)
{
    const bool simplex = type == optimizertype_SimplexOptimizer;
    const CON_Vector_t<double>& stop = opt.getStopCriteria();
    UIF1_FitRun run;
    run.budget = stop[simplex ? 1 : 2];
    // The Marquardt optimizer stores its evaluation counter plus one.
    const double stored = result[static_cast<int>(result.height()) - 3][column];
    run.evaluations = simplex ? stored : stored - 1.0;
    return run;
}

struct FitTypes {
    optimizertype_e optimizer;
    criteriatype_e criteria;
    invertertype_e inverter;
    searchvolumetype_e searchVolume;
    initialguesstype_e initialGuess;
};

/// The fixed or rotating fit over all samples at once; its analyzer's execution state.
template <class Goal>
bool fitOnce(const CON_Matrix_t<double>& data, DV_GRI_AbstractGridGenerator_c& head, anEEGSensorConfiguration_c& eeg,
             anMEGSensorConfiguration_c& meg, sensortype_e sensorType, CON_Matrix_t<double>& outResult,
             CON_Matrix_t<float>& bem, CON_Matrix_t<double>& magBem, InverseParameters_c& p, int nDipoles,
             forwardtype_e forwardType, const FitTypes& types, bool fixed)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, head, eeg, meg, sensorType, p, bem, magBem, forwardType)) return false;
    if (types.criteria != criteriatype_MinimumSquareError) return false;
    DV_BRE_CriteriaMinimumSquareError_c crit;
    std::unique_ptr<DV_SEA_AbstractSearchVolume_c> vol = makeSearchVolume(p, types.searchVolume);
    if (!vol) return false;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg = uif1_selectRegularizer(data, p, types.inverter);
    if (!reg) return false;
    DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
    DV_WEI_UnaryWeighter_c weighter(*s.sim);
    DV_INV_AnalyzerInverseLinear_c linearestimator(data, *s.sim, dipolegrid, weighter, *reg);
    Goal goalfunction(data, *s.sim, crit, *vol, linearestimator);
    const bool megFixed = fixed && sensorType == sensortype_MEG;
    if (megFixed) {
        CON_Vector_t<double> centre;
        if (forwardType == forwardtype_Sphere) centre = p.m_SpheresSettings.m_Center;
        goalfunction.usePenalty_NotRadial(true, centre);
    }
    std::unique_ptr<Optimizer> opt = makeOptimizer(goalfunction, types.optimizer, forwardType, p);
    if (!opt) return false;
    if (types.initialGuess != initialguesstype_Standard) return false;
    DV_INI_InitialGuessStandard_c inguess;
    const initialguess_c& g = p.m_InitialGuessSettings;
    if (g.m_bUpdatedSettings) {
        CON_Matrix_t<double> positions = startPositions(g, 0, g.m_numinitialguesspos);
        std::printf("\n Initial guess present\n");
        inguess.setInitialGuessPositions(positions);
        if (megFixed) {
            CON_Matrix_t<double> directions;
            if (!tangentialStartDirections(goalfunction, g, directions)) return false;
            inguess.setInitialGuessDirections(directions);
        }
    }
    int n = nDipoles;
    DV_INV_AnalyzerInverseDipoleFit_c inversefit(n, inguess, *opt);
    inversefit.run();
    inversefit.getResult(outResult);
    if (!inversefit.getExecutionState()) return false;
    uif1_reportFitSummary(uif1_fitSummary(outResult, nDipoles, fitRun(*opt, types.optimizer, outResult, 0)));
    return true;
}

}  // namespace

#define UIF1_FIT_ONCE(word, Goal, fixed)                                                                           \
    bool UIF1_c::uif1_##word(const MatrixD& inReferenceData, Grid& inHeadGrid,                                    \
                             anEEGSensorConfiguration_c inSensorConfiguration,                                     \
                             anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,       \
                             MatrixD& outResult, MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix,        \
                             InverseParameters_c& inParameters, int nDipoles, forwardtype_e inForwardType,         \
                             optimizertype_e inOptimizerType, criteriatype_e inCriteriaType,                       \
                             invertertype_e inInverterType, searchvolumetype_e inSearchVolumeType,                 \
                             initialguesstype_e inInitialGuessType)                                                \
    {                                                                                                              \
        const FitTypes types{inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType,                 \
                             inInitialGuessType};                                                                  \
        return fitOnce<Goal>(inReferenceData, inHeadGrid, inSensorConfiguration, inMEGSensorConfiguration,        \
                             inSensorType, outResult, inBEMSystemMatrix, inMagBEMSystemMatrix, inParameters,       \
                             nDipoles, inForwardType, types, fixed);                                               \
    }

UIF1_FIT_ONCE(rotatingdipolefit, DV_GOA_GoalFunctionDipoleRotating_c, false)
UIF1_FIT_ONCE(fixeddipolefit, DV_GOA_GoalFunctionDipoleFixed_c, true)

bool UIF1_c::uif1_movingdipolefit(const MatrixD& inReferenceData, Grid& inHeadGrid,
                                  anEEGSensorConfiguration_c inSensorConfiguration,
                                  anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                                  MatrixD& outResult, MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix,
                                  InverseParameters_c& inParameters, int nDipoles, forwardtype_e inForwardType,
                                  optimizertype_e inOptimizerType, criteriatype_e inCriteriaType,
                                  invertertype_e inInverterType, searchvolumetype_e inSearchVolumeType,
                                  initialguesstype_e inInitialGuessType)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inHeadGrid, inSensorConfiguration, inMEGSensorConfiguration, inSensorType,
                              inParameters, inBEMSystemMatrix, inMagBEMSystemMatrix, inForwardType))
        return false;
    if (inCriteriaType != criteriatype_MinimumSquareError) return false;
    DV_BRE_CriteriaMinimumSquareError_c crit;
    std::unique_ptr<DV_SEA_AbstractSearchVolume_c> vol = makeSearchVolume(inParameters, inSearchVolumeType);
    if (!vol) return false;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg =
        uif1_selectRegularizer(inReferenceData, inParameters, inInverterType);
    if (!reg) return false;
    DV_WEI_UnaryWeighter_c weighter(*s.sim);

    const initialguess_c& g = inParameters.m_InitialGuessSettings;
    const int channels = static_cast<int>(inReferenceData.height());
    const int samples = static_cast<int>(inReferenceData.length());
    double evaluations = 0.0, budget = 0.0;
    int converged = 0;
    for (int ii = 0; ii < samples; ++ii) {
        CON_Matrix_t<double> RefDataOneSample;
        RefDataOneSample.allocate(channels, 1);
        for (int c = 0; c < channels; ++c) RefDataOneSample[c][0] = inReferenceData[c][ii];
        DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
        DV_INV_AnalyzerInverseLinear_c linearestimator(RefDataOneSample, *s.sim, dipolegrid, weighter, *reg);
        DV_GOA_GoalFunctionDipoleRotating_c goalfunction(RefDataOneSample, *s.sim, crit, *vol, linearestimator);
        std::unique_ptr<Optimizer> opt = makeOptimizer(goalfunction, inOptimizerType, inForwardType, inParameters);
        if (!opt) return false;
        if (inInitialGuessType != initialguesstype_Standard) return false;
        DV_INI_InitialGuessStandard_c inguess;
        int n = nDipoles;
        // One fit from the guess's present start; a sample whose fit does not complete
        // fails the whole run.
        auto fitSample = [&](CON_Matrix_t<double>& result) {
            DV_INV_AnalyzerInverseDipoleFit_c inversefit(n, inguess, *opt);
            inversefit.run();
            inversefit.getResult(result);
            return inversefit.getExecutionState();
        };
        CON_Matrix_t<double> resultmatrixonesample;
        bool fitted = true;
        if (g.m_bUpdatedSettings && nDipoles < 2 && nDipoles != g.m_numinitialguesspos) {
            for (int jj = 0; jj < g.m_numinitialguesspos && fitted; ++jj) {
                std::printf("\n Set initial guess for new inverse fit\n");
                CON_Matrix_t<double> positions = startPositions(g, jj, 1);
                std::cout << "==== " << jj + 1 << ". initial guess position:" << std::endl;
                for (int r = 0; r < 3; ++r) std::cout << "InPositions[" << r << "][0]=" << positions[r][0] << std::endl;
                inguess.setInitialGuessPositions(positions);
                CON_Matrix_t<double> resultmatrixoneinitialguess;
                fitted = fitSample(resultmatrixoneinitialguess);
                if (fitted && (jj == 0 || resultmatrixoneinitialguess[7][0] > resultmatrixonesample[7][0]))
                    resultmatrixonesample = resultmatrixoneinitialguess;
            }
        } else {
            if (g.m_bUpdatedSettings) {
                std::printf("\n Set initial guess for new inverse fit\n");
                CON_Matrix_t<double> positions = startPositions(g, 0, g.m_numinitialguesspos);
                for (int k = 0; k < g.m_numinitialguesspos; ++k)
                    for (int r = 0; r < 3; ++r)
                        std::cout << "InPositions[" << r << "][" << k << "]=" << positions[r][k] << std::endl;
                inguess.setInitialGuessPositions(positions);
            }
            fitted = fitSample(resultmatrixonesample);
        }
        if (!fitted) {
            std::printf("\nThe fit of sample %d did not complete.\n", ii);
            return false;
        }
        const UIF1_FitRun run = fitRun(*opt, inOptimizerType, resultmatrixonesample, 0);
        evaluations += run.evaluations;
        budget = run.budget;
        if (run.converged()) ++converged;
        if (ii == 0) outResult = resultmatrixonesample;
        else outResult = outResult | resultmatrixonesample;
    }
    uif1_reportFitSummary(uif1_movingFitSummary(outResult, nDipoles, samples, evaluations, budget, converged));
    return true;
}
