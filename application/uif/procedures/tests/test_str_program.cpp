// The STR procedures through the built dorvane program: data simulated on the sphere
// example, lead fields written by the lead-field procedures, and the estimate of each grid
// kind from the sphere model and from its lead-field file.
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the built program against the example folder, so the relative names in the argument lists
// refer to the files the tests write with f / name and to those left by earlier runs.
struct ProgramFolder : ExampleFolder {
    ChildOutcome run(const std::vector<std::string>& arguments) const
    {
        return runProgramIn(dir.path(), DORVANE_PROGRAM, arguments);
    }
};

// Four positions in mm. The triangles index them from 0 and share the edge between nodes 1 and 2.
const std::string nodes = "30 20 40\n-25 -10 50\n10 10 30\n20 10 40\n";
const std::string triangles = "NumberPolygons= 2\nPolygons\n0 1 2\n1 3 2\n";

}  // namespace

TEST(STRProgram, EveryGridKindRunsFromTheSphereModelAndFromItsLeadFieldWithTheSameResult)
{
    ProgramFolder f;
    // One fixed moment per position, so four unit vectors. The slanted one is 0.6 0 0.8, with 0.36
    // + 0.64 = 1.
    writeBytes(f / "cortex.grid", "NumberPositions= 4\nUnitPosition\tmm\nPositionsFixed\n" + nodes +
                                      "Segments= 1\nMomentsFixed\n0 0 1\n1 0 0\n0 1 0\n0.6 0 0.8\n" + triangles);
    // The four positions are listed three times, once for each axis: positions 0 to 3 carry x
    // moments, 4 to 7 y and 8 to 11 z. That makes the 12 positions of the header, while the
    // triangles still refer to the first four.
    writeBytes(f / "surface.grid", "NumberPositions= 12\nUnitPosition\tmm\nPositionsFixed\n" + nodes + nodes + nodes +
                                       "Segments= 3\nMomentsFixed\n1 0 0\n1 0 0\n1 0 0\n1 0 0\n0 1 0\n0 1 0\n"
                                       "0 1 0\n0 1 0\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n" + triangles);
    // Both ways of running STR read this one file, so they share lambda, mue and degree. The [STR]
    // text added here names no value for fast.
    writeBytes(f / "run.par", readBytes(f / "sphere.par") +
                                  "\n[FileFormats]\nLeadFieldIn= 1\n\n[STR]\nlambda= 1e-3\nmue= 2e-3\ndegree= 2\n");
    const std::vector<std::string> sensors = {"-s", "electrodes64.elc", "-fwd", "Sphere", "-p", "run.par"};
    // The first list is taken by value, so the sensor arguments are appended to a copy and the
    // shared list can be used again for the next run.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Writes the data that each STR run below reads as sim.msr. Without it nothing later can be
    // compared, hence an assertion that ends the test.
    ASSERT_EQ(f.run(with({"-i", "sourcesimulation", "-h", "none", "-dip", "two_dipoles.dip", "-o", "sim"}, sensors))
                  .exitStatus,
              0);

    const struct {
        const char* kind;
        const char* grid;
    } cases[] = {{"oncortex", "cortex.grid"}, {"onbrainsurface", "surface.grid"}};
    for (const auto& c : cases) {
        const std::string kind = c.kind, lf = "lf_" + kind;
        // The lead field is written under a name without extension and read back below as that
        // name with .v, so this run must come before the precomputed one.
        ASSERT_EQ(f.run(with({"-i", "leadfieldmatrix_" + kind, "-g", c.grid, "-h", "none", "-l", lf}, sensors))
                      .exitStatus,
                  0)
            << kind;
        const ChildOutcome simulated = f.run(with(
            {"-i", "STR_" + kind, "-r", "sim.msr", "-g", c.grid, "-h", "none", "-o", "sim_" + kind}, sensors));
        // This run gets no electrodes and no forward model on its command line: the lead-field
        // file takes their place.
        const ChildOutcome precomputed =
            f.run({"-i", "STR_" + kind + "_with_leadfield", "-r", "sim.msr", "-g", c.grid, "-l", lf + ".v", "-p",
                   "run.par", "-o", "lf_" + kind});
        // The settings echo must be followed at once by STR:DONE. The values 1e-3 and 2e-3 of
        // run.par appear as 0.001 and 0.002, and fast as 1, the default of str_c.
        for (const ChildOutcome* o : {&simulated, &precomputed}) {
            EXPECT_EQ(o->exitStatus, 0) << kind << o->out;
            EXPECT_NE(o->out.find("STR:START\n   lambda: 0.001\n   mue:    0.002\n   degree: 2\n   fast:   1\n"
                                  "STR:DONE\n"),
                      std::string::npos)
                << kind;
        }
        // Four dipoles at four samples: positions, unit directions and magnitudes.
        const struct {
            const char* extension;
            size_t values;
        } files[] = {{".pos", 12}, {".dmo", 48}, {".dmg", 16}};
        // The expected counts are 4 x 3 = 12 coordinates, 4 x 4 x 3 = 48 direction components and
        // 4 x 4 = 16 magnitudes.
        for (const auto& file : files) {
            const std::string extension = file.extension;
            const std::vector<float> a = readFloats(f / ("sim_" + kind + extension)),
                                     b = readFloats(f / ("lf_" + kind + extension));
            // The sizes are asserted before the loop, which indexes both vectors by the length of
            // the first.
            ASSERT_EQ(a.size(), file.values) << kind << extension;
            ASSERT_EQ(a.size(), b.size()) << kind << extension;
            // The tolerance is absolute near zero and relative for large values: 1e-5 at 0, about
            // 1e-3 at 100.
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_NEAR(a[i], b[i], 1e-5 * (1.0 + std::fabs(a[i]))) << kind << extension << i;
        }
    }
    EXPECT_EQ(readBytes(f / "run.par").find("[Errors]"), std::string::npos);
}

TEST(STRProgram, VolumeProceduresHaveNoSourceSpaceOfTheEzuFormat)
{
    ProgramFolder f;
    const struct {
        // The arguments that differ between the two cases; the common ones are appended in the
        // loop. The first expected record is kept as finished text, the second is built from its
        // origin name.
        std::vector<std::string> arguments;
        std::string record200, origin300;
    } cases[] = {
        {{"-i", "STR_inbrainvolume", "-h", "none", "-s", "electrodes64.elc", "-fwd", "Sphere"},
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_inbrainvolume", "Inverse Procedure failed"), "uif3_STR_inbrainvolume"},
        {{"-i", "STR_inbrainvolume_with_leadfield", "-l", "lf.mat"},
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_inbrainvolume_with_leadfield", "Inverse Procedure failed"),
         "uif3_STR_inbrainvolume_with_leadfield"},
    };
    ASSERT_EQ(f.run({"-i", "sourcesimulation", "-h", "none", "-s", "electrodes64.elc", "-fwd", "Sphere", "-p",
                     "sphere.par", "-dip", "two_dipoles.dip", "-o", "sim"})
                  .exitStatus,
              0);
    // The corners of one cube of 10 mm edge. The cube lists its lower face in a circle, 0 1 3 2,
    // and then the upper face in the same sense, 4 5 7 6.
    writeBytes(f / "volume.grid", "NumberPositions= 8\nUnitPosition\tmm\nPositionsFixed\n10 0 30\n20 0 30\n10 10 30\n"
                                  "20 10 30\n10 0 40\n20 0 40\n10 10 40\n20 10 40\nNumberCubes= 1\nCubes\n"
                                  "0 1 3 2 4 5 7 6\n");
    // The lead-field procedure reads Ezu volume source spaces; the STR volume procedures do not.
    ASSERT_EQ(f.run({"-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "none", "-s",
                     "electrodes64.elc", "-fwd", "Sphere", "-p", "sphere.par", "-l", "lf"})
                  .exitStatus,
              0);
    for (const auto& c : cases) {
        // A failed run appends its records to run.par, so each case starts from a fresh copy. The
        // comparison below expects the original text, the operation record and then the procedure
        // record, with nothing else.
        writeBytes(f / "run.par", readBytes(f / "sphere.par"));
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-r", "sim.msr", "-g", "volume.grid", "-p", "run.par", "-o", "out"});
        const ChildOutcome o = f.run(arguments);
        EXPECT_EQ(o.exitStatus, 255) << c.origin300;
        // No source space, so no operation.
        EXPECT_EQ(readBytes(f / "run.par"), readBytes(f / "sphere.par") + c.record200 +
                                                errorRecord(kRecordProcedureFailed, "fatal", c.origin300.c_str(),
                                                            "inverse procedure failed"))
            << o.out;
        EXPECT_EQ(o.out.find("STR:START"), std::string::npos);
    }
}
