/*
 * Fits parameters by damped least squares, with the goal function supplying values, normal matrix
 * and gradient. In each iteration run() normalises and scales the equations once, then step()
 * chains CalcC, Solve, Descale and updateParameters for every damping tried, and the goal values
 * decide which trial replaces the current parameters. The damping lives in m_Settings[0] and
 * carries over from one iteration, and one run, to the next. The mask m_UsedParameters ties the
 * compact solution vector to entries of the parameter matrix.
 */
#include "toolbox/inverse/DV_OPT_OptimizerMarquardt_c.h"

#include "toolbox/inverse/INV_OptimizerVectors.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <limits>

namespace {

// A mask counts only when it matches the parameter matrix in both dimensions; updateParameters
// otherwise treats every entry as optimised.
bool sameShape(const CON_Matrix_t<bool>& mask, const CON_Matrix_t<double>& P)
{
    return mask.height() == P.height() && mask.length() == P.length();
}

// Range of the damping ladder.
constexpr double kLadderLow = 1e-5;
constexpr double kLadderHigh = 1e5;

// Both ends are included, and NaN fails the test, which ends a ladder.
bool onLadder(double lambda) { return kLadderLow <= lambda && lambda <= kLadderHigh; }

}  // namespace

DV_OPT_OptimizerMarquardt_c::DV_OPT_OptimizerMarquardt_c(DV_GOA_AbstractGoalFunction_c& goalFunction)
    : DV_OPT_AbstractOptimizerContinuous_c(goalFunction),
      m_bValid(true),
      m_bSettingsSet(false),
      m_bStopCriteriaSet(false),
      m_bPositionOptimizationDisabled(false)
{
    setDefaultSettings();
    setDefaultStopCriteria();
}

const std::string& DV_OPT_OptimizerMarquardt_c::getTypeName() const
{
    static const std::string name = "Optimizer_Marquardt";
    return name;
}

bool DV_OPT_OptimizerMarquardt_c::setDefaultSettings()
{
    m_Settings = INV_valuesOf({0.01, 10.0, 2.0});
    m_bSettingsSet = true;
    return true;
}

bool DV_OPT_OptimizerMarquardt_c::setDefaultStopCriteria()
{
    m_StopCriteria = INV_valuesOf({80.0, 0.001, 1000.0, 0.001, 0.1});
    m_bStopCriteriaSet = true;
    return true;
}

bool DV_OPT_OptimizerMarquardt_c::setSettings(CON_Vector_t<double> settings)
{
    return INV_storeOfLength(m_Settings, m_bSettingsSet, settings, 3);
}

bool DV_OPT_OptimizerMarquardt_c::setStopCriteria(CON_Vector_t<double> criteria)
{
    return INV_storeOfLength(m_StopCriteria, m_bStopCriteriaSet, criteria, 5);
}

void DV_OPT_OptimizerMarquardt_c::linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments)
{
    m_GoalFunction.linearEstimation(parameters, moments);
}

bool DV_OPT_OptimizerMarquardt_c::isOptimizationNeeded(CON_Matrix_t<double>& P)
{
    // Three rows hold positions alone, so with fixed positions nothing is left to optimise.
    if (m_bPositionOptimizationDisabled && P.height() == 3) return false;
    // Without a fitting mask every parameter is free.
    if (!sameShape(m_UsedParameters, P)) return true;
    if (P.length() == 0) return false;
    for (unsigned r = 0; r < P.height(); ++r)
        for (unsigned c = 0; c < P.length(); ++c)
            if (m_UsedParameters[static_cast<int>(r)][static_cast<int>(c)]) return true;
    return false;
}

// Replaces a mask set earlier, and the flag it sets makes later runs rebuild the mask too. A 5 x 1
// matrix gets the mask false, false, false, true, true.
void DV_OPT_OptimizerMarquardt_c::prepareOptimizationWithoutPositions(CON_Matrix_t<double>& P)
{
    if (P.height() <= 2) return;
    m_bPositionOptimizationDisabled = true;
    m_UsedParameters.allocate_or_clear(P.height(), P.length());
    for (unsigned r = 0; r < P.height(); ++r)
        for (unsigned c = 0; c < P.length(); ++c) m_UsedParameters[static_cast<int>(r)][static_cast<int>(c)] = r >= 3;
}

void DV_OPT_OptimizerMarquardt_c::updateParameters(const CON_Matrix_t<double>& current, const CON_Vector_t<double>& y,
                                                   CON_Matrix_t<double>& updated)
{
    updated = current;
    const bool masked = sameShape(m_UsedParameters, current);
    int k = 0;
    for (int r = 0; r < static_cast<int>(current.height()); ++r)
        for (int c = 0; c < static_cast<int>(current.length()); ++c) {
            // Skipped entries do not advance k, because y holds optimised entries only. With rows
            // 0 to 2 fixed in a 5 x 1 matrix, y[0] goes to row 3 and y[1] to row 4.
            if (masked && !m_UsedParameters[r][c]) continue;
            if (k < static_cast<int>(y.length())) updated[r][c] = current[r][c] + y[k];
            ++k;
        }
}

void DV_OPT_OptimizerMarquardt_c::CalcC(const CON_Matrix_t<double>& W, CON_Matrix_t<double>& K, double lambda)
{
    const int n = static_cast<int>(W.height());
    // On the unit diagonal of W a damping of 0.01 gives 1.01. A small lambda leaves nearly the
    // Gauss-Newton step; a large one shortens the step and turns it towards the scaled gradient.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) K[i][j] = i == j ? W[i][j] * (1.0 + lambda) : W[i][j];
}

bool DV_OPT_OptimizerMarquardt_c::Solve(CON_Matrix_t<double>& K, CON_Vector_t<double>& b, CON_Vector_t<double>& y)
{
    const int n = static_cast<int>(K.height());
    CON_Matrix_t<double> B, X;
    B.allocate_or_clear(n, 1);
    for (int i = 0; i < n; ++i) B[i][0] = b[i];
    y.allocate_or_clear(n);
    if (n == 0) return true;
    // The pseudo-inverse copes with parameters that have no or the same effect on the data, where
    // K is singular and a plain inverse would not exist.
    PseudoInverseAndSolve(n, n, 1, K, B, X);
    for (int i = 0; i < n; ++i) y[i] = X[i][0];
    return true;
}

// Divides row and column i by the root of A[i][i], so parameters of different units become
// comparable and one damping suits all. A = {{4, 2}, {2, 9}} with g = {2, 3} gives d = {2, 3},
// off-diagonals 1/3 and gScaled = {1, 1}.
void DV_OPT_OptimizerMarquardt_c::Scale(const CON_Matrix_t<double>& A, const CON_Vector_t<double>& g,
                                        CON_Matrix_t<double>& W, CON_Vector_t<double>& gScaled)
{
    const int n = static_cast<int>(A.height());
    CON_Vector_t<double> d;
    d.allocate_or_clear(n);
    for (int i = 0; i < n; ++i) d[i] = A[i][i] > 1e-36 ? std::sqrt(A[i][i]) : 0.0;
    W.allocate_or_clear(n, n);
    gScaled.allocate_or_clear(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) W[i][j] = std::fabs(A[i][j]) < 1e-200 ? 0.0 : A[i][j] / (d[i] * d[j] + 1e-200);
        if (std::fabs(A[i][i]) < 1e-200) gScaled[i] = 0.0;
        else if (A[i][i] > 1e-36) gScaled[i] = g[i] / (d[i] + 1e-200);
        else gScaled[i] = g[i] / 1e-200;
    }
}

// Needs the same A that Scale received, as it divides by the same roots. With a diagonal of 4 a
// scaled step of 1 becomes 0.5.
void DV_OPT_OptimizerMarquardt_c::Descale(const CON_Matrix_t<double>& A, CON_Vector_t<double>& y)
{
    for (int i = 0; i < static_cast<int>(y.length()); ++i) {
        // A parameter with practically no curvature gets a zero step and keeps its value, which
        // also discards the huge scaled gradient that Scale can give it.
        if (std::fabs(A[i][i]) < 1e-30) y[i] = 0.0;
        else if (A[i][i] > 1e-36) y[i] = y[i] / (std::sqrt(A[i][i]) + 1e-200);
        else y[i] = y[i] / 1e-200;
    }
}

void DV_OPT_OptimizerMarquardt_c::computeProgress(const CON_Matrix_t<double>& before, const CON_Matrix_t<double>& after,
                                                  CON_Vector_t<double>& progress)
{
    progress.allocate(2);
    progress = 0.0;
    const std::string& goal = getGoalFunctionTypeName();
    const bool fixed = goal == "Goal_Function_Dipole_Fixed";
    const bool dipole = fixed || goal == "Goal_Function_Dipole_Rotating";
    // For dipole goals only the position rows count as shift; for other goals the whole matrix
    // does.
    const int rows = dipole ? std::min(3, static_cast<int>(before.height())) : static_cast<int>(before.height());
    double sum = 0.0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < static_cast<int>(before.length()); ++c) {
            const double d = before[r][c] - after[r][c];
            sum += d * d;
        }
    // One length over all columns together: two dipoles moving by 0.003 and 0.004 give 0.005.
    progress[0] = sum > 1e-36 ? std::sqrt(sum) : 0.0;
    // Rows 3 and 4 are treated as angles whose changes combine into one rotation, summed over the
    // dipoles. A change of 0.1 in one angle alone gives 0.1. For other goals the entry stays zero
    // and cannot keep the loop going.
    if (fixed && before.height() >= 5)
        for (int c = 0; c < static_cast<int>(before.length()); ++c)
            progress[1] += std::acos(std::cos(before[3][c] - after[3][c]) * std::cos(before[4][c] - after[4][c]));
}

void DV_OPT_OptimizerMarquardt_c::step(const CON_Matrix_t<double>& W, const CON_Matrix_t<double>& A,
                                       const CON_Vector_t<double>& gScaled, double lambda,
                                       const CON_Matrix_t<double>& current, CON_Matrix_t<double>& trial)
{
    // Rebuilt from W for each damping, so W, A and gScaled can serve all trials of an iteration.
    // m_K must already have the size of W.
    CalcC(W, m_K, lambda);
    CON_Vector_t<double> b(gScaled);
    Solve(m_K, b, m_y);
    Descale(A, m_y);
    updateParameters(current, m_y, trial);
}

void DV_OPT_OptimizerMarquardt_c::run(CON_Matrix_t<double>& start, CON_Matrix_t<double>& result)
{
    if (!m_bSettingsSet) setDefaultSettings();
    if (!m_bStopCriteriaSet) setDefaultStopCriteria();
    m_RanOutOfBudget = false;
    // Without a Jacobian the start is handed back as it is, and the quality vector is not
    // refilled.
    if (!m_GoalFunction.hasJacobiMatrix()) {
        result = start;
        return;
    }
    const CON_Vector_t<double> stop(m_StopCriteria);
    CON_Matrix_t<double> X(start), Xold, P1, P2, trial, A, W;
    CON_Vector_t<double> g, gScaled, progress(2, 0.0);
    // Starts above the stop thresholds, as does Fprevious below, so that the criteria cannot end
    // the loop before the first iteration.
    progress[0] = stop[3] + 10.0;
    progress[1] = stop[4] + 10.0;
    double F = m_GoalFunction.computeGoalFunction(X);
    int counter = 0;

    // Past the budget, so that no iteration runs.
    if (!isOptimizationNeeded(start)) {
        // For a budget of 1000 the counter becomes 1001 and the loop condition 1000 >= 1001 fails
        // at once. A negative budget already fails against 0.
        const double budget = stop[2];
        counter = budget >= 0.0 && budget < std::numeric_limits<int>::max() - 1.0 ? static_cast<int>(budget) + 1
                  : budget < 0.0                                                 ? 0
                                                                                 : std::numeric_limits<int>::max();
    }
    // Comes after the check above, which has to see the mask as the caller left it.
    if (m_bPositionOptimizationDisabled) prepareOptimizationWithoutPositions(start);
    if (!sameShape(m_UsedParameters, start)) m_UsedParameters.clear();

    const double nu = m_Settings[2];
    double Fprevious = F + 10.0;
    const auto goesOn = [&] {
        // Any one criterion still above its threshold keeps the loop going; all three must be
        // small to end it. A negative or NaN goal value ends it regardless.
        return (progress[0] > stop[3] || progress[1] > stop[4] || Fprevious - F > stop[1]) && F >= 0.0;
    };
    // The budget is tested between iterations only, so a ladder may overrun it. An iteration
    // without a ladder adds 4 to the counter, which allows at most 251 iterations for a budget of
    // 1000.
    while (goesOn() && stop[2] >= counter) {
        Xold = X;
        const double F0 = m_GoalFunction.computeGoalFunction(X);
        m_GoalFunction.computeJacobiMatrix(X, A, g, m_UsedParameters);
        // Relative to the largest curvature, the thresholds of Scale and Descale no longer
        // freeze a coordinate of data in a small unit (MEG in T); the step is unchanged.
        const double scale = INV_normalEquationScale(A);
        A *= 1.0 / scale;
        // The gradient takes the same factor as the matrix; otherwise the length of the step would
        // change.
        for (unsigned i = 0; i < g.length(); ++i) g[static_cast<int>(i)] /= scale;
        Scale(A, g, W, gScaled);
        m_K.allocate_or_clear(W.height(), W.length());

        const double lambda = m_Settings[0];
        step(W, A, gScaled, lambda, X, P1);
        step(W, A, gScaled, lambda / nu, X, P2);
        // Counts the three goal evaluations of this iteration: F0, F1 and F2.
        int c = counter + 3;
        const double F1 = m_GoalFunction.computeGoalFunction(P1);
        const double F2 = m_GoalFunction.computeGoalFunction(P2);

        double Fnew = F;
        const CON_Matrix_t<double>* accepted = nullptr;
        // The lighter damping wins when its trial is no worse than both the start and the other
        // trial, and it is then kept. With F0 = 10, F1 = 8 and F2 = 7, a lambda of 0.01 drops to
        // 0.005; with F1 and F2 swapped P1 is taken and lambda stays.
        if (F2 <= F0 && F2 <= F1) {
            Fnew = F2;
            m_Settings[0] = lambda / nu;
            accepted = &P2;
        }
        if (F1 <= F0 && !(F1 > F2)) {
            Fnew = F1;
            // On a tie (F1 = F2) the damping stays λ/ν and its step P2 stays accepted.
            if (!accepted) accepted = &P1;
        }
        if (!accepted) {
            // Both trials made the goal worse: raise the damping, then lower it. A ladder
            // also ends once its trials alone exceed the evaluation budget (a factor ν of 1
            // would never leave the range).
            const double lambdaStart = m_Settings[0];
            bool tried = false;
            const auto climb = [&](bool up) {
                // The range is tested before the change, so the last trial may lie just outside
                // it. From 0.01 with nu = 2 the way up has at most 24 trials, ending near 167772,
                // and the way down 10.
                for (int trials = 0; !accepted && onLadder(m_Settings[0]) && trials <= stop[2]; ++trials) {
                    m_Settings[0] = up ? m_Settings[0] * nu : m_Settings[0] / nu;
                    step(W, A, gScaled, m_Settings[0], X, trial);
                    ++c;
                    Fnew = m_GoalFunction.computeGoalFunction(trial);
                    tried = true;
                    if (Fnew <= F0) accepted = &trial;
                }
            };
            climb(true);
            if (!accepted) {
                // The way down starts from the original damping, rounded to single precision, not
                // from where the way up ended.
                m_Settings[0] = static_cast<double>(static_cast<float>(lambdaStart));
                climb(false);
            }
            // Happens when the damping is off the ladder from the outset. Equal goal values then
            // mean no descent, and with X unchanged the default criteria end the loop.
            if (!tried) Fnew = F;
        }
        if (accepted) X = *accepted;

        computeProgress(Xold, X, progress);
        // Comes after computeProgress, so the progress describes the step that was tried. After a
        // failed ladder X is still Xold, and the risen goal value counts as no descent.
        if (Fnew > F) X = Xold;
        counter = c + 1;
        Fprevious = F;
        F = Fnew;
    }

    // If the criteria would still go on once the loop has ended, the counter was what stopped it.
    m_RanOutOfBudget = goesOn();
    result = X;
    // The quality describes the returned parameters, not the last trial point.
    m_GoalFunction.computeGoalFunction(X);
    INV_fillOptimizeQuality(m_GoalFunction, m_OptimizeQuality, F > 1e-200 ? std::fabs(F - Fprevious) / F : 0.0,
                            counter + 1.0);
}
