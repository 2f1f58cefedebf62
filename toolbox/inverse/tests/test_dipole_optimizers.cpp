// The Marquardt and simplex optimizers on scripted goal functions.
#include "toolbox/inverse/tests/LinearTestSupport.h"
#include "toolbox/inverse/DV_OPT_OptimizerMarquardt_c.h"
#include "toolbox/inverse/OPT_OptimizerSimplex_c.h"

#include <functional>

using lintest::entries;
using lintest::matrix;
using lintest::vector;

namespace {

/// A goal function given by a value function; its Jacobian is the identity normal matrix
/// (or `normalMatrix`) and the gradient `gradient(P)`. With `explained` set, the additional values are
/// (explained(P), 7, then T per-sample values 1, 2, ... and T norms 10, 20, ...).
class ScriptedGoal : public DV_GOA_AbstractGoalFunction_c {
public:
    // The type name is more than a label: the optimizer measures its progress by it and decides
    // from it whether anything remains to optimise once positions are held.
    ScriptedGoal(std::string type, std::function<double(const CON_Matrix_t<double>&)> value)
        : type(std::move(type)), value(std::move(value))
    {
    }
    bool isValidGoalFunction() override { return true; }
    const std::string& getTypeName() const override { return type; }
    double computeGoalFunction(CON_Matrix_t<double>& P) override
    {
        // Recording each point in call order lets the tests recover step sizes and count
        // evaluations without looking inside the optimizer.
        evaluated.push_back(P);
        // Left without this function, the goal provides no additional values, and the optimizers
        // have no goodness of fit to work with.
        if (explained) {
            m_AdditionalGoalFunctionValues.allocate(2 * samples + 2);
            m_AdditionalGoalFunctionValues[0] = explained(P);
            m_AdditionalGoalFunctionValues[1] = 7.0;
            for (int t = 0; t < samples; ++t) {
                m_AdditionalGoalFunctionValues[2 + t] = t + 1.0;
                m_AdditionalGoalFunctionValues[2 + samples + t] = 10.0 * (t + 1);
            }
        }
        return value(P);
    }
    void linearEstimation(CON_Matrix_t<double>& P, CON_Matrix_t<double>& moments) override { moments = P; }
    bool hasJacobiMatrix() override { return true; }
    bool computeJacobiMatrix(CON_Matrix_t<double>& P, CON_Matrix_t<double>& normal, CON_Vector_t<double>& g,
                             CON_Matrix_t<bool> used) override
    {
        // Both the iteration count and the proof that no iteration ran rest on this counter, since
        // the Marquardt optimizer asks for one Jacobian per iteration.
        ++jacobians;
        int n = 0;
        // A mask counts only if its shape equals that of the parameters, the same rule the real
        // goal functions keep; otherwise all entries are free.
        const bool masked = used.height() == P.height() && used.length() == P.length();
        for (unsigned r = 0; r < P.height(); ++r)
            for (unsigned c = 0; c < P.length(); ++c)
                if (!masked || used[int(r)][int(c)]) ++n;
        if (normalMatrix.height() == static_cast<unsigned>(n)) {
            normal = normalMatrix;
        } else {
            // With the identity as normal matrix a damping of λ turns the gradient g into the step
            // g / (1 + λ), so steps can be worked out by hand.
            normal = CON_Matrix_t<double>(n, n, 0.0);
            for (int i = 0; i < n; ++i) normal[i][i] = 1.0;
        }
        // The default gradient of ones pushes each free parameter upwards by the same amount.
        g = gradient ? gradient(P) : CON_Vector_t<double>(n, 1.0);
        return true;
    }
    void setReferenceData(CON_Matrix_t<double>&) override {}
    int GetReferenceDataLength() override { return samples; }
    int GetNumberOfParametersPerDip() override { return 3; }

    std::string type;
    std::function<double(const CON_Matrix_t<double>&)> value;
    std::function<double(const CON_Matrix_t<double>&)> explained;
    std::function<CON_Vector_t<double>(const CON_Matrix_t<double>&)> gradient;
    CON_Matrix_t<double> normalMatrix;  // of the parameters' count; otherwise the identity
    int samples = 2;
    int jacobians = 0;
    std::vector<CON_Matrix_t<double>> evaluated;
};

// These strings must equal the type names of the real goal functions, because the optimizer
// compares them.
const std::string kRotating = "Goal_Function_Dipole_Rotating";
const std::string kFixed = "Goal_Function_Dipole_Fixed";

// Both matrices must have the same shape; only the size of P is looked at.
double squaredDistance(const CON_Matrix_t<double>& P, const CON_Matrix_t<double>& target)
{
    double sum = 0.0;
    for (unsigned r = 0; r < P.height(); ++r)
        for (unsigned c = 0; c < P.length(); ++c) sum += std::pow(P[int(r)][int(c)] - target[int(r)][int(c)], 2);
    return sum;
}

}  // namespace

TEST(MarquardtOptimizer, SettingsAndStopCriteriaKeepTheirLengths)
{
    ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>&) { return 0.0; });
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    EXPECT_EQ(optimizer.getTypeName(), "Optimizer_Marquardt");
    EXPECT_TRUE(optimizer.isValidOptimizer());
    // In the settings, entry 0 is the damping λ and entry 2 the factor ν by which it is raised or
    // lowered. In the stop criteria, entry 2 is the limit on the evaluation count.
    const std::vector<double> settings = {0.01, 10, 2}, stop = {80, 0.001, 1000, 0.001, 0.1};
    EXPECT_EQ(entries(optimizer.getSettings()), settings);
    EXPECT_EQ(entries(optimizer.getStopCriteria()), stop);
    // A vector of the wrong length is refused as a whole: the call returns false and the stored
    // values stay as they were, which the two comparisons below confirm.
    EXPECT_FALSE(optimizer.setStopCriteria(vector({1, 2, 3})));
    EXPECT_FALSE(optimizer.setSettings(vector({1, 2, 3, 4})));
    EXPECT_EQ(entries(optimizer.getSettings()), settings);
    EXPECT_EQ(entries(optimizer.getStopCriteria()), stop);
    EXPECT_TRUE(optimizer.setSettings(vector({0.5, 1, 3})));
    EXPECT_TRUE(optimizer.setStopCriteria(vector({1, 2, 3, 4, 5})));
    EXPECT_EQ(entries(optimizer.getStopCriteria()), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(optimizer.setDefaultSettings());
    EXPECT_TRUE(optimizer.setDefaultStopCriteria());
    EXPECT_EQ(entries(optimizer.getSettings()), settings);
    EXPECT_EQ(entries(optimizer.getStopCriteria()), stop);
}

TEST(MarquardtOptimizer, NothingToOptimiseRunsNoIteration)
{
    // Positions fixed on rotating dipoles, or a mask without a flag.
    for (int variant = 0; variant < 2; ++variant) {
        // The value at the start is 1 + 0.5² = 1.25, the divisor of the third quality entry below.
        ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>& P) { return 1.0 + P[0][0] * P[0][0]; });
        goal.explained = [](const CON_Matrix_t<double>&) { return 0.25; };
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        CON_Matrix_t<double> start = matrix({{0.5}, {0.1}, {0.2}}), result;
        // Rotating dipoles have position parameters only, so holding the positions leaves none
        // free, just like a mask without a flag.
        if (variant == 0) optimizer.disablePositionOptimization();
        else optimizer.setUsedParametersDefinition(CON_Matrix_t<bool>(3, 1, false));
        EXPECT_FALSE(optimizer.isOptimizationNeeded(start));
        optimizer.run(start, result);
        EXPECT_EQ(goal.jacobians, 0);
        EXPECT_EQ(lintest::relativeDifference(result, start), 0.0);
        CON_Vector_t<double> quality;
        optimizer.getOptimizeQuality(quality);
        // The first entry is 100 (1 - 0.25) = 75 percent explained, and 7 is passed on from the
        // goal. The reported count of 1002 lies above the default limit of 1000 although no
        // iteration ran. Sample percentages and norms follow unchanged.
        EXPECT_EQ(entries(quality), (std::vector<double>{75.0, 7.0, 10.0 / 1.25, 1002.0, 1.0, 2.0, 10.0, 20.0})) << variant;
    }
}

TEST(MarquardtOptimizer, OptimisationNeededAndPositionFreeMask)
{
    ScriptedGoal goal(kFixed, [](const CON_Matrix_t<double>&) { return 0.0; });
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    CON_Matrix_t<double> five(5, 2, 0.0), none, three(3, 2, 0.0);
    EXPECT_TRUE(optimizer.isOptimizationNeeded(five));
    EXPECT_FALSE(optimizer.isOptimizationNeeded(none));  // no columns: nothing to optimise
    // With three rows there is nothing below the positions, so the mask has no free entry.
    optimizer.prepareOptimizationWithoutPositions(three);
    EXPECT_TRUE(optimizer.isPositionOptimizationDisabled());
    EXPECT_FALSE(optimizer.isOptimizationNeeded(three));
    // Five rows leave the two angle rows free. The mask is rebuilt for this shape, so the call has
    // to be repeated whenever the shape of the parameters changes.
    optimizer.prepareOptimizationWithoutPositions(five);
    const CON_Matrix_t<bool>& mask = optimizer.getUsedParametersDefinition();
    ASSERT_EQ(mask.height(), 5u);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(mask[r][c], r >= 3);
    EXPECT_TRUE(optimizer.isOptimizationNeeded(five));

    // Steps reach only the flagged entries, row by row.
    CON_Matrix_t<double> updated;
    // The step vector has one entry per flagged parameter, four here, not one per matrix entry.
    optimizer.updateParameters(five, vector({1, 2, 3, 4}), updated);
    EXPECT_EQ(updated[3][0], 1.0);
    EXPECT_EQ(updated[3][1], 2.0);
    EXPECT_EQ(updated[4][0], 3.0);
    EXPECT_EQ(updated[4][1], 4.0);
    EXPECT_EQ(updated[0][0], 0.0);
}

TEST(MarquardtOptimizer, ScalingDampingSolvingAndDescaling)
{
    ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>&) { return 0.0; });
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    CON_Matrix_t<double> A = matrix({{4, 2, 0}, {2, 9, 0}, {0, 0, 0}}), W, K(3, 3, 0.0);
    CON_Vector_t<double> g = vector({2, 3, 5}), gs, y;
    // Scaling divides A_ij by √(A_ii A_jj) and g_i by √A_ii. With diagonal roots 2 and 3, the
    // entry 2 becomes 2/6 and the gradient (2, 3) becomes (1, 1). The third parameter has no
    // curvature, so its row and gradient entry are set to 0 instead of being divided by 0,
    // although g there is 5.
    optimizer.Scale(A, g, W, gs);
    EXPECT_NEAR(W[0][0], 1.0, 1e-15);
    EXPECT_NEAR(W[0][1], 2.0 / 6.0, 1e-15);
    EXPECT_EQ(W[2][2], 0.0);
    EXPECT_NEAR(gs[0], 1.0, 1e-15);
    EXPECT_NEAR(gs[1], 1.0, 1e-15);
    EXPECT_EQ(gs[2], 0.0);
    // Damping is added to the diagonal alone, 1 + 0.5, and the other entries are carried over. K
    // is given its size beforehand by the test, while W is sized by Scale.
    optimizer.CalcC(W, K, 0.5);
    EXPECT_NEAR(K[1][1], 1.5, 1e-15);
    EXPECT_NEAR(K[0][1], 2.0 / 6.0, 1e-15);
    EXPECT_TRUE(optimizer.Solve(K, gs, y));
    // [[1.5, 1/3], [1/3, 1.5]] y = (1, 1); the zero row has no solution part.
    const double expected = 1.0 / (1.5 + 1.0 / 3.0);
    EXPECT_NEAR(y[0], expected, 1e-12);
    EXPECT_NEAR(y[1], expected, 1e-12);
    EXPECT_NEAR(y[2], 0.0, 1e-12);
    // Takes the solution back to the original units by dividing by the same roots 2 and 3. It
    // therefore needs the unscaled A, the one that was given to Scale.
    optimizer.Descale(A, y);
    EXPECT_NEAR(y[0], expected / 2.0, 1e-12);
    EXPECT_NEAR(y[1], expected / 3.0, 1e-12);
    EXPECT_EQ(y[2], 0.0);
}

TEST(MarquardtOptimizer, TheStepsDoNotDependOnTheUnitOfTheNormalEquations)
{
    // Normal equations whose largest curvature is 1.5, and the same in units 4^-70 (below
    // any absolute threshold) and 4^40 apart: the two trial steps of the first iteration
    // are bit for bit those that Scale, CalcC, Solve and Descale give on the first ones.
    const CON_Matrix_t<double> A0 = matrix({{1.5, 0.3, -0.2}, {0.3, 0.7, 0.1}, {-0.2, 0.1, 0.45}});
    const CON_Vector_t<double> g0 = vector({0.3, -0.7, 0.11});
    const CON_Matrix_t<double> start = matrix({{0.01}, {0.02}, {0.07}});
    // The units are powers of four, 2^-140 and 2^80, so their square roots are exact powers of two
    // and scaling brings in no rounding. With a factor such as 10 the bitwise comparison could
    // fail on the last digit.
    for (const double unit : {1.0, std::ldexp(1.0, -140), std::ldexp(1.0, 80)}) {
        ScriptedGoal goal(kRotating, [&](const CON_Matrix_t<double>& P) { return squaredDistance(P, start); });
        goal.normalMatrix = A0 * unit;
        // The gradient carries the same unit as the normal matrix, so the unit cancels in the
        // step.
        goal.gradient = [&](const CON_Matrix_t<double>&) {
            CON_Vector_t<double> g(g0);
            for (int i = 0; i < 3; ++i) g[i] *= unit;
            return g;
        };
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        optimizer.setDefaultSettings();
        // These are read before the run, because the run overwrites λ with its last damping.
        const double lambda = optimizer.getSettings()[0], nu = optimizer.getSettings()[2];
        CON_Matrix_t<double> from(start), result;
        optimizer.run(from, result);
        ASSERT_GE(goal.evaluated.size(), 4u) << unit;
        int trial = 2;  // after the goal at the start, twice
        // The first iteration tries λ and then λ/ν, in this order, so trial 2 belongs to the
        // undivided damping.
        for (const double damping : {lambda, lambda / nu}) {
            // The reference chain starts from the matrix without the unit in each round, so the
            // runs in all three units are held against the same numbers.
            CON_Matrix_t<double> A(A0), W, K(3, 3, 0.0), expected;
            CON_Vector_t<double> g(g0), gScaled, y;
            optimizer.Scale(A, g, W, gScaled);
            optimizer.CalcC(W, K, damping);
            optimizer.Solve(K, gScaled, y);
            optimizer.Descale(A, y);
            optimizer.updateParameters(start, y, expected);
            // Exact equality is intended: a threshold depending on the absolute size of the matrix
            // would show up here as a different step.
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(goal.evaluated[static_cast<size_t>(trial)][r][0], expected[r][0])
                    << "unit " << unit << ", damping " << damping << ", row " << r;
            ++trial;
        }
    }
}

TEST(MarquardtOptimizer, ProgressByGoalFunctionType)
{
    // The positions move by (3, 4, 0), a distance of 5, and the angles change by 0.2 and 0.3.
    const CON_Matrix_t<double> before = matrix({{0}, {0}, {0}, {0.3}, {0.4}}), after = matrix({{3}, {4}, {0}, {0.1}, {0.1}});
    struct Case {
        std::string type;
        double shift, rotation;
    };
    // Rotating dipoles count the three position rows only. Fixed dipoles report the position shift
    // and the angle change separately, combined as acos(cos 0.2 · cos 0.3). An unknown type takes
    // the length over all rows, √(25 + 0.04 + 0.09), and reports no rotation.
    const Case cases[] = {
        {kRotating, 5.0, 0.0},
        {kFixed, 5.0, std::acos(std::cos(0.2) * std::cos(0.3))},
        {"Other", std::sqrt(25.0 + 0.04 + 0.09), 0.0},
    };
    for (const Case& c : cases) {
        ScriptedGoal goal(c.type, [](const CON_Matrix_t<double>&) { return 0.0; });
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        CON_Vector_t<double> progress;
        optimizer.computeProgress(before, after, progress);
        EXPECT_NEAR(progress[0], c.shift, 1e-12) << c.type;
        EXPECT_NEAR(progress[1], c.rotation, 1e-12) << c.type;
    }
}

TEST(MarquardtOptimizer, QuadraticIsSolvedAndAStartAtTheOptimumStopsAfterOneIteration)
{
    const CON_Matrix_t<double> target = matrix({{0.01, -0.02}, {0.03, 0.0}, {0.05, 0.04}});
    for (bool atOptimum : {false, true}) {
        ScriptedGoal goal(kRotating, [&](const CON_Matrix_t<double>& P) { return squaredDistance(P, target); });
        // With the identity as normal matrix, target minus P is the full step to the minimum.
        // Damping shortens it, so λ = 0.01 leaves about one percent of the distance and a few
        // iterations suffice.
        goal.gradient = [&](const CON_Matrix_t<double>& P) {
            CON_Vector_t<double> g(6, 0.0);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 2; ++c) g[2 * r + c] = target[r][c] - P[r][c];  // row by row
            return g;
        };
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        CON_Matrix_t<double> start = atOptimum ? target : CON_Matrix_t<double>(3, 2, 0.0), result;
        optimizer.run(start, result);
        EXPECT_LT(squaredDistance(result, target), 1e-12);
        if (atOptimum) {
            // At the optimum the gradient is zero and the trials do not move, so the stop tests
            // are met after the first iteration.
            EXPECT_EQ(goal.jacobians, 1);
        }
    }
}

TEST(MarquardtOptimizer, BudgetLimitsTheCounterAndTheDampingHalvesOnEveryAcceptedStep)
{
    // A goal that keeps falling along +x: every iteration accepts the λ/ν step.
    ScriptedGoal goal("Other", [](const CON_Matrix_t<double>& P) { return 1e6 - P[0][0]; });
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    CON_Matrix_t<double> start = matrix({{0.0}}), result;
    optimizer.run(start, result);
    // Each iteration adds four to the count. After 250 of them it stands at 1000, which is not yet
    // past the limit, so one more runs and ends at 1004; the quality below reports one more than
    // that, 1005.
    EXPECT_EQ(goal.jacobians, 251);
    // Exact equality holds because dividing by 2 loses no digits in binary floating point, however
    // often it is repeated within the range of a double.
    EXPECT_EQ(optimizer.getSettings()[0], 0.01 / std::pow(2.0, 251));
    CON_Vector_t<double> quality;
    optimizer.getOptimizeQuality(quality);
    EXPECT_EQ(quality[3], 1005.0);
    // Without additional values there is no goodness of fit to report, and the quality falls back
    // to 1 and 0.
    EXPECT_EQ(quality[0], 1.0);  // no additional values
    EXPECT_EQ(quality[1], 0.0);
}

TEST(MarquardtOptimizer, DampingLadderUpThenDownThenGiveUp)
{
    // Every point but the start is worse: the iteration walks the whole ladder and gives up.
    struct Case {
        double lambda;
        std::vector<double> ladder;  // dampings of the extra trials
        float finalLambda;
    };
    std::vector<double> full;
    // Upwards the damping doubles from 0.02 to 0.01 · 2^24, about 167772. Larger dampings mean
    // shorter steps, so this direction searches ever closer to the start.
    for (int k = 1; k <= 24; ++k) full.push_back(0.01 * std::pow(2.0, k));
    // Downwards it halves from the stored λ, which has passed through single precision; hence the
    // cast of 0.01f. The last of these ten values is about 9.8e-6.
    for (int k = 1; k <= 10; ++k) full.push_back(static_cast<double>(0.01f) / std::pow(2.0, k));
    // Starting at 1e-6 there is no ladder in either direction: the iteration gives up after its
    // two regular trials and leaves λ alone.
    const Case cases[] = {{0.01, full, static_cast<float>(static_cast<double>(0.01f) / 1024.0)},
                          {1e-6, {}, 1e-6f}};
    for (const Case& c : cases) {
        // Only the exact start value scores 0.5, so a step of any size counts as worse and none is
        // accepted.
        ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>& P) { return P[0][0] == 0.5 ? 0.5 : 1.0; });
        goal.explained = [](const CON_Matrix_t<double>& P) { return P[0][0] == 0.5 ? 0.5 : 1.0; };
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        optimizer.setSettings(vector({c.lambda, 10, 2}));
        CON_Matrix_t<double> start = matrix({{0.5}, {0}, {0}}), result;
        // A gradient along x alone makes each trial differ from the start in entry (0, 0) only, by
        // 1 / (1 + λ).
        goal.gradient = [](const CON_Matrix_t<double>&) { return vector({1, 0, 0}); };
        optimizer.run(start, result);
        EXPECT_EQ(goal.jacobians, 1);
        EXPECT_EQ(lintest::relativeDifference(result, start), 0.0);
        // Evaluations: start, F0, the two trials, the ladder, and the returned point.
        ASSERT_EQ(goal.evaluated.size(), 4 + c.ladder.size() + 1);
        for (size_t i = 0; i < c.ladder.size(); ++i) {
            // Solves that step for the damping: a move of 0.98039 means λ = 1 / 0.98039 - 1 =
            // 0.02, the first value of the ladder.
            const double lambda = 1.0 / (goal.evaluated[4 + i][0][0] - 0.5) - 1.0;
            EXPECT_NEAR(lambda, c.ladder[i], 1e-9 * c.ladder[i] + 1e-12) << i;
        }
        // Compared in single precision, the precision in which the expected final dampings are
        // given.
        EXPECT_EQ(static_cast<float>(optimizer.getSettings()[0]), c.finalLambda);
        CON_Vector_t<double> quality;
        optimizer.getOptimizeQuality(quality);
        // The quality is that of the returned start, not of the last (worse) trial.
        EXPECT_EQ(quality[0], 50.0);
        // With the full ladder of 34 trials the count is 3 + 34 + 2 = 39, and without a ladder it
        // is 5.
        EXPECT_EQ(quality[3], 3.0 + c.ladder.size() + 2.0);
    }
}

TEST(SimplexOptimizer, SettingsStopCriteriaAndTypeName)
{
    ScriptedGoal goal(kFixed, [](const CON_Matrix_t<double>&) { return 0.0; });
    OPT_OptimizerSimplex_c simplex(goal);
    EXPECT_EQ(simplex.getTypeName(), "Optimizer_Simplex");
    EXPECT_TRUE(simplex.isValidOptimizer());
    // The last entry, 0.1, is the offset used to build the first simplex, as the next test shows.
    EXPECT_EQ(entries(simplex.getSettings()), (std::vector<double>{-1.0, 2.0, 0.5, 0.1}));
    // Three entries here against five for the Marquardt optimizer; the second is the limit on the
    // evaluation count.
    EXPECT_EQ(entries(simplex.getStopCriteria()), (std::vector<double>{99.0, 5000.0, 1e-14}));
    struct Case {
        bool settings;
        std::vector<double> values;
        bool accepted;
    };
    // The first case is the default vector of the Marquardt optimizer, which must be refused for
    // its length. Settings are tried with one entry too few and one too many, so the length has to
    // be exactly four.
    const Case cases[] = {{false, {80, 0.001, 1000, 0.001, 0.1}, false}, {false, {90, 100, 1e-10}, true},
                          {true, {1, 2, 3}, false},                      {true, {1, 2, 3, 4, 5}, false},
                          {true, {-1, 3, 0.4, 0.2}, true}};
    for (const Case& c : cases) {
        CON_Vector_t<double>& stored = c.settings ? simplex.getSettings() : simplex.getStopCriteria();
        // A copy is needed, because the reference above would follow any change made by the
        // setter.
        const std::vector<double> before = entries(stored);
        EXPECT_EQ(c.settings ? simplex.setSettings(vector(c.values)) : simplex.setStopCriteria(vector(c.values)), c.accepted);
        EXPECT_EQ(entries(c.settings ? simplex.getSettings() : simplex.getStopCriteria()), c.accepted ? c.values : before);
    }
    EXPECT_TRUE(simplex.setDefaultSettings());
    EXPECT_TRUE(simplex.setDefaultStopCriteria());
    EXPECT_EQ(entries(simplex.getStopCriteria()), (std::vector<double>{99.0, 5000.0, 1e-14}));
}

TEST(SimplexOptimizer, FirstSimplexAndColumnWiseParameterVector)
{
    ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>&) { return 0.0; });
    OPT_OptimizerSimplex_c simplex(goal);
    CON_Matrix_t<double> start = matrix({{1}, {2}, {3}, {4}, {5}}), vertices;
    EXPECT_TRUE(simplex.initializeSimplex(start, vertices));
    ASSERT_EQ(vertices.height(), 6u);
    ASSERT_EQ(vertices.length(), 5u);
    // Five parameters need six vertices. Row 0 is the start itself, and row i adds 0.1 to
    // parameter i - 1.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(vertices[i][j], j + 1 + (i == j + 1 ? 0.1 : 0.0));

    // A 3 x 2 start is the vector (x0, y0, z0, x1, y1, z1); every trial is 3 x 2.
    goal.explained = [](const CON_Matrix_t<double>&) { return 0.0; };
    CON_Matrix_t<double> start2 = matrix({{1, 4}, {2, 5}, {3, 6}}), result;
    simplex.run(start2, result);
    // Six parameters mean seven vertices, and all of them are evaluated in order before the search
    // begins, so evaluated[i] is vertex i.
    ASSERT_GE(goal.evaluated.size(), 7u);
    for (const auto& P : goal.evaluated) {
        EXPECT_EQ(P.height(), 3u);
        EXPECT_EQ(P.length(), 2u);
    }
    EXPECT_EQ(lintest::relativeDifference(goal.evaluated[0], start2), 0.0);
    CON_Matrix_t<double> fourth = start2;
    // Here the parameters run down the columns, unlike the row-by-row steps of the Marquardt
    // optimizer. Read row by row, entry 3 would be (1, 1) instead.
    fourth[0][1] += 0.1;  // vertex 4 moves entry 3 = (0, 1)
    EXPECT_EQ(lintest::relativeDifference(goal.evaluated[4], fourth), 0.0);
}

TEST(SimplexOptimizer, ConvergesWithoutRestartWhenTheFitIsGood)
{
    const CON_Matrix_t<double> target = matrix({{0.02}, {-0.03}, {0.05}});
    ScriptedGoal goal(kRotating, [&](const CON_Matrix_t<double>& P) { return squaredDistance(P, target); });
    // Using the distance as unexplained part makes the fit nearly perfect at the target, so the
    // goodness test is passed and no restart follows.
    goal.explained = [&](const CON_Matrix_t<double>& P) { return squaredDistance(P, target); };
    OPT_OptimizerSimplex_c simplex(goal);
    CON_Matrix_t<double> start(3, 1, 0.0), result;
    simplex.run(start, result);
    EXPECT_LT(squaredDistance(result, target), 1e-12);
    CON_Vector_t<double> quality;
    simplex.getOptimizeQuality(quality);
    ASSERT_EQ(quality.length(), 8u);
    const double f = squaredDistance(result, target);
    // The third entry is the relative change against the previous best value. Nothing was found
    // before the first search, so that is still the initial 1e36; after a restart the expected
    // number would be a different one.
    EXPECT_DOUBLE_EQ(quality[2], std::fabs(f - 1e36) / f);
    EXPECT_DOUBLE_EQ(quality[0], 100.0 * (1.0 - f));
    EXPECT_EQ(quality[1], 7.0);
    // Sample values follow the four general entries: percentages 1 and 2 at 4 and 5, norms 10 and
    // 20 at 6 and 7.
    EXPECT_EQ(entries(quality)[4], 1.0);
    EXPECT_EQ(entries(quality)[7], 20.0);
    EXPECT_LT(quality[3], 5000.0);
}

TEST(SimplexOptimizer, RestartsBudgetUnreachableGoalsAndFlatGoals)
{
    struct Case {
        const char* name;
        std::function<double(const CON_Matrix_t<double>&)> value;
        bool additional;
        bool resultKept;
        double minCount, maxCount;
    };
    // The lower bound of 5000.5 demands a count past the limit of 5000, and 5100 leaves room for
    // the last iteration. In the flat case both bounds are 2, so evaluating the four starting
    // vertices is not part of the count.
    const Case cases[] = {
        // Without additional values the goodness stays 0: restarts until the budget is spent.
        {"no additional values", [](const CON_Matrix_t<double>& P) { return std::fabs(P[0][0] - 1.0); }, false, false,
         5000.5, 5100},
        // Nothing below 1e36: the caller's result stays.
        {"unreachable", [](const CON_Matrix_t<double>& P) { return 2e36 + P[0][0]; }, true, true, 0, 1e9},
        // All vertex values equal: the first iteration ends the search (reflection + expansion).
        {"flat", [](const CON_Matrix_t<double>&) { return 0.25; }, true, false, 2, 2},
    };
    for (const Case& c : cases) {
        ScriptedGoal goal(kRotating, c.value);
        if (c.additional) goal.explained = [](const CON_Matrix_t<double>&) { return 0.0; };
        OPT_OptimizerSimplex_c simplex(goal);
        // The 1 x 1 result serves as a marker: a returned vertex has three rows, so a height of 1
        // afterwards means that the run did not write to it.
        CON_Matrix_t<double> start = matrix({{0.1}, {0.2}, {0.3}}), result = matrix({{-7}});
        simplex.run(start, result);
        CON_Vector_t<double> quality;
        simplex.getOptimizeQuality(quality);
        EXPECT_GE(quality[3], c.minCount) << c.name;
        EXPECT_LE(quality[3], c.maxCount) << c.name;
        EXPECT_EQ(result.height() == 1, c.resultKept) << c.name;
        if (!c.additional) {
            EXPECT_EQ(quality[0], 1.0);
            EXPECT_EQ(quality[1], 0.0);
        }
    }
}

TEST(SimplexOptimizer, GoodnessOfFitIsTakenAtTheReturnedVertex)
{
    // All vertex values equal: the last vertex (start with 0.1 added to z) is the best by the
    // tie rule and is returned. Only there does the fit explain everything; the trials of
    // the iteration explain nothing. Judged at the returned vertex, the fit is good and
    // needs no restart.
    const CON_Matrix_t<double> start = matrix({{0.1}, {0.2}, {0.3}});
    CON_Matrix_t<double> best = start;
    // The same addition as in building the simplex, 0.3 + 0.1, so that the exact comparison in the
    // lambda below recognises the vertex.
    best[2][0] += 0.1;
    ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>&) { return 0.25; });
    // The goal value cannot tell the vertices apart, only this one can. Values left over from the
    // last trial would give a goodness of 0 and trigger a restart.
    goal.explained = [&](const CON_Matrix_t<double>& P) { return lintest::relativeDifference(P, best) == 0.0 ? 0.0 : 1.0; };
    OPT_OptimizerSimplex_c simplex(goal);
    CON_Matrix_t<double> initial = start, result;
    simplex.run(initial, result);
    EXPECT_EQ(lintest::relativeDifference(result, best), 0.0);
    CON_Vector_t<double> quality;
    simplex.getOptimizeQuality(quality);
    EXPECT_EQ(quality[0], 100.0);
    // One reflection and one expansion, so the search was not started again.
    EXPECT_EQ(quality[3], 2.0);
}

TEST(MarquardtOptimizer, ADampingFactorOfOneEndsWithTheBudget)
{
    // λ·1 never leaves the ladder's range: each direction stops after budget + 1 trials.
    ScriptedGoal goal(kRotating, [](const CON_Matrix_t<double>& P) { return P[0][0] == 0.5 ? 0.5 : 1.0; });
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    // A factor of 1 leaves the damping where it is, so the bounds on λ cannot end the ladder; the
    // evaluation limit has to.
    optimizer.setSettings(vector({0.01, 10, 1}));
    optimizer.setStopCriteria(vector({80, 0.001, 20, 0.001, 0.1}));
    CON_Matrix_t<double> start = matrix({{0.5}, {0}, {0}}), result;
    optimizer.run(start, result);
    EXPECT_EQ(goal.jacobians, 1);
    // The limit of 20 allows 21 trials upwards and 21 downwards. With the four evaluations before
    // the ladder and the final one at the returned point this makes 47.
    EXPECT_EQ(goal.evaluated.size(), 4u + 2 * 21 + 1);
    EXPECT_EQ(lintest::relativeDifference(result, start), 0.0);
}

TEST(Optimizers, ARunIsOutOfBudgetOnlyWhenTheLimitEndedItBeforeItsOwnTestsWereMet)
{
    // The limit is tested before each iteration: a run whose last iteration takes the count
    // past the limit and meets the tests there converged.
    const CON_Matrix_t<double> target = matrix({{0.02}, {-0.03}, {0.05}});
    const auto distance = [&](const CON_Matrix_t<double>& P) { return squaredDistance(P, target); };
    // Together with the identity as normal matrix this leads straight to the target, slightly
    // shortened by the damping.
    const auto towards = [&](const CON_Matrix_t<double>& P) {
        CON_Vector_t<double> g(3, 0.0);
        for (int r = 0; r < 3; ++r) g[r] = target[r][0] - P[r][0];
        return g;
    };
    // The first and third rows share limit and count and differ only in the start. From the origin
    // one damped step still leaves about half a percent of the way, so the tests are not met and
    // the limit is what ends the run.
    const struct {
        const char* name;
        bool atOptimum;
        double budget;  // < 0: the default
        bool ranOut;
    } marquardt[] = {
        {"one iteration at the optimum, count 4 past a limit of 3", true, 3, false},
        {"one iteration at the optimum, count 4 at a limit of 4", true, 4, false},
        {"one iteration short of the optimum, count 4 past a limit of 3", false, 3, true},
        {"to the optimum within the default limit", false, -1, false},
    };
    for (const auto& c : marquardt) {
        ScriptedGoal goal(kRotating, distance);
        goal.gradient = towards;
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        // Only the limit changes and the other criteria keep their defaults, so the outcome
        // depends on the count alone.
        if (c.budget >= 0) optimizer.setStopCriteria(vector({80, 0.001, c.budget, 0.001, 0.1}));
        CON_Matrix_t<double> start = c.atOptimum ? target : CON_Matrix_t<double>(3, 1, 0.0), result;
        optimizer.run(start, result);
        EXPECT_EQ(optimizer.ranOutOfBudget(), c.ranOut) << c.name;
    }
    {
        // A goal that keeps falling spends the whole limit.
        ScriptedGoal goal("Other", [](const CON_Matrix_t<double>& P) { return 1e6 - P[0][0]; });
        DV_OPT_OptimizerMarquardt_c optimizer(goal);
        CON_Matrix_t<double> start = matrix({{0.0}}), result;
        optimizer.run(start, result);
        EXPECT_TRUE(optimizer.ranOutOfBudget());
    }

    // The simplex has a second way to run out: even a shrunken simplex is restarted while the
    // goodness of fit is missing, and so continues until the limit is passed.
    const struct {
        const char* name;
        bool flat;
        bool additional;
        double budget;
        bool ranOut;
    } simplex[] = {
        {"flat: the first iteration shrinks it, count 2 past a limit of 1", true, true, 1, false},
        {"the first iteration leaves it wide, count past a limit of 1", false, true, 1, true},
        {"to the optimum within the default limit", false, true, 5000, false},
        {"no goodness of fit: restarts until the limit", false, false, 5000, true},
    };
    for (const auto& c : simplex) {
        // By default the unexplained part equals the goal value, so a fit close to the target is
        // also a good one.
        std::function<double(const CON_Matrix_t<double>&)> value = distance, explained = distance;
        if (c.flat) {
            value = [](const CON_Matrix_t<double>&) { return 0.25; };
            explained = [](const CON_Matrix_t<double>&) { return 0.0; };
        }
        ScriptedGoal goal(kRotating, value);
        // Leaving this unset produces the last case, where no fit counts as good enough however
        // close the search comes.
        if (c.additional) goal.explained = explained;
        OPT_OptimizerSimplex_c optimizer(goal);
        optimizer.setStopCriteria(vector({99, c.budget, 1e-14}));
        CON_Matrix_t<double> start(3, 1, 0.0), result;
        optimizer.run(start, result);
        EXPECT_EQ(optimizer.ranOutOfBudget(), c.ranOut) << c.name;
    }
}
