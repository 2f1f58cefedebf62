// Annealing source search: the search finds the two nodes that made the data, with the
// least-squares and the truncated-SVD solver; the control files in the working folder;
// the Metropolis rule, the truncated SVD's residual, the deviation scan and the stops.
#include "FEL_LegacyForward.h"
#include "LegacyFileTest.h"

#include <cmath>
#include <unistd.h>
#include <vector>

using fel::word;

namespace {

// 12 evaluation rows, 10 influence nodes of one component; data from nodes 3 and 7.
struct Problem {
    int32_t rows = 12, nodes = 10;
    std::vector<double> L, d, w, ref;
    std::vector<int32_t> nodeNumbers, rowNodes;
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
            std::printf("best %d %d\n", std::min(best[0], best[1]), std::max(best[0], best[1]));
            std::printf("moments %g %g\n", mom[103 - 1], mom[107 - 1]);
        });
    }
    Problem problem;
    std::vector<int32_t> sflags = std::vector<int32_t>(120), current = std::vector<int32_t>(2),
                         trial = std::vector<int32_t>(2), best = std::vector<int32_t>(2),
                         counts = std::vector<int32_t>(10), pivots = std::vector<int32_t>(2);
    std::vector<double> p = std::vector<double>(12), A = std::vector<double>(24), B = std::vector<double>(12),
                        mom = std::vector<double>(120), orient = std::vector<double>(120, 1.0),
                        work = std::vector<double>(200), courses = std::vector<double>(2), VT = std::vector<double>(4),
                        s = std::vector<double>(2), scan = std::vector<double>(10);
};

TEST_F(Annealing, FindsTheSourcesOfTheData)
{
    for (int method : {32, 34}) {  // least squares, truncated SVD
        fek::log1(31) = fek::log1(32) = fek::log1(33) = fek::log1(34) = 0;
        fek::log1(method) = 1;
        const ChildOutcome out = search();
        ASSERT_EQ(out.exitStatus, 0) << out.err << out.out.substr(0, 2000);
        EXPECT_NE(out.out.find("best 3 7\n"), std::string::npos) << method << out.out.substr(out.out.size() - 600);
        EXPECT_NE(out.out.find("moments 2 -1\n"), std::string::npos) << out.out.substr(out.out.size() - 600);
        EXPECT_NE(out.out.find(" starting value of functional is: "), std::string::npos);
        EXPECT_NE(out.out.find(" opt. node      103 source:   2.0000"), std::string::npos) << out.out.substr(out.out.size() - 600);
        EXPECT_NE(out.out.find(" EEG-node:        1 measured: "), std::string::npos);
        const std::string info = contents("anneal.info");
        EXPECT_NE(info.find("     1 " + fek::editE(problem.d[0], 12, 5)), std::string::npos) << info;
    }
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
