// Simulated annealing and conductivity fitting run through their drivers on the sphere
// example: the dipoles and the conductivity they find, the joining of samples, what they
// print, and the records of failing steps.
#include "application/uif/procedures/tests/ScanTesting.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"

using namespace scan_testing;

namespace {

// The outcome of one driver run. The positions hold x, y and z in mm for each dipole, sample after
// sample, and stay empty after a failed run, so expectNode reports the shortage instead of reading
// past the end.
struct AnnealingRun {
    bool ok = false;
    std::string console;
    std::vector<float> positions;
};

// Runs the annealing driver inside the test process on files of the scratch folder. The head model
// is always sphere.par, while par names the separate parameter file. Standard output is captured
// around the call alone: GoogleTest allows one capture at a time, so no caller may hold one open
// here.
AnnealingRun anneal(const ScanFolder& f, const std::string& par, int nDipoles, const std::string& data = "sim.msr",
                    const std::string& out = "ann", invertertype_e inverter = invertertype_TruncatedSVD,
                    forwardtype_e forward = forwardtype_Sphere, const std::string& sensors = "electrodes64.elc")
{
    AnnealingRun r;
    UIF2_c layer;
    testing::internal::CaptureStdout();
    r.ok = layer.uif2_simulatedannealing(f / data, f / "volume.grid", f / "sphere.par", f / sensors, sensortype_EEG,
                                         f / par, f / out, nDipoles, forward, inverter);
    r.console = testing::internal::GetCapturedStdout();
    // Read only after success, because a position file of an earlier run under the same output
    // name may still lie in the folder.
    if (r.ok) r.positions = readFloats(f / (out + ".pos"));
    return r;
}

// The counterpart of anneal with a stacked lead field as a further input. The data name is fixed,
// so a test must simulate "sim" into the folder first, and every run writes under the name "cond".
AnnealingRun fitConductivity(const ScanFolder& f, const std::string& par, const std::string& leadField,
                             int nDipoles = 1, forwardtype_e forward = forwardtype_Sphere,
                             sensortype_e sensorType = sensortype_EEG, const std::string& sensors = "electrodes64.elc")
{
    AnnealingRun r;
    UIF2_c layer;
    testing::internal::CaptureStdout();
    r.ok = layer.uif2_conductivityfitting(f / "sim.msr", f / "volume.grid", f / "sphere.par", f / sensors, sensorType,
                                          f / leadField, f / par, f / "cond", nDipoles, forward,
                                          invertertype_TruncatedSVD);
    r.console = testing::internal::GetCapturedStdout();
    if (r.ok) r.positions = readFloats(f / "cond.pos");
    return r;
}

// The text ends inside its section, so a key appended directly to it, such as numberofdipoles,
// still belongs to the annealing settings, while an appended section header closes them.
const std::string fewSteps = "[VorlixAnnealing]\nmaximumannealingsteps= 3000\n";

/// Sample 0 holds a dipole at node 5 only, sample 1 one at node 20 only.
void simulateTwoSamples(const ScanFolder& f)
{
    // Each magnitude row belongs to a dipole and each column to a sample: column 0 reads 10 and 0
    // nAm, column 1 reads 0 and 15. Node 5 lies at (20, 0, 30) mm and node 20 at (20, -10, 50) mm,
    // so a swap of the samples shows in y and z.
    f.simulate("sim", sources({volumeNode(5), volumeNode(20)}, {{0, 1, 0}, {0.6, 0, 0.8}}, {{10, 0}, {0, 15}}));
}

// Checks the position with index column, which for one dipole per sample is the sample's index:
// column 1 takes floats 3 to 5. The tolerance of 0.001 mm is far below the 10 mm spacing, so a
// neighbouring node cannot pass. A failed size check ends only this helper, and the calling test
// goes on.
void expectNode(const std::vector<float>& positions, size_t column, int node, const std::string& context)
{
    ASSERT_GE(positions.size(), 3 * column + 3) << context;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(positions[3 * column + k], volumeNode(node)[k], 1e-3) << context << k;
}

}  // namespace

// Two samples with different single dipoles make both the search and the order of joining visible
// in one position file.
TEST(AnnealingProcedures, EverySampleFindsItsDipoleAndSamplesAreJoinedInOrder)
{
    ScanFolder f;
    simulateTwoSamples(f);
    // The number of dipoles of the parameter file is not the procedure's: -ndip is.
    writeBytes(f / "run.par", fewSteps + "numberofdipoles= 3\n" + readBytes(f / "sphere.par"));
    const AnnealingRun r = anneal(f, "run.par", 1);
    ASSERT_TRUE(r.ok) << r.console;
    // Two samples times one dipole times three coordinates. Taking the 3 dipoles of the parameter
    // file instead would make 18 values.
    ASSERT_EQ(r.positions.size(), 6u);
    expectNode(r.positions, 0, 5, "sample 0");
    expectNode(r.positions, 1, 20, "sample 1");
    // Without a [RegularizationTSVD] section the defaults are shown.
    EXPECT_NE(r.console.find("\nTruncated SVD\n  cutoff: 2\n  abscutoff: 0.000000\n  relcutoff: 0.000001\n\n"),
              std::string::npos)
        << r.console;
    // The random sequence restarts with every run: the same inputs print the same trace.
    const AnnealingRun again = anneal(f, "run.par", 1);
    // Both runs use the same files and the same output name, so a printed name cannot make the two
    // texts differ.
    EXPECT_EQ(again.console, r.console);
}

TEST(AnnealingProcedures, RegularizerMessagesFollowTheInverterType)
{
    ScanFolder f;
    simulateTwoSamples(f);
    const struct {
        const char* name;
        std::string section;
        invertertype_e inverter;
        // The six printed decimals show an abscutoff of 1e-20 as 0.000000, just like the default.
        // That the section was read is told by cutoff 1 and relcutoff 0.001000, where the defaults
        // are 2 and 0.000001.
        const char* message;
    } cases[] = {
        {"tsvd section", "[RegularizationTSVD]\ncutoffcriterium= 1\nabscutoff= 1e-20\nrelcutoff= 0.001\n",
         invertertype_TruncatedSVD, "\nTruncated SVD\n  cutoff: 1\n  abscutoff: 0.000000\n  relcutoff: 0.001000\n\n"},
        {"tikhonov", "[RegularizationTikhonov]\nestimatedSNR= 40\n", invertertype_Tikhonow,
         "\nTikhonow Regularizer\n  estimated SNR: 40.000000\n\n"},
    };
    for (const auto& c : cases) {
        // The regularization section stands between the annealing keys and the sphere settings, so
        // its own header ends the annealing section.
        writeBytes(f / "run.par", fewSteps + c.section + readBytes(f / "sphere.par"));
        const AnnealingRun r = anneal(f, "run.par", 1, "sim.msr", "ann", c.inverter);
        ASSERT_TRUE(r.ok) << c.name << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << c.name << r.console;
        // The second sample is enough here: its position is found only if the chosen regularizer
        // served the whole run through to the last sample.
        expectNode(r.positions, 1, 20, c.name);
    }
}

TEST(AnnealingProcedures, EachFailingStepAppendsItsRecordAndWritesNothing)
{
    ScanFolder f;
    simulateTwoSamples(f);
    // Kept apart from the file because its length marks where the appended record starts.
    const std::string par = fewSteps + readBytes(f / "sphere.par");
    const struct {
        const char* name;
        int nDipoles;
        std::string data, grid, out, sensors;
        invertertype_e inverter;
        forwardtype_e forward;
        int code;
        const char* description;
        const char* console;
    } cases[] = {
        {"no dipoles", 0, "sim.msr", "volume.grid", "ann", "electrodes64.elc", invertertype_TruncatedSVD,
         forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed", "number of dipole is ZERO.   Program stopped !!!!"},
        // As many dipoles as nodes leave no free node to move one to.
        {"a dipole on every node", 27, "sim.msr", "volume.grid", "ann", "electrodes64.elc",
         invertertype_TruncatedSVD, forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed", ""},
        {"source space", 1, "sim.msr", "missing.grid", "ann", "electrodes64.elc", invertertype_TruncatedSVD,
         forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed", ""},
        {"sensors", 1, "sim.msr", "volume.grid", "ann", "missing.elc", invertertype_TruncatedSVD, forwardtype_Sphere,
         kRecordSensorsUnreadable, "Could not read Sensor Configuration", ""},
        {"data", 1, "missing.msr", "volume.grid", "ann", "electrodes64.elc", invertertype_TruncatedSVD,
         forwardtype_Sphere, kRecordReferenceDataUnreadable, "Could not read Reference Data", ""},
        {"BEM matrix", 1, "sim.msr", "volume.grid", "ann", "electrodes64.elc", invertertype_TruncatedSVD,
         forwardtype_BEM, kRecordBEMSystemMatrixUnreadable, "Could not read BEM system matrix", ""},
        {"unwritable", 1, "sim.msr", "volume.grid", "no/such/folder/ann", "electrodes64.elc",
         invertertype_TruncatedSVD, forwardtype_Sphere, kRecordResultUnwritten, "Could not write Result Data", ""},
    };
    for (const auto& c : cases) {
        // Written anew for each case, since the failed run before has appended its record to it.
        writeBytes(f / "run.par", par);
        UIF2_c layer;
        testing::internal::CaptureStdout();
        // Called directly and not through anneal, which fixes the source grid that one of the
        // cases has to replace.
        const bool ok = layer.uif2_simulatedannealing(f / c.data, f / c.grid, f / "sphere.par", f / c.sensors,
                                                      sensortype_EEG, f / "run.par", f / c.out, c.nDipoles,
                                                      c.forward, c.inverter);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.name;
        // The whole appended text is compared, so a second record or a different origin fails as
        // well as a wrong code.
        EXPECT_EQ(appended(f / "run.par", par.size()),
                  errorRecord(c.code, "fatal", "uif2_simulatedannealing", c.description))
            << c.name;
        EXPECT_NE(console.find(c.console), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f / "ann.dip")) << c.name;
    }
}

// The operation below the file driver is called directly, which lets the test hand over a data
// matrix that has channels but no samples.
TEST(AnnealingProcedures, DataWithoutSamplesRunNothingAndSucceed)
{
    ScanFolder f;
    UIF2_c layer;
    anEEGSensorConfiguration_c electrodes;
    sensortype_e type = sensortype_EEG;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(layer.uif2_read_SensorConfiguration(f / "electrodes64.elc", electrodes, type, EzuElec));
    InverseParameters_c parameters;
    // One sphere of 92 mm radius, given in metres. The farthest nodes of the volume grid lie about
    // 55 mm from its centre, so the whole source space is inside.
    parameters.m_SpheresSettings.m_NumSpheres = 1;
    parameters.m_SpheresSettings.m_Radii = CON_Vector_t<double>(1, 0.092);
    parameters.m_SpheresSettings.m_Conductivities = CON_Vector_t<double>(1, 0.33);
    parameters.m_SpheresSettings.m_Center = CON_Vector_t<double>(3, 0.0);
    anSourceSpaceVolumeGridGeneratorEzu_c volume(f / "volume.grid");
    DV_GRI_GridGeneratorSingleDipoles_c noHead;
    // 64 rows for the 64 electrodes and no columns, as each column is one sample. The result must
    // likewise end with no columns.
    CON_Matrix_t<double> data(64, 0, 0.0), result, noMag;
    CON_Matrix_t<float> noBem;
    anMEGSensorConfiguration_c noMeg;
    const bool ok = layer.m_UIF1.uif1_simulatedannealing(
        data, volume, {noHead, electrodes, noMeg, sensortype_EEG, parameters, noBem, noMag, forwardtype_Sphere}, result,
        1, invertertype_TruncatedSVD);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << console;
    EXPECT_EQ(result.length(), 0u);
    // Success and an empty result alone would not show that the annealing was skipped, so its
    // printed title must be missing too.
    EXPECT_EQ(console.find("Simulated Annealing"), std::string::npos) << console;
}

namespace {

/// Lead fields of the volume grid for the skull conductivities given, stacked in that
/// order into `name`.mat (extraRows zero rows appended).
void stackLeadFields(const ScanFolder& f, const std::vector<const char*>& skull, const std::string& name,
                     unsigned extraRows = 0)
{
    const std::string spheres = readBytes(f / "sphere.par");
    CON_Matrix_t<double> stack;
    UIF2_c layer;
    testing::internal::CaptureStdout();
    for (size_t k = 0; k < skull.size(); ++k) {
        std::string par = spheres;
        // Each pass changes a fresh copy of the text, because the searched value is gone once it
        // has been replaced. Only the first occurrence is exchanged, and the 6 is the length of
        // "0.0042".
        par.replace(par.find("0.0042"), 6, skull[k]);
        writeBytes(f / "lf.par", par);
        ASSERT_TRUE(layer.uif2_leadfieldmatrix_inbrainvolume(f / "volume.grid", "", f / "electrodes64.elc",
                                                             sensortype_EEG, f / "lf.par", f / "one",
                                                             forwardtype_Sphere));
        CON_Matrix_t<double> one;
        ASSERT_TRUE(layer.uif2_read_LeadFieldMatrix(f / "one.mat", one, EzuLeadField));
        // The operator puts the new rows below the old ones, so with 64 electrodes block k fills
        // rows 64k to 64k + 63. The first matrix is assigned because the empty stack has no
        // columns to match.
        stack = k == 0 ? one : (stack & one);
    }
    if (extraRows > 0) stack = stack & CON_Matrix_t<double>(extraRows, stack.length(), 0.0);
    ASSERT_TRUE(layer.uif2_write_LeadFieldMatrix(f / (name + ".mat"), stack, 3, EzuOut));
    testing::internal::GetCapturedStdout();
}

// One tissue with three candidates, to go with a stack of three lead fields. The section gives the
// number of candidates and not their values.
const std::string oneTissue = "[ConductivityEstimation]\nnumberoftissues= 1\nnumberofcondpertissue=\n3\n";

}  // namespace

TEST(ConductivityFitting, PicksTheSimulatedConductivityAndDipoleOfEverySample)
{
    ScanFolder f;
    simulateTwoSamples(f);  // skull conductivity 0.0042, the second of the stack
    // The matching value stands in the middle, so a run that merely kept its first or its last
    // candidate would not pass.
    stackLeadFields(f, {"0.0084", "0.0042", "0.0168"}, "stack");
    writeBytes(f / "run.par", fewSteps + oneTissue);
    const AnnealingRun r = fitConductivity(f, "run.par", "stack.mat");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_NE(r.console.find("Number of Conductivity Configuration: 3"), std::string::npos) << r.console;
    // The best configuration of each sample, printed 1-based under its solution.
    std::vector<std::string> best;
    // Each solution title starts one search for its configuration. The 11 is the length of
    // "condconfig=", and the text up to the line end is taken, so the comparison checks the number
    // of solutions as well as each index.
    for (size_t at = r.console.find("Optimal Solution("); at != std::string::npos;
         at = r.console.find("Optimal Solution(", at + 1)) {
        const size_t config = r.console.find("condconfig=", at) + 11;
        best.push_back(r.console.substr(config, r.console.find('\n', config) - config));
    }
    EXPECT_EQ(best, std::vector<std::string>({"2", "2"})) << r.console;
    ASSERT_EQ(r.positions.size(), 6u);
    expectNode(r.positions, 0, 5, "sample 0");
    expectNode(r.positions, 1, 20, "sample 1");
}

TEST(ConductivityFitting, FailuresAppendTheirRecords)
{
    ScanFolder f;
    simulateTwoSamples(f);
    stackLeadFields(f, {"0.0084", "0.0042", "0.0168"}, "stack");
    stackLeadFields(f, {"0.0084", "0.0042", "0.0168"}, "ragged", 8);
    // The MEG case needs a sensor file that can be read: otherwise the run would end with the
    // sensor record, not with the lead field's.
    writeBytes(f / "meg.grad", "NumberPositions= 1\nPositions\n0 0 120\nDirections\n0 0 1\n");
    const std::string par = fewSteps + oneTissue;
    const struct {
        const char* name;
        // A section given here takes the place of oneTissue. Two tissues with 2 candidates each
        // make 4 combinations, one more than the 3 stacked lead fields.
        std::string leadField, section;
        int nDipoles;
        forwardtype_e forward;
        sensortype_e sensorType;
        std::string sensors;
        int code;
        // Needed beside the code, since a missing and a mismatched lead field share code 203.
        const char* description;
    } cases[] = {
        // 3 x 64 + 8 rows are no whole number of blocks of one row per channel.
        {"ragged stack", "ragged.mat", "", 1, forwardtype_Sphere, sensortype_EEG, "electrodes64.elc", kRecordLeadFieldUnusable,
         "Leadfield Matrix does not match reference data"},
        {"no lead field", "missing.mat", "", 1, forwardtype_Sphere, sensortype_EEG, "electrodes64.elc", kRecordLeadFieldUnusable,
         "Could not read Leadfield Matrix"},
        // The forward type is not used, but a BEM head model is still read.
        {"BEM matrix", "stack.mat", "", 1, forwardtype_BEM, sensortype_EEG, "electrodes64.elc", kRecordBEMSystemMatrixUnreadable,
         "Could not read BEM system matrix"},
        // Without electrodes the stack cannot be divided.
        {"MEG sensors", "stack.mat", "", 1, forwardtype_Sphere, sensortype_MEG, "meg.grad", kRecordLeadFieldUnusable,
         "Leadfield Matrix does not match reference data"},
        {"no dipoles", "stack.mat", "", 0, forwardtype_Sphere, sensortype_EEG, "electrodes64.elc", kRecordOperationFailed,
         "Inverse Procedure failed"},
        {"more candidates than lead fields", "stack.mat",
         "[ConductivityEstimation]\nnumberoftissues= 2\nnumberofcondpertissue=\n2 2\n", 1, forwardtype_Sphere,
         sensortype_EEG, "electrodes64.elc", kRecordOperationFailed, "Inverse Procedure failed"},
    };
    for (const auto& c : cases) {
        const std::string text = c.section.empty() ? par : fewSteps + c.section;
        writeBytes(f / "run.par", text);
        const AnnealingRun r = fitConductivity(f, "run.par", c.leadField, c.nDipoles, c.forward, c.sensorType, c.sensors);
        EXPECT_FALSE(r.ok) << c.name;
        // The offset is the length of this case's own text, which differs between the cases.
        EXPECT_EQ(appended(f / "run.par", text.size()),
                  errorRecord(c.code, "fatal", "uif2_conductivityfitting", c.description))
            << c.name << r.console;
        // No run in this folder succeeds, so a dipole file found here could only come from a
        // failed one.
        EXPECT_FALSE(std::filesystem::exists(f / "cond.dip")) << c.name;
    }
}
