// Beamformer scan: the variants against the numpy oracle (also on average-referenced
// data) and the peak at the active node, run parameters, field of view, progress lines,
// the files of the working folder (beside the result, never through a symbolic link) and
// refused input, data without a covariance inverse among it.
#include "toolbox/inverse/beamf/tests/BeamformerTesting.h"
#include "toolbox/container/CON_VectorArithmetic.h"
#include "toolbox/inverse/beamf/INV_WorkFiles.h"
#include "toolbox/inverse/beamf/anAnalyzerInverseBeamformer_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs whole beamformer scans from a parameter file and checks the map, the printed text and the
// files left behind. A test writes PARAMS into a temporary folder and then calls scan(), which
// runs the analyzer in a child process and returns this record. The result crosses from the child
// through a file, and its presence decides whether the scan counts as successful. PARAMS must
// therefore be written before the scan it is meant for, and it stays in force for later scans of
// the same folder.
struct Scan {
    CON_Matrix_t<double> result;
    bool state = false;
    std::string out, err;
};

/// PARAMS from values; the rest of the 15 entries 0.
void writeParams(const std::string& folder, std::initializer_list<double> values)
{
    // The vector is as long as the list, so a test gets a short file by passing fewer values. As
    // the tests use them, entry 0 is the variant, 2 to 4 the expected position, 5 to 7 the
    // expected orientation, 8 the field of view switch, and 9 to 14 the lower and upper corners of
    // the box.
    CON_Vector_t<double> p(static_cast<int>(values.size()), 0.0);
    int k = 0;
    for (double v : values) p[k++] = v;
    // A failed assertion here returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(p.save(INV_workFile(folder, "PARAMS").c_str()));
}

/// Runs the scan in a child (it may end the process) and brings back the result row.
Scan scan(const std::string& folder, const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>* leadField,
          const CON_Matrix_t<double>& data = reference("data"))
{
    const std::string resultFile = INV_workFile(folder, "result.bin");
    // Tests scan the same folder repeatedly. A result left by an earlier scan would make a refused
    // one look successful.
    std::remove(resultFile.c_str());
    const ChildOutcome child = runInChild([&] {
        PositionGrid grid(positions);
        ReferenceSimulator simulator;
        anAnalyzerInverseBeamformer_c analyzer(data, simulator, grid);
        analyzer.setWorkingFolder(folder);
        analyzer.setLeadFieldMatrix(leadField);
        analyzer.run();
        CON_Matrix_t<double> result;
        // The child's memory is lost when it ends, so the result must be saved to reach the
        // parent. Without a result no file appears, and state stays false.
        if (analyzer.getResult(result)) result.save(resultFile.c_str());
    });
    Scan s;
    s.out = child.out;
    s.err = child.err;
    CON_Vector_t<double> row;
    // The existence check comes first, so a missing file is never passed to load().
    s.state = access(resultFile.c_str(), F_OK) == 0 && row.load(resultFile.c_str());
    // The file is read back as a plain vector and rebuilt as a 1 x N matrix, the shape that
    // relativeDifference() needs to compare it with an oracle row.
    s.result = CON_Matrix_t<double>(1, row.length(), 0.0);
    for (unsigned i = 0; i < row.length(); ++i) s.result[0][i] = row[i];
    return s;
}

/// The data with the channel mean of every sample removed, as the reader references EEG:
/// its covariance has rank channels - 1.
CON_Matrix_t<double> averageReferenced(CON_Matrix_t<double> data)
{
    // The matrix was passed by value, so the shared reference data stay unchanged. A sample {1, 2,
    // 6} has mean 3 and becomes {-2, -1, 3}; its channels now sum to zero up to rounding.
    for (unsigned t = 0; t < data.length(); ++t) {
        double mean = 0.0;
        for (unsigned c = 0; c < data.height(); ++c) mean += data[c][t];
        mean /= data.height();
        for (unsigned c = 0; c < data.height(); ++c) data[c][t] -= mean;
    }
    return data;
}

// Index of the largest entry of row 0. The strict comparison keeps the first of equal maxima, so a
// row of zeros gives 0.
int argmax(const CON_Matrix_t<double>& row)
{
    int best = 0;
    for (unsigned i = 1; i < row.length(); ++i)
        if (row[0][i] > row[0][best]) best = static_cast<int>(i);
    return best;
}

}  // namespace

// Runs four variants, with stored and with simulated lead fields, and expects the map's maximum at
// the node where the reference data have their source.
TEST(BeamformerAnalyzer, VariantsAgainstTheOracleAndThePeakAtTheActiveNode)
{
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& G = reference("leadfield");
    const CON_Matrix_t<double>& truth = reference("truth");
    // The truth row holds the active node's index, followed by the three components of its
    // orientation; o points just past the index.
    const int active = static_cast<int>(truth[0][0]);
    const double* o = truth.rowdata(0) + 1;
    const CON_Matrix_t<double>& oracle = reference("trace_invq");
    // The variant is stored as a double and need not be whole: 1.6 must run the same vector
    // beamformer as 2.
    struct Case {
        double variant;
        bool storedLeadField;
        const char* line;
    } cases[] = {{0, true, "   vector beamformer (old implementation)\n"},
                 {1.6, true, "   vector beamformer\n"},
                 {2, false, "   vector beamformer\n"},
                 {4, true, "   SAM beamformer\n"}};
    for (const Case& k : cases) {
        writeParams(dir.path(), {k.variant, 0, P[active][0], P[active][1], P[active][2], o[0], o[1], o[2], 0});
        // A null lead field makes the scan ask the simulator for it node by node.
        const Scan s = scan(dir.path(), P, k.storedLeadField ? &G : nullptr);
        ASSERT_TRUE(s.state) << s.err;
        EXPECT_NE(s.out.find("beamformer calculation:\n" + std::string(k.line)), std::string::npos) << s.out;
        EXPECT_EQ(argmax(s.result), active) << "variant " << k.variant;
        // The oracle is the trace of the inverse of Q, which the vector variants map. SAM yields
        // another quantity, so it is checked by its peak alone.
        if (k.variant < 4) {
            EXPECT_LT(relativeDifference(s.result, oracle), 1e-8) << "variant " << k.variant;
        }
    }
}

TEST(BeamformerAnalyzer, AverageReferencedDataAgainstThePseudoInverseOracle)
{
    // Average-referenced EEG has a covariance of rank n - 1, whose Cholesky factorisation
    // succeeds or fails by rounding. Inverted on its range, the vector map equals numpy's
    // pseudo-inverse oracle.
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& G = reference("leadfield");
    writeParams(dir.path(), {2, 0, 9, 9, 9, 0, 0, 1, 0});
    // The reference data are replaced by their average-referenced copy, while the stored lead
    // field stays as it is.
    const Scan fixture = scan(dir.path(), P, &G, averageReferenced(reference("data")));
    ASSERT_TRUE(fixture.state) << fixture.err;
    EXPECT_LT(relativeDifference(fixture.result, reference("avgref_trace_invq")), 1e-8);

}

// The expected orientation is used with the length given, not normalised, and the old and new
// scalar variants must agree.
TEST(BeamformerAnalyzer, ScalarVariantsAlongTheExpectedOrientation)
{
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& G = reference("leadfield");
    writeParams(dir.path(), {3, 0, 1, 1, 1, 0.6, 0, 0.8, 0});
    const Scan unit = scan(dir.path(), P, &G);
    // This orientation is twice the unit vector (0.6, 0, 0.8). The variant 2.5 must select the
    // scalar beamformer, as 3 does.
    writeParams(dir.path(), {2.5, 0, 1, 1, 1, 1.2, 0, 1.6, 0});
    const Scan twice = scan(dir.path(), P, &G);
    writeParams(dir.path(), {1, 0, 1, 1, 1, 0.6, 0, 0.8, 0});
    const Scan old = scan(dir.path(), P, nullptr);
    ASSERT_TRUE(unit.state && twice.state && old.state);
    // The old variant separates the components by semicolons, the new one by blanks.
    EXPECT_NE(old.out.find("scalar beamformer (old implementation), expected dipol orientation: [0.6; 0; 0.8]\n"),
              std::string::npos);
    EXPECT_NE(unit.out.find("   scalar beamformer, expected dipol orientation: [0.6 0 0.8]\n"), std::string::npos);
    for (unsigned i = 0; i < P.height(); ++i) {
        // Doubling the orientation doubles the projected lead field h. Q is quadratic in h and
        // grows fourfold, so the mapped inverse falls to a quarter.
        EXPECT_NEAR(twice.result[0][i], unit.result[0][i] / 4, 1e-12 * unit.result[0][i]);
        EXPECT_NEAR(old.result[0][i], unit.result[0][i], 1e-8 * unit.result[0][i]);
    }
}

// An unknown variant is not an error: the scan succeeds with a map of zeros.
TEST(BeamformerAnalyzer, OtherVariantComputesNothing)
{
    TempFolder dir;
    for (double variant : {5.0, -1.0}) {
        writeParams(dir.path(), {variant, 0, 0, 0, 0, 0, 0, 1, 0});
        const Scan s = scan(dir.path(), reference("positions"), nullptr);
        ASSERT_TRUE(s.state);
        // Comparing everything from the heading to the end shows that no variant line and no
        // progress line follows it.
        EXPECT_EQ(s.out.substr(s.out.find("beamformer calculation:\n")), "beamformer calculation:\n");
        for (unsigned i = 0; i < s.result.length(); ++i) EXPECT_EQ(s.result[0][i], 0.0);
    }
}

TEST(BeamformerAnalyzer, FieldOfViewBoxIsClosed)
{
    TempFolder dir;
    // Node 1 lies exactly on the box's upper x face, node 2 just beyond it.
    CON_Matrix_t<double> P(3, 3, 0.05);
    // nextafter() gives the smallest double above 0.01, so a box test with any tolerance would
    // wrongly let node 2 in. The other coordinates, 0.05, lie well inside the box from -1 to 1.
    P[0][0] = 0.0, P[1][0] = 0.01, P[2][0] = std::nextafter(0.01, 1.0);
    writeParams(dir.path(), {2, 0, 9, 9, 9, 0, 0, 1, 1, -1, -1, -1, 0.01, 1, 1});
    const Scan s = scan(dir.path(), P, nullptr);
    ASSERT_TRUE(s.state);
    EXPECT_GT(s.result[0][0], 0.0);
    EXPECT_GT(s.result[0][1], 0.0);
    EXPECT_EQ(s.result[0][2], 0.0);
    EXPECT_NE(s.out.find("FOV: start:["), std::string::npos);
}

TEST(BeamformerAnalyzer, ProgressLines)
{
    TempFolder dir;
    // With 201 nodes there are 200 steps from first to last, two to a percent, so each value from
    // 0 to 100 must be printed exactly once.
    CON_Matrix_t<double> P(201, 3, 0.0);
    for (int i = 0; i < 201; ++i) P[i][0] = 0.0001 * i;
    writeParams(dir.path(), {2, 0, 9, 9, 9, 0, 0, 1, 0});
    const Scan s = scan(dir.path(), P, nullptr);
    std::string expected;
    for (int p = 0; p <= 100; ++p) expected += "\t" + std::to_string(p) + "% done\n";
    EXPECT_EQ(s.out.substr(s.out.find("\t0% done")), expected);

    // A single node has no distance between first and last to divide by; the scan must still print
    // its 0% line and stop there. PARAMS from above is reused.
    CON_Matrix_t<double> one(1, 3, 0.0);
    const Scan single = scan(dir.path(), one, nullptr);
    EXPECT_EQ(single.out.substr(single.out.find("\t0% done")), "\t0% done\n");
}

TEST(BeamformerAnalyzer, WorkingFolderFilesAndTheExpectedPosition)
{
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& truth = reference("truth");
    const int active = static_cast<int>(truth[0][0]);
    // A link planted under one of the fixed names must not redirect the write.
    writeBytes(dir / "victim", "keep");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "C1").c_str()), 0);
    writeParams(dir.path(), {4, 0, P[active][0], P[active][1], P[active][2], 0, 0, 1, 0});
    const Scan s = scan(dir.path(), P, nullptr);
    ASSERT_TRUE(s.state) << s.err;
    EXPECT_EQ(readBytes(dir / "victim"), "keep");
    struct stat st;
    // lstat() looks at the name itself. With stat(), a link still in place would pass as the
    // regular file it points to.
    ASSERT_EQ(lstat((dir / "C1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_LT(relativeDifference(loadMatrix(dir / "C1"), reference("cov")), 1e-12);
    EXPECT_LT(relativeDifference(loadMatrix(dir / "C2"), reference("secmoment")), 1e-12);
    // The bound is practically zero, so R must hold the data without any rounding.
    EXPECT_LT(relativeDifference(loadMatrix(dir / "R"), reference("data")), 0.0 + 1e-300);
    for (const char* name : {"invC1", "invC2", "sourceCov", "dipDir", "swf"})
        EXPECT_EQ(access((dir / name).c_str(), F_OK), 0) << name;
    EXPECT_NE(s.out.find("    at ["), std::string::npos);
    const CON_Matrix_t<double> dipDir = loadMatrix(dir / "dipDir");
    ASSERT_EQ(dipDir.length(), 3u);
    // The sign of an estimated orientation is arbitrary, hence the absolute value. For unit
    // vectors, 0.95 allows an angle of about 18 degrees.
    const double dot = dipDir[0][0] * truth[0][1] + dipDir[0][1] * truth[0][2] + dipDir[0][2] * truth[0][3];
    EXPECT_GT(std::abs(dot), 0.95);
    EXPECT_EQ(loadMatrix(dir / "swf").length(), reference("data").length());
    EXPECT_EQ(loadMatrix(dir / "sourceCov").height(), 3u);

    // The scalar variant writes the expected position as "dipDir".
    writeParams(dir.path(), {3, 0, P[active][0], P[active][1], P[active][2], 0, 0, 1, 0});
    // The folder still holds the SAM run's "dipDir", so the comparison below also shows that this
    // run replaced it.
    ASSERT_TRUE(scan(dir.path(), P, nullptr).state);
    const CON_Matrix_t<double> position = loadMatrix(dir / "dipDir");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(position[0][k], P[active][k]);
}

TEST(BeamformerAnalyzer, RefusedInputLeavesTheStateFalse)
{
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& G = reference("leadfield");
    // This must be the first scan of the test, while the folder has no PARAMS yet.
    const Scan missing = scan(dir.path(), P, nullptr);
    EXPECT_FALSE(missing.state);
    EXPECT_NE(missing.err.find("PARAMS"), std::string::npos);

    // Eight entries stop just before the field of view switch at index 8.
    writeParams(dir.path(), {2, 0, 0, 0, 0, 0, 0, 1});  // 8 entries
    EXPECT_FALSE(scan(dir.path(), P, nullptr).state);
    // The switch is on, but 14 entries leave the box's last coordinate out.
    writeParams(dir.path(), {2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1});  // field of view needs 15
    EXPECT_FALSE(scan(dir.path(), P, nullptr).state);

    writeParams(dir.path(), {2, 0, 0, 0, 0, 0, 0, 1, 0});
    // Three columns fewer is one node fewer than the grid has.
    CON_Matrix_t<double> narrow(G.height(), G.length() - 3, 1.0);
    const Scan wrongWidth = scan(dir.path(), P, &narrow);
    EXPECT_FALSE(wrongWidth.state);
    EXPECT_NE(wrongWidth.err.find("does not match"), std::string::npos);
    // One sample cannot give a covariance, which needs at least two.
    CON_Matrix_t<double> oneSample(G.height(), 1, 1.0);
    EXPECT_FALSE(scan(dir.path(), P, nullptr, oneSample).state);

    // The vector variant refuses a gain matrix of another channel count.
    CON_Matrix_t<double> fewerChannels(G.height() - 1, reference("data").length(), 0.0);
    // The last channel is dropped from the data, while the simulator still serves lead fields with
    // the full count.
    for (unsigned r = 0; r + 1 < G.height(); ++r)
        for (unsigned t = 0; t < fewerChannels.length(); ++t) fewerChannels[r][t] = reference("data")[r][t];
    const Scan mismatch = scan(dir.path(), P, nullptr, fewerChannels);
    EXPECT_FALSE(mismatch.state);
    EXPECT_NE(mismatch.err.find("H and C are incompatible."), std::string::npos) << mismatch.err;

    // Data without a positive covariance eigenvalue have no map, in every variant that
    // needs the inverse; the old variants on the pseudo-inverse of C1 do not.
    const CON_Matrix_t<double> zero(G.height(), 20, 0.0);
    for (double variant : {0.0, 1.0, 2.0, 3.0, 4.0}) {
        writeParams(dir.path(), {variant, 0, 0, 0, 0, 0, 0, 1, 0});
        // An "invC2" from an earlier scan would spoil the check below that a refused scan writes
        // none.
        std::remove((dir / "invC2").c_str());
        const Scan none = scan(dir.path(), P, &G, zero);
        EXPECT_FALSE(none.state) << variant;
        EXPECT_NE(none.err.find("ERROR: the data covariance cannot be inverted"), std::string::npos) << none.err;
        EXPECT_EQ(access((dir / "invC2").c_str(), F_OK), -1) << variant;
    }
    // The same zero data pass once entry 1 is 1, which moves variant 0 to the pseudo-inverse.
    writeParams(dir.path(), {0, 1, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_TRUE(scan(dir.path(), P, &G, zero).state);
}

// The simulator serves the very columns of the stored matrix, so a difference between the two maps
// can come only from the way the scan computes them.
TEST(BeamformerAnalyzer, StoredLeadFieldProductsAgreeWithTheNodeLoop)
{
    TempFolder dir;
    const CON_Matrix_t<double>& P = reference("positions");
    const CON_Matrix_t<double>& G = reference("leadfield");
    for (double variant : {2.0, 3.0, 4.0}) {
        writeParams(dir.path(), {variant, 0, 9, 9, 9, 0.6, 0, 0.8, 0});
        const Scan stored = scan(dir.path(), P, &G), simulated = scan(dir.path(), P, nullptr);
        ASSERT_TRUE(stored.state && simulated.state);
        EXPECT_LT(relativeDifference(stored.result, simulated.result), 1e-12) << "variant " << variant;
    }
}
