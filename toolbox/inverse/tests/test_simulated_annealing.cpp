// The simulated-annealing search over grid nodes: its generator, acceptance test, checked
// settings, printed trace and the nodes it finds on an EEG sphere.
#include "toolbox/inverse/tests/ScanTestSupport.h"
#include "toolbox/inverse/INV_AnalyzerInverseSimulatedAnnealing_c.h"
#include "toolbox/inverse/INV_CachingSimulator_c.h"
#include "toolbox/statistics/STA_RndNumGenerators.h"

#include <regex>

using namespace diptest;

namespace {

/// A 200-node grid (5 x 5 x 8, 5 mm) inside the EEG head with one or two dipoles at nodes.
struct AnnealingHead {
    // Nodes are added with k running fastest, so node (i, j, k) has the zero-based index 40 i + 8
    // j + k. The printed node numbers are one higher: node 117 is index 116 = 40 * 2 + 8 * 4 + 4,
    // which lies at (0, 0.01, 0.04).
    explicit AnnealingHead(int dipoles)
    {
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 8; ++k)
                    grid.addSourceSpaceNode(vector({-0.01 + 0.005 * i, -0.01 + 0.005 * j, 0.02 + 0.005 * k}),
                                            CON_Vector_t<double>());
        // One column per dipole, with coordinates that fall exactly on grid nodes; the single
        // dipole is i = 3, j = 1, k = 5. The tests can therefore ask for the true node itself and
        // not just for a nearby one.
        truth = dipoles == 1 ? matrix({{0.005}, {-0.005}, {0.045}}) : matrix({{0.01, -0.01}, {-0.01, 0.01}, {0.05, 0.04}});
        moments = dipoles == 1 ? matrix({{1e-8}, {-0.5e-8}, {0.3e-8}}) : matrix({{1e-8, 0.0}, {-0.5e-8, 1e-8}, {0.3e-8, 0.2e-8}});
        data = dipoleData(*head.simulator, truth, moments, {1.0});
        // The fixed seed gives the same noise in each construction. The pinned search path further
        // down depends on it, since other noise changes the goal values and with them the accepted
        // moves.
        std::mt19937 rng(5);
        addNoise(data, 0.01, rng);
    }
    EEGHead head;
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    CON_Matrix_t<double> truth, moments, data;
};

// What is left of a search after it is gone: the flag returned by getResult, the solution matrix
// and the text printed by run().
struct Outcome {
    bool state;
    CON_Matrix_t<double> result;
    std::string trace;
};

// Builds a new goal function and a new search for each call, so no state of one search object
// reaches the next. The capture encloses run() alone, and the result is copied out before the
// search and its rig are destroyed on return.
Outcome anneal(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, DV_GRI_AbstractGridGenerator_c& grid,
               const CON_Matrix_t<double>& data, int dipoles, float temperature, float factor, int steps)
{
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(simulator, data);
    INV_AnalyzerInverseSimulatedAnnealing_c search(data, dipoles, simulator, grid, rig.goal, temperature, factor, steps);
    testing::internal::CaptureStdout();
    search.run();
    Outcome out;
    out.trace = testing::internal::GetCapturedStdout();
    out.state = search.getResult(out.result);
    return out;
}

// The search resumes one character after the last match, so overlapping occurrences would be
// counted too.
int count(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(AnnealingGenerator, DrawsTheCombinedShuffledSequence)
{
    // The toolbox's own ran2, written apart, gives the same sequence from the same seed.
    inv_annealing::Ran2Shared shared;
    // A negative seed makes the generator initialise itself. Its state lives in both the seed and
    // the shared block, which are passed by reference and must stay together from draw to draw.
    long seed = -1;
    int64_t reference = -1;
    for (int i = 0; i < 5000; ++i) {
        const float value = inv_annealing::ran2(seed, shared);
        // The floats are compared exactly, because both generators have to carry out the same
        // arithmetic; the first difference stops the loop and its index is printed.
        ASSERT_EQ(value, sta_generators::ran2(reference)) << i;
        ASSERT_GT(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
    // Reseeding restarts the sequence; a seed of 0 counts as 1 (the same as -1).
    long again = 0;
    inv_annealing::Ran2Shared fresh;
    // The shared block has already served 5000 draws here. A negative seed has to discard what
    // they left behind, so the next number must equal the first one from an untouched block.
    seed = -1;
    const float first = inv_annealing::ran2(seed, shared);
    EXPECT_EQ(inv_annealing::ran2(again, fresh), first);
}

// The acceptance test works on delta = new - old. A delta of 0 or less is accepted without using a
// random number; a positive one draws r and is accepted if exp(-delta / temperature) > r. For
// example, delta 0.5 at temperature 1e-12 gives exp(-5e11) = 0 and is rejected, as r is above 0.
TEST(AnnealingGenerator, MetropolisDrawsOnlyForWorseValues)
{
    struct Case {
        double newValue, oldValue, temperature;
        bool draws;
    };
    const Case cases[] = {{1.0, 2.0, 1.0, false}, {2.0, 2.0, 0.5, false},  {2.5, 2.0, 1e-12, true},
                          {2.1, 2.0, 1e6, true},  {NAN, 2.0, 1.0, true},   {3.0, 1e100, 1.0, false}};
    for (const Case& c : cases) {
        // The twin generator starts from the same seed and draws by hand exactly when the case
        // says metropolis should. If both have used the same count of numbers, their next draws
        // agree; one draw too many or too few shifts one sequence against the other.
        inv_annealing::Ran2Shared shared, twin;
        long seed = -1, twinSeed = -1;
        const bool accepted = inv_annealing::metropolis(c.newValue, c.oldValue, c.temperature, seed, shared);
        float r = 0.0f;
        if (c.draws) r = inv_annealing::ran2(twinSeed, twin);
        // Whether it drew shows in the next number.
        EXPECT_EQ(inv_annealing::ran2(seed, shared), inv_annealing::ran2(twinSeed, twin)) << c.newValue;
        const double delta = c.newValue - c.oldValue;
        // A not-a-number delta is not greater than 0, so it takes the first branch and isnan turns
        // it into a rejection. It still uses up a draw, unlike the accepted values on that branch.
        const bool expected = !(delta > 0.0) ? !std::isnan(delta) : std::exp(-delta / c.temperature) > r;
        EXPECT_EQ(accepted, expected) << c.newValue;
    }
}

// The corrections happen inside run(), so the getters are read after it. A factor of 0.5 is kept
// without a message, while 0 and -0.3 are replaced by 0.5; a step count of 0 becomes 1000.
TEST(SimulatedAnnealing, SettingsAreCorrectedWithTheirMessages)
{
    AnnealingHead f(1);
    struct Case {
        float temperature, factor;
        int steps;
        std::vector<std::string> messages;
        float correctedTemperature, correctedFactor;
        int correctedSteps;
    };
    const std::string zeroT = "  Starting temperature is ZERO. Must be larger than ZERO. Reset to 1.\n";
    const std::string lowF = "  Decreasing factor is less than 0.8. Must be larger in order not to fall into a local "
                             "minimum. Reset to 0.5.\n";
    const std::string zeroS = "  Maximum Iteration is ZERO. Must be larger than ZERO. Reset to 1000\n";
    const Case cases[] = {
        {1.0f, 0.9f, 3, {}, 1.0f, 0.9f, 3},
        {0.0f, 0.5f, 3, {zeroT}, 1.0f, 0.5f, 3},
        {-2.0f, 0.0f, 3, {zeroT, lowF}, 1.0f, 0.5f, 3},
        {2.0f, -0.3f, 0, {lowF, zeroS}, 2.0f, 0.5f, 1000},
    };
    for (const Case& c : cases) {
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
        INV_AnalyzerInverseSimulatedAnnealing_c search(f.data, 1, *f.head.simulator, f.grid, rig.goal, c.temperature,
                                                       c.factor, c.steps);
        testing::internal::CaptureStdout();
        search.run();
        const std::string trace = testing::internal::GetCapturedStdout();
        char head[200];
        // The heading shows the temperature as it was passed in, before any correction: a start of
        // -2 is printed as -2.000000 although the search then uses 1.
        std::snprintf(head, sizeof head, "\nSimulated Annealing Paramters\n  Starting Temperature: %f\n", c.temperature);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test.
        EXPECT_EQ(trace.rfind(head, 0), 0u) << trace.substr(0, 200);
        for (const std::string& m : c.messages) EXPECT_NE(trace.find(m), std::string::npos) << m;
        // Each message contains "Reset to" once, so the count also catches a correction that the
        // case does not expect.
        EXPECT_EQ(count(trace, "Reset to"), static_cast<int>(c.messages.size()));
        EXPECT_EQ(search.getStartTemperature(), c.correctedTemperature);
        EXPECT_EQ(search.getDecreasingFactor(), c.correctedFactor);
        EXPECT_EQ(search.getMaximumSteps(), c.correctedSteps);
        EXPECT_TRUE(search.getExecutionState());
    }
}

// Refused settings must give a false result flag and their message, and no solution may be
// printed. There must be fewer dipoles than nodes, because a move needs a free node to go to: 3
// dipoles on 3 nodes are refused. A negative step count is refused too, whereas 0 is corrected.
TEST(SimulatedAnnealing, RefusesSettingsItCannotSearchWith)
{
    AnnealingHead f(1);
    struct Case {
        int dipoles, steps;
        int nodes;  // grid nodes; 0: the 200-node grid
        int samples;
        std::string message;
    };
    const Case cases[] = {
        {0, 10, 0, 1, "number of dipole is ZERO.   Program stopped !!!!"},
        {-1, 10, 0, 1, "must be at least 1 and below the 200 grid nodes"},
        {3, 10, 3, 1, "must be at least 1 and below the 3 grid nodes"},
        {4, 10, 3, 1, "must be at least 1 and below the 3 grid nodes"},
        {1, -5, 0, 1, "Maximum Iteration is negative"},
        {1, 10, 0, 2, "needs the data of one time sample"},
    };
    for (const Case& c : cases) {
        DV_GRI_GridGeneratorSingleDipoles_c small;
        for (int i = 0; i < c.nodes; ++i) small.addSourceSpaceNode(vector({0.0, 0.0, 0.02 + 0.01 * i}), CON_Vector_t<double>());
        CON_Matrix_t<double> data = f.data;
        // Joining the data to itself side by side makes two time samples out of one.
        if (c.samples == 2) data = data | data;
        DV_GRI_AbstractGridGenerator_c& grid = c.nodes > 0 ? static_cast<DV_GRI_AbstractGridGenerator_c&>(small) : f.grid;
        const Outcome out = anneal(*f.head.simulator, grid, data, c.dipoles, 1.0f, 0.9f, c.steps);
        EXPECT_FALSE(out.state) << c.message;
        EXPECT_NE(out.trace.find(c.message), std::string::npos) << out.trace;
        EXPECT_EQ(out.trace.find("Optimal Solution"), std::string::npos);
    }
    // The zero-dipole stop ends without a line break.
    const Outcome none = anneal(*f.head.simulator, f.grid, f.data, 0, 1.0f, 0.9f, 10);
    EXPECT_EQ(none.trace.substr(none.trace.size() - 4), "!!!!");
}

TEST(SimulatedAnnealing, FailsWhenNoProposalHadAUsableValue)
{
    // A forward model of not-a-number gains makes every goal value not a number.
    lintest::FixedLeadfieldSimulator broken(CON_Matrix_t<double>(6, 30, NAN));
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    lintest::addNodes(grid, 10, {});
    const Outcome out = anneal(broken, grid, CON_Matrix_t<double>(6, 1, 1.0), 1, 1.0f, 0.9f, 20);
    EXPECT_FALSE(out.state);
    EXPECT_NE(out.trace.find("no solution"), std::string::npos);
}

// One dipole has 200 possible places, but two have 200 * 199 / 2 = 19900 unordered pairs, hence
// the larger step count for two. The result has one column per dipole: rows 0 to 2 are the
// position, 3 to 5 the unit direction and 6 the magnitude.
TEST(SimulatedAnnealing, FindsTheTrueNodesOfA200NodeGrid)
{
    for (int dipoles : {1, 2}) {
        AnnealingHead f(dipoles);
        const Outcome out = anneal(*f.head.simulator, f.grid, f.data, dipoles, 1.0f, 0.9f, dipoles == 1 ? 2000 : 12000);
        ASSERT_TRUE(out.state);
        ASSERT_EQ(out.result.height(), 7u);
        ASSERT_EQ(out.result.length(), static_cast<unsigned>(dipoles));
        for (int j = 0; j < dipoles; ++j) {
            // Match each true dipole with a found one.
            int found = -1;
            // The found dipoles may come in either order, so each true one is looked up by
            // position. The limit of 1e-9 against a node spacing of 0.005 means that the exact
            // node is required.
            for (int i = 0; i < dipoles; ++i)
                if (distance(out.result, i, f.truth, j) < 1e-9) found = i;
            ASSERT_GE(found, 0) << "dipole " << j << "\n" << out.trace.substr(out.trace.size() - 600);
            // The moment is split into length and direction as in the result. For the single
            // dipole the length is sqrt(1 + 0.25 + 0.09) * 1e-8, about 1.16e-8, and 5 % of that is
            // left for the effect of the noise.
            const double m = std::sqrt(f.moments[0][j] * f.moments[0][j] + f.moments[1][j] * f.moments[1][j] +
                                       f.moments[2][j] * f.moments[2][j]);
            EXPECT_NEAR(out.result[6][found], m, 0.05 * m);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.result[3 + k][found], f.moments[k][j] / m, 0.05);
        }
    }
}

// Two searches in one process must agree to the last bit. Generator state that survived from the
// first into the second would show as a different trace.
TEST(SimulatedAnnealing, SameInputsPrintTheSameTrace)
{
    AnnealingHead f(2);
    const Outcome first = anneal(*f.head.simulator, f.grid, f.data, 2, 1.0f, 0.9f, 400);
    const Outcome second = anneal(*f.head.simulator, f.grid, f.data, 2, 1.0f, 0.9f, 400);
    ASSERT_TRUE(first.state);
    EXPECT_EQ(first.trace, second.trace);
    EXPECT_EQ(lintest::relativeDifference(first.result, second.result), 0.0);

    // The trace: parameters, the initial nodes 1 and 2, every improvement, the solution.
    const std::string& t = first.trace;
    EXPECT_EQ(t.rfind("\nSimulated Annealing Paramters\n  Starting Temperature: 1.000000\n"
                      "  Decreasing Factor: 0.900000\n  Maximum Iteration: 400\nDp#1 Node1: gf=",
                      0),
              0u);
    EXPECT_NE(t.find("\nDp#2 Node2: gf="), std::string::npos);
    EXPECT_TRUE(std::regex_search(t, std::regex("\n\n\nOptimum:  1,  gf=[0-9.]{12} *\n   Node [0-9]+:  x=")));
    EXPECT_TRUE(std::regex_search(t, std::regex("      dir: dx=-?[0-9.]+ dy=-?[0-9.]+ dz=-?[0-9.]+\n      mag: [0-9.]+")));
    // The count is the maximum step number plus one, 400 + 1, and the heading occurs twice in this
    // trace of two dipoles.
    EXPECT_EQ(count(t, "\nOptimal Solution(401 itr)\n"), 2);
    EXPECT_TRUE(std::regex_search(t, std::regex("\n  Node [0-9]+: gf=[0-9.]+ *\n      pos:  x=-?[0-9.]+ *  y=")));
}

/// The step numbers of the improvements printed after `marker` ("\nOptimum:  " ...).
static std::vector<int> improvementSteps(const std::string& trace, const std::string& marker)
{
    std::vector<int> steps;
    for (size_t at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1))
        steps.push_back(std::stoi(trace.substr(at + marker.size())));
    return steps;
}

TEST(SimulatedAnnealing, AFixedSearchTakesItsPinnedPath)
{
    // The draws, moves and acceptances of one search, recorded from a run: any change in
    // their order shows as other improvement steps or another solution.
    AnnealingHead f(2);
    const Outcome out = anneal(*f.head.simulator, f.grid, f.data, 2, 1.0f, 0.9f, 400);
    ASSERT_TRUE(out.state);
    // This pins the path, not the quality of the solution. After 400 steps one dipole sits on a
    // true node, number 167 at (0.01, -0.01, 0.05), while the other is at node 117 and not at the
    // true (-0.01, 0.01, 0.04). The 12000 steps used above do reach both.
    EXPECT_EQ(improvementSteps(out.trace, "\nOptimum:  "), std::vector<int>({1, 2, 15, 18, 44, 90, 115}));
    EXPECT_NE(out.trace.find("\n  Node 117: gf=0.0021115455   \n"), std::string::npos);
    EXPECT_NE(out.trace.find("\n  Node 167: gf=0.0021115455   \n"), std::string::npos);
    const CON_Matrix_t<double> expected =
        matrix({{0.0, 0.01},
                {0.01, -0.01},
                {0.04, 0.05},
                {-0.25442257109053906, 0.88479939453635836},
                {0.9392787642590813, -0.43126143278441254},
                {0.23027061977510893, 0.17647551677450704},
                {1.2016904167350865e-08, 1.4532978366601933e-08}});
    EXPECT_LT(lintest::relativeDifference(out.result, expected), 1e-12);
    // The magnitudes are near 1e-8 while other entries are near 1, so they are also checked
    // against their own size, where a change in them can't be hidden by the larger rows.
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(out.result[6][j], expected[6][j], 1e-12 * expected[6][j]) << j;
}

// The printed count is 11 for 10 steps. The factor of 0.5 lies on the limit that is accepted
// without a correction.
TEST(SimulatedAnnealing, TenStepsEvaluateElevenProposals)
{
    AnnealingHead f(1);
    const Outcome out = anneal(*f.head.simulator, f.grid, f.data, 1, 1.0f, 0.5f, 10);
    ASSERT_TRUE(out.state);
    EXPECT_NE(out.trace.find("\nOptimal Solution(11 itr)\n"), std::string::npos);
    EXPECT_EQ(out.trace.find("Reset to"), std::string::npos);
}

// With 5 nodes, a second argument of 0 puts the dipoles on nodes 0, 1, 2 and so on, and 1 proposes
// a trial that differs from the current configuration in one dipole. No trial is accepted here, so
// all 300 proposals start from the same configuration.
TEST(SimulatedAnnealing, AMoveRelocatesOneDipoleToAFreeNode)
{
    AnnealingHead f(1);
    for (int dipoles : {1, 3}) {
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
        INV_AnalyzerInverseSimulatedAnnealing_c search(f.data, dipoles, *f.head.simulator, f.grid, rig.goal, 1.0f, 0.9f, 1);
        testing::internal::CaptureStdout();
        search.run();  // allocates the configurations
        testing::internal::GetCapturedStdout();
        search.selectDipoleNode(5, 0);
        const CON_Vector_t<long>& current = search.getCurrentConfiguration();
        for (int j = 0; j < dipoles; ++j) EXPECT_EQ(current[j], j);
        std::set<long> reached;
        for (int move = 0; move < 300; ++move) {
            search.selectDipoleNode(5, 1);
            const CON_Vector_t<long>& trial = search.getTrialConfiguration();
            int changed = 0;
            for (int j = 0; j < dipoles; ++j) {
                if (trial[j] == current[j]) continue;
                ++changed;
                EXPECT_GE(trial[j], dipoles);  // a node no dipole occupies
                EXPECT_LT(trial[j], 5);
                reached.insert(trial[j]);
            }
            EXPECT_EQ(changed, 1);
        }
        // All free nodes must turn up among the proposals: nodes 1 to 4 for one dipole, nodes 3
        // and 4 for three.
        EXPECT_EQ(reached.size(), static_cast<size_t>(5 - dipoles));
    }
}

namespace {

/// Counts the gains it hands out; with `mixDipoles` the gain of several dipoles is not the
/// dipoles' own gains side by side (every entry gets the dipole count added).
class CountingSimulator : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    // Keeps a reference to the inner simulator, which has to outlive this object.
    CountingSimulator(DV_SIM_AbstractSimulatorEEGMEG_c& inner, bool mixDipoles = false)
        : inner(inner), mixDipoles(mixDipoles)
    {
    }
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int n, const CON_Matrix_t<double>& p, const CON_Matrix_t<double>& d,
                           CON_Matrix_t<double>& gain) override
    {
        // Calls are counted, not columns: one call for two dipoles adds 1.
        ++gains;
        inner.computeGainMatrix(n, p, d, gain);
        // A single dipole's gain passes through unchanged. For two dipoles each entry is 2 higher
        // than in the two single gains set side by side, which a cache that simply joins its kept
        // columns would get wrong.
        if (mixDipoles && n > 1)
            for (unsigned r = 0; r < gain.height(); ++r)
                for (unsigned c = 0; c < gain.length(); ++c) gain[int(r)][int(c)] += n;
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
    DV_SIM_AbstractSimulatorEEGMEG_c& inner;
    bool mixDipoles;
    long gains = 0;
};

}  // namespace

// Runs the same search with and without the cache. Trace and result must be identical, because the
// smallest difference in a goal value could turn an acceptance around and send the search down
// another path.
TEST(SimulatedAnnealing, KeptGainsLeaveTraceAndResultUnchanged)
{
    for (int dipoles : {1, 2}) {
        AnnealingHead f(dipoles);
        const int steps = dipoles == 1 ? 2000 : 3000;
        CountingSimulator direct(*f.head.simulator);
        const Outcome plain = anneal(direct, f.grid, f.data, dipoles, 1.0f, 0.9f, steps);
        CountingSimulator counted(*f.head.simulator);
        INV_CachingSimulator_c cached(counted);
        const Outcome kept = anneal(cached, f.grid, f.data, dipoles, 1.0f, 0.9f, steps);
        ASSERT_TRUE(plain.state);
        EXPECT_EQ(kept.trace, plain.trace) << dipoles;
        EXPECT_EQ(lintest::relativeDifference(kept.result, plain.result), 0.0) << dipoles;
        // Each of the 200 nodes is computed at most once, plus the one check of an
        // assembled gain of several dipoles.
        EXPECT_LE(counted.gains, 200 + (dipoles > 1 ? 1 : 0)) << dipoles;
        // The comparison shows that the cache is really used. For one dipole, even if all 200
        // nodes had been computed, the direct search would have to ask for more than 2000 gains,
        // which its 2001 proposals still reach at one gain each.
        EXPECT_GT(direct.gains, 10 * counted.gains) << dipoles;
    }
}

// The cache has to return what the model returns in three situations: when single gains can be
// joined, when they can't, and with a budget of 0. Both free orientations and one given direction
// per dipole are tried.
TEST(SimulatedAnnealing, GainsOfSeveralDipolesComeFromTheModelWhenTheyAreNotSideBySide)
{
    AnnealingHead f(2);
    const CON_Matrix_t<double> two = matrix({{0.01, -0.01}, {0.0, 0.01}, {0.05, 0.04}}), noDirections;
    const CON_Matrix_t<double> tangential = matrix({{0.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}});
    const struct {
        const char* name;
        bool mix;
        size_t budget;
    } cases[] = {{"side by side", false, size_t(1) << 20}, {"mixed", true, size_t(1) << 20}, {"no budget", false, 0}};
    for (const auto& c : cases)
        for (const CON_Matrix_t<double>* directions : {&noDirections, &tangential}) {
            CountingSimulator model(*f.head.simulator, c.mix);
            INV_CachingSimulator_c cached(model, c.budget);
            // The first round meets an empty cache and the later ones may be answered from it, so
            // equality is checked in each round against a newly computed gain.
            for (int round = 0; round < 3; ++round) {
                CON_Matrix_t<double> expected, got;
                model.computeGainMatrix(2, two, *directions, expected);
                cached.computeGainMatrix(2, two, *directions, got);
                EXPECT_EQ(lintest::relativeDifference(got, expected), 0.0) << c.name << round;
            }
        }
}
