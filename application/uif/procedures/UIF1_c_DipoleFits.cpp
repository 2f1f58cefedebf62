// The dipole-fit operations: the chain simulator, criterion, search volume, regularizer,
// single-dipole grid, weighter, linear moment estimator, goal function, optimizer and
// initial guess, run by the dipole-fit analyzer once (fixed and rotating fits) or once
// per sample (moving fit). Objects are destroyed in the reverse order of construction.
// A completed fit ends with its summary line on standard error.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/procedures/UIF1_FitSummary.h"
#include "application/uif/procedures/UIF1_HeadOutline.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_ResultLayout.h"
#include "application/uif/datafiles/UIF_Warnings.h"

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
                               CON_Matrix_t<double>& directions, UIF_FailureNote& failure)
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
            const double at[3] = {pos[0], pos[1], pos[2]};
            return failure.note("Initialisation of the tangential direction failed: start position " +
                                std::to_string(k + 1) + " of [InitialGuess], " + uif_millimetres(at) +
                                ", has no tangential direction (a position on the z axis through the centre of "
                                "the model has none): move it off that axis");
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
    run.simplex = simplex;
    // The Marquardt optimizer stores its evaluation counter plus one.
    const double stored = UIF_ResultLayout(result, Model_Rotating, 1).runEvaluations(column);
    run.evaluations = simplex ? stored : stored - 1.0;
    run.ranOutOfBudget = opt.ranOutOfBudget();
    return run;
}

/// What a fit works on: the measured data (channels x samples), the model it simulates
/// with and the command line's choices. Not owned: views of the operation's arguments.
struct FitRequest {
    const CON_Matrix_t<double>& data;
    const UIF1_ForwardModel& model;
    int nDipoles;
    const UIF_FitTypes& types;
    /// The operation layer's record, for why a fit is refused or fails.
    UIF_FailureNote& failure;
};

// Why a fit refuses its options: the option, what the fits take instead.
bool refuseCriterion(criteriatype_e type, UIF_FailureNote& failure)
{
    const char* word = type == criteriatype_MaximumEntropie ? "MaximumEntropy" : "MaximumProbability";
    return failure.note(std::string("-crit ") + word + ": the dipole fits minimise the squared error only "
                        "(-crit MinimumSquareError, the default)");
}

bool refuseSearchVolume(UIF_FailureNote& failure)
{
    return failure.note("-vol: the dipole fits search the entire brain only (-vol InEntireBrain)");
}

bool refuseInverter(UIF_FailureNote& failure)
{
    return failure.note("-inv: the dipole fits estimate the moments with -inv TruncatedSVD or Tikhonow");
}

bool refuseOptimizer(UIF_FailureNote& failure)
{
    return failure.note("-opt SimulatedAnnealing: the dipole fits run the Marquardt or the simplex optimizer "
                        "(-opt Marquardt or Simplex); simulated annealing is the procedure simulatedannealing");
}

bool refuseInitialGuess(UIF_FailureNote& failure)
{
    return failure.note("-guess: the dipole fits take -guess Standard only");
}

/// The outline of the model for the warnings about dipoles outside the head; taken after
/// the simulator was built, which generates the BEM and FE grids.
UIF1_HeadOutline headOutline(forwardtype_e forwardType, DV_GRI_AbstractGridGenerator_c& head, InverseParameters_c& p)
{
    return UIF1_HeadOutline::ofModel(forwardType, head, p.m_SpheresSettings);
}

/// The start positions of [InitialGuess]: outside the head, and fewer than the dipoles.
void warnAboutStarts(const UIF1_HeadOutline& outline, const initialguess_c& g, int nDipoles)
{
    if (!g.m_bUpdatedSettings) return;
    uif1_warnOutsideHead(outline, startPositions(g, 0, g.m_numinitialguesspos), "start position",
                         " (positions of [InitialGuess] are in m)");
    if (nDipoles <= g.m_numinitialguesspos) return;
    DV_INI_InitialGuessStandard_c builtIn;
    const CON_Matrix_t<double> start = builtIn.getInitialGuessParameters(3, nDipoles);
    std::vector<std::string> starts;
    for (int k = g.m_numinitialguesspos; k < nDipoles; ++k) {
        const double at[3] = {start[0][k], start[1][k], start[2][k]};
        starts.push_back("dipole " + std::to_string(k + 1) + " at " + uif_millimetres(at));
    }
    uif_warn("-ndip " + std::to_string(nDipoles) + " is more dipoles than the " +
             std::to_string(g.m_numinitialguesspos) + " start positions of [InitialGuess] (numinitialguesspos= " +
             std::to_string(g.m_numinitialguesspos) + "): the others start at built-in positions, " +
             uif_firstNames(starts, 3) + "; give a start position for every dipole");
}

/// The fitted positions (rows 0..2 of the result) of `columns` columns, for the warning.
CON_Matrix_t<double> fittedPositions(const CON_Matrix_t<double>& result, int columns)
{
    CON_Matrix_t<double> positions;
    positions.allocate_or_clear(3, columns);
    for (int k = 0; k < columns && result.height() >= 3 && k < static_cast<int>(result.length()); ++k)
        for (int r = 0; r < 3; ++r) positions[r][k] = result[r][k];
    return positions;
}

/// Where the optimizer's evaluation budget was set, for the iteration-limit warning.
std::string budgetOrigin(optimizertype_e type, const InverseParameters_c& p, double budget)
{
    char value[32];
    std::snprintf(value, sizeof value, "%.0f", budget);
    if (type == optimizertype_SimplexOptimizer) return std::string("the simplex optimizer's own limit, ") + value;
    if (p.m_OptimizerSettings.m_bUpdatedSettings)
        return std::string("maximumnumberofiterations= ") + value + " of [Optimizer]";
    return std::string("the default ") + value + "; [Optimizer] maximumnumberofiterations= sets it";
}

/// Tells a fit that stopped at its evaluation budget, as the summary line counts it.
void warnUnconverged(optimizertype_e type, const InverseParameters_c& p, double budget, int unconverged, int samples)
{
    if (unconverged == 0) return;
    const std::string where =
        samples > 1 ? " in " + std::to_string(unconverged) + " of " + std::to_string(samples) + " samples" : "";
    uif_warn("the optimizer stopped at its evaluation limit (" + budgetOrigin(type, p, budget) +
             ") before it converged" + where + ": the fitted positions need not be the best ones; raise the limit");
}

/// The goodness of fit (percent) of a one-dipole fit of one sample.
double runGoodness(const CON_Matrix_t<double>& fit) { return UIF_ResultLayout(fit, Model_Moving, 1).runGoodness(0); }

/// The part of the chain that every fit builds first, in this order: simulator, criterion,
/// search volume, regularizer and weighter; the members are destroyed in reverse order.
struct FitChain {
    UIF1_Simulator s;
    DV_BRE_CriteriaMinimumSquareError_c crit;
    std::unique_ptr<DV_SEA_AbstractSearchVolume_c> vol;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg;
    std::unique_ptr<DV_WEI_UnaryWeighter_c> weighter;

    /// False, with the reason noted, for a dipole count, model or option the fits refuse.
    bool build(const FitRequest& r)
    {
        if (r.nDipoles < 1) return uif1_refuseDipoleCount(r.nDipoles, "a fit", r.failure);
        if (!uif1_selectSimulator(s, r.model, r.failure)) return false;
        if (r.types.criteria != criteriatype_MinimumSquareError) return refuseCriterion(r.types.criteria, r.failure);
        vol = makeSearchVolume(r.model.p, r.types.searchVolume);
        if (!vol) return refuseSearchVolume(r.failure);
        reg = uif1_selectRegularizer(r.data, r.model.p, r.types.inverter);
        if (!reg) return refuseInverter(r.failure);
        weighter.reset(new DV_WEI_UnaryWeighter_c(*s.sim));
        return true;
    }
};

/// The fixed or rotating fit over all samples at once; its analyzer's execution state.
template <class Goal>
bool fitOnce(const FitRequest& r, bool fixed, CON_Matrix_t<double>& outResult)
{
    FitChain chain;
    if (!chain.build(r)) return false;
    DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
    DV_INV_AnalyzerInverseLinear_c linearestimator(r.data, *chain.s.sim, dipolegrid, *chain.weighter, *chain.reg);
    Goal goalfunction(r.data, *chain.s.sim, chain.crit, *chain.vol, linearestimator);
    const bool megFixed = fixed && r.model.sensorType == sensortype_MEG;
    if (megFixed) {
        CON_Vector_t<double> centre;
        if (r.model.forwardType == forwardtype_Sphere) centre = r.model.p.m_SpheresSettings.m_Center;
        goalfunction.usePenalty_NotRadial(true, centre);
    }
    std::unique_ptr<Optimizer> opt = makeOptimizer(goalfunction, r.types.optimizer, r.model.forwardType, r.model.p);
    if (!opt) return refuseOptimizer(r.failure);
    if (r.types.initialGuess != initialguesstype_Standard) return refuseInitialGuess(r.failure);
    DV_INI_InitialGuessStandard_c inguess;
    const initialguess_c& g = r.model.p.m_InitialGuessSettings;
    const UIF1_HeadOutline outline = headOutline(r.model.forwardType, r.model.head, r.model.p);
    warnAboutStarts(outline, g, r.nDipoles);
    if (g.m_bUpdatedSettings) {
        CON_Matrix_t<double> positions = startPositions(g, 0, g.m_numinitialguesspos);
        std::printf("\n Initial guess present\n");
        inguess.setInitialGuessPositions(positions);
        if (megFixed) {
            CON_Matrix_t<double> directions;
            if (!tangentialStartDirections(goalfunction, g, directions, r.failure)) return false;
            inguess.setInitialGuessDirections(directions);
        }
    }
    int n = r.nDipoles;
    DV_INV_AnalyzerInverseDipoleFit_c inversefit(n, inguess, *opt);
    inversefit.run();
    inversefit.getResult(outResult);
    if (!inversefit.getExecutionState()) return r.failure.note("the optimizer ended without a fit");
    const UIF1_FitRun run = fitRun(*opt, r.types.optimizer, outResult, 0);
    uif1_tellRegularisation(*chain.reg, r.model.p);
    uif1_warnOutsideHead(outline, fittedPositions(outResult, r.nDipoles), "fitted dipole", "");
    warnUnconverged(r.types.optimizer, r.model.p, run.budget, run.converged() ? 0 : 1, 1);
    uif1_reportFitSummary(uif1_fitSummary(outResult, r.nDipoles, run, outline));
    return true;
}

/// The moving fit: one rotating-dipole fit per sample, the samples' results side by side.
bool movingFit(const FitRequest& r, CON_Matrix_t<double>& outResult)
{
    FitChain chain;
    if (!chain.build(r)) return false;
    const initialguess_c& g = r.model.p.m_InitialGuessSettings;
    const UIF1_HeadOutline outline = headOutline(r.model.forwardType, r.model.head, r.model.p);
    // One dipole with several starts tries each start in turn; otherwise every dipole needs one.
    const bool startEach = g.m_bUpdatedSettings && r.nDipoles < 2 && r.nDipoles != g.m_numinitialguesspos;
    warnAboutStarts(outline, g, startEach ? 1 : r.nDipoles);
    const int channels = static_cast<int>(r.data.height());
    const int samples = static_cast<int>(r.data.length());
    UIF1_FitRun all;  // the evaluations of every sample, and the budget of each
    int converged = 0;
    for (int ii = 0; ii < samples; ++ii) {
        CON_Matrix_t<double> RefDataOneSample;
        RefDataOneSample.allocate(channels, 1);
        for (int c = 0; c < channels; ++c) RefDataOneSample[c][0] = r.data[c][ii];
        DV_GRI_GridGeneratorSingleDipoles_c dipolegrid;
        DV_INV_AnalyzerInverseLinear_c linearestimator(RefDataOneSample, *chain.s.sim, dipolegrid, *chain.weighter,
                                                       *chain.reg);
        DV_GOA_GoalFunctionDipoleRotating_c goalfunction(RefDataOneSample, *chain.s.sim, chain.crit, *chain.vol,
                                                         linearestimator);
        std::unique_ptr<Optimizer> opt = makeOptimizer(goalfunction, r.types.optimizer, r.model.forwardType, r.model.p);
        if (!opt) return refuseOptimizer(r.failure);
        if (r.types.initialGuess != initialguesstype_Standard) return refuseInitialGuess(r.failure);
        DV_INI_InitialGuessStandard_c inguess;
        int n = r.nDipoles;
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
        if (startEach) {
            for (int jj = 0; jj < g.m_numinitialguesspos && fitted; ++jj) {
                std::printf("\n Set initial guess for new inverse fit\n");
                CON_Matrix_t<double> positions = startPositions(g, jj, 1);
                std::cout << "==== " << jj + 1 << ". initial guess position:" << std::endl;
                for (int k = 0; k < 3; ++k) std::cout << "InPositions[" << k << "][0]=" << positions[k][0] << std::endl;
                inguess.setInitialGuessPositions(positions);
                CON_Matrix_t<double> resultmatrixoneinitialguess;
                fitted = fitSample(resultmatrixoneinitialguess);
                // The start whose fit explains the sample best is kept.
                if (fitted && (jj == 0 || runGoodness(resultmatrixoneinitialguess) > runGoodness(resultmatrixonesample)))
                    resultmatrixonesample = resultmatrixoneinitialguess;
            }
        } else {
            if (g.m_bUpdatedSettings) {
                std::printf("\n Set initial guess for new inverse fit\n");
                CON_Matrix_t<double> positions = startPositions(g, 0, g.m_numinitialguesspos);
                for (int k = 0; k < g.m_numinitialguesspos; ++k)
                    for (int row = 0; row < 3; ++row)
                        std::cout << "InPositions[" << row << "][" << k << "]=" << positions[row][k] << std::endl;
                inguess.setInitialGuessPositions(positions);
            }
            fitted = fitSample(resultmatrixonesample);
        }
        if (!fitted) {
            std::printf("\nThe fit of sample %d did not complete.\n", ii);
            return r.failure.note("the optimizer ended without a fit in sample " + std::to_string(ii + 1));
        }
        const UIF1_FitRun run = fitRun(*opt, r.types.optimizer, resultmatrixonesample, 0);
        all.evaluations += run.evaluations;
        all.budget = run.budget;
        all.simplex = run.simplex;
        if (run.converged()) ++converged;
        if (ii == 0) outResult = resultmatrixonesample;
        else outResult = outResult | resultmatrixonesample;
    }
    uif1_tellRegularisation(*chain.reg, r.model.p);
    uif1_warnOutsideHead(outline, fittedPositions(outResult, samples * r.nDipoles), "fitted dipole", "",
                         samples > 1 ? r.nDipoles : 0);
    warnUnconverged(r.types.optimizer, r.model.p, all.budget, samples - converged, samples);
    uif1_reportFitSummary(uif1_movingFitSummary(outResult, r.nDipoles, samples, all, converged, outline));
    return true;
}

}  // namespace

bool UIF1_c::uif1_movingdipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                  int nDipoles, const UIF_FitTypes& inTypes)
{
    return movingFit({inReferenceData, inModel, nDipoles, inTypes, m_Failure}, outResult);
}

bool UIF1_c::uif1_rotatingdipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel,
                                    MatrixD& outResult, int nDipoles, const UIF_FitTypes& inTypes)
{
    return fitOnce<DV_GOA_GoalFunctionDipoleRotating_c>({inReferenceData, inModel, nDipoles, inTypes, m_Failure}, false,
                                                        outResult);
}

bool UIF1_c::uif1_fixeddipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                 int nDipoles, const UIF_FitTypes& inTypes)
{
    return fitOnce<DV_GOA_GoalFunctionDipoleFixed_c>({inReferenceData, inModel, nDipoles, inTypes, m_Failure}, true,
                                                     outResult);
}
