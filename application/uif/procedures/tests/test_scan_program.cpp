// The scan, MUSIC, annealing and conductivity-fitting procedures run by the built dorvane
// program on the sphere example: each ends with status 0, writes its result files and
// appends no record.
#include "application/uif/procedures/tests/ScanTesting.h"

#include "testsupport/RunInChild.h"

using namespace scan_testing;

namespace {

// Starts the program with the example folder as its working directory, which is why the tests can
// pass bare file names such as sim.msr and find the results there.
ChildOutcome runDorvane(const ScanFolder& f, std::vector<std::string> arguments)
{
    return runProgramIn(f / "", DORVANE_PROGRAM, std::move(arguments));
}

}  // namespace

TEST(ScanProgram, ProceduresRunFromTheCommandLineAndWriteTheirResults)
{
    ScanFolder f;
    f.simulate("sim", sources({volumeNode(13)}, {surfaceDirection(4)}, {{10, -20, 30}}));
    // The sections for annealing and conductivity fitting go in front of the sphere parameters.
    // One tissue with one conductivity value gives a single configuration, which has to agree with
    // the one lead field computed below.
    writeBytes(f / "run.par", "[VorlixAnnealing]\nmaximumannealingsteps= 3000\n[ConductivityEstimation]\n"
                              "numberoftissues= 1\nnumberofcondpertissue=\n1\n" +
                                  readBytes(f / "sphere.par"));
    // A stack of one configuration: the lead field of the model the data were simulated with.
    ChildOutcome lf = runDorvane(f, {"-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "none", "-s",
                                     "electrodes64.elc", "-p", "sphere.par", "-l", "lf", "-o", "lf", "-fwd", "Sphere"});
    // Asserted, because the conductivityfitting case reads lf.mat from this run.
    ASSERT_EQ(lf.exitStatus, 0) << lf.out;
    const std::string parameters = readBytes(f / "run.par");
    // Shared by the eight runs; the procedure word, the grid and extra options are added per case.
    const std::vector<std::string> common = {"-r", "sim.msr", "-h", "none", "-s", "electrodes64.elc", "-p", "run.par",
                                             "-fwd", "Sphere", "-o", "out"};
    const struct {
        const char* word;
        const char* grid;
        std::vector<std::string> more;
        // Scans write one value per node, 9 or 27. The two dipole fits write one per dipole and
        // sample: 1 * 3 = 3.
        size_t positions;  // values written
    } cases[] = {
        {"goalfunctionscan_oncortex", "surface.grid", {}, 9},
        {"goalfunctionscan_onbrainsurface", "surface.grid", {}, 9},
        {"goalfunctionscan_inbrainvolume", "volume.grid", {}, 27},
        {"MUSIC_oncortex", "surface.grid", {}, 9},
        {"MUSIC_onbrainsurface", "surface.grid", {}, 9},
        {"MUSIC_inbrainvolume", "volume.grid", {}, 27},
        {"simulatedannealing", "volume.grid", {"-ndip", "1"}, 3},
        {"conductivityfitting", "volume.grid", {"-ndip", "1", "-l", "lf.mat"}, 3},
    };
    for (const auto& c : cases) {
        // The cases share the output stem out, so results of the previous run are deleted first;
        // otherwise a run that writes nothing could pass on old files. For the first case there is
        // nothing to delete, and the return value is ignored.
        for (const char* name : {"out.dip", "out.v", "out.dmg"}) std::remove((f / name).c_str());
        std::vector<std::string> arguments = {"-i", c.word, "-g", c.grid};
        arguments.insert(arguments.end(), common.begin(), common.end());
        arguments.insert(arguments.end(), c.more.begin(), c.more.end());
        const ChildOutcome outcome = runDorvane(f, arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << c.word << outcome.out;
        EXPECT_NE(outcome.out.find("Result written to file out.v"), std::string::npos) << c.word;
        EXPECT_EQ(readFloats(f / "out.dmg").size(), c.positions) << c.word;
        // A failing step would append its record to the parameter file, so unchanged bytes show
        // that none was written.
        EXPECT_EQ(readBytes(f / "run.par"), parameters) << c.word;
    }
}
