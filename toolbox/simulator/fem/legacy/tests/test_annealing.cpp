// Annealing source search: with each of the four solvers the search finds the two nodes
// that made the data and numpy's weighted least-squares moments
// (data/make_annealing_reference.py); the temperature schedule of the stages; the control
// files in the working folder; the Metropolis rule, the truncated SVD's residual, the
// deviation scan and the stops.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

using fel::word;

namespace {

// 12 evaluation rows, 10 influence nodes (numbered 101 ..) of one component; data from
// nodes 3 and 7.
struct Problem {
    int32_t rows = 12, nodes = 10, components = 1;
    std::vector<double> L, d, w, ref;
    std::vector<int32_t> nodeNumbers, rowNodes;
    std::vector<double> moments;  // reference problem: numpy's moments of nodes 3 and 7
    double misfit = 0;            // and their weighted misfit
    Problem()
    {
        for (int32_t j = 0; j < nodes; ++j)
            for (int32_t r = 0; r < rows; ++r) L.push_back(std::sin(1.3 * (r + 1) * (j + 1)) + 0.1 * (j == r));
        for (int32_t r = 0; r < rows; ++r) d.push_back(2.0 * L[static_cast<size_t>(2 * rows + r)] - L[static_cast<size_t>(6 * rows + r)]);
        w.assign(static_cast<size_t>(rows), 1.0);
        for (int32_t j = 0; j < nodes; ++j) nodeNumbers.push_back(101 + j);
        for (int32_t r = 0; r < rows; ++r) rowNodes.push_back(r + 1);
        ref.assign(20, 0.0);
    }
    /// The problem of data/annealing_problem.txt: two components per node, unequal weights
    /// and noisy data of nodes 3 and 7.
    static Problem reference()
    {
        Problem p;
        std::ifstream in(QZ_TEST_DATA "/annealing_problem.txt");
        std::string word;
        auto read = [&in](std::vector<double>& values, size_t count) {
            values.resize(count);
            for (double& v : values) in >> v;
        };
        in >> word >> p.rows >> p.nodes >> p.components;
        in >> word;
        read(p.L, static_cast<size_t>(p.rows * p.nodes * p.components));
        in >> word;
        read(p.w, static_cast<size_t>(p.rows));
        in >> word;
        read(p.d, static_cast<size_t>(p.rows));
        int32_t first = 0, second = 0;
        in >> word >> first >> second >> word;
        read(p.moments, 4);
        in >> word >> p.misfit;
        EXPECT_TRUE(in) << "annealing_problem.txt";
        EXPECT_TRUE(first == 3 && second == 7);  // the best pair that the tests expect
        return p;
    }
};

class Annealing : public LegacyFileTest {
protected:
    void SetUp() override
    {
        LegacyFileTest::SetUp();
        fel::resetAnnealing();
        inf1_.influenceNodes = problem.nodes;
        inf1_.evaluationNodes = problem.rows;
        meg1_.electrodes = problem.rows;
        geo1_.sourceDirections = 1;
        fla1_.nodes = 120;
        fla1_.dimension = 1;
        word<int32_t>(anli_, 2) = 2;
        word<int32_t>(anli_, 3) = problem.rows * 2;
        word<int32_t>(anli_, 4) = problem.rows;
        word<int32_t>(anli_, 5) = 400;
        word<int32_t>(anli_, 7) = 2;
        word<int32_t>(inv1_, 7) = 1;
        word<int32_t>(inv1_, 12) = 2;
        word<int32_t>(inv1_, 14) = 200;
        anld_.word[0] = 0.0;
        anld_.word[2] = 0.9;
        loui_.word[0] = 0.0;
        tol2_.reserved2 = 1e-12;
        fek::setFileName(26, path("anneal.info"));
    }
    // Runs the search in a child whose working folder is the test folder.
    ChildOutcome search(const std::function<void()>& before = [] {})
    {
        const std::string folder = path("");
        return runInChild([&] {
            if (chdir(folder.c_str()) != 0) std::abort();
            before();
            anneal_(problem.nodeNumbers.data(), sflags.data(), current.data(), trial.data(), best.data(), counts.data(),
                    problem.rowNodes.data(), pivots.data(), problem.L.data(), problem.d.data(), p.data(), A.data(),
                    B.data(), mom.data(), orient.data(), work.data(), nullptr, courses.data(), VT.data(), s.data(),
                    problem.w.data(), scan.data(), problem.ref.data());
            std::printf("best %d %d\nmoments", std::min(best[0], best[1]), std::max(best[0], best[1]));
            for (int32_t row : {103, 107})
                for (int32_t c = 0; c < fla1_.dimension; ++c) std::printf(" %.17g", mom[c * fla1_.nodes + row - 1]);
            std::printf("\n");
        });
    }
    /// The reference problem with its sizes: two sources of two components, the solver of
    /// flag 31 + method with its matrix length and right-hand-side order.
    void useReference(int32_t method)
    {
        problem = Problem::reference();
        geo1_.sourceDirections = 2;
        fla1_.dimension = 2;
        fek::log1(31) = fek::log1(32) = fek::log1(33) = fek::log1(34) = 0;
        fek::log1(31 + method) = 1;
        fek::log1(5) = 1;  // dipole sources: every component is printed
        const int32_t unknowns = 4;
        word<int32_t>(anli_, 3) = method == 0 ? unknowns * (unknowns + 1) / 2 : problem.rows * unknowns;
        word<int32_t>(anli_, 4) = method == 0 ? unknowns : problem.rows;
        word<int32_t>(anli_, 7) = unknowns;
        word<int32_t>(inv1_, 12) = unknowns;
    }
    Problem problem;
    // Sized for two sources of up to two components.
    std::vector<int32_t> sflags = std::vector<int32_t>(240), current = std::vector<int32_t>(2),
                         trial = std::vector<int32_t>(2), best = std::vector<int32_t>(2),
                         counts = std::vector<int32_t>(10), pivots = std::vector<int32_t>(4);
    std::vector<double> p = std::vector<double>(12), A = std::vector<double>(48), B = std::vector<double>(12),
                        mom = std::vector<double>(240), orient = std::vector<double>(240, 1.0),
                        work = std::vector<double>(200), courses = std::vector<double>(4), VT = std::vector<double>(16),
                        s = std::vector<double>(4), scan = std::vector<double>(10);
};

TEST_F(Annealing, EverySolverFindsTheLeastSquaresSources)
{
    // Packed normal equations, least squares, rank-revealing least squares and truncated
    // SVD: the search ends at nodes 3 and 7 with numpy's weighted least-squares moments.
    for (int32_t method : {0, 1, 2, 3}) {
        SCOPED_TRACE(method);
        useReference(method);
        const ChildOutcome out = search();
        ASSERT_EQ(out.exitStatus, 0) << out.err << out.out.substr(0, 2000);
        const std::string tail = out.out.substr(out.out.size() - 600);
        EXPECT_NE(out.out.find("best 3 7\n"), std::string::npos) << tail;
        std::istringstream moments(out.out.substr(out.out.find("moments ") + 8));
        for (double expected : problem.moments) {
            double value = 0;
            moments >> value;
            EXPECT_NEAR(value, expected, 1e-10) << tail;
        }
        EXPECT_NE(out.out.find(" starting value of functional is: "), std::string::npos);
        EXPECT_NE(out.out.find(" euclidean difference in potentials " + fek::editF(problem.misfit, 12, 5)),
                  std::string::npos)
            << tail;
        EXPECT_NE(out.out.find(" opt. node      103 source: " + fek::editG(problem.moments[0], 12, 5) + " " +
                               fek::editG(problem.moments[1], 12, 5) + "\n"),
                  std::string::npos)
            << tail;
        EXPECT_NE(out.out.find(" EEG-node:        1 measured: "), std::string::npos);
        EXPECT_EQ(out.out.find(" warning: funop2"), std::string::npos);
        const std::string info = contents("anneal.info");
        EXPECT_NE(info.find("     1 " + fek::editE(problem.d[0], 12, 5)), std::string::npos) << info;
    }
}

TEST_F(Annealing, EachStageSetsTheNextTemperatureByItsAcceptanceRatio)
{
    // A stage ends at 10 acceptances (the influence-node count) or after 100 trials. The
    // next temperature: f T in the cooling phase; otherwise T / g (g = f^64) after a ratio
    // below 0.9, which leaves the first phase; g T after a ratio above 0.99 in the first
    // phase; else the cooling phase starts at the same T. Without a given first temperature
    // it is ten times the misfit of the zero solution; given 200 and 400, the first stages
    // accept 10 of 12 and 10 of 11 trials, just below 0.9 and between 0.9 and 0.99, so that
    // both limits are met from the side where they decide.
    const double f = 0.9, g = std::pow(f, 64);
    enum { Heat, Cool, Start, Settle };
    std::map<int, int> seen;
    std::vector<double> firstPhaseRatios;  // of the stages decided outside the cooling phase
    for (double given : {0.0, 200.0, 400.0}) {
        SCOPED_TRACE(given);
        useReference(1);
        word<int32_t>(anli_, 5) = 3000;
        tol2_.reserved2 = -1.0;  // only the step limit ends the search
        anld_.word[0] = given;
        anld_.word[2] = f;
        const ChildOutcome out = search();
        ASSERT_EQ(out.exitStatus, 0) << out.err;
        const size_t start = out.out.find(" starting value of functional is: ");
        ASSERT_NE(start, std::string::npos);
        const double F0 = std::stod(out.out.substr(start + 34, 12));
        // Stage lines of the info file: step, temperature, ev, ratio, ev_o (then the best nodes).
        struct Stage {
            int32_t step;
            double T, ratio;
        };
        std::vector<Stage> stages;
        std::istringstream info(contents("anneal.info"));
        for (std::string line; std::getline(info, line);) {
            if (line.size() < 61 || line.rfind("  opt. node", 0) == 0) continue;
            Stage stage{};
            double ev = 0;
            std::istringstream(line) >> stage.step >> stage.T >> ev >> stage.ratio;
            stages.push_back(stage);
        }
        ASSERT_GT(stages.size(), 5u);
        EXPECT_NEAR(stages[0].T / (given > 0 ? given : 10 * F0), 1.0, 1e-4);
        int phase = 0, previousStep = 0;
        for (size_t i = 0; i < stages.size(); ++i) {
            SCOPED_TRACE(stages[i].step);
            const int trials = stages[i].step - previousStep;
            const long accepted = std::lround(stages[i].ratio * trials);
            previousStep = stages[i].step;
            EXPECT_TRUE(accepted == 10 || (trials == 100 && accepted < 10)) << trials << " trials " << accepted;
            double next = stages[i].T;
            if (phase != 1) firstPhaseRatios.push_back(stages[i].ratio);
            if (phase == 1) {
                next *= f, ++seen[Cool];
            } else if (stages[i].ratio < 0.9) {
                phase = -1, next /= g, ++seen[Heat];
            } else if (phase == 0 && stages[i].ratio > 0.99) {
                next *= g, ++seen[Start];
            } else {
                phase = 1, ++seen[Settle];
            }
            if (i + 1 < stages.size()) {
                EXPECT_NEAR(stages[i + 1].T / next, 1.0, 2e-4) << "ratio " << stages[i].ratio;
            }
        }
    }
    for (int rule : {Heat, Cool, Start, Settle}) EXPECT_GT(seen[rule], 0) << "rule " << rule << " never applied";
    auto met = [&](double below, double above) {
        return std::any_of(firstPhaseRatios.begin(), firstPhaseRatios.end(),
                           [&](double r) { return r > below && r < above; });
    };
    EXPECT_TRUE(met(0.8, 0.9)) << "no first-phase ratio just below 0.9";
    EXPECT_TRUE(met(0.9, 0.99)) << "no first-phase ratio between 0.9 and 0.99";
}

TEST_F(Annealing, StopFileEndsTheSearchAndIsDeleted)
{
    fek::log1(32) = 1;
    word<int32_t>(anli_, 5) = 100000;
    tol2_.reserved2 = -1.0;  // the misfit never ends it
    write("stop_anneal_now", "");
    const ChildOutcome out = search();
    EXPECT_EQ(out.exitStatus, 0) << out.err;
    EXPECT_FALSE(std::ifstream(path("stop_anneal_now")).good());
    // One stage (10 x 10 trials at most) before the stop request is seen.
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n') < 200, true);
}

TEST_F(Annealing, Stops)
{
    struct Case {
        std::function<void()> setting;
        const char* stop;
        const char* line;
    };
    const Case cases[] = {
        {[] {}, "anneal: solver not specified", ""},
        {[] { word<int32_t>(anli_, 2) = 101; }, "anneal: number of dipoles", " anneal: the number of dipoles"},
        {[] { fek::log1(32) = 1; word<int32_t>(anli_, 2) = 7; }, "", " Too many unknown components\n Allowed unknowns            6\n Chosen  unknowns            7\n"},
        {[] { fek::log1(32) = 1; fek::setFileName(26, "/nonexistent/x.info"); }, "", "error filnam(26) in anneal\n"},
    };
    for (const Case& c : cases) {
        const ChildOutcome out = search(c.setting);
        EXPECT_EQ(out.exitStatus, 1) << c.stop;
        if (*c.stop) {
            EXPECT_NE(out.err.find(std::string("STOP ") + c.stop), std::string::npos) << out.err;
        }
        EXPECT_NE(out.out.find(c.line), std::string::npos) << out.out;
    }
}

TEST_F(Annealing, MetropolisRule)
{
    anld_.word[1] = 1.0;
    word<int32_t>(anli_, 1) = -3;
    const double low = 1.0, high = 2.0, nan = std::nan("");
    EXPECT_EQ(lmetro_(&low, &high), 1);
    EXPECT_EQ(lmetro_(&high, &high), 1);
    EXPECT_EQ(lmetro_(&nan, &high), 0);
    // A rise of 1 at temperature 1 is accepted with probability exp(-1).
    int accepted = 0;
    for (int k = 0; k < 20000; ++k) accepted += lmetro_(&high, &low);
    EXPECT_NEAR(accepted / 20000.0, std::exp(-1.0), 0.015);
}

TEST_F(Annealing, TruncatedSvdResidual)
{
    fek::log1(34) = 1;
    std::vector<int32_t> selection{3, 7};
    anlsys_(selection.data(), problem.L.data(), problem.d.data(), A.data(), B.data(), problem.w.data());
    double norm = 0;
    for (double v : problem.d) norm += v * v;
    loui_.word[0] = std::sqrt(norm) * 1.01;  // above the data norm: no component
    std::fill(B.begin(), B.end(), 5.0);
    output([&] { cutsvd_(A.data(), VT.data(), s.data(), problem.d.data(), B.data(), work.data(), problem.w.data()); });
    EXPECT_NEAR(loui_.word[1], norm, 1e-12 * norm);
    EXPECT_EQ(B[0], 0.0);
    EXPECT_EQ(B[1], 0.0);
    EXPECT_EQ(word<int32_t>(anli_, 8), 2);
    loui_.word[0] = 0.0;  // every component: the exact fit
    anlsys_(selection.data(), problem.L.data(), problem.d.data(), A.data(), B.data(), problem.w.data());
    const std::string said = output([&] { cutsvd_(A.data(), VT.data(), s.data(), problem.d.data(), B.data(), work.data(), problem.w.data()); });
    EXPECT_EQ(said, "");  // the success message only once per run
    EXPECT_NEAR(B[0], 2.0, 1e-12);
    EXPECT_NEAR(B[1], -1.0, 1e-12);
    EXPECT_NEAR(loui_.word[1], 0.0, 1e-12);
}

TEST_F(Annealing, DeviationScanVisitsEveryNode)
{
    fek::log1(16) = 1;
    fek::log1(32) = 1;
    word<int32_t>(anli_, 2) = 1;
    word<int32_t>(anli_, 3) = problem.rows;
    word<int32_t>(anli_, 7) = 1;
    // Data of node 5 alone.
    for (int32_t r = 0; r < problem.rows; ++r) problem.d[static_cast<size_t>(r)] = 3.0 * problem.L[static_cast<size_t>(4 * problem.rows + r)];
    const std::string folder = path("");
    const ChildOutcome out = runInChild([&] {
        if (chdir(folder.c_str()) != 0) std::abort();
        anneal_(problem.nodeNumbers.data(), sflags.data(), current.data(), trial.data(), best.data(), counts.data(),
                problem.rowNodes.data(), pivots.data(), problem.L.data(), problem.d.data(), p.data(), A.data(), B.data(),
                mom.data(), orient.data(), work.data(), nullptr, courses.data(), VT.data(), s.data(), problem.w.data(),
                scan.data(), problem.ref.data());
        for (double v : scan) std::printf("%.6f\n", v);
        std::printf("best %d\n", best[0]);
    });
    ASSERT_EQ(out.exitStatus, 0) << out.err;
    EXPECT_NE(out.out.find("best 5\n"), std::string::npos) << out.out;
    // The scanned node that fits best scores 100 %.
    EXPECT_NE(out.out.find("\n100.000000\n"), std::string::npos) << out.out;
}

TEST_F(Annealing, RestartFile)
{
    std::string line = "s: " + fek::editI(17, 9) + " t:" + fek::editE(0.5, 9, 2) + " rv:" + fek::editF(12.5, 8, 2) +
                       " x:" + fek::editE(0.25, 9, 2) + " rv_o:" + fek::editF(40.0, 11, 5) + " " + fek::editI(107, 5) +
                       fek::editI(102, 5);
    write("continue_anneal_now", line + "\n");
    const std::string folder = path("");
    const ChildOutcome out = runInChild([&] {
        if (chdir(folder.c_str()) != 0) std::abort();
        int32_t step = 0, flag = 0;
        double ev = 0, ratio = 0, evo = 0;
        const double factor = 0.5;
        std::vector<int32_t> selection(2), cur(2);
        restar_(&step, &ev, &ratio, &evo, &factor, selection.data(), cur.data(), problem.nodeNumbers.data(), &flag);
        std::printf("%d %g %g %g %g %d %d %d %d %d\n", step, anld_.word[1], ev, ratio, evo, selection[0], selection[1],
                    cur[0], cur[1], flag);
    });
    EXPECT_EQ(out.out, "17 0.5 20 0.25 20 7 2 7 2 1\n") << out.err;
    write("continue_anneal_now", line.substr(0, line.size() - 5) + fek::editI(999, 5) + "\n");
    const ChildOutcome bad = runInChild([&] {
        if (chdir(folder.c_str()) != 0) std::abort();
        int32_t step = 0, flag = 0;
        double ev = 0, ratio = 0, evo = 0;
        const double factor = 0.5;
        std::vector<int32_t> selection(2), cur(2);
        restar_(&step, &ev, &ratio, &evo, &factor, selection.data(), cur.data(), problem.nodeNumbers.data(), &flag);
    });
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_EQ(bad.out, "error at continue_anneal_now\n");
}

}  // namespace
