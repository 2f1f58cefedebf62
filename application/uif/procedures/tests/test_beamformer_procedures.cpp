// The beamformer, SAM and data-covariance procedures run by the dorvane program on a
// sphere model: one active dipole at the centre node of a 3 x 3 x 3 volume grid, its
// field from a source simulation plus sensor noise. Checks what each procedure writes,
// where, and that the images peak at the active node; then the refused inputs.
#include "application/uif/procedures/tests/DorvaneRuns.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "testsupport/WqMatrixFile.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Node 13 is the grid's centre: nodes are numbered x + 3y + 9z, so x = y = z = 1 gives 1 + 3 + 9 =
// 13, at (0, 0, 60) mm, where one.dip puts the dipole. The 200 samples split into a silent half
// and an active half.
const int activeNode = 13, samples = 200;

// The file names in the arguments are relative to the folder, so each test works on its own files.
// The outcome holds exit status, standard output and error output, and judging them is left to the
// caller.
ChildOutcome dorvane(const std::string& folder, std::vector<std::string> arguments)
{
    return runProgramIn(folder, DORVANE_PROGRAM, std::move(arguments));
}

bool exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link also counts as existing. The checks that
    // nothing was written therefore fail on a leftover link too.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}


/// The node values of an Ezu result (its binary magnitude file), one per source.
std::vector<double> magnitudes(const std::string& resultFile)
{
    // The file holds single-precision values. They are widened here so that they can be compared
    // with the double matrices, but the precision stays that of a float.
    const std::vector<float> values = readFloats(resultFile + ".dmg");
    return std::vector<double>(values.begin(), values.end());
}

// The comparison is signed, and the first of equal maxima wins. An all-zero map therefore gives 0,
// not 13, and fails the peak checks. An empty vector gives 0 as well, which is why the beamformer
// test checks the size first.
int argmax(const std::vector<double>& v)
{
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
}

/// The example folder with a volume grid, the simulated data with noise ("data.msr"),
/// the grid's lead field ("lf.mat") and a parameter file for the procedures.
struct BeamformerFolder : ExampleFolder {
    // The order matters: the grid and dipole files must exist before the two program runs, the
    // noise needs the simulated sim.msr, and the tests need run.par and the folder res.
    BeamformerFolder()
    {
        std::ostringstream grid;
        grid << "NumberPositions= 27\nUnitPosition\tmm\nPositionsFixed\n";
        // x runs fastest, then y, then z; activeNode depends on this order. The coordinates are
        // -20, 0 and 20 mm in x and y, and 40, 60 and 80 mm in z.
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) grid << 20 * (x - 1) << " " << 20 * (y - 1) << " " << 40 + 20 * z << "\n";
        grid << "NumberCubes= 8\nCubes\n";
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    // b is the cube's corner with the lowest number. The corners go round the
                    // lower face and then round the upper one, 9 nodes further on: the first cube
                    // is 0 1 4 3 9 10 13 12. The last cube starts at b = 13, so the centre node
                    // belongs to all eight.
                    const int b = x + 3 * y + 9 * z;
                    grid << b << " " << b + 1 << " " << b + 4 << " " << b + 3 << " " << b + 9 << " " << b + 10 << " "
                         << b + 13 << " " << b + 12 << "\n";
                }
        writeBytes(*this / "volume.grid", grid.str());
        std::ostringstream dip;
        // The time steps run from 0 to 0.199 s by 1 ms, which makes 200. The direction (0.6, 0,
        // 0.8) has length 1, so the magnitudes are the full dipole strength in nAm.
        dip << "#Fixed Dipoles\nUnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t1\nNumberTimeSteps=\t" << samples
            << "\nTimeSteps\t0.000000(0.001000)" << (samples - 1) / 1000.0 << "\nPositionsFixed\n1: 0\t0\t60\n"
            << "MomentsFixed\n1: 0.6\t0\t0.8\nMagnitudes\n1:";
        // Samples 0 to 99 are silent and samples 100 to 199 carry a sine of 30 nAm amplitude. The
        // covariance windows in run.par rely on this split.
        for (int t = 0; t < samples; ++t) dip << "\t" << (t < samples / 2 ? 0.0 : 30.0 * std::sin(0.3 * t));
        dip << "\n";
        writeBytes(*this / "one.dip", dip.str());
        const std::string sphere = readBytes(*this / "sphere.par");
        // The two preparing runs get a parameter file of their own. Records that a run appends to
        // its parameter file thus reach neither the head model sphere.par nor run.par.
        writeBytes(*this / "sim.par", sphere);
        // The lead field is computed only if the simulation succeeded. The result goes into a flag
        // because a fatal gtest assertion cannot be used in a constructor.
        ok = dorvane(dir.path(), {"-i", "sourcesimulation", "-h", "sphere.par", "-s", "electrodes64.elc", "-p",
                                  "sim.par", "-dip", "one.dip", "-o", "sim", "-fwd", "Sphere"})
                 .exitStatus == 0 &&
             dorvane(dir.path(), {"-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "sphere.par",
                                  "-s", "electrodes64.elc", "-p", "sim.par", "-l", "lf", "-fwd", "Sphere"})
                     .exitStatus == 0;
        addNoise();
        // The control window 0 to 99 is the silent half and the active window 100 to 199 the half
        // with the sine. Moving the dipole's onset in one.dip means moving these windows too.
        writeBytes(*this / "run.par", sphere + "\n[FileFormats]\nResultOut= 2\n[Cov]\ncovActiveWin\n100 199\n"
                                                "covControlWin\n0 99\n"
                                                "[SAM]\nsamNoiseCorrection= pseudoT\n");
        // Results go into a subfolder so that the tests can tell a file written beside the result
        // from one dropped into the working folder.
        mkdir((*this / "res").c_str(), 0755);
    }

    /// data.msr: sim.msr with independent noise (standard deviation in uV) on every value.
    void addNoise(unsigned seed = 5, double level = 0.05)
    {
        // Each call starts from the noise-free sim.msr and overwrites data.msr, so noise does not
        // add up over calls, and the same seed and level give the same data again.
        std::istringstream in(readBytes(*this / "sim.msr"));
        std::ostringstream out;
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, level);
        std::string line;
        bool values = false;
        while (std::getline(in, line)) {
            // The flag is on only between the ValuesTransposed line and the Labels line. The
            // else-if chain keeps both heading lines themselves out of the noise, and header lines
            // with a colon are copied as they are.
            if (line.rfind("ValuesTransposed", 0) == 0) values = true;
            else if (line.rfind("Labels", 0) == 0) values = false;
            else if (values && line.find(':') != std::string::npos) {
                // The text up to and including the colon is kept and only the numbers after it
                // change: with noise of 0.04 and -0.03, "1: 2 3" becomes "1:", 2.04 and 2.97,
                // separated by tabs.
                std::istringstream row(line.substr(line.find(':') + 1));
                std::ostringstream noisy;
                noisy << line.substr(0, line.find(':') + 1);
                for (double v; row >> v;) noisy << "\t" << v + noise(random);
                line = noisy.str();
            }
            out << line << "\n";
        }
        writeBytes(*this / "data.msr", out.str());
    }

    ChildOutcome run(std::vector<std::string> arguments) { return dorvane(dir.path(), std::move(arguments)); }
    // Writes the values as the file PARAMS in the given result folder, which must already exist.
    // The beamformer tests do this before their runs, while the SAM test runs without it.
    void params(std::initializer_list<double> values, const std::string& folder = "res")
    {
        CON_Vector_t<double> p(static_cast<int>(values.size()), 0.0);
        int k = 0;
        for (double v : values) p[k++] = v;
        p.save((*this / (folder + "/PARAMS")).c_str());
    }
    // Stays false unless both preparing runs exit with 0. Each test asserts it first, since
    // without their files the later checks would say nothing.
    bool ok = false;
};

}  // namespace

TEST(BeamformerProcedures, BeamformersWriteTheirResultBesideTheResultFile)
{
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    // 0.06 is the z of the active node in metres (60 mm), the position that the console line
    // checked below shows.
    f.params({4, 0, 0, 0, 0.06, 0, 0, 1, 0});
    const ChildOutcome withModel =
        f.run({"-i", "beamformer_inbrainvolume", "-r", "data.msr", "-g", "volume.grid", "-h", "sphere.par", "-s",
               "electrodes64.elc", "-p", "run.par", "-o", "res/beam", "-fwd", "Sphere"});
    ASSERT_EQ(withModel.exitStatus, 0) << withModel.out << withModel.err;
    EXPECT_NE(withModel.out.find("   SAM beamformer\n\t0% done\n"), std::string::npos) << withModel.out;
    EXPECT_NE(withModel.out.find("    at [0 0 0.06]\n"), std::string::npos);
    const std::vector<double> values = magnitudes(f / "res/beam");
    ASSERT_EQ(values.size(), 27u);
    EXPECT_EQ(argmax(values), activeNode);
    // One column per node: row 2 holds z in metres and row 3 the value also found in the magnitude
    // file. The value is compared relative to its size, because the magnitude file has only single
    // precision.
    const CON_Matrix_t<double> complete = loadMatrix(f / "res/completeResult");
    ASSERT_EQ(complete.height(), 4u);
    ASSERT_EQ(complete.length(), 27u);
    EXPECT_NEAR(complete[2][activeNode], 0.06, 1e-8);
    EXPECT_NEAR(complete[3][activeNode], values[activeNode], 1e-5 * values[activeNode]);
    // The intermediate matrices must follow the path of -o into res, so each name is looked for in
    // both places.
    for (const char* name : {"R", "C1", "invC1", "C2", "invC2", "sourceCov", "dipDir", "swf"}) {
        EXPECT_TRUE(exists(f / (std::string("res/") + name))) << name;
        EXPECT_FALSE(exists(f / name)) << name;
    }
    EXPECT_FALSE(exists(f / "completeResult"));

    // The scan on the stored lead field (data read without electrodes, so not re-referenced)
    // peaks at the same node; no "completeResult".
    ASSERT_EQ(mkdir((f / "res2").c_str(), 0755), 0);
    // A fresh folder is needed here: res already holds a completeResult from the first run, so its
    // absence could not be checked there.
    f.params({4, 0, 0, 0, 0.06, 0, 0, 1, 0}, "res2");
    const ChildOutcome withLeadField = f.run({"-i", "beamformer_inbrainvolume_with_leadfield", "-r", "data.msr", "-g",
                                              "volume.grid", "-l", "lf.mat", "-p", "run.par", "-o", "res2/beam"});
    ASSERT_EQ(withLeadField.exitStatus, 0) << withLeadField.out << withLeadField.err;
    const std::vector<double> stored = magnitudes(f / "res2/beam");
    ASSERT_EQ(stored.size(), 27u);
    EXPECT_EQ(argmax(stored), activeNode);
    EXPECT_FALSE(exists(f / "res2/completeResult"));
}

TEST(BeamformerProcedures, AverageReferencedDataPeakAtTheDipoleWhateverTheNoise)
{
    // The reader average-references the EEG, so the data covariance has rank 63 of 64:
    // its inverse must not be decided by rounding (all-zero maps or maps ruled by the
    // null direction came from one seed in three). Six seeds of 0.5 uV noise, the SAM
    // variant (which uses the inverse and its square); then all-zero data, which have no
    // inverse and no map.
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    f.params({4, 0, 0, 0, 0.06, 0, 0, 1, 0});
    const std::vector<std::string> run = {"-i", "beamformer_inbrainvolume", "-r", "data.msr", "-g", "volume.grid",
                                          "-h", "sphere.par", "-s", "electrodes64.elc", "-p", "run.par", "-o",
                                          "res/beam", "-fwd", "Sphere"};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The level of 0.5 is ten times the fixture's default. Each round rewrites data.msr, which
        // the unchanged argument list names.
        f.addNoise(seed, 0.5);
        const ChildOutcome outcome = f.run(run);
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
        EXPECT_EQ(argmax(magnitudes(f / "res/beam")), activeNode) << "seed " << seed;
    }

    std::string zero = readBytes(f / "sim.msr");
    const size_t values = zero.find("ValuesTransposed");
    // Walks from the end of the ValuesTransposed line to the newline before Labels and replaces
    // what follows each colon by 64 zeros, one per electrode. The new row has 1 + 64 * 2 = 129
    // characters, so i moves on by 128 to its last one and the loop's step lands on the newline,
    // where the test for Labels must see it.
    for (size_t i = zero.find('\n', values); i < zero.size() && zero.compare(i, 7, "\nLabels") != 0; ++i)
        if (zero[i] == ':') {
            const size_t end = zero.find('\n', i);
            std::string row = ":";
            for (int c = 0; c < 64; ++c) row += "\t0";
            zero.replace(i, end - i, row);
            i += row.size() - 1;
        }
    writeBytes(f / "data.msr", zero);
    // The seed runs left these files behind. Without removing them, the checks below could not
    // show that the failing run wrote no map and no inverse.
    for (const char* name : {"res/beam.dmg", "res/invC2"}) std::remove((f / name).c_str());
    // Records are appended to the parameter file, so a search from its old size on finds only what
    // this run added.
    const size_t before = readBytes(f / "run.par").size();
    const ChildOutcome none = f.run(run);
    EXPECT_EQ(none.exitStatus, 255);
    EXPECT_NE(none.err.find("ERROR: the data covariance cannot be inverted"), std::string::npos) << none.err;
    EXPECT_NE(readBytes(f / "run.par").find("Inverse Procedure failed", before), std::string::npos);
    EXPECT_FALSE(exists(f / "res/beam.dmg"));
    EXPECT_FALSE(exists(f / "res/invC2"));
}

TEST(BeamformerProcedures, SamProceduresWriteTheirFileFamilies)
{
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    const ChildOutcome model = f.run({"-i", "sam", "-r", "data.msr", "-g", "volume.grid", "-h", "sphere.par", "-s",
                                      "electrodes64.elc", "-p", "run.par", "-o", "res/model", "-fwd", "Sphere"});
    ASSERT_EQ(model.exitStatus, 0) << model.out << model.err;
    // "ResultOut= 2" is not the wqMatrix format: three warning lines, and the run goes on.
    EXPECT_NE(model.err.find("WARNING: Format for file output is set to #1.\n         Currently only format #6 "
                             "(wqMatrixOut) is implemented.\n         Specified file format ignored.\n"),
              std::string::npos)
        << model.err;
    const ChildOutcome stored = f.run({"-i", "sam_with_leadfieldmatrix", "-r", "data.msr", "-g", "volume.grid", "-l",
                                       "lf.mat", "-s", "electrodes64.elc", "-p", "run.par", "-o", "res/stored"});
    ASSERT_EQ(stored.exitStatus, 0) << stored.out << stored.err;
    // Both procedures must write the same 13 files, whether the lead field is computed from the
    // head model or read from lf.mat.
    for (const char* extension : {".LfSens", ".DataSens", ".Ca", ".C0a", ".Cc", ".C0c", ".Cac", ".C0ac", ".grid",
                                  ".sam", ".dir", ".Wa", ".Wc"})
        for (const char* base : {"res/model", "res/stored"})
            EXPECT_TRUE(exists(f / (std::string(base) + extension))) << base << extension;
    const CON_Matrix_t<double> a = loadMatrix(f / "res/model.sam"), b = loadMatrix(f / "res/stored.sam");
    ASSERT_EQ(a.height(), 27u);
    std::vector<double> image;
    for (int i = 0; i < 27; ++i) {
        image.push_back(a[i][0]);
        // The tolerance is a thousandth of each node's own value, so that weak nodes are compared
        // as strictly as the peak.
        EXPECT_NEAR(b[i][0], a[i][0], 1e-3 * std::abs(a[i][0])) << i;
    }
    EXPECT_EQ(argmax(image), activeNode);
    EXPECT_NE(model.out.find("\tdual-state, pseudo-T, source moment\n"), std::string::npos) << model.out;
}

TEST(BeamformerProcedures, TheFilesOfABeamformerOrSamResultReplaceTheOldOnesInOneCommit)
{
    // The beamformer result with its copy completeResult, and the channel lists,
    // covariances and image files of SAM: several writers, one commit. Old and new results
    // come from data of two noise seeds.
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    f.params({4, 0, 0, 0, 0.06, 0, 0, 1, 0});
    f.addNoise(6);
    // addNoise writes only data.msr, so the data of seed 6 must be renamed before seed 5 is
    // written, or they would be lost.
    std::rename((f / "data.msr").c_str(), (f / "other.msr").c_str());
    f.addNoise(5);
    // The two commands differ only in the data file. Both write to res/beam, so the second result
    // has to replace the first.
    const auto beamformer = [](const char* data) {
        return std::vector<std::string>{"-i", "beamformer_inbrainvolume", "-r", data, "-g", "volume.grid", "-h",
                                        "sphere.par", "-s", "electrodes64.elc", "-p", "run.par", "-o", "res/beam",
                                        "-fwd", "Sphere"};
    };
    expectReplacedInOneCommit(f.dir.path(), "beamformer", beamformer("data.msr"), beamformer("other.msr"),
                              {"res/beam", "res/beam.pos", "res/beam.dmo", "res/beam.dmg", "res/completeResult"},
                              "res/completeResult");
    const auto sam = [](const char* data) {
        return std::vector<std::string>{"-i", "sam", "-r", data, "-g", "volume.grid", "-h", "sphere.par", "-s",
                                        "electrodes64.elc", "-p", "run.par", "-o", "res/model", "-fwd", "Sphere"};
    };
    std::vector<std::string> files;
    for (const char* extension : {".LfSens", ".DataSens", ".Ca", ".C0a", ".Cc", ".C0c", ".Cac", ".C0ac", ".grid",
                                  ".sam", ".dir", ".Wa", ".Wc"})
        files.push_back(std::string("res/model") + extension);
    expectReplacedInOneCommit(f.dir.path(), "SAM", sam("data.msr"), sam("other.msr"), files, "res/model.grid");
}

TEST(BeamformerProcedures, DataCovarianceRunsAndWritesNothing)
{
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    const ChildOutcome eeg =
        f.run({"-i", "datacov", "-r", "data.msr", "-s", "electrodes64.elc", "-p", "run.par", "-o", "res/cov"});
    EXPECT_EQ(eeg.exitStatus, 0) << eeg.out << eeg.err;
    EXPECT_FALSE(exists(f / "res/cov"));
    // MEG reads no sensor file: a missing one is no failure of the sensor step.
    const std::string before = readBytes(f / "run.par");
    // The exit status is left unchecked on purpose of the statement: only the record about the
    // sensor file matters here.
    f.run({"-i", "datacov", "-r", "data.msr", "-s", "missing.elc", "-sens", "MEG", "-p", "run.par", "-o", "x"});
    EXPECT_EQ(readBytes(f / "run.par").find("Could not read Sensor Configuration", before.size()), std::string::npos);
}

TEST(BeamformerProcedures, RefusedInput)
{
    BeamformerFolder f;
    ASSERT_TRUE(f.ok);
    // There is no -p in the common arguments, because each case adds its own parameter file below.
    const std::vector<std::string> sam = {"-i", "sam", "-r", "data.msr", "-g", "volume.grid", "-h", "sphere.par",
                                          "-s", "electrodes64.elc", "-o", "res/x", "-fwd", "Sphere"};
    struct Case {
        std::string parameters;
        std::vector<std::string> extra;
        const char* err;
    } cases[] = {
        {"", {"-sens", "MEG"}, "inSensorType == sensortype_MEG: currently not yet implemented.\n"},
        {"[FileFormats]\nReferenceDataIn= 3\n", {},
         "\aSorry, FIL_RefDataReader_c cannot deal with the specified reference data file format: ACSII.\n"},
        {"[FileFormats]\nReferenceDataIn= 6\n", {},
         "\aSorry, FIL_RefDataReader_c cannot deal with the specified reference data file format: <unknown>.\n"},
        {"", {"-mask", "nomask.bin"}, "Cannot read file specified by '-mask \"nomask.bin\"'.\n"},
        {"", {"-r", "twice.msr"},
         "Reference data file \"twice.msr\": the channel label E01 occurs more than once (channels 1 and 2): give "
         "every channel a label of its own.\n"},
    };
    // The data with E01 where E02 was: E02's electrode would have no row, and E01 two.
    std::string twice = readBytes(f / "data.msr");
    // The search for E02 starts at the Labels line, so that only the label itself is hit. Both
    // labels have three characters, so nothing else in the file moves.
    twice.replace(twice.find("E02", twice.find("Labels")), 3, "E01");
    writeBytes(f / "twice.msr", twice);
    for (const Case& k : cases) {
        // bad.par is built anew from run.par for each case, so neither the extra settings nor
        // appended records carry over to the next one.
        writeBytes(f / "bad.par", readBytes(f / "run.par") + k.parameters);
        std::vector<std::string> arguments = sam;
        arguments.insert(arguments.end(), {"-p", "bad.par"});
        // The extra arguments come last. The twice.msr case depends on this: it gives -r a second
        // time, and the later file must be the one that is read.
        arguments.insert(arguments.end(), k.extra.begin(), k.extra.end());
        const ChildOutcome outcome = f.run(arguments);
        EXPECT_EQ(outcome.exitStatus, 1) << k.err;
        EXPECT_NE(outcome.err.find(k.err), std::string::npos) << outcome.err;
        EXPECT_FALSE(exists(f / "res/x.sam"));
    }

    // A lead field of 63 rows against 64 channels of reference data and electrodes.
    writeBytes(f / "narrow.mat", "NumberRows=\t63\nNumberColumns=\t81\nMatrix\tnarrow.mab\n");
    // The data are cut to the 63 * 81 floats that the header announces, with 81 being 27 nodes
    // times 3 components. The file thus agrees with itself, and only the channel count is wrong.
    writeBytes(f / "narrow.mab", readBytes(f / "lf.mab").substr(0, 63 * 81 * sizeof(float)));
    f.params({2, 0, 0, 0, 0.06, 0, 0, 1, 0});
    struct Mismatch {
        std::vector<std::string> arguments;
        const char* record;
    } mismatches[] = {
        {{"-i", "beamformer_inbrainvolume_with_leadfield", "-r", "data.msr", "-g", "volume.grid", "-l", "narrow.mat",
          "-p", "run.par", "-o", "res/beam"},
         "Leadfield Matrix does not match reference data"},
        {{"-i", "sam_with_leadfieldmatrix", "-r", "data.msr", "-g", "volume.grid", "-l", "narrow.mat", "-s",
          "electrodes64.elc", "-p", "run.par", "-o", "res/beam"},
         "Leadfield Matrix does not match sensor configuration"},
    };
    for (const Mismatch& m : mismatches) {
        // The size is taken anew for each case, because the case before has already appended to
        // the same run.par.
        const size_t before = readBytes(f / "run.par").size();
        EXPECT_NE(f.run(m.arguments).exitStatus, 0) << m.record;
        EXPECT_NE(readBytes(f / "run.par").find(m.record, before), std::string::npos) << m.record;
        EXPECT_FALSE(exists(f / "res/beam.dmg"));
        EXPECT_FALSE(exists(f / "res/beam.sam"));
    }
}
