// Runs of the built dorvane program that must not succeed, runs that must, and result
// files that survive a writer ended mid-file or another run writing the same names: the
// exit status, the line on standard error, the records and which files exist afterwards.
#include "application/uif/procedures/tests/DorvaneRuns.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

/// Standard error without the summary line that ends every fit (tested on its own), so that
/// what remains is what the run had to tell.
std::string withoutFitSummary(const std::string& err)
{
    std::string kept;
    for (size_t start = 0; start < err.size();) {
        const size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
        const std::string line = err.substr(start, end - start);
        if (line.rfind("dorvane: fit result: ", 0) != 0) kept += line;
        start = end;
    }
    return kept;
}

/// The sphere example with its dipoles simulated (without noise) into sim.msr and fitted
/// back into fit.dip (a rotating-dipole result, with its side files), and its noise file.
struct SimulatedExample {
    SimulatedExample()
    {
        std::filesystem::copy_file(std::string(QUAZEL_EXAMPLES) + "/noise.bin", f.dir / "noise.bin");
        std::filesystem::copy_file(std::string(QUAZEL_EXAMPLES) + "/two_dipoles.dip", f.dir / "noisy.dip");
        sphere = readBytes(f / "sphere.par");
        // Good runs, the shipped noise among them, say nothing on standard error but a fit's
        // summary.
        for (const auto& arguments : {simulation("two_dipoles.dip", "sim"), simulation("noisy.dip", "noisy"),
                                      fit("sim.msr", "sphere.par", "fit")}) {
            const ChildOutcome good = run(arguments);
            EXPECT_EQ(good.exitStatus, 0) << arguments[1];
            EXPECT_EQ(withoutFitSummary(good.err), "") << arguments[1];
        }
    }
    ChildOutcome run(const std::vector<std::string>& arguments) const { return runDorvane(f.dir, arguments); }
    static std::vector<std::string> simulation(const std::string& dipoles, const std::string& out,
                                               const std::string& parameters = "sphere.par",
                                               const std::string& sensors = "electrodes64.elc")
    {
        return {"-i", "sourcesimulation", "-fwd", "Sphere", "-h", "sphere.par", "-s", sensors,
                "-p", parameters, "-dip", dipoles, "-o", out};
    }
    static std::vector<std::string> fit(const std::string& data, const std::string& parameters, const std::string& out)
    {
        return {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-r", data, "-h", "sphere.par",
                "-s", "electrodes64.elc", "-p", parameters, "-o", out};
    }
    /// The example's noise file with values replaced.
    void writeNoise(const std::string& name, const std::vector<std::pair<size_t, float>>& replaced) const
    {
        std::vector<float> numbers = readFloats(f / "noise.bin");
        for (const auto& r : replaced) numbers[r.first] = r.second;
        writeBytes(f / name, std::string(reinterpret_cast<const char*>(numbers.data()), numbers.size() * 4));
    }
    ExampleFolder f;
    std::string sphere;
};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// The bytes of each named file of folder, in order.
std::vector<std::string> contents(const ExampleFolder& f, const std::vector<std::string>& names)
{
    std::vector<std::string> bytes;
    for (const std::string& name : names) bytes.push_back(readBytes(f / name));
    return bytes;
}

/// The sphere example with a second set of inputs for each result of several files: the
/// dipoles moved, the skull's conductivity changed, the noisy data.
struct TwoInputsExample : SimulatedExample {
    TwoInputsExample()
    {
        std::filesystem::copy_file(std::string(LINEAR_ESTIMATION_DATA) + "/volume.grid", f.dir / "volume.grid");
        std::string moved = readBytes(f / "two_dipoles.dip");
        moved.replace(moved.find("1: 30\t20\t40"), 11, "1: 10\t20\t40");
        writeBytes(f / "moved.dip", moved);
        std::string skull = sphere;
        skull.replace(skull.find("0.33 0.0042 0.33"), 16, "0.33 0.0100 0.33");
        writeBytes(f / "skull.par", skull);
    }
    static std::vector<std::string> leadField(const std::string& parameters, const std::string& out)
    {
        return {"-i", "leadfieldmatrix_inbrainvolume", "-fwd", "Sphere", "-g", "volume.grid", "-h", parameters,
                "-s", "electrodes64.elc", "-p", parameters, "-l", out};
    }
    static std::vector<std::string> fixedFit(const std::string& data, const std::string& out)
    {
        return {"-i", "fixeddipolefit", "-fwd", "Sphere", "-ndip", "2", "-r", data, "-h", "sphere.par",
                "-s", "electrodes64.elc", "-p", "sphere.par", "-o", out};
    }
};

}  // namespace

TEST(RefusedRuns, RunsThatCannotDoWhatWasAskedEndWith255AndSayWhy)
{
    SimulatedExample e;
    const std::string dipoles = readBytes(e.f / "two_dipoles.dip");
    // The first 13 lines and one row of magnitudes for two dipoles.
    size_t cut = 0;
    for (int line = 0; line < 13; ++line) cut = dipoles.find('\n', cut) + 1;
    writeBytes(e.f / "nomag.dip", dipoles.substr(0, cut) + "1: 10 20 30 20\n");
    for (const char* noise : {"big", "nan"})
        writeBytes(e.f / (std::string(noise) + ".dip"),
                   dipoles + "SNR=\t10\nRandomNumberSource=\tfile\nRandomNumberFile=\t" + noise + ".bin\n");
    e.writeNoise("big.bin", {{0, -3e38f}, {1, -3e38f}});
    e.writeNoise("nan.bin", {{5, NAN}});
    std::string conductive = e.sphere;
    conductive.replace(conductive.find("0.33 0.0042 0.33"), 16, "1e38 1e38 1e38");
    writeBytes(e.f / "conductive.par", conductive);
    writeBytes(e.f / "fiff.par", e.sphere + "\n[FileFormats]\nSensorconfigurationIn= 3\n");
    std::filesystem::copy_file(std::string(FIFF_TEST_DATA) + "/evoked_no_epochs.fif", e.f / "noepochs.fif");
    writeBytes(e.f / "huge.elc", "NumberPositions=\t2147483647\n");
    // The shells of the BEM example, without the system matrix that BEMsystemmatrix stores.
    for (const char* shell : {"head.txt", "scalp.txt", "skull.txt", "brain.txt"})
        std::filesystem::copy_file(std::string(QUAZEL_EXAMPLES) + "/../bem_eeg/" + shell, e.f / shell);

    // The records that the failed steps of a simulation leave before main's 300.
    const char* const sourcesRecord =
        "code= 00204\ntype= warning\norigin= uif2_sourcesimulation\ncode= Could not read source configuration";
    const char* const simulationRecord =
        "code= 00200\ntype= fatal\norigin= uif2_sourcesimulation\ncode= Inverse Procedure failed";
    const char* const sensorsRecord =
        "code= 00201\ntype= fatal\norigin= uif2_sourcesimulation\ncode= Could not read Sensor Configuration";
    const char* const bemMatrixRecord =
        "code= 00206\ntype= fatal\norigin= uif2_sourcesimulation\ncode= Could not read BEM system matrix";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
        const char* origin;  // of the record 300; null: none (a command-line mistake)
        std::vector<const char*> absent;
        const char* step;  // the failed step's record before main's: code, type, origin, description
    } cases[] = {
        {"dipole file without its magnitudes", SimulatedExample::simulation("nomag.dip", "out"),
         "dorvane: Could not read source configuration from nomag.dip: 'Magnitudes': the file ends after 4 of 8 "
         "values\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, sourcesRecord},
        {"the result of a rotating-dipole fit", SimulatedExample::simulation("fit.dip", "out"),
         "dorvane: Could not read source configuration from fit.dip: only fixed dipoles can be simulated: no line "
         "begins with 'MomentsFixed' (the file holds rotating dipoles)\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, sourcesRecord},
        {"a value no decoder knows", with(SimulatedExample::fit("sim.msr", "sphere.par", "out"), {"-norm", "sLoretaFocus"}),
         "dorvane: unknown value sLoretaFocus of option -norm (it takes L2, Loreta, sLoreta, sLoretaFOCUSS or "
         "sLoretaFocuss)\n",
         nullptr, {"out.dip", "out.pos"}, nullptr},
        {"infinite fitted magnitudes", SimulatedExample::fit("sim.msr", "conductive.par", "out"),
         "dorvane: rotatingdipolefit: the magnitude of source 1 at time step 1 is inf: results must be finite numbers, "
         "nothing was written\n",
         "uif3_rotatingdipolefit", {"out.dip", "out.pos", "out.dmo", "out.dmg"},
         "code= 00205\ntype= fatal\norigin= uif2_rotatingdipolefit\ncode= Could not write Result Data"},
        {"noise too large to estimate", SimulatedExample::simulation("big.dip", "out"),
         "dorvane: sourcesimulation: the estimated mean of the random-number file big.bin is -inf (numbers too large "
         "for single precision): the noise cannot be scaled\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, simulationRecord},
        {"a NaN in the noise file", SimulatedExample::simulation("nan.dip", "out"),
         "dorvane: sourcesimulation: random number 6 of the random-number file nan.bin is nan: noise needs finite "
         "numbers\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, simulationRecord},
        {"a count without its electrodes", SimulatedExample::simulation("two_dipoles.dip", "out", "sphere.par", "huge.elc"),
         "dorvane: Could not read Sensor Configuration from huge.elc: NumberPositions= 2147483647 is more electrodes "
         "than the 28 bytes of the file can describe (no line begins with 'Positions')\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, sensorsRecord},
        {"an evoked set without epochs", SimulatedExample::simulation("two_dipoles.dip", "out", "fiff.par", "noepochs.fif"),
         "dorvane: Could not read Sensor Configuration from noepochs.fif: evoked set 0 holds no epochs\n",
         "uif3_sourcesimualtion", {"out.msr", "out.v"}, sensorsRecord},
        {"a data file that does not exist", SimulatedExample::fit("nosuch.msr", "sphere.par", "out"),
         "dorvane: Could not read Reference Data from nosuch.msr: no such file\n", "uif3_rotatingdipolefit",
         {"out.dip", "out.pos"},
         "code= 00202\ntype= fatal\norigin= uif2_rotatingdipolefit\ncode= Could not read Reference Data"},
        {"a BEM model before its system matrix",
         with(SimulatedExample::simulation("two_dipoles.dip", "out"), {"-fwd", "BEM", "-h", "head.txt"}),
         "dorvane: Could not read BEM system matrix from head.txt: head.mat: no such file\n", "uif3_sourcesimualtion",
         {"out.msr", "out.v"}, bemMatrixRecord},
    };
    for (const auto& c : cases) {
        writeBytes(e.f / "sphere.par", e.sphere);
        const std::string parameters = *(std::find(c.arguments.begin(), c.arguments.end(), "-p") + 1);
        const size_t before = readBytes(e.f / parameters).size();
        const ChildOutcome outcome = e.run(c.arguments);
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 255) << c.name << ": " << outcome.exitStatus;
        EXPECT_EQ(withoutFitSummary(outcome.err), c.err) << c.name;
        const std::string records = appended(e.f / parameters, before);
        if (c.origin) {
            EXPECT_EQ(records.rfind(std::string("\n[Errors]\n") + c.step + "\n\n[Errors]\ncode= 00300\n", 0), 0u)
                << c.name << records;
            const std::string ending = std::string("\norigin= ") + c.origin + "\ncode= ";
            EXPECT_NE(records.find("code= 00300" + std::string("\ntype= fatal") + ending), std::string::npos)
                << c.name << records;
        } else {
            EXPECT_EQ(records, "") << c.name;
        }
        for (const char* name : c.absent) EXPECT_FALSE(std::filesystem::exists(e.f / name)) << c.name << ": " << name;
    }
}

TEST(RefusedRuns, SpellingsOfTheUsageTextRunAsTheirTwins)
{
    // Standard output, exit status and result are those of the decoder's own spelling.
    ExampleFolder f;
    std::filesystem::copy_file(std::string(LINEAR_ESTIMATION_DATA) + "/volume.grid", f.dir / "volume.grid");
    ASSERT_EQ(runDorvane(f.dir, SimulatedExample::simulation("two_dipoles.dip", "sim")).exitStatus, 0);
    const auto estimate = [&](const char* norm, const char* out) {
        return runDorvane(f.dir, {"-i", "linear_estimation_inbrainvolume", "-fwd", "Sphere", "-r", "sim.msr", "-g",
                                  "volume.grid", "-h", "sphere.par", "-s", "electrodes64.elc", "-p", "sphere.par",
                                  "-norm", norm, "-inv", "Tikhonow", "-o", out});
    };
    const ChildOutcome printed = estimate("sLoretaFocuss", "a"), own = estimate("sLoretaFOCUSS", "a");
    EXPECT_EQ(printed.exitStatus, 0);
    EXPECT_EQ(printed.err, own.err);
    EXPECT_EQ(printed.out, own.out);
    const ChildOutcome renamed = estimate("sLoretaFocuss", "b");
    EXPECT_EQ(readBytes(f / "a.dmg"), readBytes(f / "b.dmg"));
    EXPECT_NE(renamed.out.find("Inverse Type: sLoreta-Focuss"), std::string::npos);
}

TEST(RefusedRuns, AFileSizeLimitFailsTheRunWithTheFileAndTheReasonAndLeavesTheOldResultWhole)
{
    // The file-size limit is reached while the measurement file is written, after the
    // parameter file (well below the limit) has been read: the write fails, the run says
    // which file and why and ends with 255 (not by SIGXFSZ), and the old files stay.
    SimulatedExample e;
    const std::string old = readBytes(e.f / "sim.msr"), oldGraph = readBytes(e.f / "sim.v");
    ASSERT_GT(old.size(), 2000u);
    ASSERT_LT(e.sphere.size(), 1000u);
    const ChildOutcome limited = runInChild([&] {
        const struct rlimit limit = {1500, 1500};
        setrlimit(RLIMIT_FSIZE, &limit);
        execIn(e.f.dir.path(), DORVANE_PROGRAM, SimulatedExample::simulation("two_dipoles.dip", "sim"));
    });
    EXPECT_TRUE(limited.exited && limited.exitStatus == 255) << limited.exitStatus << ", signal " << limited.signal;
    EXPECT_NE(limited.err.find("dorvane: sourcesimulation: Could not write simulation result: sim.msr: could not be "
                               "written: File too large\n"),
              std::string::npos)
        << limited.err;
    EXPECT_EQ(readBytes(e.f / "sim.msr"), old);
    EXPECT_EQ(readBytes(e.f / "sim.v"), oldGraph);
    for (const auto& entry : std::filesystem::directory_iterator(e.f.dir.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(RefusedRuns, AFileSizeLimitIsToldWithTheFileItStoppedAndTheReason)
{
    // Other writers than the measurement file's, each stopped by a file-size limit below
    // the size of its result but above that of its inputs: the Ezu BEM matrix pair, the
    // lead field, the FE transfer matrix (whose rows start in a temporary file of the
    // system). No file of the result appears, no temporary stays.
    const struct {
        const char* name;
        const char* example;
        rlim_t limit;
        std::vector<std::string> arguments;
        std::vector<const char*> told;  // each on standard error
        std::vector<const char*> absent;
    } cases[] = {
        {"BEM matrix", "bem_eeg", 64 * 1024, {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"},
         {"dorvane: BEMsystemmatrix: Could not write result: ", "head.mab: could not be written: File too large\n"},
         {"head.mat", "head.mab"}},
        {"lead field", "sphere_eeg", 16 * 1024, TwoInputsExample::leadField("sphere.par", "lf"),
         {"dorvane: leadfieldmatrix_inbrainvolume: Could not write Result Data: lf.v: could not be written: File too "
          "large\n"},
         {"lf.v", "lf.mat", "lf.mab"}},
        {"FE transfer matrix", "fem_eeg", 1024 * 1024,
         {"-i", "FEtransfermatrix", "-h", "head.v", "-s", "electrodes64.elc", "-p", "fem.par", "-o", "transfer"},
         {"dorvane: FEtransfermatrix: the 64 x 7563 transfer matrix: its temporary file (in /tmp): could not be "
          "written: File too large\n"},
         {"transfer.mat", "transfer.bin"}},
    };
    for (const auto& c : cases) {
        ExampleCopy f(std::string(EXAMPLES) + "/" + c.example);
        std::filesystem::copy_file(std::string(LINEAR_ESTIMATION_DATA) + "/volume.grid", f / "volume.grid");
        const ChildOutcome limited = runInChild([&] {
            const struct rlimit limit = {c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            execIn(f.dir.path(), DORVANE_PROGRAM, c.arguments);
        });
        EXPECT_TRUE(limited.exited && limited.exitStatus == 255)
            << c.name << ": status " << limited.exitStatus << ", signal " << limited.signal;
        for (const char* told : c.told)
            EXPECT_NE(limited.err.find(told), std::string::npos) << c.name << ": " << limited.err;
        for (const char* name : c.absent) EXPECT_FALSE(std::filesystem::exists(f / name)) << c.name << ": " << name;
        for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << c.name << ": " << entry.path();
    }
}

TEST(RefusedRuns, TwoRunsWritingTheSameResultLeaveOneRunsWholeFile)
{
    // Two simulations of different dipoles into the same -o, started together, again and
    // again: the measurement file is always one of the two, byte for byte.
    SimulatedExample e;
    const std::string dipoles = readBytes(e.f / "two_dipoles.dip");
    std::string moved = dipoles;
    moved.replace(moved.find("1: 30\t20\t40"), 11, "1: 10\t20\t40");
    writeBytes(e.f / "moved.dip", moved);
    ASSERT_EQ(e.run(SimulatedExample::simulation("moved.dip", "other")).exitStatus, 0);
    const std::string first = readBytes(e.f / "sim.msr"), second = readBytes(e.f / "other.msr");
    ASSERT_NE(first, second);
    int mixed = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<pid_t> runs;
        for (const char* source : {"two_dipoles.dip", "moved.dip"}) {
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                std::vector<std::string> arguments = SimulatedExample::simulation(source, "both");
                arguments.insert(arguments.begin(), DORVANE_PROGRAM);
                if (chdir(e.f.dir.path().c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(99);
                std::vector<char*> argv;
                for (std::string& a : arguments) argv.push_back(&a[0]);
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                _exit(98);
            }
            runs.push_back(pid);
        }
        for (pid_t pid : runs) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string both = readBytes(e.f / "both.msr");
        if (both != first && both != second) ++mixed;
    }
    EXPECT_EQ(mixed, 0);
}

TEST(RefusedRuns, TheFilesOfOneResultReplaceTheOldOnesInOneCommit)
{
    // Each result has several files made by several writers (a measurement file and its
    // Vista copy; a lead field's image and its matrix pair; a Vista result and the dipole
    // file with its side files). A run over an old result, held where the temporary of
    // the second writer's first file is made (the first writer's file is complete then)
    // and ended there, leaves every old file; after SIGKILL the next run into the same
    // names removes the temporaries.
    TwoInputsExample e;
    const struct {
        const char* name;
        std::vector<std::string> first, second;  // the runs that write the old and the new result
        std::vector<std::string> files;          // in the order they are begun: two writers
    } results[] = {
        {"simulation", SimulatedExample::simulation("two_dipoles.dip", "out"),
         SimulatedExample::simulation("moved.dip", "out"), {"out.msr", "out.v"}},
        {"lead field", TwoInputsExample::leadField("sphere.par", "lf"), TwoInputsExample::leadField("skull.par", "lf"),
         {"lf.v", "lf.mat", "lf.mab"}},
        {"fixed dipoles", TwoInputsExample::fixedFit("sim.msr", "fixed"), TwoInputsExample::fixedFit("noisy.msr", "fixed"),
         {"fixed.v", "fixed.dip", "fixed.pos", "fixed.dmo", "fixed.dmg"}},
    };
    for (const auto& r : results)
        expectReplacedInOneCommit(e.f.dir.path(), r.name, r.first, r.second, r.files, r.files[1]);
}

TEST(RefusedRuns, TwoRunsHeldBetweenTheirTemporariesAndTheirCommitsLeaveOneRunsWholeResult)
{
    // Two simulations of different dipoles into one -o. Each is held at its first folder
    // lock, its temporaries complete; then the first goes on to its next lock (or its end),
    // the second finishes, and the first finishes: a result committed in two steps would
    // now be the second run's measurement file beside the first run's Vista copy.
    TwoInputsExample e;
    ASSERT_EQ(e.run(SimulatedExample::simulation("two_dipoles.dip", "a")).exitStatus, 0);
    ASSERT_EQ(e.run(SimulatedExample::simulation("moved.dip", "b")).exitStatus, 0);
    const std::vector<std::string> a = contents(e.f, {"a.msr", "a.v"}), b = contents(e.f, {"b.msr", "b.v"});
    ASSERT_TRUE(a[0] != b[0] && a[1] != b[1]);
    HeldRun first(e.f.dir.path(), SimulatedExample::simulation("two_dipoles.dip", "both"));
    HeldRun second(e.f.dir.path(), SimulatedExample::simulation("moved.dip", "both"));
    ASSERT_TRUE(first.traced() && second.traced()) << "this system does not let a test trace its children";
    ASSERT_TRUE(first.runTo(isExclusiveLock));
    ASSERT_TRUE(second.runTo(isExclusiveLock));
    first.runTo(isExclusiveLock);
    EXPECT_EQ(second.finish().exitStatus, 0);
    EXPECT_EQ(first.finish().exitStatus, 0);
    const std::vector<std::string> both = contents(e.f, {"both.msr", "both.v"});
    EXPECT_TRUE(both == a || both == b) << "the measurement file of run " << (both[0] == a[0] ? 1 : 2)
                                        << " beside the Vista copy of run " << (both[1] == a[1] ? 1 : 2);
}
