// The linear-estimation drivers and operations on the shipped sphere example and the
// source spaces of tests/data: what they localise, the records of failing steps, the
// inverse types each source space takes, and the assembly of the written dipoles.
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/procedures/UIF2_DistributedResult.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

/// The example folder with the test source spaces.
struct LinearFolder : ExampleFolder {
    // copy_file throws when a grid is missing from the test data or already present in the folder,
    // so a test with an incomplete set of grids stops here.
    LinearFolder()
    {
        for (const char* grid : {"volume.grid", "surface1.grid", "surface2.grid", "surface3.grid"})
            std::filesystem::copy_file(std::string(LINEAR_ESTIMATION_DATA) + "/" + grid, dir / grid);
    }
};

/// Simulated EEG of n fixed dipoles (positions in mm, one magnitude row per dipole).
void simulate(const LinearFolder& f, int n, const std::string& dipoles, int steps, const std::string& out)
{
    // The header carries n and steps, so the text in dipoles must hold n positions, n moments and
    // n magnitude rows of steps values each. Each call overwrites sources.dip.
    writeBytes(f / "sources.dip", "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t" + std::to_string(n) +
                                      "\nNumberTimeSteps=\t" + std::to_string(steps) + "\n" + dipoles);
    UIF2_c layer;
    testing::internal::CaptureStdout();
    // sphere.par is passed twice, as head model and as parameter file. out has no extension: the
    // tests read the data for "single" from single.msr.
    const bool ok = layer.uif2_sourcesimulation(f / "sphere.par", f / "electrodes64.elc", sensortype_EEG,
                                                f / "sphere.par", f / "sources.dip", f / out, forwardtype_Sphere);
    testing::internal::GetCapturedStdout();
    // ASSERT_TRUE needs a function returning void, hence no return value here. A failure leaves
    // this helper only, not the test that called it.
    ASSERT_TRUE(ok);
}

/// volume.mat: the sphere model's lead field of volume.grid.
void storeVolumeLeadField(const LinearFolder& f)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    // The output name "volume" becomes volume.mat, the file the stored-lead-field tests name.
    const bool ok = layer.uif2_leadfieldmatrix_inbrainvolume(f / "volume.grid", "", f / "electrodes64.elc",
                                                             sensortype_EEG, f / "sphere.par", f / "volume",
                                                             forwardtype_Sphere);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
}

using SimulatorDriver = bool (UIF2_c::*)(std::string, std::string, std::string, std::string, sensortype_e, std::string,
                                         std::string, forwardtype_e, linearinversetype_e, invertertype_e);
using LeadFieldDriver = bool (UIF2_c::*)(std::string, std::string, sensortype_e, std::string, std::string, std::string,
                                         forwardtype_e, linearinversetype_e, invertertype_e);

// Runs a driver that computes its lead field from the sphere model. It returns the driver's answer
// without asserting it, so that tests of failing steps can use it too.
bool runModel(const LinearFolder& f, SimulatorDriver driver, const std::string& grid, const std::string& out,
              linearinversetype_e norm, invertertype_e inverter, const std::string& sensors = "electrodes64.elc",
              const std::string& data = "sim.msr", std::string* console = nullptr)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    const bool ok = (layer.*driver)(f / data, f / grid, f / "sphere.par", f / sensors, sensortype_EEG,
                                    f / "sphere.par", f / out, forwardtype_Sphere, norm, inverter);
    // The capture must end before the helper returns, because GoogleTest allows one stdout
    // capturer at a time and the next helper call starts another.
    const std::string text = testing::internal::GetCapturedStdout();
    if (console) *console = text;
    return ok;
}

// Counterpart of runModel for drivers that read the lead field from a file. The parameter file can
// be chosen, so that one estimate can be repeated under different regularisation settings.
bool runStored(const LinearFolder& f, LeadFieldDriver driver, const std::string& grid, const std::string& leadField,
               const std::string& out, linearinversetype_e norm, invertertype_e inverter,
               const std::string& parameters = "sphere.par", const std::string& data = "sim.msr",
               std::string* console = nullptr)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    // forwardtype_BEM is passed although volume.mat and cortex.mat come from the sphere model: the
    // lead field is taken from the file, not computed for this type.
    const bool ok = (layer.*driver)(f / data, f / grid, sensortype_EEG, f / leadField, f / parameters, f / out,
                                    forwardtype_BEM, norm, inverter);
    const std::string text = testing::internal::GetCapturedStdout();
    if (console) *console = text;
    return ok;
}

/// The index of the largest value of sample t in an n x T magnitude file.
int peakNode(const std::vector<float>& magnitudes, int n, int T, int t)
{
    // Values lie node by node, T samples each: with T = 3, node 4 at sample 0 is index 12. The
    // comparison is signed, and on a tie the lower node index wins.
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (magnitudes[static_cast<size_t>(i * T + t)] > magnitudes[static_cast<size_t>(best * T + t)]) best = i;
    return best;
}

}  // namespace

// sLORETA is known to localise a single noiseless source without error, so the peak has to be the
// exact node and not merely a near one.
TEST(LinearEstimationProcedures, SLoretaFindsEveryNoiselessSingleDipoleAtItsOwnNode)
{
    LinearFolder f;
    // One dipole per sample at a node of each source space; surface moments are tangential.
    const struct {
        const char* grid;
        SimulatorDriver driver;
        int nodes;
        // truth[t] is the grid index of the node whose dipole is active at sample t. It has to
        // follow the order of the magnitude rows in dipoles.
        std::vector<int> truth;
        // The magnitude rows form a diagonal, so exactly one dipole is active per sample and one
        // data file tests three places. Moments have unit length, for example 0.6² + 0.8² = 1.
        std::string dipoles;
    } cases[] = {
        {"volume.grid", &UIF2_c::uif2_linear_estimation_inbrainvolume, 27, {4, 15, 20},
         "PositionsFixed\n0 0 15\n-15 15 30\n15 -15 45\nMomentsFixed\n1 0 0\n0 0.6 0.8\n0 1 0\n"
         "Magnitudes\n10 0 0\n0 10 0\n0 0 10\n"},
        {"surface2.grid", &UIF2_c::uif2_linear_estimation_onbrainsurface, 18, {0, 2, 4},
         "PositionsFixed\n40 0 30\n0 40 30\n0 0 70\nMomentsFixed\n0 1 0\n0.6 0 0.8\n1 0 0\n"
         "Magnitudes\n10 0 0\n0 10 0\n0 0 10\n"},
    };
    for (const auto& c : cases) {
        // Both inverters work on the same single.msr; the next source space then overwrites it.
        simulate(f, 3, c.dipoles, 3, "single");
        for (invertertype_e inverter : {invertertype_Tikhonow, invertertype_TruncatedSVD}) {
            // Every run writes to the same name, so a failed run must end the test here: otherwise
            // the lines below would read the magnitudes of the run before.
            ASSERT_TRUE(runModel(f, c.driver, c.grid, "sloreta", linearinversetype_sLoreta, inverter, "electrodes64.elc",
                                 "single.msr"))
                << c.grid;
            const std::vector<float> magnitudes = readFloats(f / "sloreta.dmg");
            // One value per node and sample: 27 * 3 = 81 for the volume, 18 * 3 = 54 for the
            // surface.
            ASSERT_EQ(magnitudes.size(), size_t(3 * c.nodes)) << c.grid;
            for (int t = 0; t < 3; ++t) EXPECT_EQ(peakNode(magnitudes, c.nodes, 3, t), c.truth[t]) << c.grid << " " << t;
        }
    }
}

TEST(LinearEstimationProcedures, CortexEstimateKeepsItsSignAndTheNodeNormals)
{
    LinearFolder f;
    // One source along z with opposite magnitudes in its two samples, so the second column of the
    // data is the negative of the first.
    simulate(f, 1, "PositionsFixed\n0 0 70\nMomentsFixed\n0 0 1\nMagnitudes\n10 -10\n", 2, "radial");
    ASSERT_TRUE(runModel(f, &UIF2_c::uif2_linear_estimation_oncortex, "surface1.grid", "cortex",
                         linearinversetype_L2, invertertype_TruncatedSVD, "electrodes64.elc", "radial.msr"));
    const std::vector<float> magnitudes = readFloats(f / "cortex.dmg"), directions = readFloats(f / "cortex.dmo");
    // 18 nodes * 2 samples give 36 magnitudes, and three direction components for each of them
    // give 108.
    ASSERT_EQ(magnitudes.size(), 36u);
    ASSERT_EQ(directions.size(), 108u);
    EXPECT_GT(magnitudes[8], 0.0f);  // node 4, the source's node, at the positive sample
    // The L2 estimate is linear in the data, so negated data must give the negated magnitude. An
    // unsigned magnitude would fail here.
    EXPECT_FLOAT_EQ(magnitudes[9], -magnitudes[8]);
    // Directions are the nodes' normals at both samples, never flipped with the sign.
    const float normals[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The nodes whose normals are the x, y and z axes, in the order of the rows of normals.
    // Directions are stored by node, sample, component: node 4, second sample, z is (4 * 2 + 1) *
    // 3 + 2 = 29.
    const int nodes[3] = {0, 2, 4};
    for (int j = 0; j < 3; ++j)
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(directions[static_cast<size_t>((nodes[j] * 2 + t) * 3 + k)], normals[j][k], 1e-6)
                    << nodes[j] << " " << t;
}

TEST(LinearEstimationProcedures, EachFailingStepAppendsItsRecordAndWritesNothing)
{
    LinearFolder f;
    // sim.msr and the lead fields are made before any case runs, so that each case fails at the
    // one step it names and not for lack of another input.
    simulate(f, 1, "PositionsFixed\n0 0 40\nMomentsFixed\n1 0 0\nMagnitudes\n10\n", 1, "sim");
    storeVolumeLeadField(f);
    {
        UIF2_c layer;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(layer.uif2_leadfieldmatrix_oncortex(f / "surface1.grid", "", f / "electrodes64.elc",
                                                        sensortype_EEG, f / "sphere.par", f / "cortex",
                                                        forwardtype_Sphere));
        // 81 columns fit volume.grid (27 nodes * 3 components), so only the 10 rows, which do not
        // match the channels of sim.msr, can be what the driver refuses.
        CON_Matrix_t<double> fewRows(10, 81, 1.0);
        ASSERT_TRUE(layer.uif2_write_LeadFieldMatrix(f / "rows10.mat", fewRows, 3, EzuOut));
        testing::internal::GetCapturedStdout();
    }
    // Builds a call to be run later. The arguments are captured by value because they are gone
    // once this lambda returns; the folder is captured by reference and outlives the cases.
    const auto stored = [&](LeadFieldDriver driver, const char* grid, const char* leadField, const char* data,
                            linearinversetype_e norm, const char* out) {
        return [=, &f] { return runStored(f, driver, grid, leadField, out, norm, invertertype_TruncatedSVD,
                                          "sphere.par", data); };
    };
    // The same for the drivers that compute the lead field; here the sensor file can be replaced
    // by a missing one.
    const auto model = [&](SimulatorDriver driver, const char* grid, const char* sensors, linearinversetype_e norm,
                           const char* out) {
        return [=, &f] { return runModel(f, driver, grid, out, norm, invertertype_TruncatedSVD, sensors); };
    };
    const LeadFieldDriver volumeStored = &UIF2_c::uif2_linear_estimation_inbrainvolume_with_leadfield;
    const LeadFieldDriver cortexStored = &UIF2_c::uif2_linear_estimation_oncortex_with_leadfield;
    // Each case spoils one input. In "other grid", for instance, volume.mat has 81 columns while
    // surface2.grid needs 18 nodes * 2 directions = 36. The unwritable cases name a folder that
    // does not exist.
    const struct {
        const char* name;
        std::function<bool()> run;
        // The exact text expected in the parameter file. The procedure names in the records are
        // not always the drivers' names and vary with the step: the surface driver reports
        // uif2_estimation_onbrainsurface for sensors but uif2_linearestimationonbrainsurface for
        // the result. Keep each spelling as it is.
        std::string record;
    } cases[] = {
        {"data missing", stored(volumeStored, "volume.grid", "volume.mat", "missing.msr", linearinversetype_L2, "out"),
         errorRecord(kRecordReferenceDataUnreadable, "fatal", "uif2_linear_estimation_inbrainvolume_with_leadfield",
                     "Could not read Reference Data")},
        {"lead field missing", stored(volumeStored, "volume.grid", "missing.mat", "sim.msr", linearinversetype_L2, "out"),
         errorRecord(kRecordLeadFieldUnusable, "fatal", "uif2_linear_estimation_inbrainvolume_with_leadfield",
                     "Could not read Leadfield Matrix")},
        {"other sensors", stored(volumeStored, "volume.grid", "rows10.mat", "sim.msr", linearinversetype_L2, "out"),
         errorRecord(kRecordLeadFieldUnusable, "fatal", "uif2_linear_estimation_inbrainvolume_with_leadfield",
                     "Leadfield Matrix does not match reference data")},
        {"other grid", stored(&UIF2_c::uif2_linear_estimation_onbrainsurface_with_leadfield, "surface2.grid",
                              "volume.mat", "sim.msr", linearinversetype_L2, "out"),
         errorRecord(kRecordLeadFieldUnusable, "fatal", "uif2_linear_estimation_onbrainsurface_with_leadfield",
                     "Leadfield Matrix does not match the source space grid")},
        {"cortex LORETA stored", stored(cortexStored, "surface1.grid", "cortex.mat", "sim.msr",
                                        linearinversetype_Loreta, "out"),
         errorRecord(kRecordOperationFailed, "fatal", "uif2_linear_estimation_oncortex_with_leadfield", "Inverse Procedure failed")},
        {"cortex LORETA", model(&UIF2_c::uif2_linear_estimation_oncortex, "surface1.grid", "electrodes64.elc",
                                linearinversetype_Loreta, "out"),
         errorRecord(kRecordOperationFailed, "fatal", "uif2_linearestimationoncortex", "Inverse Procedure failed")},
        {"surface sensors missing", model(&UIF2_c::uif2_linear_estimation_onbrainsurface, "surface2.grid",
                                          "missing.elc", linearinversetype_L2, "out"),
         errorRecord(kRecordSensorsUnreadable, "fatal", "uif2_estimation_onbrainsurface", "Could not read Sensor Configuration")},
        {"surface unwritable", model(&UIF2_c::uif2_linear_estimation_onbrainsurface, "surface2.grid",
                                     "electrodes64.elc", linearinversetype_L2, "no/such/folder/out"),
         errorRecord(kRecordResultUnwritten, "fatal", "uif2_linearestimationonbrainsurface", "Could not write Result Data")},
        {"volume unwritable", model(&UIF2_c::uif2_linear_estimation_inbrainvolume, "volume.grid", "electrodes64.elc",
                                    linearinversetype_sLoreta, "no/such/folder/out"),
         errorRecord(kRecordResultUnwritten, "fatal", "uif2_linearestimationinbrainvolume", "Could not write Result Data")},
        {"cortex unwritable", model(&UIF2_c::uif2_linear_estimation_oncortex, "surface1.grid", "electrodes64.elc",
                                    linearinversetype_L2, "no/such/folder/out"),
         errorRecord(kRecordResultUnwritten, "fatal", "uif2_linear_estimation_oncortex", "Could not write Result Data")},
        {"volume source space missing", model(&UIF2_c::uif2_linear_estimation_inbrainvolume, "missing.grid",
                                              "electrodes64.elc", linearinversetype_L2, "out"),
         errorRecord(kRecordOperationFailed, "fatal", "uif2_linearestimationinbrainvolume", "Inverse Procedure failed")},
    };
    // Read from the shipped examples, not from the test folder, whose copy grows by a record with
    // each failing case.
    const std::string original = readBytes(std::string(QUAZEL_EXAMPLES) + "/sphere.par");
    for (const auto& c : cases) {
        // Failing drivers append to the parameter file they were given. Restoring it first means
        // that whatever follows original.size() was written by this case alone.
        writeBytes(f / "sphere.par", original);
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_EQ(appended(f / "sphere.par", original.size()), c.record) << c.name;
        // The cases share one folder, so an out.dip left by one case would also fail the cases
        // after it.
        EXPECT_FALSE(std::filesystem::exists(f / "out.dip")) << c.name;
    }
}

// Compares three runs that differ only in the truncated SVD section of their parameter file.
TEST(LinearEstimationProcedures, TruncatedSvdSectionWithoutKeysKeepsTheDefaults)
{
    LinearFolder f;
    simulate(f, 1, "PositionsFixed\n10 0 40\nMomentsFixed\n0 1 0\nMagnitudes\n10 5\n", 2, "sim");
    storeVolumeLeadField(f);
    const std::string example = readBytes(f / "sphere.par");
    // The section header alone, without a key: finding the section must not replace values that it
    // does not set.
    writeBytes(f / "empty.par", example + "\n[RegularizationTSVD]\n");
    writeBytes(f / "coarse.par", example + "\n[RegularizationTSVD]\ncutoffcriterium= 2\nrelcutoff= 0.2\n");
    const LeadFieldDriver driver = &UIF2_c::uif2_linear_estimation_inbrainvolume_with_leadfield;
    // name serves as both parameter file and output name, so the three results lie side by side
    // for the comparison.
    for (const char* name : {"sphere", "empty", "coarse"})
        ASSERT_TRUE(runStored(f, driver, "volume.grid", "volume.mat", name, linearinversetype_L2,
                              invertertype_TruncatedSVD, std::string(name) + ".par"))
            << name;
    // The files are compared byte by byte, which is possible because equal settings lead to the
    // same arithmetic on the same input.
    EXPECT_EQ(readBytes(f / "empty.dmg"), readBytes(f / "sphere.dmg"));
    // The control: it shows that the section is read at all. If it were ignored, the equality
    // above would hold without proving anything.
    EXPECT_NE(readBytes(f / "coarse.dmg"), readBytes(f / "sphere.dmg"));
}

// Calls the operations directly on random matrices, since only acceptance, the shape of the result
// and the layout of sLORETA values matter here, not where a source is found.
TEST(LinearEstimationOperations, InverseTypesEachSourceSpaceAndSensorTypeTakes)
{
    LinearFolder f;
    // The fixed seed makes runs repeatable. All matrices draw from this one generator, so
    // inserting or moving a case changes the lead fields of the cases after it.
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    const auto randomMatrix = [&](unsigned rows, unsigned columns) {
        CON_Matrix_t<double> m(rows, columns, 0.0);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) m[int(r)][int(c)] = normal(random);
        return m;
    };
    // 20 channels and 3 samples; every lead field below needs the same 20 rows.
    const CON_Matrix_t<double> data = randomMatrix(20, 3);
    using Operation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&,
                                       const CON_Matrix_t<double>&, sensortype_e, InverseParameters_c&,
                                       CON_Matrix_t<double>&, linearinversetype_e, invertertype_e);
    const Operation surface = &UIF1_c::uif1_linear_estimation_onbrainsurface_with_leadfield;
    const Operation volume = &UIF1_c::uif1_linear_estimation_inbrainvolume_with_leadfield;
    // k: components per node, from the grid's source directions (3 without).
    const struct {
        const char* grid;
        // The cortex operation has a different signature and cannot be held by this pointer type,
        // so an empty pointer selects it.
        Operation operation;  // empty: the cortex operation, which takes no sensor type
        int k, nodes;
        sensortype_e sensors;
        linearinversetype_e norm;
        invertertype_e inverter;
        // The expected answer. The cortex takes L2 only; the volume with an unknown sensor type
        // still takes L2 but refuses LORETA and sLORETA.
        bool runs;
    } cases[] = {
        {"surface1.grid", nullptr, 1, 18, sensortype_EEG, linearinversetype_L2, invertertype_TruncatedSVD, true},
        {"surface1.grid", nullptr, 1, 18, sensortype_EEG, linearinversetype_Loreta, invertertype_TruncatedSVD, false},
        {"surface1.grid", nullptr, 1, 18, sensortype_EEG, linearinversetype_sLoreta, invertertype_Tikhonow, false},
        {"surface1.grid", nullptr, 1, 18, sensortype_EEG, linearinversetype_sLoretaFocuss, invertertype_Tikhonow, false},
        {"surface2.grid", surface, 2, 18, sensortype_MEG, linearinversetype_sLoreta, invertertype_Tikhonow, true},
        {"surface2.grid", surface, 2, 18, sensortype_EEG, linearinversetype_sLoretaFocuss, invertertype_TruncatedSVD, true},
        {"surface3.grid", surface, 3, 18, sensortype_EEG, linearinversetype_sLoreta, invertertype_TruncatedSVD, true},
        {"surface2.grid", surface, 2, 18, sensortype_MEG, linearinversetype_Loreta, invertertype_Tikhonow, true},
        {"volume.grid", volume, 3, 27, sensortype_MEG, linearinversetype_sLoreta, invertertype_TruncatedSVD, true},
        {"volume.grid", volume, 3, 27, sensortype_unknown, linearinversetype_L2, invertertype_Tikhonow, true},
        {"volume.grid", volume, 3, 27, sensortype_unknown, linearinversetype_Loreta, invertertype_Tikhonow, false},
        {"volume.grid", volume, 3, 27, sensortype_unknown, linearinversetype_sLoreta, invertertype_Tikhonow, false},
    };
    for (const auto& c : cases) {
        const std::string context = std::string(c.grid) + " norm " + std::to_string(c.norm) + " sensors " +
                                    std::to_string(c.sensors) + " inverter " + std::to_string(c.inverter);
        // One column per component and node, for example 2 * 18 = 36 for surface2.grid and 3 * 27
        // = 81 for volume.grid.
        const CON_Matrix_t<double> leadField = randomMatrix(20, unsigned(c.k * c.nodes));
        anSourceSpaceSurfaceGridGeneratorEzu_c surfaceGrid(f / c.grid);
        anSourceSpaceVolumeGridGeneratorEzu_c volumeGrid(f / c.grid);
        // The cast gives both branches the base type, so the reference binds to one of the two
        // generators without a copy. The cortex cases, whose operation is empty, fall to the
        // surface generator.
        DV_GRI_AbstractGridGenerator_c& grid =
            c.operation == volume ? static_cast<DV_GRI_AbstractGridGenerator_c&>(volumeGrid) : surfaceGrid;
        InverseParameters_c parameters;
        // A marker matrix: a refused operation has to leave its size and its value as they are,
        // which is checked below.
        CON_Matrix_t<double> result(1, 1, 42.0);
        UIF1_c operations;
        testing::internal::CaptureStdout();
        const bool ran = c.operation ? (operations.*c.operation)(data, grid, leadField, c.sensors, parameters, result,
                                                                  c.norm, c.inverter)
                                     : operations.uif1_linear_estimation_oncortex_with_leadfield(
                                           data, grid, leadField, parameters, result, c.norm, c.inverter);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ran, c.runs) << context;
        if (!ran) {
            ASSERT_EQ(result.height(), 1u) << context;
            EXPECT_EQ(result[0][0], 42.0) << context;
            continue;
        }
        ASSERT_EQ(result.height(), unsigned(c.k * c.nodes)) << context;
        ASSERT_EQ(result.length(), 3u) << context;
        // sLORETA writes a node's standardised value into each of its k rows.
        if (c.norm != linearinversetype_sLoreta) continue;
        for (int i = 0; i < c.nodes; ++i)
            for (int t = 0; t < 3; ++t) {
                EXPECT_GE(result[i][t], 0.0) << context;
                // Rows are grouped by component, not by node: component r of node i is row r *
                // nodes + i. For node 4 of the volume these are rows 4, 31 and 58, and all three
                // must be equal.
                for (int r = 1; r < c.k; ++r) EXPECT_EQ(result[r * c.nodes + i][t], result[i][t]) << context << " " << i;
            }
    }
}

TEST(LinearEstimationOperations, TheTikhonovLineGivesTheLambdaOrItsRangeAndTheSnr)
{
    // Data of two channels: each 2 x 2 system gets a λ; systems of 1 x 1 get none.
    const CON_Matrix_t<double> data = [] {
        CON_Matrix_t<double> d(2, 3, 0.0);
        const double values[2][3] = {{1, -2, 4}, {0.5, 3, -1}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) d[i][j] = values[i][j];
        return d;
    }();
    // The data has two channels, so small and large fit it, while the 1 x 1 unfit does not and is
    // passed over. R only receives the regularised matrices and is not checked.
    CON_Matrix_t<double> small(2, 2, 0.0), large(2, 2, 0.0), unfit(1, 1, 1.0), R;
    small[0][0] = small[1][1] = 4.0;
    small[0][1] = small[1][0] = 1.0;
    large = small * 100.0;
    InverseParameters_c parameters;
    // Equal to the 2.0 given to each regulariser below, so that the settings and the regulariser
    // agree on the value the line names.
    parameters.m_TikhonovSettings.m_SNR = 2.0;
    // Finds λ from outside: regularisation adds it to the diagonal, so the growth of the first
    // diagonal element is λ. A separate regulariser is used so that this run does not count in the
    // cases.
    auto lambdaOf = [&](const CON_Matrix_t<double>& A) {
        DV_REG_RegularizerTikhonov_c alone(data, 2.0);
        CON_Matrix_t<double> input(A), out;
        alone.run(input, out);
        return out[0][0] - A[0][0];
    };
    // Six significant digits, as in the line; this also hides the rounding left by the subtraction
    // in lambdaOf.
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    // Takes the smaller and larger of the two, so the test need not assume which matrix gets which
    // λ.
    const std::string lowest = number(std::min(lambdaOf(small), lambdaOf(large)));
    const std::string highest = number(std::max(lambdaOf(small), lambdaOf(large)));
    // Were the two texts equal, the range expected in "two lambdas" would have no meaning.
    ASSERT_NE(lowest, highest);
    const std::string snr = " (estimatedSNR= 2 of [RegularizationTikhonov])\n";
    const struct {
        const char* name;
        // Run in this order on one regulariser. "two lambdas" puts large before small, so the
        // range cannot simply be first to last, and unfit is not counted among the 2 systems.
        std::vector<const CON_Matrix_t<double>*> systems;
        std::string line;
    } cases[] = {
        {"no system regularised", {&unfit},
         "dorvane: Tikhonov regularisation: no lambda was used: the moments were estimated by least squares, whose "
         "systems Tikhonov does not regularise" + snr},
        {"one lambda twice", {&small, &small}, "dorvane: Tikhonov regularisation: lambda " + number(lambdaOf(small)) + snr},
        {"two lambdas", {&large, &small, &unfit},
         "dorvane: Tikhonov regularisation: lambda " + lowest + " to " + highest + " over 2 systems" + snr},
    };
    for (const auto& c : cases) {
        // A new regulariser per case, because it gathers the λ of all its runs.
        DV_REG_RegularizerTikhonov_c tikhonov(data, 2.0);
        for (const CON_Matrix_t<double>* A : c.systems) {
            CON_Matrix_t<double> input(*A);
            tikhonov.run(input, R);
        }
        // The line goes to stderr, unlike the console text that the other tests capture from
        // stdout.
        testing::internal::CaptureStderr();
        uif1_tellRegularisation(tikhonov, parameters);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

// Checks how rows of components become dipole columns, on two nodes small enough to work out by
// hand.
TEST(DistributedResult, AssemblesPositionsDirectionsAndMagnitudesPerNodeAndSample)
{
    // Two nodes at (1, 2, 3) and (4, 5, 6) carrying the given direction values each.
    const auto gridWith = [](const std::vector<std::vector<double>>& directions) {
        Grid_c grid;
        for (int i = 0; i < 2; ++i) {
            CON_Vector_t<double> position(3, 0.0), direction;
            for (int k = 0; k < 3; ++k) position[k] = 3 * i + k + 1;
            // Without given directions the vector stays empty, which makes the node one with three
            // free components.
            if (!directions.empty()) {
                // Three numbers per direction, one direction after another: {1, 0, 0, 0, 1, 0} is
                // x followed by y.
                direction.allocate_or_clear(int(directions[size_t(i)].size()));
                for (size_t k = 0; k < directions[size_t(i)].size(); ++k) direction[int(k)] = directions[size_t(i)][k];
            }
            grid.addSourceNode(position, direction);
        }
        return grid;
    };
    // Takes the width from the first row, so values must not be empty and all rows must be equally
    // long.
    const auto rows = [](const std::vector<std::vector<double>>& values) {
        CON_Matrix_t<double> m(unsigned(values.size()), unsigned(values[0].size()), 0.0);
        for (size_t r = 0; r < values.size(); ++r)
            for (size_t c = 0; c < values[0].size(); ++c) m[int(r)][int(c)] = values[r][c];
        return m;
    };
    const struct {
        const char* name;
        std::vector<std::vector<double>> directions;
        // Decides what a negative value does: on the cortex -2 stays -2 along the given normal,
        // elsewhere the direction turns and the magnitude becomes 2. A zero keeps its normal on
        // the cortex only.
        bool onCortex;
        // Rows are grouped by component, columns are samples. In "axes", node 0 at the first
        // sample has rows 0, 2 and 4, that is (3, 0, 4): magnitude 5, direction (0.6, 0, 0.8).
        std::vector<std::vector<double>> estimate;
        // Columns run through the nodes of the first sample, then those of the second: column =
        // sample * 2 + node.
        std::vector<std::vector<double>> dipoles;  // direction x, y, z and magnitude per column
    } cases[] = {
        // Without directions the components are x, y, z; a zero moment has direction 0.
        {"axes", {}, false, {{3, 0}, {0, 0}, {0, 1}, {0, 0}, {4, 0}, {0, -2}},
         {{0.6, 0, 0.8, 5}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, -1, 2}}},
        {"two directions", {{1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 0}}, false, {{3}, {-1}, {4}, {0}},
         {{0.6, 0.8, 0, 5}, {0, 0, -1, 1}}},
        {"cortex", {{0, 0, 1}, {1, 0, 0}}, true, {{-2}, {0}}, {{0, 0, 1, -2}, {1, 0, 0, 0}}},
        {"one direction off the cortex", {{0, 0, 1}, {1, 0, 0}}, false, {{-2}, {0}}, {{0, 0, -1, 2}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        const Grid_c grid = gridWith(c.directions);
        CON_Matrix_t<double> result;
        int nDipoles = 0;
        ASSERT_TRUE(uif2_assembleDistributedResult(rows(c.estimate), grid, c.onCortex, result, nDipoles)) << c.name;
        // Counts nodes, not columns: "axes" has four columns but still two dipoles.
        ASSERT_EQ(nDipoles, 2) << c.name;
        // Three rows of position, three of direction and one of magnitude.
        ASSERT_EQ(result.height(), 7u) << c.name;
        ASSERT_EQ(result.length(), unsigned(c.dipoles.size())) << c.name;
        for (size_t column = 0; column < c.dipoles.size(); ++column) {
            for (int k = 0; k < 3; ++k) {
                // Positions in the first sample's columns only.
                const double position = column < 2 ? 3.0 * double(column) + k + 1 : 0.0;
                EXPECT_EQ(result[k][int(column)], position) << c.name << " column " << column;
            }
            // Rows 3 to 5 are the direction and row 6 the magnitude. The tolerance covers the
            // rounding from normalising a moment.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(result[3 + k][int(column)], c.dipoles[column][size_t(k)], 1e-15)
                    << c.name << " column " << column << " row " << 3 + k;
        }
    }
    // An estimate with other than k rows per node is refused.
    CON_Matrix_t<double> result(1, 1, 42.0);
    // A value the function would not produce for two nodes; like the 42 in result, it shows
    // whether a refusal touched its outputs.
    int nDipoles = 7;
    testing::internal::CaptureStdout();
    // Two nodes without directions need 2 * 3 = 6 rows; three are given.
    EXPECT_FALSE(uif2_assembleDistributedResult(rows({{1}, {2}, {3}}), gridWith({}), false, result, nDipoles));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result[0][0], 42.0);
    EXPECT_EQ(nDipoles, 7);
}
