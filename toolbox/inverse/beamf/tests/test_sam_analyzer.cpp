// SAM analyzer: covariances, files, the twelve image values (recomputed here with Eigen
// from the written covariances and directions), the peak at the active node, masks,
// progress lines, the three lead-field sources and the fatal reports.
#include "toolbox/inverse/beamf/tests/BeamformerTesting.h"
#include "toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <unistd.h>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Simulates trials from the reference lead field, runs the analyzer on them and judges what it
// leaves behind. A SamRun holds the settings of one run, and runSam builds the reader, grid and
// analyzer from it inside a child process. The results therefore reach a test only as files in its
// temporary folder, as captured output and as an exit status, and the folder must live until they
// are read. State repeats the beamformer formulas on the written covariances, giving values that
// do not depend on the analyzer's own arithmetic.
const int activeFirst = 100, samples = 200;

/// K trials: noise over all samples, the active node's source from sample 100 on.
std::vector<CON_Matrix_t<double>> makeTrials(int K)
{
    const CON_Matrix_t<double>& G = reference("leadfield");
    const CON_Matrix_t<double>& truth = reference("truth");
    // Row 0 of truth holds the index of the active node, followed by the three components of its
    // source direction.
    const CON_Matrix_t<double> L = nodeColumns(G, static_cast<int>(truth[0][0]));
    // The fixed seed makes every call with the same K return the same trials. A test can thus
    // rebuild in the parent the data that the child has analysed.
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 1e-6);
    std::vector<CON_Matrix_t<double>> trials;
    for (int k = 0; k < K; ++k) {
        CON_Matrix_t<double> t(G.height(), samples, 0.0);
        for (unsigned r = 0; r < G.height(); ++r) {
            // Reading of channel r for a unit source at the active node along the true direction.
            const double gain = L[r][0] * truth[0][1] + L[r][1] * truth[0][2] + L[r][2] * truth[0][3];
            // Noise is drawn for every sample, while the sine is added only from activeFirst on.
            // Its phase shifts by k, so the trials differ in signal as well as in noise, including
            // their means over the active window.
            for (int s = 0; s < samples; ++s)
                t[r][s] = noise(random) + (s >= activeFirst ? 40e-9 * std::sin(0.07 * s + k) * gain : 0.0);
        }
        trials.push_back(t);
    }
    return trials;
}

INV_DataCovParams_c covSettings(bool control)
{
    INV_DataCovParams_c p;
    // Both ends of an interval belong to it: [100, 199] and [0, 99] hold 100 samples each and
    // share none. That is more than the 32 channels, so the covariances can have full rank.
    p.active_time_win = DAT_IndexInterval_c(activeFirst, samples - 1);
    // Without this the control window keeps its default, and the run is a single-state one.
    if (control) p.control_time_win = DAT_IndexInterval_c(0, activeFirst - 1);
    p.eeg_reference_channel_included = false;
    return p;
}

enum class Source { Matrix, File, Simulator };

// The defaults describe a dual-state run over six trials with the lead field given as a matrix, so
// a test sets only what it varies. The two pointers own nothing; what they point to must exist
// until runSam returns.
struct SamRun {
    INV_DataCovParams_c cov = covSettings(true);
    INV_SamParams_c sam;
    Source source = Source::Matrix;
    // Used only with Source::Matrix. The other sources take the lead field from leadfield.bin in
    // the run's folder or from a ReferenceSimulator.
    const CON_Matrix_t<double>* leadField = &reference("leadfield");
    // Null means that no node is suppressed.
    const CON_Vector_t<double>* mask = nullptr;
    int trials = 6;
    // Called in the child, after the reader is made and before the analyzer sees it.
    std::function<void(MemoryTrialReader&)> prepare;
};

/// Runs the analyzer in a child with the base name folder/"out".
ChildOutcome runSam(const TempFolder& dir, const SamRun& run)
{
    // The analyzer is constructed inside the child too, because a fatal report may come from the
    // constructor as well as from run().
    return runInChild([&] {
        MemoryTrialReader reader(makeTrials(run.trials));
        if (run.prepare) run.prepare(reader);
        PositionGrid grid(reference("positions"));
        const std::string base = dir / "out";
        if (run.source == Source::Matrix) {
            INV_AnalyzerInverseSAM_c sam(reader, *run.leadField, grid, run.cov, run.sam, base, run.mask);
            sam.run();
        } else if (run.source == Source::File) {
            // The caller must have put leadfield.bin into the folder before the run; nothing here
            // writes it.
            INV_AnalyzerInverseSAM_c sam(reader, dir / "leadfield.bin", grid, run.cov, run.sam, base, run.mask);
            sam.run();
        } else {
            ReferenceSimulator simulator;
            INV_AnalyzerInverseSAM_c sam(reader, simulator, grid, run.cov, run.sam, base, run.mask);
            sam.run();
        }
    });
}

MatrixXd eigen(const CON_Matrix_t<double>& M)
{
    MatrixXd E(M.height(), M.length());
    for (unsigned i = 0; i < M.height(); ++i)
        for (unsigned j = 0; j < M.length(); ++j) E(i, j) = M[static_cast<int>(i)][static_cast<int>(j)];
    return E;
}

/// Power, noise projection and weights of one state along d, from its written covariance.
struct State {
    // The weights use the inverse of C, whereas the noise level is the smallest eigenvalue of C0.
    // The two come from different files, such as .Ca and .C0a, and must not be swapped.
    State(const MatrixXd& C, const MatrixXd& C0) : Cinv(C.inverse())
    {
        noise = Eigen::SelfAdjointEigenSolver<MatrixXd>(C0).eigenvalues().minCoeff();
    }
    // h is the lead field of a node projected on one direction. P, N and W describe the h of the
    // latest call and mean nothing before the first.
    void at(const VectorXd& h)
    {
        P = 1.0 / h.dot(Cinv * h);
        // This scaling gives W unit gain for the source, W . h = P * (h . Cinv h) = 1.
        W = P * Cinv * h;
        // Power that uncorrelated noise of variance noise in each channel leaves at the output of
        // W.
        N = noise * W.squaredNorm();
    }
    MatrixXd Cinv;
    double noise, P = 0, N = 0;
    VectorXd W;
};

}  // namespace

TEST(SamAnalyzer, TwelveImageValuesAndTheirSettingsLines)
{
    using C = INV_SamParams_c;
    // Each case pairs the settings with the printed line and a formula for the image. In a
    // single-state run pseudo-F has no control power to divide by and gives the pseudo-Z value,
    // and the printed line says so.
    struct Case {
        bool control;
        C::noiseCorrectionT correction;
        C::samUnitT unit;
        const char* line;
        // Take Pa = 9, Pc = 4 and Na = Nc = 1 in a dual-state run. Without correction the moment
        // is 3 - 2 = 1 and the power 9 - 4 = 5, and pseudo-Z gives the same numbers here. Pseudo-T
        // gives 1 / 2 = 0.5 and 5 / 2 = 2.5, and pseudo-F gives 1.5 and 2.25.
        std::function<double(double, double, double, double)> value;  // Pa, Na, Pc, Nc
    } cases[] = {
        {false, C::noNoiseCorrection, C::sourceMoment, "singe-state, no noise correction, source moment",
         [](double Pa, double, double, double) { return std::sqrt(Pa); }},
        {false, C::noNoiseCorrection, C::sourcePower, "singe-state, no noise correction, source power",
         [](double Pa, double, double, double) { return Pa; }},
        {false, C::pseudoZ, C::sourceMoment, "singe-state, pseudo-Z, source moment",
         [](double Pa, double Na, double, double) { return std::sqrt(Pa / Na); }},
        {false, C::pseudoF, C::sourcePower, "singe-state, pseudo-Z, source power",
         [](double Pa, double Na, double, double) { return Pa / Na; }},
        {true, C::noNoiseCorrection, C::sourceMoment, "dual-state, no noise correction, source moment",
         [](double Pa, double, double Pc, double) { return std::sqrt(Pa) - std::sqrt(Pc); }},
        {true, C::noNoiseCorrection, C::sourcePower, "dual-state, no noise correction, source power",
         [](double Pa, double, double Pc, double) { return Pa - Pc; }},
        {true, C::pseudoZ, C::sourceMoment, "dual-state, pseudo-Z, source moment",
         [](double Pa, double Na, double Pc, double Nc) { return std::sqrt(Pa / Na) - std::sqrt(Pc / Nc); }},
        {true, C::pseudoZ, C::sourcePower, "dual-state, pseudo-Z, source power",
         [](double Pa, double Na, double Pc, double Nc) { return Pa / Na - Pc / Nc; }},
        {true, C::pseudoT, C::sourceMoment, "dual-state, pseudo-T, source moment",
         [](double Pa, double Na, double Pc, double Nc) {
             // For the moment the roots are taken first, term by term. This is not the root of the
             // pseudo-T power.
             return (std::sqrt(Pa) - std::sqrt(Pc)) / (std::sqrt(Na) + std::sqrt(Nc));
         }},
        {true, C::pseudoT, C::sourcePower, "dual-state, pseudo-T, source power",
         [](double Pa, double Na, double Pc, double Nc) { return (Pa - Pc) / (Na + Nc); }},
        {true, C::pseudoF, C::sourceMoment, "dual-state, pseudo-F, source moment",
         [](double Pa, double, double Pc, double) { return std::sqrt(Pa / Pc); }},
        {true, C::pseudoF, C::sourcePower, "dual-state, pseudo-F, source power",
         [](double Pa, double, double Pc, double) { return Pa / Pc; }},
    };
    const CON_Matrix_t<double>& G = reference("leadfield");
    for (const Case& k : cases) {
        // A new folder for each case, so files left by an earlier case cannot be mistaken for
        // results of this one.
        TempFolder dir;
        SamRun run;
        run.cov = covSettings(k.control);
        run.sam.noise_correction = k.correction;
        run.sam.sam_unit = k.unit;
        const ChildOutcome outcome = runSam(dir, run);
        ASSERT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.err;
        EXPECT_NE(outcome.out.find(std::string("\t") + k.line + "\n"), std::string::npos) << outcome.out;
        const MatrixXd sam = eigen(loadMatrix(dir / "out.sam")), dirs = eigen(loadMatrix(dir / "out.dir"));
        const MatrixXd Wa = eigen(loadMatrix(dir / "out.Wa"));
        State a(eigen(loadMatrix(dir / "out.Ca")), eigen(loadMatrix(dir / "out.C0a")));
        std::unique_ptr<State> c;
        // The control covariances are written only in dual-state runs, so c stays null otherwise.
        if (k.control) c.reset(new State(eigen(loadMatrix(dir / "out.Cc")), eigen(loadMatrix(dir / "out.C0c"))));
        ASSERT_EQ(sam.rows(), G.length() / 3);
        for (int i = 0; i < sam.rows(); ++i) {
            // Row i of dirs is the direction the analyzer chose for node i; the product turns the
            // three lead-field columns of the node into one value per channel.
            const VectorXd h = eigen(nodeColumns(G, i)) * dirs.row(i).transpose();
            a.at(h);
            if (c) c->at(h);
            const double expected = k.value(a.P, a.N, c ? c->P : 0.0, c ? c->N : 0.0);
            // The tolerance is relative and takes the absolute value, since dual-state differences
            // can be negative.
            EXPECT_NEAR(sam(i, 0), expected, 1e-7 * std::abs(expected)) << k.line << ", node " << i;
            // The signs can be compared directly: h uses the written direction, so flipping that
            // would flip both weight vectors.
            EXPECT_LT((Wa.row(i).transpose() - a.W).norm(), 1e-7 * a.W.norm());
        }
    }
}

TEST(SamAnalyzer, DualStatePseudoTPeaksAtTheActiveNodeAlongItsOrientation)
{
    TempFolder dir;
    SamRun run;
    run.sam.noise_correction = INV_SamParams_c::pseudoT;
    const ChildOutcome outcome = runSam(dir, run);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    const CON_Matrix_t<double>& truth = reference("truth");
    const int active = static_cast<int>(truth[0][0]);
    const MatrixXd sam = eigen(loadMatrix(dir / "out.sam"));
    Eigen::Index best;
    // The search is for the largest signed value. Power rises in the active window, so the peak is
    // positive.
    sam.col(0).maxCoeff(&best);
    EXPECT_EQ(best, active);
    const MatrixXd dirs = eigen(loadMatrix(dir / "out.dir"));
    const double dot = dirs(active, 0) * truth[0][1] + dirs(active, 1) * truth[0][2] + dirs(active, 2) * truth[0][3];
    // The sign of a direction is arbitrary, hence the absolute value. 0.98 allows an angle of
    // about 11 degrees.
    EXPECT_GT(std::abs(dot), 0.98);
    // The direction maximises source over projected noise power of the combined covariance.
    const MatrixXd Cinv = eigen(loadMatrix(dir / "out.Cac")).inverse();
    const MatrixXd L = eigen(nodeColumns(reference("leadfield"), active));
    // For a direction d the power is P = 1 / (d'Q d) and the projected noise is N = noise * P * P
    // * (d'Q2 d). So P / N is proportional to (d'Q d) / (d'Q2 d), which is largest for the top
    // eigenvector of Q v = lambda Q2 v.
    const MatrixXd Q = L.transpose() * Cinv * L, Q2 = L.transpose() * Cinv * Cinv * L;
    Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> solver(Q, Q2);
    // Eigen sorts the eigenvalues in ascending order, so column 2 belongs to the largest of the
    // three. Its vectors are scaled to v'Q2 v = 1 and not to unit length, so they are normalised
    // before the comparison.
    EXPECT_NEAR(std::abs(solver.eigenvectors().col(2).normalized().dot(dirs.row(active).transpose())), 1.0, 1e-6);
}

TEST(SamAnalyzer, FileFamiliesAndShapes)
{
    const int n = 32, N = static_cast<int>(reference("positions").height());
    struct Case {
        bool control;
        // Extension with the expected rows and columns. The weight files hold one row per node and
        // one column per channel.
        std::vector<std::pair<const char*, std::pair<int, int>>> files;
        std::vector<const char*> absent;
    } cases[] = {
        {false,
         {{".Ca", {n, n}}, {".C0a", {n, n}}, {".grid", {N, 3}}, {".sam", {N, 1}}, {".dir", {N, 3}}, {".Wa", {N, n}}},
         {".Cc", ".C0c", ".Cac", ".C0ac", ".Wc"}},
        {true,
         {{".Ca", {n, n}}, {".C0a", {n, n}}, {".Cc", {n, n}}, {".C0c", {n, n}}, {".Cac", {n, n}}, {".C0ac", {n, n}},
          {".grid", {N, 3}}, {".sam", {N, 1}}, {".dir", {N, 3}}, {".Wa", {N, n}}, {".Wc", {N, n}}},
         {}},
    };
    for (const Case& k : cases) {
        TempFolder dir;
        SamRun run;
        run.cov = covSettings(k.control);
        ASSERT_EQ(runSam(dir, run).exitStatus, 0);
        for (const auto& f : k.files) {
            const CON_Matrix_t<double> M = loadMatrix(dir / (std::string("out") + f.first));
            EXPECT_EQ(static_cast<int>(M.height()), f.second.first) << f.first;
            EXPECT_EQ(static_cast<int>(M.length()), f.second.second) << f.first;
        }
        // access() returns 0 for an existing file, so any other result means that the file was not
        // written.
        for (const char* extension : k.absent) EXPECT_NE(access((dir / (std::string("out") + extension)).c_str(), F_OK), 0);
        EXPECT_EQ(readBytes(dir / "out.LfSens").substr(0, 9), "E1\nE2\nE3\n");
        EXPECT_EQ(readBytes(dir / "out.DataSens").substr(0, 3), "E1\n");
    }
}

TEST(SamAnalyzer, ThreeLeadFieldSourcesGiveTheSameImage)
{
    TempFolder dir;
    const CON_Matrix_t<double>& G = reference("leadfield");
    const int N = static_cast<int>(G.length()) / 3;
    CON_Matrix_t<double> rows(3 * N, G.height(), 0.0);  // 3 rows per node, one column per channel
    // The reference lead field keeps one block of N columns per component, whereas the file groups
    // the three components of a node. With N = 61, component 1 of node 2 moves from column 1 * 61
    // + 2 = 63 to row 3 * 2 + 1 = 7.
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k)
            for (unsigned c = 0; c < G.height(); ++c) rows[3 * i + k][c] = G[c][k * N + i];
    ASSERT_TRUE(rows.save((dir / "leadfield.bin").c_str()));
    std::vector<std::string> images;
    for (Source source : {Source::Matrix, Source::File, Source::Simulator}) {
        SamRun run;
        run.source = source;
        const ChildOutcome outcome = runSam(dir, run);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
        // Read at once, because the next run writes out.sam in the same folder again.
        images.push_back(readBytes(dir / "out.sam"));
    }
    // The bytes are compared, so the three routes must agree to the last bit and not just within a
    // tolerance.
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0], images[2]);
}

TEST(SamAnalyzer, ReportAndProgress)
{
    TempFolder dir;
    SamRun run;
    run.cov.cov_calc_type = INV_DataCovParams_c::Caccu;
    run.cov.reg_value = 0.01;
    run.cov.reg_noiseCtrl = true;
    // Taking out E5 gives the "31 of 32 channels selected" in the report.
    run.cov.bad_channels = FIL_ChannelList_c(std::vector<std::string>{"E5"});
    const ChildOutcome outcome = runSam(dir, run);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    // Continuation lines are indented by the length of the covariance name, so this must match the
    // name printed for Caccu.
    const std::string pad(std::string("global covariance").size(), ' ');
    EXPECT_NE(outcome.out.find("Covariance calculation:\n\tglobal covariance (6 trials, active: [100, 199], control: "
                               "[0, 99],\n\t" + pad + "  channel selection: 31 of 32 channels selected,\n\t" + pad +
                               "  regularization: 0.01 * (smallest singular value of covariance matrix),\n\t" + pad +
                               "  noise calculation: active time window: singularValue\n\t" + pad +
                               "                     control time window: singularValue)\n\t\t  0.0% done\n"),
              std::string::npos)
        << outcome.out;
    // The later searches start from here, so text of the covariance section cannot satisfy them.
    const size_t sam = outcome.out.find("SAM calculation:\n");
    ASSERT_NE(sam, std::string::npos);
    EXPECT_NE(outcome.out.find("control time window: singularValue: ", sam), std::string::npos);
    EXPECT_NE(outcome.out.find(",\n\tdual-state, no noise correction, source moment\n\t\t  0.0% done\n", sam),
              std::string::npos);
    // 14 characters: two tabs, the 11 of "100.0% done" and the newline.
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 14), "\t\t100.0% done\n");
}

TEST(SamAnalyzer, SuppressionMask)
{
    const int N = static_cast<int>(reference("positions").height());
    struct Case {
        // Changes a mask that starts with 1 in every entry. Zero, negative and NaN entries
        // suppress their node, so a test of the form "entry <= 0" alone would miss the NaN.
        std::function<void(CON_Vector_t<double>&)> fill;
        int suppressed;
        const char* ending;
    } cases[] = {
        {[](CON_Vector_t<double>& m) { m = 0.0; }, N, " (61 calculations (from 61) suppressed by mask)\n"},
        {[](CON_Vector_t<double>& m) { m[3] = -1.0; }, 1, " (1 calculation (from 61) suppressed by mask)\n"},
        {[](CON_Vector_t<double>& m) { m[3] = std::nan(""), m[9] = 0.0; }, 2,
         " (2 calculations (from 61) suppressed by mask)\n"},
    };
    for (const Case& k : cases) {
        TempFolder dir;
        CON_Vector_t<double> mask(N, 1.0);
        k.fill(mask);
        SamRun run;
        run.mask = &mask;
        const ChildOutcome outcome = runSam(dir, run);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
        // 13 characters stand before the ending: two tabs and "100.0% done". The suppression note
        // follows on the same line.
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - std::string(k.ending).size() - 13),
                  std::string("\t\t100.0% done") + k.ending);
        const CON_Matrix_t<double> sam = loadMatrix(dir / "out.sam"), grid = loadMatrix(dir / "out.grid");
        const CON_Matrix_t<double> Wc = loadMatrix(dir / "out.Wc");
        int zeros = 0;
        // A suppressed node keeps its row, with zeros in the image and in the weights. Counting
        // such nodes over the whole grid also shows that no other node was left out.
        for (int i = 0; i < N; ++i) zeros += sam[i][0] == 0.0 && Wc[i][0] == 0.0;
        EXPECT_EQ(zeros, k.suppressed);
        // The mask does not thin out the grid file, so its rows still match those of the image.
        EXPECT_EQ(relativeDifference(grid, reference("positions")), 0.0);
    }
}

TEST(SamAnalyzer, FatalReports)
{
    const int N = static_cast<int>(reference("positions").height());
    // 62 entries for 61 nodes.
    CON_Vector_t<double> longMask(N + 1, 1.0);
    const CON_Matrix_t<double>& G = reference("leadfield");
    // Three columns short, which is the share of one node.
    CON_Matrix_t<double> narrow(G.height(), G.length() - 3, 1.0);
    // 3 * 61 - 1 = 182 rows, the number expected in the message.
    CON_Matrix_t<double> shortFile(3 * N - 1, G.height(), 1.0);
    struct Case {
        const char* text;
        // Gets the folder as well, so that a case can place files there before the run. In the
        // overlap case the control window [0, 100] shares just sample 100 with the active one.
        std::function<void(SamRun&, const TempFolder&)> set;
    } cases[] = {
        {"Calculation suppression mask exist but with less entries (62) than nodes in the scanning grid (61).",
         [&](SamRun& r, const TempFolder&) { r.mask = &longMask; }},
        {"Overlap between active and control time window.",
         [](SamRun& r, const TempFolder&) { r.cov.control_time_win = DAT_IndexInterval_c(0, activeFirst); }},
        {"Active time window is empty.",
         [](SamRun& r, const TempFolder&) { r.cov.active_time_win = DAT_IndexInterval_c(); }},
        {"Invalid channel selection: List of selected channels is empty after removal of the reference channel.",
         [](SamRun& r, const TempFolder&) {
             // E3 is the reference channel and the only one selected, so removing it leaves an
             // empty list.
             r.cov.eeg_reference_channel_included = true;
             r.cov.good_channels = FIL_ChannelList_c(std::vector<std::string>{"E3"});
         }},
        {"numberOfDatasets must be greater than 0",
         [](SamRun& r, const TempFolder&) { r.prepare = [](MemoryTrialReader& m) { m.numberOfTrials = 0; }; }},
        {"does not match 32 channels of the data file and 3 x 61 grid nodes.",
         [&](SamRun& r, const TempFolder&) { r.leadField = &narrow; }},
        {"Lead field file (182 x 32) does not match",
         [&](SamRun& r, const TempFolder& dir) {
             shortFile.save((dir / "leadfield.bin").c_str());
             r.source = Source::File;
         }},
        {"I/O error. Cannot read from lead field file.", [](SamRun& r, const TempFolder&) { r.source = Source::File; }},
    };
    // The folder is new for each case, so the last one finds no leadfield.bin and gets the read
    // error.
    for (const Case& k : cases) {
        TempFolder dir;
        SamRun run;
        k.set(run, dir);
        const ChildOutcome outcome = runSam(dir, run);
        EXPECT_EQ(outcome.exitStatus, 1) << k.text;
        EXPECT_NE(outcome.err.find(k.text), std::string::npos) << outcome.err;
    }
    // Windows that only touch do not overlap.
    TempFolder dir;
    SamRun touching;
    // The control window ends at sample 99 and the active one begins at 100.
    touching.cov.control_time_win = DAT_IndexInterval_c(0, activeFirst - 1);
    EXPECT_EQ(runSam(dir, touching).exitStatus, 0);
}

TEST(SamAnalyzer, PrecomputedLeadFieldSimulatorIsRefused)
{
    const ChildOutcome outcome = runInChild([] {
        MemoryTrialReader reader(makeTrials(1));
        PositionGrid grid(reference("positions"));
        DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c simulator(reference("leadfield"));
        // run() is not called, so the refusal has to come from the constructor, before anything is
        // written under the base name.
        INV_AnalyzerInverseSAM_c sam(reader, simulator, grid, covSettings(false), INV_SamParams_c(), "/nonexistent/x",
                                     nullptr);
    });
    EXPECT_EQ(outcome.exitStatus, 1);
    // The whole error output is compared here, so this report carries no other text before or
    // after it.
    EXPECT_EQ(outcome.err, "INV_AnalyzerInverseSAM_c::INV_AnalyzerInverseSAM_c: "
                           "DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c object cannot be used here.\n");
}

TEST(SamAnalyzer, GlobalCovariancePoolsTheTrialsAndMeanCovarianceAveragesThem)
{
    // The same six trials that runSam makes in the child, thanks to the fixed seed; the count must
    // equal the default in SamRun.
    const std::vector<CON_Matrix_t<double>> trials = makeTrials(6);
    // Active window samples of every trial, pooled and per trial (Eigen).
    MatrixXd pooledSum = MatrixXd::Zero(32, 32), meanOfTrials = MatrixXd::Zero(32, 32);
    VectorXd total = VectorXd::Zero(32);
    const int T = samples - activeFirst;
    for (const CON_Matrix_t<double>& t : trials) {
        const MatrixXd X = eigen(t).rightCols(T);
        // Each trial is centred on its own mean, which removes differences between trial means
        // from meanOfTrials.
        const MatrixXd centred = X.colwise() - X.rowwise().mean();
        meanOfTrials += centred * centred.transpose() / (T - 1) / trials.size();
        pooledSum += X * X.transpose();
        total += X.rowwise().sum();
    }
    // 6 trials of 100 samples give n = 600.
    const double n = static_cast<double>(T * trials.size());
    // Covariance from running sums: the sum of x x' less n times the outer product of the common
    // mean, divided by 599. Differences between trial means stay in, which sets it apart from
    // meanOfTrials.
    const MatrixXd pooled = (pooledSum - total * total.transpose() / n) / (n - 1);
    struct Case {
        INV_DataCovParams_c::covCalcTypeT type;
        const MatrixXd* expected;
        const char* name;
    } cases[] = {{INV_DataCovParams_c::Caccu, &pooled, "global covariance ("},
                 {INV_DataCovParams_c::Cmean, &meanOfTrials, "mean covariance ("}};
    for (const Case& k : cases) {
        TempFolder dir;
        SamRun run;
        run.cov = covSettings(false);
        run.cov.cov_calc_type = k.type;
        const ChildOutcome outcome = runSam(dir, run);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(k.name), std::string::npos);
        const MatrixXd C0a = eigen(loadMatrix(dir / "out.C0a"));
        EXPECT_LT((C0a - *k.expected).norm(), 1e-10 * k.expected->norm()) << k.name;
    }
}

TEST(SamAnalyzer, GridWithoutNodes)
{
    const ChildOutcome outcome = runInChild([] {
        // The folder belongs to the child here, so the files must be read there too, and their
        // heights reach the parent through the output.
        TempFolder dir;
        MemoryTrialReader reader(makeTrials(2));
        CON_Matrix_t<double> noPositions;
        PositionGrid grid(noPositions);
        ReferenceSimulator simulator;
        INV_AnalyzerInverseSAM_c sam(reader, simulator, grid, covSettings(false), INV_SamParams_c(), dir / "out",
                                     nullptr);
        sam.run();
        // Both heights are printed without a space, so "rows 00" means 0 rows in the image and 0
        // in the grid file.
        std::cout << "rows " << loadMatrix(dir / "out.sam").height() << loadMatrix(dir / "out.grid").height()
                  << std::endl;
    });
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    // Without nodes the progress goes straight to 100.0%, with no 0.0% line before it.
    EXPECT_NE(outcome.out.find("\tsinge-state, no noise correction, source moment\n\t\t100.0% done\nrows 00\n"),
              std::string::npos)
        << outcome.out;
}
