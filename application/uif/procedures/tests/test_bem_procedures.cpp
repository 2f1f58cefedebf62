// The BEM system-matrix procedures on the shipped three-shell example: the electric matrix
// written by the dorvane program and used by a BEM source simulation and dipole fit, the
// storage formats, the MEG data of the shipped gradiometers in tesla, and the record of
// each failing step.
#include "application/uif/procedures/tests/DorvaneRuns.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "testsupport/RunOnTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

namespace {

/// The example's files copied into a fresh folder.
struct BEMExample : ExampleCopy {
    BEMExample() : ExampleCopy(BEM_EXAMPLE) {}
};

/// Runs dorvane in the folder with the given arguments; its exit status.
int dorvane(const BEMExample& example, const std::vector<std::string>& arguments, std::string* console = nullptr)
{
    return dorvaneStatus(example.dir, arguments, console);
}

const float dipoleMm[3] = {25, -15, 45};

/// Distance in mm of the single fitted dipole of a fit's position file from the simulated one.
double fitError(const BEMExample& f, const std::string& fit) { return fittedDistance(f / (fit + ".pos"), dipoleMm); }

std::vector<std::string> fitArguments(const std::string& sensors, const std::string& type, const std::string& out,
                                      const std::string& forward)
{
    return {"-i", "rotatingdipolefit", "-r", "sim.msr", "-h", "head.txt", "-s", sensors, "-p", "bem.par",
            "-o", out, "-sens", type, "-ndip", "1", "-fwd", forward};
}

}  // namespace

/// Standard output with the figures of the time line taken out.
std::string withoutTimes(const std::string& out)
{
    static const std::regex figure("(Time for computation of BEM system matrix: )[0-9.e+-]+( s wall-clock, )[0-9.e+-]+");
    return std::regex_replace(out, figure, "$1T$2T");
}

TEST(BEMProcedures, SystemMatrixShowsItsProgressOnATerminalOnlyAndKeepsItsStandardOutput)
{
    BEMExample f;
    // One BLAS thread: a small matrix, and a loaded machine where waiting threads cost seconds.
    const auto dorvaneOneThread = [&] {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execIn(f.dir.path(), DORVANE_PROGRAM, {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"});
    };
    const ChildOutcome terminal = runWithTerminalStderr(dorvaneOneThread);
    ASSERT_TRUE(terminal.exited && terminal.exitStatus == 0) << terminal.out << terminal.err;
    EXPECT_EQ(terminal.err.rfind("\rBEM system matrix: ", 0), 0u) << terminal.err;
    EXPECT_NE(terminal.err.find("% done, 0:00 elapsed, "), std::string::npos) << terminal.err;
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\033[K");

    const ChildOutcome file = runInChild(dorvaneOneThread);
    ASSERT_TRUE(file.exited && file.exitStatus == 0) << file.out << file.err;
    EXPECT_EQ(file.err, "");
    EXPECT_EQ(withoutTimes(terminal.out), withoutTimes(file.out));
    // The time line says which time each figure is.
    EXPECT_NE(withoutTimes(file.out).find("Time for computation of BEM system matrix: T s wall-clock, T s CPU\n"),
              std::string::npos)
        << file.out;
}

TEST(BEMProcedures, StoredElectricMatrixServesASimulationAndAFitThatRecoversTheDipole)
{
    BEMExample f;
    const std::string parameters = readBytes(f / "bem.par");
    std::string console;
    ASSERT_EQ(dorvane(f, {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"}, &console), 0) << console;
    EXPECT_NE(console.find("Time for computation of BEM system matrix: "), std::string::npos);
    EXPECT_EQ(readBytes(f / "head.mat"), "NumberRows=\t486\r\nNumberColumns=\t486\r\nMatrix\thead.mab\r\n");
    EXPECT_EQ(readBytes(f / "head.mab").size(), 486u * 486u * sizeof(float));

    ASSERT_EQ(dorvane(f, {"-i", "sourcesimulation", "-h", "head.txt", "-s", "electrodes64.elc", "-p", "bem.par", "-dip",
                          "one_dipole.dip", "-o", "sim", "-fwd", "BEM", "-sens", "EEG"},
                      &console),
              0)
        << console;
    ASSERT_EQ(dorvane(f, {"-i", "rotatingdipolefit", "-r", "sim.msr", "-h", "head.txt", "-s", "electrodes64.elc", "-p",
                          "bem.par", "-o", "fit", "-sens", "EEG", "-ndip", "1", "-fwd", "BEM"},
                      &console),
              0)
        << console;
    const std::vector<float> pos = readFloats(f / "fit.pos");
    ASSERT_EQ(pos.size(), 3u);
    double distance = 0.0;
    for (int k = 0; k < 3; ++k) distance += (pos[k] - dipoleMm[k]) * (pos[k] - dipoleMm[k]);
    EXPECT_LT(std::sqrt(distance), 2.0);
    EXPECT_EQ(readBytes(f / "bem.par"), parameters);

    // The sphere model on the same data finds the dipole elsewhere: the BEM model was used.
    ASSERT_EQ(dorvane(f, {"-i", "rotatingdipolefit", "-r", "sim.msr", "-h", "head.txt", "-s", "electrodes64.elc", "-p",
                          "bem.par", "-o", "sphere", "-sens", "EEG", "-ndip", "1", "-fwd", "Sphere"},
                      &console),
              0)
        << console;
    const std::vector<float> sphere = readFloats(f / "sphere.pos");
    ASSERT_EQ(sphere.size(), 3u);
    double apart = 0.0;
    for (int k = 0; k < 3; ++k) apart += (sphere[k] - pos[k]) * (sphere[k] - pos[k]);
    EXPECT_GT(std::sqrt(apart), 0.01);
}

TEST(BEMProcedures, AFiffHeadModelOfTheSameShellsGivesTheFitOfTheEzuForm)
{
    // shells-bem.fif: the example's three shells written by mne (in metres).
    BEMExample f;
    std::filesystem::copy_file(std::string(PROCEDURE_TEST_DATA) + "/shells-bem.fif", f / "shells-bem.fif");
    writeBytes(f / "fif.par", readBytes(f / "bem.par") + "\n[FileFormats]\nHeadGridIn= 4\n");
    std::string console;
    for (const auto& head : {std::pair<std::string, std::string>{"head.txt", "bem.par"}, {"shells-bem.fif", "fif.par"}})
        ASSERT_EQ(dorvane(f, {"-i", "BEMsystemmatrix", "-h", head.first, "-p", head.second}, &console), 0) << console;
    ASSERT_EQ(dorvane(f, {"-i", "sourcesimulation", "-h", "head.txt", "-s", "electrodes64.elc", "-p", "bem.par", "-dip",
                          "one_dipole.dip", "-o", "sim", "-fwd", "BEM", "-sens", "EEG"},
                      &console),
              0)
        << console;
    const auto fitOn = [&](const std::string& head, const std::string& parameters, const std::string& out) {
        return runDorvane(f.dir, {"-i", "rotatingdipolefit", "-r", "sim.msr", "-s", "electrodes64.elc", "-sens", "EEG",
                                  "-ndip", "1", "-fwd", "BEM", "-h", head, "-p", parameters, "-o", out});
    };
    const ChildOutcome ezu = fitOn("head.txt", "bem.par", "ezu"), fiff = fitOn("shells-bem.fif", "fif.par", "fiff");
    ASSERT_EQ(ezu.exitStatus, 0) << ezu.err;
    ASSERT_EQ(fiff.exitStatus, 0) << fiff.err;
    const std::vector<float> ezuMm = readFloats(f / "ezu.pos"), fiffMm = readFloats(f / "fiff.pos");
    ASSERT_EQ(fiffMm.size(), 3u);
    EXPECT_LT(fitError(f, "ezu"), 2.0);
    EXPECT_LT(distance(fiffMm.data(), ezuMm.data()), 0.1);
    // No electrode far from the surface, no dipole outside it: the summary line alone.
    EXPECT_EQ(fiff.err.rfind("dorvane: fit result: dipole 1 at (25.0, -15.0, 45.0) mm; goodness of fit ", 0), 0u)
        << fiff.err;
    EXPECT_EQ(std::count(fiff.err.begin(), fiff.err.end(), '\n'), 1) << fiff.err;
}

TEST(BEMProcedures, ElectricMatrixStorageAndFailures)
{
    const char* origin = "uif2_BEMsystemmatrix";
    const struct {
        const char* name;
        std::string formats, head;
        bool done;
        std::string record;
        bool ezuPair;
    } cases[] = {
        {"Ezu pair", "BEMSystemMatrixIn= 2\n", "head.txt", true, "", true},
        // The head grid is no Vista file: the matrix cannot be added, and the file stays whole.
        {"Vista", "BEMSystemMatrixIn= 1\n", "head.txt", false, errorRecord(kRecordSystemMatrixUnwritten, "fatal", origin, "Could not write result"),
         false},
        {"Vista head grid", "HeadGridIn= 1\n", "head.txt", false, errorRecord(kRecordOperationFailed, "fatal", origin, "Procedure failed"),
         false},
        {"missing head model", "", "missing.txt", false, errorRecord(kRecordOperationFailed, "fatal", origin, "Procedure failed"), false},
    };
    for (const auto& c : cases) {
        BEMExample f;
        writeBytes(f / "bem.par", readBytes(f / "bem.par") + "\n[FileFormats]\n" + c.formats);
        const std::string parameters = readBytes(f / "bem.par"), head = readBytes(f / "head.txt");
        UIF2_c layer;
        testing::internal::CaptureStdout();
        const bool done = layer.uif2_BEMsystemmatrix(f / c.head, f / "bem.par");
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(done, c.done) << c.name << console;
        EXPECT_EQ(appended(f / "bem.par", parameters.size()), c.record) << c.name;
        EXPECT_EQ(std::filesystem::exists(f / "head.mat"), c.ezuPair) << c.name;
        EXPECT_EQ(readBytes(f / "head.txt"), head) << c.name;
        if (c.ezuPair) {
            CON_Matrix_t<float> stored;
            ASSERT_TRUE(layer.uif2_readBEMSystemMatrixEzu(f / "head.txt", stored)) << c.name;
            EXPECT_EQ(stored.height(), 486u);
            EXPECT_EQ(stored.length(), 486u);
        }
    }
}

TEST(BEMProcedures, MagneticMatrixServesAMEGSimulationAndFit)
{
    BEMExample f;
    const std::string parameters = readBytes(f / "bem.par");
    std::string console;
    ASSERT_EQ(dorvane(f, {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"}, &console), 0) << console;
    ASSERT_EQ(dorvane(f, {"-i", "BEMmagsystemmatrix", "-h", "head.txt", "-s", "meg48.grad", "-o", "mag.bin", "-p",
                          "bem.par"},
                      &console),
              0)
        << console;
    EXPECT_NE(console.find("NumberRows=\t48\nNumberColumns=\t486\n"), std::string::npos) << console;
    EXPECT_EQ(readBytes(f / "mag.bin").size(), 48u * 486u * sizeof(double));

    ASSERT_EQ(dorvane(f, {"-i", "sourcesimulation", "-h", "head.txt", "-s", "meg48.grad", "-p", "bem.par", "-dip",
                          "one_dipole.dip", "-o", "sim", "-fwd", "BEM", "-sens", "MEG"},
                      &console),
              0)
        << console;
    ASSERT_EQ(dorvane(f, fitArguments("meg48.grad", "MEG", "fit", "BEM"), &console), 0) << console;
    EXPECT_LT(fitError(f, "fit"), 2.0);
    // On concentric shells the sphere model is exact: fitted to the BEM field it finds the
    // dipole within the discretisation error of 162 vertices per shell.
    ASSERT_EQ(dorvane(f, fitArguments("meg48.grad", "MEG", "sphere", "Sphere"), &console), 0) << console;
    EXPECT_LT(fitError(f, "sphere"), 1.0);
    EXPECT_EQ(readBytes(f / "bem.par"), parameters);
}

namespace {

/// The rows of values of an Ezu measurement file (one row per sample), or of a file of
/// plain rows of numbers.
std::vector<std::vector<double>> valueRows(const std::string& text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    bool values = text.find("ValuesTransposed") == std::string::npos;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ValuesTransposed", 0) == 0) values = true;
        else if (line.rfind("Labels", 0) == 0) values = false;
        else if (values && !line.empty()) {
            std::istringstream row(line.substr(line.find(':') + 1));
            rows.emplace_back();
            for (double v; row >> v;) rows.back().push_back(v);
        }
    }
    return rows;
}

}  // namespace

TEST(BEMProcedures, MEGDataOnTheShippedGradiometersAreTheSarvasFieldInTesla)
{
    // meg48.grad's coils are points of area 1 m² with one winding: a channel is the field
    // difference of its two coils, in T. On the sphere the simulation equals Sarvas' formula
    // (data/meg48_sarvas.txt, from numpy), written in fT; with noise the log gives the unit.
    BEMExample f;
    std::string console;
    const std::vector<std::string> simulation = {"-i", "sourcesimulation", "-h", "head.txt", "-s", "meg48.grad", "-p",
                                                 "bem.par", "-dip", "one_dipole.dip", "-o", "sphere", "-fwd",
                                                 "Sphere", "-sens", "MEG"};
    ASSERT_EQ(dorvane(f, simulation, &console), 0) << console;
    const std::string data = readBytes(f / "sphere.msr");
    EXPECT_NE(data.find("UnitMeas\tfT"), std::string::npos);
    const auto simulated = valueRows(data);
    const auto sarvas = valueRows(readBytes(std::string(PROCEDURE_TEST_DATA) + "/meg48_sarvas.txt"));
    ASSERT_EQ(simulated.size(), 3u);
    ASSERT_EQ(sarvas.size(), 3u);
    double largest = 0.0, difference = 0.0;
    for (size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(simulated[t].size(), 48u);
        ASSERT_EQ(sarvas[t].size(), 48u);
        for (size_t c = 0; c < 48; ++c) {
            largest = std::max(largest, std::fabs(sarvas[t][c]));
            difference = std::max(difference, std::fabs(simulated[t][c] - sarvas[t][c]));
        }
    }
    EXPECT_GT(largest, 10.0);  // fT: a dipole of 20 nAm at 50 mm from the coils
    EXPECT_LT(difference, 1e-5 * largest);  // the file's six digits and single-precision coils

    writeBytes(f / "one_dipole.dip", readBytes(f / "one_dipole.dip") + "SNR=\t10\nRandomNumberSource=\tran1\n");
    ASSERT_EQ(dorvane(f, simulation, &console), 0) << console;
    EXPECT_NE(console.find(" T^2\n   Needed noise variance: "), std::string::npos) << console;
    EXPECT_NE(console.find(" T^2\n   Scale for the random numbers: "), std::string::npos) << console;
}

TEST(BEMProcedures, MagneticMatrixFailuresAppendTheirRecords)
{
    const char* origin = "uif2_BEMmagsystemmatrix";
    const struct {
        const char* name;
        bool electricMatrix;
        std::string formats, sensors, out;
        std::string record;
    } cases[] = {
        {"no electric matrix", false, "", "meg48.grad", "mag.bin",
         errorRecord(kRecordOperationFailed, "fatal", origin, "Procedure failed")},
        {"Vista head grid", true, "HeadGridIn= 1\n", "meg48.grad", "mag.bin",
         errorRecord(kRecordOperationFailed, "fatal", origin, "Procedure failed")},
        {"no sensors", true, "", "missing.grad", "mag.bin",
         errorRecord(kRecordSensorsUnreadable, "fatal", origin, "Could not read Sensor Configuration")},
        {"unwritable result", true, "", "meg48.grad", "no/such/folder/mag.bin",
         errorRecord(kRecordSystemMatrixUnwritten, "fatal", origin, "Could not write result")},
    };
    BEMExample electric;
    UIF2_c layer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(layer.uif2_BEMsystemmatrix(electric / "head.txt", electric / "bem.par"));
    testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        BEMExample f;
        if (c.electricMatrix)
            for (const char* name : {"head.mat", "head.mab"})
                std::filesystem::copy_file(electric / name, f / name);
        writeBytes(f / "bem.par", readBytes(f / "bem.par") + "\n[FileFormats]\n" + c.formats);
        const std::string parameters = readBytes(f / "bem.par");
        testing::internal::CaptureStdout();
        const bool done = layer.uif2_BEMmagsystemmatrix(f / "head.txt", f / c.sensors, f / "bem.par", f / c.out);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(done) << c.name << console;
        EXPECT_EQ(appended(f / "bem.par", parameters.size()), c.record) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f / "mag.bin")) << c.name;
    }
}
