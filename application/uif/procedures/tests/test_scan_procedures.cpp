// Goal-function scans and MUSIC scans run through their drivers on the sphere example:
// where their extremum lies, what they write, the MUSIC settings, and the records of
// failing steps.
#include "application/uif/procedures/tests/ScanTesting.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

using namespace scan_testing;

namespace {

using ScanDriver = bool (UIF2_c::*)(std::string, std::string, std::string, std::string, sensortype_e, std::string,
                                    std::string, forwardtype_e);

// Holds the outcome of one driver call. After a failed run the vectors and byte strings stay
// empty, because scan() returns before it reads a result file, so a test must check ok before it
// indexes into them.
struct ScanRun {
    bool ok = false;
    std::string console;
    std::vector<float> values, positions;
    std::string dip, vista;
};

// Runs one driver with standard output captured and reads back the four files that share the stem
// out. The third driver argument is fixed to sphere.par, while par fills the separate parameter
// file argument; tests that need other settings or inspect appended records pass their own par and
// leave sphere.par untouched.
ScanRun scan(const ScanFolder& f, ScanDriver driver, const std::string& data, const std::string& grid,
             const std::string& par = "sphere.par", const std::string& out = "scan",
             forwardtype_e forward = forwardtype_Sphere, const std::string& sensors = "electrodes64.elc")
{
    ScanRun r;
    UIF2_c layer;
    testing::internal::CaptureStdout();
    r.ok = (layer.*driver)(f / data, f / grid, f / "sphere.par", f / sensors, sensortype_EEG, f / par, f / out, forward);
    // Ends the capture before the early return below, so a failing driver does not leave it open
    // for the next scan.
    r.console = testing::internal::GetCapturedStdout();
    if (!r.ok) return r;
    r.values = readFloats(f / (out + ".dmg"));
    r.positions = readFloats(f / (out + ".pos"));
    r.dip = readBytes(f / (out + ".dip"));
    r.vista = readBytes(f / (out + ".v"));
    return r;
}

// One row per driver. The node count also tells the test which grid is in use: 27 means the
// volume, 9 the surface.
struct ScanCase {
    const char* name;
    ScanDriver driver;
    const char* grid;
    int nodes;
    bool music;
    const char* elements;  // the element kind of the Vista result
};

const ScanCase scanCases[] = {
    {"goalfunctionscan_oncortex", &UIF2_c::uif2_goalfunctionscan_oncortex, "surface.grid", 9, false, "surface"},
    {"goalfunctionscan_onbrainsurface", &UIF2_c::uif2_goalfunctionscan_onbrainsurface, "surface.grid", 9, false,
     "surface"},
    {"goalfunctionscan_inbrainvolume", &UIF2_c::uif2_goalfunctionscan_inbrainvolume, "volume.grid", 27, false,
     "volume"},
    {"MUSIC_oncortex", &UIF2_c::uif2_MUSIC_oncortex, "surface.grid", 9, true, "surface"},
    {"MUSIC_onbrainsurface", &UIF2_c::uif2_MUSIC_onbrainsurface, "surface.grid", 9, true, "surface"},
    {"MUSIC_inbrainvolume", &UIF2_c::uif2_MUSIC_inbrainvolume, "volume.grid", 27, true, "volume"},
};

}  // namespace

// Runs the six drivers on the same simulated data, so a wrong peak points to the driver or its
// grid rather than to the input.
TEST(ScanProcedures, ExtremumLiesAtTheSimulatedDipolesNodeAndEveryNodeIsWritten)
{
    ScanFolder f;
    // Volume node 13 is surface node 4; the moment is that node's source direction, so the
    // fixed-orientation scans see it too. Three samples of one time course.
    f.simulate("one", sources({volumeNode(13)}, {surfaceDirection(4)}, {{10, -20, 30}}));
    for (const ScanCase& c : scanCases) {
        const ScanRun r = scan(f, c.driver, "one.msr", c.grid);
        ASSERT_TRUE(r.ok) << c.name << r.console;
        ASSERT_EQ(r.values.size(), static_cast<size_t>(c.nodes)) << c.name;
        // Three coordinates per node are stored one node after another, so node 4 occupies entries
        // 12 to 14. The size is asserted because the loop below indexes up to 3 * nodes - 1.
        ASSERT_EQ(r.positions.size(), 3u * c.nodes) << c.name;
        // The tab before and the line end after the number pin the whole value, so a count of 9
        // cannot be matched by 90 or 19.
        EXPECT_NE(r.dip.find("NumberPositions=\t" + std::to_string(c.nodes) + "\r\n"), std::string::npos) << c.name;
        // The nine surface nodes coincide with volume nodes 9 to 17. With first = 9, surface node
        // 4 is compared with volumeNode(13); in the volume the offset is 0 and the indices agree.
        const int first = c.nodes == 27 ? 0 : 9;
        for (int i = 0; i < c.nodes; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(r.positions[3 * i + k], volumeNode(first + i)[k], 1e-4) << c.name << " node " << i;
        // The same point has a different index in each grid, and peak() returns an index into the
        // grid's own values: 13 in the volume, 4 on the surface.
        const size_t truth = c.nodes == 27 ? 13 : 4;
        EXPECT_EQ(peak(r.values), truth) << c.name;
        // For the MUSIC drivers just the place of the maximum is checked, since the percent scale
        // below belongs to the goal function.
        if (!c.music) {
            // Goodness of fit in percent: 100 at the dipole, below it elsewhere.
            EXPECT_NEAR(r.values[truth], 100.0, 1e-3) << c.name;
            // The small margin allows for float rounding at the dipole, where the fit reaches the
            // upper end of the scale.
            for (float v : r.values) EXPECT_LE(v, 100.0 + 1e-3) << c.name;
        }
        EXPECT_NE(r.vista.find(std::string("primitive_interp: ") + c.elements), std::string::npos) << c.name;
        EXPECT_NE(r.vista.find("vertex_interp: \"source position\""), std::string::npos) << c.name;
    }
}

// Scans one data set under five parameter files. The nonzero samples of the two time courses
// alternate, so their product sums to zero. Their own energies are 147 and 900; the share of each
// in the data also depends on how strongly its dipole reaches the electrodes.
TEST(ScanProcedures, MusicSettingsOfTheParameterFile)
{
    ScanFolder f;
    // Two dipoles with orthogonal time courses: two signal components, the weaker holding
    // about 12.5 % of the power (between the limits 0.1 and 0.15).
    f.simulate("two", sources({volumeNode(9), volumeNode(23)}, {{0, 1, 0}, {1, 0, 0}},
                              {{7, 0, -7, 0, 7, 0}, {0, 20, 0, -20, 0, 10}}));
    // Read once and put behind each case's section, so the cases differ in nothing but their
    // [MUSIC] lines.
    const std::string spheres = readBytes(f / "sphere.par");
    // The order of the rows matters: the checks after the loop address the results by position, 0
    // for the default up to 4 for the limit 0.1.
    const struct {
        const char* name;
        const char* section;
        const char* message;
        // The loop compares the first entry with the smaller and the second with the larger of the
        // two peak indices, so a pair has to be given in ascending order. An empty list skips this
        // check.
        std::vector<size_t> peaks;  // nodes of the largest values, largest first where known
    } cases[] = {
        {"no section", "", "\nMUSIC: Estimated relative Noise Subspace Power: 0.150000\n\n", {}},
        {"two components", "[MUSIC]\nsignalsubspaceseparation= 2\nnumbercomponents= 2\n",
         "\nMUSIC:Number of Components for Signal Subspace: 2\n\n", {9, 23}},
        {"three components", "[MUSIC]\nsignalsubspaceseparation= 2\nnumbercomponents= 3\n",
         "\nMUSIC:Number of Components for Signal Subspace: 3\n\n", {9, 23}},
        {"refused limit", "[MUSIC]\nlimit= 1.5\n", "\nMUSIC: Estimated relative Noise Subspace Power: 1.500000\n\n",
         {9, 23}},
        {"limit 0.1", "[MUSIC]\nlimit= 0.1\n", "\nMUSIC: Estimated relative Noise Subspace Power: 0.100000\n\n",
         {9, 23}},
    };
    std::vector<std::vector<float>> written;
    for (const auto& c : cases) {
        writeBytes(f / "music.par", std::string(c.section) + spheres);
        const ScanRun r = scan(f, &UIF2_c::uif2_MUSIC_inbrainvolume, "two.msr", "volume.grid", "music.par");
        ASSERT_TRUE(r.ok) << c.name << r.console;
        // The message shows the limit as given in the file, even for the refused 1.5; that it had
        // no effect on the scan is seen from the values compared at the end.
        EXPECT_NE(r.console.find(c.message), std::string::npos) << c.name << r.console;
        if (!c.peaks.empty()) {
            // Works on a copy, because the largest value gets overwritten and the untouched values
            // are still needed for written.
            std::vector<float> v = r.values;
            const size_t a = peak(v);
            // Masks the largest value so that the second call of peak() finds the runner-up. For
            // the pair 9 and 23, a may be either node; min and max below remove the dependence on
            // which one is stronger.
            v[a] = -1.0f;
            const size_t b = peak(v);
            EXPECT_EQ(std::min(a, b), c.peaks[0]) << c.name;
            EXPECT_EQ(std::max(a, b), c.peaks[1]) << c.name;
        }
        written.push_back(r.values);
    }
    // The limit 0.15 counts the weaker dipole's component as noise: only the stronger one
    // stands out. A third signal component changes the metric; a refused limit leaves the
    // analyzer's own 0.1.
    EXPECT_EQ(peak(written[0]), 23u);
    // Node 9 holds the weaker dipole. Its value has to stay below a thousandth of the one at node
    // 23, which shows that it is suppressed and not merely second.
    EXPECT_LT(written[0][9], 1e-3 * written[0][23]);
    EXPECT_NE(written[1], written[2]);
    // Exact equality is intended: both runs should work with the same limit on the same data, so
    // no tolerance is needed.
    EXPECT_EQ(written[3], written[4]);
}

// Each case breaks one step of a scan and expects a false return, one exact record in the
// parameter file and no result. Together the cases use the six drivers, so the origin text of each
// is covered too.
TEST(ScanProcedures, EachFailingStepAppendsItsRecordAndWritesNothing)
{
    ScanFolder f;
    f.simulate("one", sources({volumeNode(13)}, {{0, 1, 0}}, {{10}}));
    f.simulate("zero", sources({volumeNode(13)}, {{0, 1, 0}}, {{0, 0}}));
    const std::string spheres = readBytes(f / "sphere.par");
    // Ends with a line break so that the sphere parameters appended to it start on a line of their
    // own.
    const std::string noNoise = "[MUSIC]\nsignalsubspaceseparation= 2\nnumbercomponents= 64\n";
    const struct {
        const char* name;
        ScanDriver driver;
        const char* origin;
        std::string section, data, grid, out, sensors;
        forwardtype_e forward;
        int code;
        const char* description;
    } cases[] = {
        {"sensors", &UIF2_c::uif2_MUSIC_oncortex, "uif2_MUSIC_oncortex", "", "one.msr", "surface.grid", "scan",
         "missing.elc", forwardtype_Sphere, kRecordSensorsUnreadable, "Could not read Sensor Configuration"},
        {"data", &UIF2_c::uif2_goalfunctionscan_onbrainsurface, "uif2_goalfunctionscan_onbrainsurface", "",
         "missing.msr", "surface.grid", "scan", "electrodes64.elc", forwardtype_Sphere, kRecordReferenceDataUnreadable,
         "Could not read Reference Data"},
        {"BEM matrix", &UIF2_c::uif2_goalfunctionscan_inbrainvolume, "uif2_goalfunctionscan_inbrainvolume", "",
         "one.msr", "volume.grid", "scan", "electrodes64.elc", forwardtype_BEM, kRecordBEMSystemMatrixUnreadable,
         "Could not read BEM system matrix"},
        {"FEM model", &UIF2_c::uif2_MUSIC_onbrainsurface, "uif2_MUSIC_onbrainsurface", "", "one.msr",
         "surface.grid", "scan", "electrodes64.elc", forwardtype_FEM, kRecordOperationFailed, "Inverse Procedure failed"},
        {"source space", &UIF2_c::uif2_goalfunctionscan_oncortex, "uif2_goalfunctionscan_oncortex", "", "one.msr",
         "missing.grid", "scan", "electrodes64.elc", forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed"},
        {"all-zero data", &UIF2_c::uif2_MUSIC_inbrainvolume, "uif2_MUSIC_inbrainvolume", "", "zero.msr",
         "volume.grid", "scan", "electrodes64.elc", forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed"},
        // Every one of the 64 data components taken as signal leaves no noise subspace.
        {"no noise subspace", &UIF2_c::uif2_MUSIC_inbrainvolume, "uif2_MUSIC_inbrainvolume", noNoise, "one.msr",
         "volume.grid", "scan", "electrodes64.elc", forwardtype_Sphere, kRecordOperationFailed, "Inverse Procedure failed"},
        {"unwritable", &UIF2_c::uif2_goalfunctionscan_inbrainvolume, "uif2_goalfunctionscan_inbrainvolume", "",
         "one.msr", "volume.grid", "no/such/folder/scan", "electrodes64.elc", forwardtype_Sphere, kRecordResultUnwritten,
         "Could not write Result Data"},
    };
    for (const auto& c : cases) {
        // Writing the file anew removes the record of the previous case; otherwise the text behind
        // the original length would grow from case to case.
        writeBytes(f / "run.par", c.section + spheres);
        // The length before the run marks where appended text begins, so it has to include the
        // optional section in front.
        const size_t original = c.section.size() + spheres.size();
        const ScanRun r = scan(f, c.driver, c.data, c.grid, "run.par", c.out, c.forward, c.sensors);
        EXPECT_FALSE(r.ok) << c.name;
        // Comparing the whole appended text makes a second record fail the test as well as an
        // absent or differing one.
        EXPECT_EQ(appended(f / "run.par", original), errorRecord(c.code, "fatal", c.origin, c.description))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(f / "scan.dip")) << c.name;
    }
}

TEST(ScanProcedures, GoodnessOfFitIsHundredAtTheDipoleAndZeroWhereNothingIsSeen)
{
    // Radial point magnetometers over the sphere see nothing of a dipole at its centre: the
    // relative residual there is 1.
    ScanFolder f;
    // Each direction is parallel to its position, for example 1 1 1 at 70 70 70, which makes the
    // sensors radial. One coil with a single integration point at 0 0 reduces each sensor to a
    // point.
    writeBytes(f / "meg.grad", "NumberPositions= 4\nUnitPosition= mm\nUnitArea= sqm\nNumberCoils= 1\n"
                               "NumberIntPoints= 1\nIntPoints\n0 0\nAreaCoils\n1\nWeights\n1\nPositions\n"
                               "0 0 120\n120 0 0\n0 120 0\n70 70 70\nDirections\n0 0 1\n1 0 0\n0 1 0\n1 1 1\n");
    // The first node is the sphere's centre and the second is the simulated dipole's position, so
    // values[0] and values[1] are the two extremes of the fit.
    writeBytes(f / "centre.grid", "NumberPositions= 2\nUnitPosition\tmm\nPositionsFixed\n0 0 0\n10 0 40\n"
                                  "NumberCubes= 0\nCubes\n");
    // The moment must be tangential, as a radial dipole in a sphere has no outside field. Here
    // position times moment is 10*0 + 0*1 + 40*0 = 0. Moment cross position is (40, 0, -10), so
    // the sensors along z, x and the diagonal see a signal and the one along y sees none.
    writeBytes(f / "one.dip", sources({{10, 0, 40}}, {{0, 1, 0}}, {{10}}));
    UIF2_c layer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(layer.uif2_sourcesimulation(f / "sphere.par", f / "meg.grad", sensortype_MEG, f / "sphere.par",
                                            f / "one.dip", f / "meg", forwardtype_Sphere));
    const bool ok = layer.uif2_goalfunctionscan_inbrainvolume(f / "meg.msr", f / "centre.grid", "", f / "meg.grad",
                                                              sensortype_MEG, f / "sphere.par", f / "scan",
                                                              forwardtype_Sphere);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << console;
    const std::vector<float> values = readFloats(f / "scan.dmg");
    ASSERT_EQ(values.size(), 2u);
    // Compared exactly: at the centre the lead field vanishes for each moment direction, so no
    // part of the data is explained and the fit is 100 * (1 - 1) = 0.
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_NEAR(values[1], 100.0f, 1e-3);
}
