// The spatio-temporal (STR) drivers on the shipped sphere example: settings, the grid
// kinds, the lead-field checks, the records of failing runs, and the written estimate
// against the analyzer run directly on the same lead field.
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "toolbox/inverse/INV_AnalyzerSpatioTemporalInverse_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// The four node positions repeated by surfaceGrid() for each block of directions. The line break
// at the end lets the blocks be joined directly.
const std::string nodesMm = "30 20 40\n-25 -10 50\n10 10 30\n20 10 40\n";

/// An Ezu surface source space of the four nodes with `segments` blocks of directions.
std::string surfaceGrid(int segments, const std::string& directions)
{
    // The positions are repeated once per segment, so that position row n belongs to direction row
    // n. Three segments give 12 rows, and directions must supply 4 * segments rows. The polygons
    // refer to nodes 0 to 3, the first block, whatever the number of segments.
    std::string positions;
    for (int s = 0; s < segments; ++s) positions += nodesMm;
    return "NumberPositions= " + std::to_string(4 * segments) + "\nUnitPosition\tmm\nPositionsFixed\n" + positions +
           "Segments= " + std::to_string(segments) + "\nMomentsFixed\n" + directions +
           "NumberPolygons= 2\nPolygons\n0 1 2\n1 3 2\n";
}

// One unit vector per node; the last one, 0.6 0 0.8, is oblique, so a mix-up of components shows
// in the written directions.
const std::string normals = "0 0 1\n1 0 0\n0 1 0\n0.6 0 0.8\n";
// Ordered by block and not by node: x for the four nodes, then y, then z.
const std::string axes = "1 0 0\n1 0 0\n1 0 0\n1 0 0\n0 1 0\n0 1 0\n0 1 0\n0 1 0\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n";
const std::string tangents = "1 0 0\n1 0 0\n1 0 0\n1 0 0\n0 1 0\n0 1 0\n0 1 0\n0 1 0\n";

/// The example folder with simulated data "sim.msr" (64 electrodes, 4 samples), the grids
/// "cortex.grid" (normals), "surface.grid" (three axes per node), "tangential.grid" (two
/// tangents per node), and "run.par": the sphere parameters with lead fields read as Vista
/// images (the exact double values).
struct STRFolder : ExampleFolder {
    // Prepares the simulated data and the grids that the tests share. Failures are reported with
    // EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor. setSTR("") comes last and creates run.par, which leadField() and the run
    // helpers need.
    STRFolder()
    {
        UIF2_c layer;
        testing::internal::CaptureStdout();
        const bool simulated = layer.uif2_sourcesimulation(*this / "sphere.par", *this / "electrodes64.elc",
                                                           sensortype_EEG, *this / "sphere.par",
                                                           *this / "two_dipoles.dip", *this / "sim", forwardtype_Sphere);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(simulated);
        writeBytes(*this / "cortex.grid", surfaceGrid(1, normals));
        writeBytes(*this / "surface.grid", surfaceGrid(3, axes));
        writeBytes(*this / "tangential.grid", surfaceGrid(2, tangents));
        setSTR("");
    }
    /// run.par with an [STR] section of these lines (none when empty).
    void setSTR(const std::string& lines)
    {
        // Builds the file from sphere.par each time, so a call drops both the previous [STR] lines
        // and any records appended by earlier runs.
        writeBytes(*this / "run.par", readBytes(*this / "sphere.par") + "\n[FileFormats]\nLeadFieldIn= 1\n" +
                                          (lines.empty() ? "" : "\n[STR]\n" + lines));
        // Takes the new length as the baseline for records(). Calling setSTR() between a run and
        // records() would therefore lose that run's records.
        original = readBytes(*this / "run.par").size();
    }
    /// The lead field of a surface grid from the lead-field procedure, as "<name>.v".
    void leadField(const std::string& grid, const std::string& name)
    {
        // The cortex procedure serves the other surface grids too, because it yields one column
        // per direction row: 4 for cortex.grid, 8 for tangential.grid and 12 for surface.grid.
        UIF2_c layer;
        testing::internal::CaptureStdout();
        const bool ok = layer.uif2_leadfieldmatrix_oncortex(*this / grid, "", *this / "electrodes64.elc",
                                                            sensortype_EEG, *this / "run.par", *this / name,
                                                            forwardtype_Sphere);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << grid;
    }
    // Returns what was added to run.par since the last setSTR(); an empty string means that no
    // step reported a failure.
    std::string records() const { return appended(*this / "run.par", original); }
    // Length of run.par in bytes right after setSTR() wrote it.
    size_t original = 0;
};

using SimulatedDriver = bool (UIF2_c::*)(std::string, std::string, std::string, std::string, sensortype_e,
                                         std::string, std::string, forwardtype_e);
using LeadFieldDriver = bool (UIF2_c::*)(std::string, std::string, sensortype_e, std::string, std::string,
                                         std::string, forwardtype_e);

// Runs a driver that computes its lead field itself from the electrodes and the sphere model. The
// console text is handed back after a failure as well, so tests can see how far the run got.
bool runSimulated(const STRFolder& f, SimulatedDriver driver, const std::string& grid, const std::string& out,
                  std::string& console)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    const bool ok = (layer.*driver)(f / "sim.msr", f / grid, "", f / "electrodes64.elc", sensortype_EEG, f / "run.par",
                                    f / out, forwardtype_Sphere);
    console = testing::internal::GetCapturedStdout();
    return ok;
}

// Counterpart of runSimulated() for drivers that read the lead field from a file. They take no
// sensor file, just the sensor type, which decides how many components per node a brain surface
// has.
bool runWithLeadField(const STRFolder& f, LeadFieldDriver driver, const std::string& grid, const std::string& lf,
                      const std::string& out, std::string& console, sensortype_e sensor = sensortype_EEG,
                      forwardtype_e forward = forwardtype_Sphere)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    const bool ok = (layer.*driver)(f / "sim.msr", f / grid, sensor, f / lf, f / "run.par", f / out, forward);
    console = testing::internal::GetCapturedStdout();
    return ok;
}

/// The settings the analyzer printed between "STR:START" and its first later line break pair.
std::string printedSettings(const std::string& console)
{
    // An empty result tells the caller that the analyzer was not started.
    const size_t start = console.find("STR:START\n");
    if (start == std::string::npos) return std::string();
    const size_t end = console.find("STR:DONE", start);
    // The 9 covers the eight characters of STR:DONE and the line break after it. If the analyzer
    // started but did not finish, the rest of the console text is returned instead.
    return console.substr(start, end == std::string::npos ? std::string::npos : end + 9 - start);
}

bool hasFile(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

// Reads the settings back from what the analyzer prints, so the check covers the way from the
// parameter file to the analyzer and not just the parsing.
TEST(STRProcedures, SettingsComeFromTheSTRSectionWithTheirDefaults)
{
    STRFolder f;
    f.leadField("cortex.grid", "lf");
    // A row that sets some keys also shows that the others keep their default of 1. The last two
    // rows show out-of-range values of fast being brought to the nearer bound: 3 becomes 1 and -1
    // becomes 0.
    const struct {
        const char* section;
        const char* printed;
    } cases[] = {
        {"", "   lambda: 1\n   mue:    1\n   degree: 1\n   fast:   1\n"},
        {"mue= 0.25\n", "   lambda: 1\n   mue:    0.25\n   degree: 1\n   fast:   1\n"},
        {"lambda= 2e-3\ndegree= 2\nfast= 0\n", "   lambda: 0.002\n   mue:    1\n   degree: 2\n   fast:   0\n"},
        {"fast= 3\n", "   lambda: 1\n   mue:    1\n   degree: 1\n   fast:   1\n"},
        {"fast= -1\n", "   lambda: 1\n   mue:    1\n   degree: 1\n   fast:   0\n"},
    };
    for (const auto& c : cases) {
        // Rewrites run.par before each run; lf.v was computed earlier and does not depend on the
        // [STR] lines, so it is reused.
        f.setSTR(c.section);
        std::string console;
        EXPECT_TRUE(runWithLeadField(f, &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "lf.v", "out",
                                     console))
            << c.section << console;
        // The whole block from start to end is compared, so an additional line printed by the
        // analyzer would fail here as well.
        EXPECT_EQ(printedSettings(console), std::string("STR:START\n") + c.printed + "STR:DONE\n") << c.section;
        EXPECT_EQ(f.records(), "") << c.section;
    }
}

// Compares the driver's files with an analyzer assembled by hand from the same data, lead field
// and grid. Distinct settings are needed because swapped arguments would go unnoticed if lambda
// and mue were equal.
TEST(STRProcedures, WrittenEstimateIsTheAnalyzersWithLeadFieldNormalization)
{
    STRFolder f;
    f.leadField("cortex.grid", "lf");
    // lambda, mue and the mode all differ from their defaults and from each other.
    f.setSTR("lambda= 0.5\nmue= 3\ndegree= 2\nfast= 0\n");
    std::string console;
    ASSERT_TRUE(runWithLeadField(f, &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "lf.v", "str", console))
        << console;

    UIF2_c layer;
    CON_Matrix_t<double> data, lf, expected;
    ReferenceDataSettings_c settings;
    anEEGSensorConfiguration_c sensors;
    testing::internal::CaptureStdout();
    // The reading calls are asserted because the objects below are built directly from these
    // matrices.
    ASSERT_TRUE(layer.uif2_read_ReferenceData(f / "sim.msr", data, settings, sensors, EzuIn));
    ASSERT_TRUE(layer.uif2_read_LeadFieldMatrix(f / "lf.v", lf, VistaLeadField));
    anSourceSpaceSurfaceGridGeneratorEzu_c grid(f / "cortex.grid");
    // The simulator wraps the matrix read from lf.v, and the weighter is built on that simulator,
    // so both use the lead field that the driver was given.
    DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c simulator(lf);
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    // The literals repeat the [STR] lines written above in the order lambda, mue, degree, fast. A
    // change in one place has to be made in the other.
    INV_AnalyzerSpatioTemporalInverse_c analyzer(data, simulator, grid, weighter, 0.5, 3.0, 2, 0);
    analyzer.run();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(analyzer.getResult(expected));
    // One row per node and one column per sample; the loops below rely on this 4 by 4 shape.
    ASSERT_EQ(expected.height(), 4u);
    ASSERT_EQ(expected.length(), 4u);

    // Magnitudes are written in nAm, signed on the cortex, node-major.
    const std::vector<float> magnitudes = readFloats(f / "str.dmg");
    ASSERT_EQ(magnitudes.size(), 16u);
    // The largest absolute value sets the tolerance. A purely relative bound per entry would be
    // too strict for entries near zero, where the rounding of the written floats dominates.
    double peak = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int t = 0; t < 4; ++t) peak = std::fmax(peak, std::fabs(expected[i][t]));
    ASSERT_GT(peak, 0.0);
    // The factor 1e9 turns Am into nAm. The file keeps the samples of a node together, so node 2
    // at sample 1 is entry 4 * 2 + 1 = 9.
    for (int i = 0; i < 4; ++i)
        for (int t = 0; t < 4; ++t)
            EXPECT_NEAR(magnitudes[static_cast<size_t>(4 * i + t)], 1e9 * expected[i][t], 1e9 * 1e-6 * peak)
                << "node " << i << " sample " << t;
}

// Solves the same problem twice, once with the lead field computed inside the driver and once with
// the one from the file, and requires matching positions, directions and magnitudes.
TEST(STRProcedures, SimulatedAndPrecomputedLeadFieldsGiveTheSameEstimateOnEveryGridKind)
{
    STRFolder f;
    f.setSTR("lambda= 1e-3\nmue= 2e-3\n");
    f.leadField("cortex.grid", "cortexlf");
    f.leadField("surface.grid", "surfacelf");
    const struct {
        const char* name;
        SimulatedDriver simulated;
        LeadFieldDriver precomputed;
        const char* grid;
        const char* lf;
        size_t lfColumns;
    } cases[] = {
        {"cortex", &UIF2_c::uif2_STR_oncortex, &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid",
         "cortexlf.v", 4},
        {"surface", &UIF2_c::uif2_STR_onbrainsurface, &UIF2_c::uif2_STR_onbrainsurface_with_leadfield,
         "surface.grid", "surfacelf.v", 12},
    };
    for (const auto& c : cases) {
        // Separate stems keep both results on disk for the comparison; cortex_lf.dmo is read again
        // after the loop.
        const std::string a = std::string(c.name) + "_sim", b = std::string(c.name) + "_lf";
        std::string console;
        ASSERT_TRUE(runSimulated(f, c.simulated, c.grid, a, console)) << c.name << console;
        EXPECT_NE(printedSettings(console).find("STR:DONE"), std::string::npos) << c.name;
        ASSERT_TRUE(runWithLeadField(f, c.precomputed, c.grid, c.lf, b, console)) << c.name << console;
        EXPECT_EQ(f.records(), "") << c.name;
        // One dipole per node on both grids: the surface has three components per node.
        EXPECT_NE(readBytes(f / (a + ".dip")).find("NumberPositions=\t4\r\n"), std::string::npos) << c.name;
        for (const char* extension : {".pos", ".dmo", ".dmg"}) {
            const std::vector<float> x = readFloats(f / (a + extension)), y = readFloats(f / (b + extension));
            ASSERT_EQ(x.size(), y.size()) << c.name << extension;
            // Two empty vectors would have equal sizes and pass the loop without a single
            // comparison, so emptiness is excluded first.
            ASSERT_FALSE(x.empty()) << c.name << extension;
            // The bound mixes absolute and relative error: 1e-5 for a value of 0, and 3.1e-4 for a
            // coordinate of 30.
            for (size_t i = 0; i < x.size(); ++i)
                EXPECT_NEAR(x[i], y[i], 1e-5 * (1.0 + std::fabs(x[i]))) << c.name << extension << i;
        }
    }
    // On the cortex the written directions are the node normals at every sample.
    const std::vector<float> directions = readFloats(f / "cortex_lf.dmo");
    // Four nodes with four samples of three components each: 4 * 4 * 3 = 48.
    ASSERT_EQ(directions.size(), 48u);
    const float normal[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}};
    // Entry 12 * i + 3 * t + k holds component k; node 3, sample 2, z is 36 + 6 + 2 = 44. The
    // direction stays at the normal because a reversed current is expressed by the sign of the
    // magnitude.
    for (int i = 0; i < 4; ++i)
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(directions[static_cast<size_t>(12 * i + 3 * t + k)], normal[i][k]);
}

TEST(STRProcedures, BrainSurfaceWithMEGTakesTwoTangentialComponentsPerNode)
{
    STRFolder f;
    f.setSTR("lambda= 1e-3\n");
    // A precomputed lead field of two columns per node (the tangents x and y of the grid).
    f.leadField("tangential.grid", "tangentlf");
    std::string console;
    // Passing the MEG type makes the driver expect 4 * 2 = 8 columns, which the lead field has.
    // The data and the lead field still come from the electrodes, as the test is about the
    // component count and not about magnetic fields.
    ASSERT_TRUE(runWithLeadField(f, &UIF2_c::uif2_STR_onbrainsurface_with_leadfield, "tangential.grid",
                                 "tangentlf.v", "meg", console, sensortype_MEG))
        << console;
    EXPECT_NE(readBytes(f / "meg.dip").find("NumberPositions=\t4\r\n"), std::string::npos);
    // Every moment lies in the plane of the two tangents.
    const std::vector<float> directions = readFloats(f / "meg.dmo");
    ASSERT_EQ(directions.size(), 48u);
    // The 16 directions are four nodes times four samples. The z component is exactly zero, as
    // neither tangent contributes to it, and the length is 1 because the strength is written
    // separately.
    for (size_t d = 0; d < 16; ++d) {
        EXPECT_EQ(directions[3 * d + 2], 0.0f) << d;
        EXPECT_NEAR(std::hypot(directions[3 * d], directions[3 * d + 1]), 1.0, 1e-6) << d;
    }
}

// Separates failures before, during and after the analysis by the marks that the analyzer prints,
// and requires for each a single exact record and no written dipoles.
TEST(STRProcedures, FailingRunsLeaveOneRecordAndNoResult)
{
    STRFolder f;
    f.leadField("cortex.grid", "cortexlf");
    {
        UIF2_c layer;
        CON_Matrix_t<double> threeRows;
        // Four columns fit the four cortex directions, so the row count, 3 against 64 electrodes,
        // is what gets this matrix refused.
        threeRows.allocate(3, 4);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(layer.uif2_write_LeadFieldMatrix(f / "short.v", threeRows, 1, VistaOut));
        testing::internal::GetCapturedStdout();
    }
    const char* surface = "uif2_STR_onbrainsurface_with_leadfield";
    const struct {
        const char* name;
        LeadFieldDriver driver;
        const char* grid;
        const char* lf;
        const char* str;
        sensortype_e sensor;
        std::string record;
        // False and false mean that the run stopped before the analyzer, true and false that the
        // analyzer itself failed, and true and true that it finished and a later check refused the
        // result. In the grid width case that check finds 4 columns where 4 * 3 = 12 are needed.
        bool analyzerRan, analyzerDone;
    } cases[] = {
        // The lead field's rows are checked before anything runs.
        {"rows", &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "short.v", "", sensortype_EEG,
         errorRecord(kRecordLeadFieldUnusable, "fatal", "uif2_STR_oncortex_with_leadfield", "Leadfield Matrix does not match reference data"),
         false, false},
        // Fits the grid's one direction per node but not the three EEG components of the surface.
        {"grid width", &UIF2_c::uif2_STR_onbrainsurface_with_leadfield, "cortex.grid", "cortexlf.v", "",
         sensortype_EEG, errorRecord(kRecordLeadFieldUnusable, "fatal", surface, "Leadfield Matrix does not match the source space grid"),
         true, true},
        // Fits neither: the analyzer cannot take its lead field.
        {"no fit", &UIF2_c::uif2_STR_onbrainsurface_with_leadfield, "surface.grid", "cortexlf.v", "",
         sensortype_EEG, errorRecord(kRecordOperationFailed, "fatal", surface, "Inverse Procedure failed"), true, false},
        {"degree", &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "cortexlf.v", "degree= 4\n",
         sensortype_EEG,
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_oncortex_with_leadfield", "Inverse Procedure failed"), true, false},
        {"volume in Ezu", &UIF2_c::uif2_STR_inbrainvolume_with_leadfield, "cortex.grid", "cortexlf.v", "",
         sensortype_EEG,
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_inbrainvolume_with_leadfield", "Inverse Procedure failed"), false, false},
    };
    for (const auto& c : cases) {
        // Restores a clean run.par with this case's settings, so records() returns the text of
        // this run alone.
        f.setSTR(c.str);
        std::string console;
        EXPECT_FALSE(runWithLeadField(f, c.driver, c.grid, c.lf, "out", console, c.sensor)) << c.name;
        EXPECT_EQ(f.records(), c.record) << c.name;
        EXPECT_EQ(console.find("STR:START") != std::string::npos, c.analyzerRan) << c.name;
        EXPECT_EQ(console.find("STR:DONE") != std::string::npos, c.analyzerDone) << c.name;
        // The cases share the stem out and each must fail, so a file found here was written by a
        // failing run.
        EXPECT_FALSE(hasFile(f / "out.dip")) << c.name;
    }
}

// The origin is compared as literal text, and it can differ from the driver's name and between
// steps of one driver: the brain surface driver reports uif2_STR_onbrainsurface when the run fails
// and uif2_STR_nonbrainsurface when the result cannot be written.
TEST(STRProcedures, SimulatedDriversReportWithTheirOwnOrigins)
{
    STRFolder f;
    const struct {
        const char* name;
        SimulatedDriver driver;
        const char* grid;
        const char* out;
        std::string record;
    } cases[] = {
        {"cortex run", &UIF2_c::uif2_STR_oncortex, "missing.grid", "out",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_on_cortex", "Inverse Procedure failed")},
        {"volume in Ezu", &UIF2_c::uif2_STR_inbrainvolume, "cortex.grid", "out",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_inbrainvolume", "Inverse Procedure failed")},
        {"surface write", &UIF2_c::uif2_STR_onbrainsurface, "surface.grid", "no/such/folder/out",
         errorRecord(kRecordResultUnwritten, "fatal", "uif2_STR_nonbrainsurface", "Could not write Result Data")},
        // One direction per node gives one row per node, not the three EEG components.
        {"surface of normals", &UIF2_c::uif2_STR_onbrainsurface, "cortex.grid", "out",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_STR_onbrainsurface", "Inverse Procedure failed")},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_FALSE(runSimulated(f, c.driver, c.grid, c.out, console)) << c.name;
        // The record's code and description also tell the failing step: the unwritable folder
        // gives kRecordResultUnwritten, the other cases kRecordOperationFailed.
        EXPECT_EQ(f.records(), c.record) << c.name;
        EXPECT_FALSE(hasFile(f / "out.dip")) << c.name;
        // Clears the record just checked; the first case starts from the file written by the
        // constructor.
        f.setSTR("");
    }
}

// Runs the same lead field once as sphere and once as FEM. The folder is set up for the sphere
// model, so the FEM run can succeed just because the forward type is not used to compute anything
// here.
TEST(STRProcedures, ForwardTypeChangesNothingWithAPrecomputedLeadField)
{
    STRFolder f;
    f.leadField("cortex.grid", "lf");
    std::string console;
    ASSERT_TRUE(runWithLeadField(f, &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "lf.v", "sphere",
                                 console, sensortype_EEG, forwardtype_Sphere));
    ASSERT_TRUE(runWithLeadField(f, &UIF2_c::uif2_STR_oncortex_with_leadfield, "cortex.grid", "lf.v", "fem", console,
                                 sensortype_EEG, forwardtype_FEM));
    // Exact equality holds because both runs do the same arithmetic on the same input.
    EXPECT_EQ(readFloats(f / "sphere.dmg"), readFloats(f / "fem.dmg"));
    EXPECT_EQ(f.records(), "");
}
