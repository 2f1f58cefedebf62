// Source simulation and dipole fits run through their drivers on the shipped sphere
// example: what they recover, and the record each failing step leaves.
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "application/uif/procedures/UIF1_FitSummary.h"
#include "application/uif/procedures/tests/SphereOutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// True positions, in mm, of the dipoles in two_dipoles.dip. The row order counts: the fit-back
// test compares fitted dipole i with row i, so a fit returning the right places in swapped order
// would fail.
const float simulatedMm[2][3] = {{30, 20, 40}, {-25, -10, 50}};

// Runs the simulation driver inside the example folder; the data land in out + ".msr". The first
// driver argument stays sphere.par whatever par is, so a test can redirect the parameter file, to
// which failure records are appended, and still use the shipped head. An empty sources name is
// passed on empty: joined to the folder it would become a path and no longer mean "no sources
// given".
bool simulate(const ExampleFolder& f, const std::string& sources, const std::string& out,
              const std::string& sensors = "electrodes64.elc", const std::string& par = "sphere.par",
              forwardtype_e forward = forwardtype_Sphere)
{
    UIF2_c layer;
    return layer.uif2_sourcesimulation(f / "sphere.par", f / sensors, sensortype_EEG, f / par,
                                       sources.empty() ? sources : f / sources, f / out, forward);
}

using FitDriver = bool (UIF2_c::*)(std::string, std::string, std::string, sensortype_e, std::string, std::string, int,
                                   forwardtype_e, optimizertype_e, criteriatype_e, invertertype_e,
                                   searchvolumetype_e, initialguesstype_e);

// Calls one of the fit drivers through a member pointer, so the rotating, fixed and moving fits
// share this argument list. Standard output is captured here for the length of the run. GoogleTest
// allows one capture per stream at a time, so a caller must not hold a stdout capture around this
// call; capturing stderr around it is fine.
bool fit(const ExampleFolder& f, FitDriver driver, int nDipoles, const std::string& data, const std::string& out,
         std::string* console = nullptr, criteriatype_e criteria = criteriatype_MinimumSquareError,
         const std::string& sensors = "electrodes64.elc", optimizertype_e optimizer = optimizertype_MarquardtOptimizer)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    const bool ok = (layer.*driver)(f / data, f / "sphere.par", f / sensors, sensortype_EEG, f / "sphere.par",
                                    out.empty() ? out : f / out, nDipoles, forwardtype_Sphere,
                                    optimizer, criteria, invertertype_TruncatedSVD,
                                    searchvolumetype_InEntireBrain, initialguesstype_Standard);
    // Fetched before returning, whether or not the driver succeeded, because this call also ends
    // the capture; otherwise the next capture would abort the test program.
    const std::string text = testing::internal::GetCapturedStdout();
    if (console) *console = text;
    return ok;
}

/// The numbers printed after a title line of the fit report.
std::vector<double> reportLine(const std::string& console, const std::string& title)
{
    // A missing title gives an empty vector, which the callers' size check turns into a test
    // failure.
    const size_t at = console.find(title);
    std::vector<double> values;
    if (at == std::string::npos) return values;
    // The values run up to the next blank line. The search for it starts one character past the
    // title, so a line break directly after the title is not taken for the end. With no blank line
    // the length is huge and substr clamps it to the rest of the text.
    std::istringstream line(console.substr(at + title.size(), console.find("\n\n", at + title.size() + 1) - at - title.size()));
    // Stops at the first token that is not a number, so any text after the values is left out.
    for (double v; line >> v;) values.push_back(v);
    return values;
}

}  // namespace

// A round trip: the simulated file becomes the reference data of both drivers, so the true
// positions are known and the goodness of fit must come out at practically 100 %.
TEST(DipoleProcedures, SimulatedDipolesAreFittedBackWithinHalfAMillimetre)
{
    ExampleFolder f;
    ASSERT_TRUE(simulate(f, "two_dipoles.dip", "sim"));
    const struct {
        const char* name;
        FitDriver driver;
    } cases[] = {{"rotating", &UIF2_c::uif2_rotatingdipolefit}, {"fixed", &UIF2_c::uif2_fixeddipolefit}};
    for (const auto& c : cases) {
        std::string console;
        ASSERT_TRUE(fit(f, c.driver, 2, "sim.msr", c.name, &console)) << c.name << console;
        // The file holds three coordinates per dipole, dipole after dipole: z of the second dipole
        // is at 3 * 1 + 2 = 5. Six values in all show that these two drivers give one position per
        // dipole for the whole recording, not one per sample.
        const std::vector<float> pos = readFloats(f / (std::string(c.name) + ".pos"));
        ASSERT_EQ(pos.size(), 6u) << c.name;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[3 * i + k], simulatedMm[i][k], 0.5) << c.name << i << k;
        // The title has to match the printed report exactly, including the space and line break at
        // its end. One value follows per data column, four for this simulation.
        const std::vector<double> gof = reportLine(console, "GOF for each column of referencedata (timesteps): \n");
        ASSERT_EQ(gof.size(), 4u) << console;
        for (double g : gof) EXPECT_NEAR(g, 100.0, 1e-3) << c.name;
    }
    // Failing runs append a record to the parameter file, so a byte-for-byte match with the
    // shipped file shows that neither fit left one.
    EXPECT_EQ(readBytes(f / "sphere.par"), readBytes(std::string(QUAZEL_EXAMPLES) + "/sphere.par"));
}

TEST(DipoleProcedures, MovingFitFitsEverySample)
{
    ExampleFolder f;
    // Only the magnitude changes over the three samples (10, -20, 30), its sign included. The
    // position is fixed, so each sample, fitted on its own, has to lead to the same place.
    writeBytes(f / "one.dip", "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t1\nNumberTimeSteps=\t3\n"
                              "PositionsFixed\n10 -20 45\nMomentsFixed\n0 1 0\nMagnitudes\n10 -20 30\n");
    ASSERT_TRUE(simulate(f, "one.dip", "one"));
    std::string console;
    ASSERT_TRUE(fit(f, &UIF2_c::uif2_movingdipolefit, 1, "one.msr", "moving", &console)) << console;
    const std::vector<float> pos = readFloats(f / "moving.pos");
    // Three samples times three coordinates, sample after sample, where a rotating or fixed fit of
    // one dipole would give just three values.
    ASSERT_EQ(pos.size(), 9u);
    const float truth[3] = {10, -20, 45};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[3 * t + k], truth[k], 0.5) << t << k;
}

TEST(DipoleProcedures, AFitEndsWithOneSummaryLineOnStandardError)
{
    ExampleFolder f;
    ASSERT_TRUE(simulate(f, "two_dipoles.dip", "sim"));
    // Keeps the shipped text in memory, because the cases overwrite the file and build their own
    // versions by appending an [Optimizer] section to it.
    const std::string sphere = readBytes(f / "sphere.par");
    // The summary rounds to 0.1 mm and is compared as text, so the converged cases need each
    // coordinate within about 0.05 mm of the truth, much tighter than the 0.5 mm of the fit-back
    // test.
    const std::string dipoles = "dipole 1 at (30.0, 20.0, 40.0) mm, dipole 2 at (-25.0, -10.0, 50.0) mm";
    // The Marquardt optimizer tests its budget before each iteration, and an iteration
    // counts 4 (and 1 per further damping trial): the count may end above the budget.
    const std::string marquardt = " evaluations counted (4 per iteration, 1 per further damping trial; iterations start "
                                  "while the count is at most ";
    // The counts follow from steps of 4 with no further damping trials. With a budget of 11,
    // iterations start at 0, 4 and 8; at 12 the budget is exceeded and the run ends unconverged.
    // With 12, one more starts and ends at 16, converged.
    const struct {
        const char* name;
        std::string parameters;
        optimizertype_e optimizer;
        std::string warning;  // the line before the summary, with its fix; empty: none
        // Compared with the two ends of the summary line. What lies between is left open: the
        // positions of an unfinished fit, or a count the case does not fix.
        std::string start, end;
    } cases[] = {
        {"converged", sphere, optimizertype_MarquardtOptimizer, "",
         "dorvane: fit result: " + dipoles + "; goodness of fit 100.00 %; ", marquardt + "1000); converged\n"},
        // A budget of three evaluations ends the first iteration, which counts 4.
        {"budget", sphere + "[Optimizer]\nmaximumnumberofiterations= 3\n", optimizertype_MarquardtOptimizer,
         "dorvane: warning: the optimizer stopped at its evaluation limit "
         "(maximumnumberofiterations= 3 of [Optimizer]) before it converged: the fitted positions need not be the "
         "best ones; raise the limit\n",
         "dorvane: fit result: dipole 1 at (",
         "; 4" + marquardt + "3); not converged (the evaluation budget ran out)\n"},
        // One at 4 still starts the second iteration.
        {"budget of one iteration", sphere + "[Optimizer]\nmaximumnumberofiterations= 4\n",
         optimizertype_MarquardtOptimizer,
         "dorvane: warning: the optimizer stopped at its evaluation limit "
         "(maximumnumberofiterations= 4 of [Optimizer]) before it converged: the fitted positions need not be the "
         "best ones; raise the limit\n",
         "dorvane: fit result: dipole 1 at (",
         "; 8" + marquardt + "4); not converged (the evaluation budget ran out)\n"},
        // The converged fit counts 16: its last iteration starts at 12 and meets the tests,
        // so a budget of 12 is enough, one of 11 is not.
        {"last iteration past the budget", sphere + "[Optimizer]\nmaximumnumberofiterations= 12\n",
         optimizertype_MarquardtOptimizer, "", "dorvane: fit result: " + dipoles + "; goodness of fit 100.00 %; ",
         "; 16" + marquardt + "12); converged\n"},
        {"budget one short", sphere + "[Optimizer]\nmaximumnumberofiterations= 11\n", optimizertype_MarquardtOptimizer,
         "dorvane: warning: the optimizer stopped at its evaluation limit "
         "(maximumnumberofiterations= 11 of [Optimizer]) before it converged: the fitted positions need not be the "
         "best ones; raise the limit\n",
         "dorvane: fit result: dipole 1 at (", "; 12" + marquardt + "11); not converged (the evaluation budget ran out)\n"},
        {"simplex", sphere, optimizertype_SimplexOptimizer, "", "dorvane: fit result: dipole 1 at (",
         " goal-function evaluations (iterations and restarts start while the count is at most 5000); converged\n"},
    };
    for (const auto& c : cases) {
        // Replaces the whole file, so the budget of one case does not carry over into the next.
        writeBytes(f / "sphere.par", c.parameters);
        testing::internal::CaptureStderr();
        const bool ok = fit(f, &UIF2_c::uif2_rotatingdipolefit, 2, "sim.msr", "fit", nullptr,
                            criteriatype_MinimumSquareError, "electrodes64.elc", c.optimizer);
        // Read before the assertion below, which leaves the test when it fails and would otherwise
        // leave the capture open.
        const std::string captured = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << c.name;
        // With an empty warning this compares two empty strings and passes; an unexpected warning
        // is then caught by the check on the start of the remaining text.
        EXPECT_EQ(captured.substr(0, c.warning.size()), c.warning) << c.name << ": " << captured;
        // The minimum keeps substr from throwing when less was printed than the expected warning.
        const std::string err = captured.substr(std::min(c.warning.size(), captured.size()));
        // rfind with position 0 tries a match at the very beginning only, so this means "starts
        // with".
        EXPECT_EQ(err.rfind(c.start, 0), 0u) << c.name << ": " << err;
        // Has to stop the test here: in the next line the difference of the unsigned sizes would
        // wrap around for a shorter text.
        ASSERT_GE(err.size(), c.end.size()) << c.name;
        EXPECT_EQ(err.substr(err.size() - c.end.size()), c.end) << c.name;
        // A single line break, together with the matching start and end, means the summary is all
        // that follows the warning.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }

    writeBytes(f / "one.dip", "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t1\nNumberTimeSteps=\t3\n"
                              "PositionsFixed\n10 -20 45\nMomentsFixed\n0 1 0\nMagnitudes\n10 -20 30\n");
    // Puts the shipped parameters back, so the moving fit does not depend on which case came last
    // in the table.
    writeBytes(f / "sphere.par", sphere);
    ASSERT_TRUE(simulate(f, "one.dip", "one"));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(fit(f, &UIF2_c::uif2_movingdipolefit, 1, "one.msr", "moving"));
    const std::string moving = testing::internal::GetCapturedStderr();
    // A moving fit lists the positions of its first sample only, but gives the goodness of fit as
    // a range over the samples.
    EXPECT_EQ(moving.rfind("dorvane: fit result: 3 samples, sample 1: dipole 1 at (10.0, -20.0, 45.0) mm; goodness of "
                           "fit 100.00 to 100.00 %; ",
                           0),
              0u)
        << moving;
    // Here the limit is worded "in each sample": the budget applies to each sample's fit, while a
    // rotating fit has one budget for the run.
    EXPECT_NE(moving.find(" evaluations counted (4 per iteration, 1 per further damping trial; in each sample "
                          "iterations start while the count is at most 1000); converged\n"),
              std::string::npos)
        << moving;
}

TEST(DipoleProcedures, TheSummaryLineTellsFittedDipolesOutsideTheHeadModel)
{
    // Start positions written in mm (read in m) leave the fits metres outside the sphere.
    ExampleFolder f;
    const std::string sphere = readBytes(f / "sphere.par");
    writeBytes(f / "one.dip", "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t1\nNumberTimeSteps=\t3\n"
                              "PositionsFixed\n10 -20 45\nMomentsFixed\n0 1 0\nMagnitudes\n10 -20 30\n");
    ASSERT_TRUE(simulate(f, "two_dipoles.dip", "sim"));
    ASSERT_TRUE(simulate(f, "one.dip", "one"));
    std::string mm = sphere;
    // The lengths 10 and 9 are those of the replaced texts. The second find must run after the
    // first replace, which shortens the text by four characters; C++17 guarantees this order in a
    // chained call. If the example file no longer holds a text, find gives npos and replace
    // throws.
    mm.replace(mm.find("0.02 -0.02"), 10, "20 -20").replace(mm.find("0.03 0.03"), 9, "30 30");
    std::string mm1 = sphere;
    // The variant for one dipole: the number of start positions drops to 1, and each coordinate
    // row keeps only its first column, so the count and the rows still agree.
    mm1.replace(mm1.find("numinitialguesspos= 2"), 21, "numinitialguesspos= 1")
        .replace(mm1.find("0.02 -0.02"), 10, "20")
        .replace(mm1.find("0.0 0.0"), 7, "0")
        .replace(mm1.find("0.03 0.03"), 9, "30");
    const std::string outside = " mm (outside the head model)";
    const struct {
        const char* name;
        std::string parameters;
        FitDriver driver;
        int nDipoles;
        const char* data;
        std::vector<std::string> parts;  // in this order on the summary line
        bool anyOutside;
    } cases[] = {
        {"inside", sphere, &UIF2_c::uif2_rotatingdipolefit, 2, "sim.msr", {"dipole 1 at (", " mm, dipole 2 at ("}, false},
        {"rotating", mm, &UIF2_c::uif2_rotatingdipolefit, 2, "sim.msr",
         {"dipole 1 at (", outside + ", dipole 2 at (", outside + "; goodness of fit "}, true},
        {"moving", mm1, &UIF2_c::uif2_movingdipolefit, 1, "one.msr",
         {"3 samples, sample 1: dipole 1 at (", outside + "; a dipole outside the head model in 3 of the 3 samples; "
                                                          "goodness of fit "},
         true},
    };
    for (const auto& c : cases) {
        writeBytes(f / "sphere.par", c.parameters);
        testing::internal::CaptureStderr();
        const bool ok = fit(f, c.driver, c.nDipoles, c.data, "fit");
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << c.name;
        // Takes the last match and cuts there, since other lines, such as the warning about the
        // evaluation limit, may precede the summary.
        const size_t line = err.rfind("dorvane: fit result: ");
        ASSERT_NE(line, std::string::npos) << c.name << err;
        const std::string summary = err.substr(line);
        size_t at = 0;
        // The position found for one part is where the search for the next begins, which enforces
        // their order. It is the start of the match, not its end, so neighbouring parts must
        // differ or both could match at the same place.
        for (const std::string& part : c.parts) {
            at = summary.find(part, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << part << " in " << summary;
        }
        // Checks both directions: the "inside" case fails if the note appears anywhere on its
        // line.
        EXPECT_EQ(summary.find("outside") != std::string::npos, c.anyOutside) << c.name << ": " << summary;
    }
}

// Builds result matrices by hand instead of running fits, so the lowest and highest sample can be
// placed at will, and some samples can be declared unconverged.
TEST(DipoleProcedures, TheMovingFitSummaryCoversEverySampleAndCountsTheConvergedOnes)
{
    struct Case {
        int dipoles;
        std::vector<double> goodness;  // percent, one per sample
        // Number of samples that converged. If it equals the number of samples the line just says
        // "converged"; 2 of 3 must be spelled out.
        int converged;
        std::string expected;  // the line from the goodness of fit on
    };
    const std::string each = "evaluations counted (4 per iteration, 1 per further damping trial; in each sample "
                             "iterations start while the count is at most 1000)";
    const std::string converged = "; 300 " + each + "; converged";
    const Case cases[] = {
        {1, {90, 95, 80}, 3, "80.00 to 95.00 %" + converged},  // the last sample the lowest
        {1, {70, 95, 80}, 3, "70.00 to 95.00 %" + converged},  // the first the lowest
        {1, {99, 95, 80}, 3, "80.00 to 99.00 %" + converged},  // the first the highest
        {2, {90, 95, 80}, 3, "80.00 to 95.00 %" + converged},  // a sample's columns: one per dipole
        {1, {90}, 1, "90.00 %; 300 " + each + "; converged"},
        {1, {90, 95, 80}, 2,
         "80.00 to 95.00 %; 300 " + each + "; converged in 2 of 3 samples (the evaluation budget ran out in the "
         "others)"},
    };
    for (const Case& c : cases) {
        // The rows of a moving fit's result: 7 per dipole, four of its run (goodness of fit
        // first), each sample's goodness of fit and RMS residual; positions in m.
        const int samples = static_cast<int>(c.goodness.size());
        CON_Matrix_t<double> result(13, samples * c.dipoles, 0.0);
        for (int t = 0; t < samples; ++t)
            for (int k = 0; k < c.dipoles; ++k) {
                // Columns go sample by sample, with the dipoles of a sample side by side: for two
                // dipoles, sample 1 and dipole 1 (from 0) give column 3.
                const int column = t * c.dipoles + k;
                result[0][column] = 0.010 * (k + 1);
                result[1][column] = -0.020;
                result[2][column] = 0.045;
                // Each column of a sample repeats that sample's goodness of fit. A summary that
                // took columns for samples would go wrong in the case with two dipoles.
                result[7][column] = c.goodness[static_cast<size_t>(t)];
            }
        const std::string line = uif1_movingFitSummary(result, c.dipoles, samples, UIF1_FitRun{300, 1000}, c.converged,
                                                       outlineOfSphere90mm());
        // Positions are stored in m and printed in mm: 0.010 * (k + 1) becomes 10.0 for the first
        // dipole and 20.0 for the second. A single sample takes the singular.
        const std::string start = "dorvane: fit result: " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") +
                                  ", sample 1: dipole 1 at (10.0, -20.0, 45.0) mm" +
                                  (c.dipoles == 2 ? ", dipole 2 at (20.0, -20.0, 45.0) mm" : "") + "; goodness of fit ";
        EXPECT_EQ(line, start + c.expected) << c.dipoles << " dipoles, " << samples << " samples";
    }
}

TEST(DipoleProcedures, AFitConvergedWhenItsOptimizerMetItsTestsWhateverTheCount)
{
    // The optimizers test the budget before each iteration: the last one may take the
    // count past it and still meet the convergence tests; only a run the budget ended
    // before them ran out.
    CON_Matrix_t<double> result(13, 1, 0.0);
    result[2][0] = 0.045;
    result[7][0] = 99.0;
    const std::string counted = " evaluations counted (4 per iteration, 1 per further damping trial; iterations start "
                                "while the count is at most 1000)";
    const struct {
        double evaluations;
        // Decides the ending by itself: the two rows with 1001 evaluations have the same count and
        // limit and differ only in this flag.
        bool ranOut;
        std::string end;
    } cases[] = {
        {1000, false, "; 1000" + counted + "; converged"},
        {1001, false, "; 1001" + counted + "; converged"},
        {1001, true, "; 1001" + counted + "; not converged (the evaluation budget ran out)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uif1_fitSummary(result, 1, UIF1_FitRun{c.evaluations, 1000, false, c.ranOut}, outlineOfSphere90mm()),
                  "dorvane: fit result: dipole 1 at (0.0, 0.0, 45.0) mm; goodness of fit 99.00 %" + c.end)
            << c.evaluations;
    }
}

TEST(DipoleProcedures, ALostFitGivesEveryPositionToATenthOfAMicrometre)
{
    // Two columns of positions (m); a moving fit of one dipole has a column per sample.
    CON_Matrix_t<double> result(13, 2, 0.0);
    // Chosen so that the fourth decimal in mm matters: 0.0000004 m must print as 0.0004, which the
    // summary's single decimal would show as 0.0.
    const double positions[2][3] = {{0.0123456, -0.0200001, 0.045}, {-0.03, 0.0000004, 0.0612345}};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) result[k][c] = positions[c][k];
    const std::string first = "dipole 1 at (12.3456, -20.0001, 45.0000) mm";
    // The same two columns are read in two ways. With 0 samples they are two dipoles of one fit;
    // with one dipole and two samples, as in the next check, they are one dipole at two times.
    EXPECT_EQ(uif1_fittedPositions(result, 2, 0), first + ", dipole 2 at (-30.0000, 0.0004, 61.2345) mm");
    EXPECT_EQ(uif1_fittedPositions(result, 1, 2),
              "sample 1: " + first + "; sample 2: dipole 1 at (-30.0000, 0.0004, 61.2345) mm");
    EXPECT_EQ(uif1_fittedPositions(result, 2, 2), "none");  // two samples of two dipoles need four columns
}

TEST(DipoleProcedures, EachFailingStepAppendsItsRecordAndFails)
{
    ExampleFolder f;
    ASSERT_TRUE(simulate(f, "two_dipoles.dip", "sim"));
    // Length of the untouched parameter file; whatever lies beyond it after a run was appended by
    // that run.
    const size_t original = readBytes(f / "sphere.par").size();
    const char* origin = "uif2_rotatingdipolefit";
    const struct {
        const char* name;
        std::string sensors, data, out;
        criteriatype_e criteria;
        std::string record;
    } cases[] = {
        {"no sensors", "missing.elc", "sim.msr", "fit", criteriatype_MinimumSquareError,
         errorRecord(kRecordSensorsUnreadable, "fatal", origin, "Could not read Sensor Configuration")},
        {"no data", "electrodes64.elc", "missing.msr", "fit", criteriatype_MinimumSquareError,
         errorRecord(kRecordReferenceDataUnreadable, "fatal", origin, "Could not read Reference Data")},
        {"criterion", "electrodes64.elc", "sim.msr", "fit", criteriatype_MaximumEntropie,
         errorRecord(kRecordOperationFailed, "fatal", origin, "Inverse Procedure failed")},
        {"unwritable", "electrodes64.elc", "sim.msr", "no/such/folder/fit", criteriatype_MinimumSquareError,
         errorRecord(kRecordResultUnwritten, "fatal", origin, "Could not write Result Data")},
    };
    for (const auto& c : cases) {
        // Restores the file first, or the record of the previous case would still be there and
        // count as part of this one's.
        writeBytes(f / "sphere.par", readBytes(std::string(QUAZEL_EXAMPLES) + "/sphere.par"));
        std::string console;
        EXPECT_FALSE(fit(f, &UIF2_c::uif2_rotatingdipolefit, 2, c.data, c.out, &console, c.criteria, c.sensors))
            << c.name;
        // Compares the whole appended text, so a second record, or one from a later step, fails
        // the case too.
        EXPECT_EQ(appended(f / "sphere.par", original), c.record) << c.name;
        // The quality report must be missing in the "unwritable" case as well, where the step that
        // fails is writing the result.
        EXPECT_EQ(console.find("Quality of fit"), std::string::npos) << c.name;
    }
}

TEST(SourceSimulation, FailuresAppendTheirRecords)
{
    ExampleFolder f;
    writeBytes(f / "spheres_only.par", "[SphereSimulator]\nnumspheres= 1\nradii=\n0.092\nconductivities=\n0.33\n");
    // A conductivity the sphere model refuses makes the simulator throw inside the operation.
    writeBytes(f / "invalid.par", "[SphereSimulator]\nnumspheres= 1\nradii=\n0.092\nconductivities=\n-0.33\n");
    const char* origin = "uif2_sourcesimulation";
    const struct {
        const char* name;
        std::string sources, sensors, out;
        forwardtype_e forward;
        std::string record;
    } cases[] = {
        // Nothing to simulate is a failure, not an empty data file.
        {"no dipoles", "", "electrodes64.elc", "sim", forwardtype_Sphere,
         errorRecord(kRecordOperationFailed, "fatal", origin, "Inverse Procedure failed")},
        // A named sources file that cannot be read ends the run: the initial guess is not
        // simulated in its place.
        {"missing sources", "missing.dip", "electrodes64.elc", "sim", forwardtype_Sphere,
         errorRecord(kRecordInputUnreadableWarning, "warning", origin, "Could not read source configuration")},
        {"simulator throws", "two_dipoles.dip", "electrodes64.elc", "sim", forwardtype_Sphere,
         errorRecord(kRecordOperationFailed, "fatal", origin, "Inverse Procedure failed")},
        {"no sensors", "two_dipoles.dip", "missing.elc", "sim", forwardtype_Sphere,
         errorRecord(kRecordSensorsUnreadable, "fatal", origin, "Could not read Sensor Configuration")},
        {"BEM matrix missing", "two_dipoles.dip", "electrodes64.elc", "sim", forwardtype_BEM,
         errorRecord(kRecordBEMSystemMatrixUnreadable, "fatal", origin, "Could not read BEM system matrix")},
        {"FEM model", "two_dipoles.dip", "electrodes64.elc", "sim", forwardtype_FEM,
         errorRecord(kRecordOperationFailed, "fatal", origin, "Inverse Procedure failed")},
        {"unwritable", "two_dipoles.dip", "electrodes64.elc", "no/such/folder/sim", forwardtype_Sphere,
         errorRecord(kRecordResultUnwritten, "fatal", origin, "Could not write simulation result")},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so records do not pile up. The parameters are picked by the
        // case's name: renaming the "simulator throws" row without changing this line would give
        // it the valid conductivity.
        writeBytes(f / "run.par", readBytes(f / (std::string(c.name) == "simulator throws" ? "invalid.par" : "spheres_only.par")));
        // Measured per case because the two parameter files differ in length by the minus sign.
        const size_t original = readBytes(f / "run.par").size();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(simulate(f, c.sources, c.out, c.sensors, "run.par", c.forward)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(appended(f / "run.par", original), c.record) << c.name;
        // A failed run must not leave a data file that could be taken for a result.
        EXPECT_FALSE(std::filesystem::exists(f / "sim.msr")) << c.name;
    }
}

TEST(SourceSimulation, ConstantRandomNumbersAddNoNoise)
{
    ExampleFolder f;
    const std::vector<float> constant(2000, 0.5f);
    // Writes the raw bytes of the floats, 4 each, so 8000 bytes in the machine's own byte order.
    writeBytes(f / "constant.bin", std::string(reinterpret_cast<const char*>(constant.data()), constant.size() * 4));
    const std::string dipoles = readBytes(f / "two_dipoles.dip");
    // Same dipoles plus a noise request that draws its random numbers from the file, which makes
    // the run repeatable.
    writeBytes(f / "noisy.dip", dipoles + "SNR=\t20\nRandomNumberSource=\tfile\nRandomNumberFile=\t" +
                                    (f / "constant.bin") + "\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(simulate(f, "two_dipoles.dip", "clean"));
    ASSERT_TRUE(simulate(f, "noisy.dip", "noisy"));
    const std::string console = testing::internal::GetCapturedStdout();
    // Without this check, the equality below would also hold if the noise lines had simply been
    // ignored.
    EXPECT_NE(console.find("Noise generation:"), std::string::npos);
    EXPECT_EQ(readBytes(f / "noisy.msr"), readBytes(f / "clean.msr"));
}

TEST(SourceSimulation, OneSampleKeepsEachDipoleSeveralSamplesSumThem)
{
    ExampleFolder f;
    const std::string head = "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t2\n";
    const std::string dipoles = "PositionsFixed\n30 20 40\n-25 -10 50\nMomentsFixed\n1 0 0\n0 0 1\n";
    // One time step with two dipoles. The output is expected to have two columns, one field per
    // dipole, so its header says 2 time steps although the input says 1.
    writeBytes(f / "a.dip", head + "NumberTimeSteps=\t1\n" + dipoles + "Magnitudes\n10\n20\n");
    // Rows of the magnitudes are dipoles and columns are samples: both dipoles are active in the
    // first sample (10 and 20) and silent in the second.
    writeBytes(f / "b.dip", head + "NumberTimeSteps=\t2\n" + dipoles + "Magnitudes\n10 0\n20 0\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(simulate(f, "a.dip", "a"));
    ASSERT_TRUE(simulate(f, "b.dip", "b"));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(readBytes(f / "a.msr").find("NumberTimeSteps=\t2\r\n"), std::string::npos);
    // b: sample 0 is the sum of both fields, sample 1 is zero.
    const std::string a = readBytes(f / "a.msr"), b = readBytes(f / "b.msr");
    // Reads the values of sample t, counted from 0, from its line in the data file, where the
    // labels count from 1.
    auto sampleLine = [](const std::string& text, int t) {
        const std::string key = std::to_string(t + 1) + ": ";
        // The line break in front ties the label to the start of a line; "1: " alone would also
        // match inside "11: ". The 2 skips that line break.
        const size_t at = text.find("\r\n" + key) + 2 + key.size();
        std::istringstream in(text.substr(at, text.find("\r\n", at) - at));
        std::vector<double> v;
        for (double x; in >> x;) v.push_back(x);
        return v;
    };
    const std::vector<double> a0 = sampleLine(a, 0), a1 = sampleLine(a, 1), b0 = sampleLine(b, 0),
                              b1 = sampleLine(b, 1);
    ASSERT_EQ(a0.size(), 64u);
    ASSERT_EQ(b0.size(), 64u);
    for (size_t c = 0; c < 64; ++c) {
        // The tolerance follows the sizes of the two addends, not their sum: fields of opposite
        // sign can nearly cancel, while the rounding of the printed values stays as large as the
        // addends make it. The 1e-6 covers channels where both are close to zero.
        EXPECT_NEAR(b0[c], a0[c] + a1[c], 1e-4 * (std::fabs(a0[c]) + std::fabs(a1[c])) + 1e-6) << c;
        // Exact, because zero magnitudes must give a zero field with no rounding left over.
        EXPECT_EQ(b1[c], 0.0) << c;
    }
}
