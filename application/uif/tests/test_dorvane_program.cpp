// Runs the built dorvane program in a temporary folder and checks its output, its exit
// status and the error records it leaves in the parameter file.
#include "application/uif/tests/ProcedureTableCases.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// False whenever stat fails, for whatever reason, and true for folders as well as files.
bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Gives every test a folder of its own, in which run() starts the program. File names on the
// command lines are therefore relative to that folder, and file() turns such a name into the path
// the test itself uses. Several runs in one test share the folder, so files of an earlier run stay
// unless the test removes them.
class DorvaneProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, which is why it gets a writable string, and
        // creates the folder under the resulting name.
        std::string pattern = testing::TempDir() + "dorvaneXXXXXX";
        folder = mkdtemp(&pattern[0]);
    }
    // The quotes keep a temporary path with blanks together as one shell word.
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    ChildOutcome run(std::vector<std::string> arguments)
    {
        return runProgramIn(folder, DORVANE_PROGRAM, std::move(arguments));
    }

    std::string file(const char* name) { return folder + "/" + name; }

    std::string folder;
};

// The expected texts are read once, before any test runs. The path is joined by the compiler, so
// UIF_TEST_DATA must expand to a string literal.
const std::string banner = readBytes(UIF_TEST_DATA "/banner.txt");
const std::string usage = readBytes(UIF_TEST_DATA "/usage.txt");
const std::string examples = readBytes(UIF_TEST_DATA "/examples.txt");

// Builds the exact bytes of a fatal record as the parameter file holds it. The code is padded to
// five digits, so 301 becomes "code= 00301", and the description follows under a second "code=".
// The form on standard output differs: its heading is "[Error]" and its code is not padded. A
// warning cannot be built here, because the type is fixed.
std::string record(int code, const char* origin, const char* description)
{
    // Sixteen bytes hold any int, whose longest text is eleven characters plus the terminator.
    char padded[16];
    std::snprintf(padded, sizeof padded, "%05d", code);
    return std::string("\n[Errors]\ncode= ") + padded + "\ntype= fatal\norigin= " + origin + "\ncode= " + description + "\n";
}

// Alternating short names and values. Other tests walk this list in steps of two and take the
// second character of each name as the option's letter, so that shape must be kept. The values
// name files that a fresh folder does not contain, so a driver that gets as far as reading them
// fails. Naming "run.par" sends the records there instead of to "error.par".
const std::vector<std::string> allFiles = {"-r", "ref", "-g", "grid", "-h", "head", "-s", "sens",
                                           "-o", "out", "-l", "lf", "-t", "tm", "-p", "run.par"};

// Appending puts the extra pairs last, and a later pair overrides an earlier one:
// with(fitOf("sim.msr"), {"-s", "nothere.elc"}) runs with the missing sensor file.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(DorvaneProgram, ShortCommandLinesPrintBannerAndUsageAndExitZero)
{
    // No arguments or a single one make no pair to decode, so the program shows its usage. The
    // three help words add the examples; "-h" counts as help only when it stands alone, as with a
    // value it names the head file.
    const struct {
        std::vector<std::string> arguments;
        bool examples;
    } cases[] = {{{}, false}, {{"x"}, false}, {{"-i"}, false}, {{"-h"}, true}, {{"-help"}, true}, {{"--help"}, true}};
    for (const auto& c : cases) {
        ChildOutcome outcome = run(c.arguments);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_EQ(outcome.out, banner + usage + (c.examples ? examples : ""));
    }
    EXPECT_FALSE(exists(file("error.par")));
}

TEST_F(DorvaneProgram, MissingFileOptionAppendsRecord301ToErrorPar)
{
    // No file option is given, the parameter file included, so the record lands in the default
    // "error.par".
    ChildOutcome outcome = run({"-i", "fixeddipolefit"});
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.out, banner + "keyw:fixeddipolefit\n\nInverse Procedure:  fixeddipolefit\n"
                                    "\nNot all necessary file names set !\n"
                                    "\n[Error]\ncode= 301\ntype= fatal\norigin= uif3_fixeddipolefit\n"
                                    "code= not all necessary file names present\n");
    // Compares the whole file, so the missing names must leave exactly one record and no driver
    // may have added another.
    EXPECT_EQ(readBytes(file("error.par")), record(kRecordFileNamesMissing, "uif3_fixeddipolefit", "not all necessary file names present"));
}

TEST_F(DorvaneProgram, UnknownProcedureEndsWith255AndNoRecord)
{
    // All files are named, so the unknown word is the only reason left for the failure.
    ChildOutcome outcome = run(with({"-i", "nosuchprocedure"}, allFiles));
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.out.find("Inverse Procedure:"), std::string::npos);
    EXPECT_FALSE(exists(file("run.par")));
    EXPECT_FALSE(exists(file("error.par")));
}

TEST_F(DorvaneProgram, FailingDriverAppendsRecord300WithTheProcedureOrigin)
{
    // The rows cover origins that cannot be derived from the word: one shared by several
    // procedures, two with a spelling of their own, and one selected through the "uif3_" form.
    const struct {
        const char* word;
        const char* origin;
        const char* description;
    } cases[] = {
        {"rotatingdipolefit", "uif3_rotatingdipolefit", "inverse procedure failed"},
        {"leadfieldmatrix_hlib", "uif3_leadfieldmatrix", "procedure failed"},
        {"STR_oncortex_with_leadfield", "uif3_STR_noncortex_with_leadfield", "inverse procedure failed"},
        {"uif3_sourcesimulation", "uif3_sourcesimualtion", "procedure failed"},
    };
    for (const auto& c : cases) {
        // Records are appended, so a leftover file could end with the record of the previous case
        // and hide that this run wrote none.
        std::remove(file("run.par").c_str());
        ChildOutcome outcome = run(with({"-i", c.word}, allFiles));
        EXPECT_EQ(outcome.exitStatus, 255) << c.word;
        // Drivers that run append the record of their failing step before it.
        const std::string records = readBytes(file("run.par")), last = record(kRecordProcedureFailed, c.origin, c.description);
        // Guards the subtraction below: with a shorter file the unsigned difference would wrap
        // around and substr would throw.
        ASSERT_GE(records.size(), last.size()) << c.word;
        EXPECT_EQ(records.substr(records.size() - last.size()), last) << c.word;
        // The search starts behind the banner, so only what the program prints after it must be
        // free of the bell character.
        EXPECT_EQ(outcome.out.find('\a', banner.size()), std::string::npos);
    }
}

TEST_F(DorvaneProgram, NoticesNameTheDefaultsOfTypesNotGiven)
{
    // Only the optimizer is given; the other six types this procedure asks about are left to their
    // defaults.
    ChildOutcome fit = run(with({"-i", "movingdipolefit", "-opt", "Simplex"}, allFiles));
    const std::string expected = "\nNo forward type set. Instead default is used:   BEM\n"
                                 "\nNo criteria type set. Instead default is used:  MinimumSquareError\n"
                                 "\nNo inverter type set. Instead default is used:  TruncatedSVD\n"
                                 "\nNo search volume set. Instead default is used:  InEntireBrain\n"
                                 "\nNo initial guess set. Instead default is used:  Standard\n"
                                 "\nNo sensor type set. Instead default is used:   EEG\n";
    // Searching for one joined string checks the order of the notices and also that nothing is
    // printed between them.
    EXPECT_NE(fit.out.find(expected), std::string::npos) << fit.out;
    EXPECT_EQ(fit.out.find("No optimizer type set"), std::string::npos);

    ChildOutcome str = run(with({"-i", "STR_oncortex"}, allFiles));
    EXPECT_NE(str.out.find("\nNo forward type set. Instead deafult is used:   BEM\n"
                           "\nNo search volume set. Instead deafult is used:  InEntireBrain\n"),
              std::string::npos);

    // Names just the files this procedure requires. Without "-dip" it goes on and prints the
    // notice instead of refusing.
    ChildOutcome simulation = run({"-i", "sourcesimulation", "-h", "head", "-s", "sens", "-o", "out"});
    EXPECT_NE(simulation.out.find("\nNo sources file set. Instead initial guess is used.\n"), std::string::npos);
}

TEST_F(DorvaneProgram, DatacovWithoutParameterFileEndsWithStatusOneAndNoRecord)
{
    // Everything datacov needs except "-p" is given. This case differs from other missing files:
    // the status is 1 instead of 255, and neither the "[Error]" block on standard output nor a
    // file record appears.
    ChildOutcome outcome = run({"-i", "datacov", "-r", "ref", "-o", "out", "-s", "sens"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, banner + "keyw:datacov\n\nInverse Procedure:  datacov\n\nReferencedatafilename:  ref\n"
                                    "\nResultFileName:  out\n\nSensorFileName:  sens\n\nNot all necessary file names set !\n");
    EXPECT_FALSE(exists(file("error.par")));
}

TEST_F(DorvaneProgram, DatacovNeedsTheSensorFileOnlyForEEG)
{
    // With MEG the missing "-s" is accepted, so the failure comes later, from reading the file
    // "ref", which does not exist.
    ChildOutcome meg = run({"-i", "datacov", "-sens", "MEG", "-r", "ref", "-o", "out", "-p", "run.par"});
    EXPECT_EQ(meg.exitStatus, 255);
    // The driver runs (no sensor file needed) and fails on the missing reference data.
    const std::string megRecords = readBytes(file("run.par"));
    // Two records are expected: the driver's own, with a "uif2_" origin, and after it, at the very
    // end, record 300 with the "uif3_" origin.
    EXPECT_NE(megRecords.find(record(kRecordReferenceDataUnreadable, "uif2_datacov", "Could not read Reference Data")), std::string::npos);
    EXPECT_EQ(megRecords.substr(megRecords.size() - record(kRecordProcedureFailed, "uif3_datacov", "inverse procedure failed").size()),
              record(kRecordProcedureFailed, "uif3_datacov", "inverse procedure failed"));

    // Removed because the comparison below is for the whole file. This run leaves the sensor type
    // at its default, EEG, and so is refused before the driver starts.
    std::remove(file("run.par").c_str());
    ChildOutcome eeg = run({"-i", "datacov", "-r", "ref", "-o", "out", "-p", "run.par"});
    EXPECT_EQ(eeg.exitStatus, 255);
    EXPECT_EQ(readBytes(file("run.par")), record(kRecordFileNamesMissing, "uif3_datacov", "not all necessary file names present"));
}

TEST_F(DorvaneProgram, OddLastArgumentIsIgnoredAndTheLaterProcedureWins)
{
    // "-p" has no partner and is dropped, so the records go to "error.par". The files given
    // satisfy BEMsystemmatrix but not sam, so had the first procedure been kept, record 301 would
    // appear instead of the driver's records.
    ChildOutcome outcome = run({"-i", "sam", "-i", "BEMsystemmatrix", "-h", "head", "-p"});
    EXPECT_EQ(outcome.exitStatus, 255);
    EXPECT_EQ(outcome.out.find("ParameterFileName"), std::string::npos);
    // The procedure runs without a parameter file and without the head model "head".
    EXPECT_EQ(readBytes(file("error.par")),
              "\n[Errors]\ncode= 00204\ntype= warning\norigin= uif2_BEMsystemmatrix\ncode= Could not read Parameter File\n" +
                  record(kRecordOperationFailed, "uif2_BEMsystemmatrix", "Procedure failed") +
                  record(kRecordProcedureFailed, "uif3_BEMsystemmatrix", "inverse procedure failed"));
}

namespace {

/// The codes of the notices in out, in the order printed.
std::string noticesIn(const std::string& out)
{
    // Each hit is stored as its position and code. The search resumes one character after each
    // hit, so a notice printed twice gives its code twice and fails the comparison with the table.
    std::vector<std::pair<size_t, char>> found;
    for (char code : std::string("FfSLIVvOCGD"))
        for (size_t at = out.find(noticeText(code)); at != std::string::npos; at = out.find(noticeText(code), at + 1))
            found.emplace_back(at, code);
    // Pairs sort by position first, which turns the order of the search letters into the order of
    // printing. Output with the sensor notice before the forward notice would give "SF", not "FS".
    std::sort(found.begin(), found.end());
    std::string codes;
    for (const auto& f : found) codes += f.second;
    return codes;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size is compared first, since a tail longer than the text would make the start position
    // wrap around.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Runs each row of the procedure table nine times, once with all files and once without each of
// the eight options. The notices, the required files and both origins of a row are thus checked
// against the real program, and a change to a procedure has to be made in the table as well.
TEST_F(DorvaneProgram, EveryProcedureChecksItsFilesPrintsItsNoticesAndNamesItsOrigins)
{
    // These letters must be the ones in allFiles; a letter missing there would leave nothing out
    // and still expect a refusal where the table requires it.
    const std::string fileOptions = "rhgtlsop";
    for (const ProcedureCase& c : procedureCases) {
        const std::string missingRecord = record(kRecordFileNamesMissing, c.origin301, "not all necessary file names present");
        const std::string failedRecord = record(kRecordProcedureFailed, c.origin300, c.description300);

        // Every file named: the notices of the types not given, then record 300.
        std::remove(file("run.par").c_str());
        ChildOutcome all = run(with({"-i", c.word}, allFiles));
        EXPECT_EQ(all.exitStatus, 255) << c.word;
        // The whole sequence must match, so an extra, missing or misplaced notice fails.
        EXPECT_EQ(noticesIn(all.out), c.notices) << c.word;
        EXPECT_TRUE(endsWith(readBytes(file("run.par")), failedRecord)) << c.word;

        // One file option left out at a time: record 301 exactly for the required ones.
        for (char option : fileOptions) {
            // The prefixed word is used here and the bare one above, so both spellings reach the
            // same checks.
            std::vector<std::string> arguments = {"-i", std::string("uif3_") + c.word};
            for (size_t i = 0; i < allFiles.size(); i += 2)
                if (allFiles[i][1] != option) arguments.insert(arguments.end(), {allFiles[i], allFiles[i + 1]});
            // Leaving out "-p" moves the records to the default file, so that is the one to clear
            // and read.
            const std::string parameterFile = file(option == 'p' ? "error.par" : "run.par");
            std::remove(parameterFile.c_str());
            ChildOutcome outcome = run(arguments);
            const bool required = std::string(c.required).find(option) != std::string::npos;
            const std::string context = std::string(c.word) + " without -" + option;
            const std::string records = readBytes(parameterFile);
            // An option that is not required must not stop the run: it gets as far as the failing
            // driver, whose last record is 300.
            if (!required) {
                EXPECT_TRUE(endsWith(records, failedRecord)) << context;
            } else if (std::string(c.word) == "datacov" && option == 'p') {
                // The exception among the required files: datacov without a parameter file ends
                // with status 1 and leaves no record anywhere.
                EXPECT_EQ(outcome.exitStatus, 1) << context;
                EXPECT_FALSE(exists(parameterFile)) << context;
            } else {
                EXPECT_EQ(outcome.exitStatus, 255) << context;
                EXPECT_TRUE(endsWith(outcome.out, std::string("\nNot all necessary file names set !\n") +
                                                      "\n[Error]\ncode= 301\ntype= fatal\norigin= " + c.origin301 +
                                                      "\ncode= not all necessary file names present\n"))
                    << context << ":\n" << outcome.out;
                // Equality, not just the ending: a second record would mean that something ran
                // after the refusal.
                EXPECT_EQ(records, missingRecord) << context;
            }
        }
    }
}

namespace {

/// A folder with the sphere example's files and its dipoles simulated into sim.msr.
class DorvaneExample : public DorvaneProgram {
protected:
    void SetUp() override
    {
        // The base class creates the folder, so this has to come before the files are copied into
        // it.
        DorvaneProgram::SetUp();
        for (const char* name : {"electrodes64.elc", "sphere.par", "two_dipoles.dip", "noise.bin"})
            writeBytes(file(name), readBytes(std::string(QUAZEL_EXAMPLES) + "/" + name));
        // The output name "sim" yields sim.msr, which the fits below read. If the simulation
        // fails, the fatal assertion keeps the test body from running on missing data. The same
        // sphere.par serves as head model and as parameter file.
        ASSERT_EQ(run({"-i", "sourcesimulation", "-fwd", "Sphere", "-h", "sphere.par", "-s", "electrodes64.elc", "-p",
                       "sphere.par", "-dip", "two_dipoles.dip", "-o", "sim"})
                      .exitStatus,
                  0);
    }
};

std::vector<std::string> fitOf(const std::string& data, const std::string& parameters = "sphere.par")
{
    // The head model stays sphere.par whatever the parameter file is, so a test can pass a damaged
    // copy as "run.par" without touching the head. The fit writes its result under the name "fit".
    return {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-r", data, "-h", "sphere.par",
            "-s", "electrodes64.elc", "-p", parameters, "-o", "fit"};
}

/// Standard error without the summary line that ends every fit (which must be there).
std::string beforeFitSummary(const std::string& err)
{
    // Searches from the end, since the summary has to be the last line.
    const size_t at = err.rfind("dorvane: fit result: ");
    EXPECT_NE(at, std::string::npos) << err;
    // The failure is already recorded; returning the whole text lets the caller's comparison show
    // what was printed.
    if (at == std::string::npos) return err;
    // The first line break after the summary's start must be the last character, so the summary is
    // a single line with nothing behind it.
    EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;
    return err.substr(0, at);
}

}  // namespace

TEST_F(DorvaneExample, MisspeltOptionsAndSectionsAreToldOnStandardErrorAlone)
{
    // Each run with the mistake prints what the same run without it prints, and exits as it
    // does; the one line on standard error is the only difference (both end with the fit's
    // summary line).
    const std::string sphere = readBytes(file("sphere.par"));
    // The lengths given to replace count the characters of the text being replaced: 17 for
    // "[SphereSimulator]" here, 16 for the posx text further down. They have to change along with
    // it.
    std::string misspelt = sphere;
    misspelt.replace(misspelt.find("[SphereSimulator]"), 17, "[SphereSimulater]");
    std::string withoutHeader = sphere;
    // Drops the first line, which is the section heading. A heading that cannot be used must act
    // as if it were not there, so this text is the twin for the misspelt ones.
    withoutHeader.erase(0, withoutHeader.find('\n') + 1);
    std::string blank = sphere;
    blank.replace(blank.find("[SphereSimulator]"), 17, "[Sphere Simulator]");
    std::string bracketed = sphere;  // list values in brackets are no heading
    bracketed.replace(bracketed.find("posx=\n0.02 -0.02"), 16, "posx=\n[0.02 -0.02]");
    const std::string mark = "\xEF\xBB\xBF";  // the UTF-8 byte-order mark
    const std::string rule = "' cannot be read: a heading is a section's name in brackets, first on its line and "
                             "without blanks (skipped)\n";
    // Each row pairs a run that contains the mistake with a twin that has the same effective
    // settings without it. An empty message means the form is accepted silently.
    const struct {
        const char* name;
        std::vector<std::string> arguments, twin;
        std::string parameters, twinParameters, message;
    } cases[] = {
        {"unknown option", with(fitOf("sim.msr"), {"-dnip", "2"}), fitOf("sim.msr"), sphere, sphere,
         "dorvane: unknown option -dnip (ignored, with its value 2)\n"},
        {"unknown section", fitOf("sim.msr", "run.par"), fitOf("sim.msr", "run.par"), misspelt, withoutHeader,
         "dorvane: parameter file run.par, line 1: unknown section [SphereSimulater] (skipped)\n"},
        // A byte-order mark at the start of the file is read as if it were not there.
        {"byte-order mark", fitOf("sim.msr", "run.par"), fitOf("sim.msr", "run.par"), mark + sphere, sphere, ""},
        {"list values in brackets", fitOf("sim.msr", "run.par"), fitOf("sim.msr", "run.par"), bracketed, sphere, ""},
        {"a blank in a heading", fitOf("sim.msr", "run.par"), fitOf("sim.msr", "run.par"), blank, withoutHeader,
         "dorvane: parameter file run.par, line 1: section heading '[Sphere Simulator]" + rule},
        {"a byte-order mark inside the file", fitOf("sim.msr", "run.par"), fitOf("sim.msr", "run.par"),
         "# copied\n" + mark + sphere, "# copied\n" + withoutHeader,
         "dorvane: parameter file run.par, line 2: section heading '\\xEF\\xBB\\xBF[SphereSimulator]" + rule},
    };
    for (const auto& c : cases) {
        // A run can append records to its parameter file, and the first row uses sphere.par as
        // one, so both files are written anew for each case.
        writeBytes(file("sphere.par"), sphere);
        writeBytes(file("run.par"), c.parameters);
        const ChildOutcome mistaken = run(c.arguments);
        // The twin's settings go into the same file name, so any output that mentions the name
        // stays comparable.
        writeBytes(file("run.par"), c.twinParameters);
        const ChildOutcome twin = run(c.twin);
        EXPECT_EQ(beforeFitSummary(mistaken.err), c.message) << c.name;
        EXPECT_EQ(beforeFitSummary(twin.err), "") << c.name;
        EXPECT_EQ(mistaken.out, twin.out) << c.name;
        EXPECT_EQ(mistaken.exitStatus, twin.exitStatus) << c.name;
    }
}

TEST_F(DorvaneProgram, AProcedureWordThatMatchesNoneIsNamed)
{
    // Without any "-i" the message says that no procedure was named, while a word that matches
    // none is quoted back. Both end with 255.
    const ChildOutcome none = run(allFiles);
    EXPECT_EQ(none.exitStatus, 255);
    EXPECT_EQ(none.err, "dorvane: no procedure named (-i); dorvane -help lists the procedures\n");
    const ChildOutcome unknown = run(with({"-i", "rotatingdipolfit"}, allFiles));
    EXPECT_EQ(unknown.exitStatus, 255);
    EXPECT_EQ(unknown.err, "dorvane: unknown procedure rotatingdipolfit (dorvane -help lists the procedures)\n");
    // Standard output: the banner, the "keyw:" line of the word and the file echoes.
    EXPECT_EQ(unknown.out, banner + "keyw:rotatingdipolfit\n" + none.out.substr(banner.size()));
    EXPECT_FALSE(exists(file("run.par")));
}

TEST_F(DorvaneExample, FilesThatCannotBeReadAreToldWhy)
{
    const std::string data = readBytes(file("sim.msr"));
    // Sample 3 of the data without its values, and a count that is a word.
    const size_t third = data.find("\r\n3: ") + 2;
    // Joins the text before sample row 3 to the text from the following row on. The header still
    // counts 4 samples, but only 3 rows remain.
    writeBytes(file("short.msr"), data.substr(0, third) + data.substr(data.find("\r\n", third) + 2));
    std::string word = data;
    // The 18 characters replaced are the key with its equals sign (16), the tab and the digit.
    word.replace(word.find("NumberTimeSteps=\t4"), 18, "NumberTimeSteps=\tfour");
    writeBytes(file("word.msr"), word);
    // Two samples counted over the four rows, and the label of channel 1 on channel 2 too.
    std::string fewer = data;
    fewer.replace(fewer.find("NumberTimeSteps=\t4"), 18, "NumberTimeSteps=\t2");
    writeBytes(file("fewer.msr"), fewer);
    std::string twice = data;
    twice.replace(twice.find("E01\tE02\t"), 8, "E01\tE01\t");
    writeBytes(file("twice.msr"), twice);
    // Rows with status 255 stop at the unreadable file. Only the missing parameter file lets the
    // run go on, with defaults, to status 0.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message, record;
    } cases[] = {
        {"missing sensor file", with(fitOf("sim.msr"), {"-s", "nothere.elc"}), 255,
         "dorvane: Could not read Sensor Configuration from nothere.elc: no such file\n",
         "code= Could not read Sensor Configuration"},
        {"missing data file", fitOf("nothere.msr"), 255,
         "dorvane: Could not read Reference Data from nothere.msr: no such file\n", "code= Could not read Reference Data"},
        {"more samples counted than given", fitOf("short.msr"), 255,
         "dorvane: Could not read Reference Data from short.msr: NumberTimeSteps= 4, but 'ValuesTransposed' holds 3 "
         "sample rows of 64 values: the counts must match the values given\n",
         "code= Could not read Reference Data"},
        {"fewer samples counted than given", fitOf("fewer.msr"), 255,
         "dorvane: Could not read Reference Data from fewer.msr: NumberTimeSteps= 2, but 'ValuesTransposed' holds 4 "
         "sample rows of 64 values: the counts must match the values given\n",
         "code= Could not read Reference Data"},
        {"a channel label twice", fitOf("twice.msr"), 255,
         "dorvane: Could not read Reference Data from twice.msr: the channel label E01 occurs more than once "
         "(channels 1 and 2): give every channel a label of its own\n",
         "code= Could not read Reference Data"},
        {"a count that is no number", fitOf("word.msr"), 255,
         "dorvane: Could not read Reference Data from word.msr: line 2: 'four' after 'NumberTimeSteps=' is not a "
         "number of its kind\n",
         "code= Could not read Reference Data"},
        {"missing parameter file", fitOf("sim.msr", "nothere.par"), 0,
         "dorvane: parameter file nothere.par did not exist: it was created (it holds this run's error records) and "
         "every setting is at its default\n",
         "code= Could not read Parameter File"},
    };
    for (const auto& c : cases) {
        // The run with the missing parameter file creates it, so it is removed to make sure that
        // it is missing when a case starts.
        std::remove(file("nothere.par").c_str());
        // Removed so that its presence after the run speaks of this run only.
        std::remove(file("fit.dip").c_str());
        // Most cases use sphere.par as their parameter file, and a failing run appends its records
        // there; a new copy keeps the cases independent.
        writeBytes(file("sphere.par"), readBytes(std::string(QUAZEL_EXAMPLES) + "/sphere.par"));
        const ChildOutcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.status) << c.name;
        EXPECT_EQ(exists(file("fit.dip")), c.status == 0) << c.name;
        // A run that went on with the defaults fitted, and ends with the fit's summary line.
        EXPECT_EQ(c.status == 0 ? beforeFitSummary(outcome.err) : outcome.err, c.message) << c.name;
        // The record still goes to standard output and to the parameter file.
        EXPECT_NE(outcome.out.find(c.record), std::string::npos) << c.name;
        // The explanations go to standard error alone, so programs that read standard output see
        // only the record.
        EXPECT_EQ(outcome.out.find("dorvane:"), std::string::npos) << c.name;
    }
}

TEST_F(DorvaneExample, SensorFilesThatCannotBeReadAreToldWhy)
{
    // MEG simulations from gradiometer files and an EEG simulation from an mne evoked file
    // (SensorconfigurationIn= 3): refused with the reason, the record, and no data written;
    // EEG channels of an evoked file that are not read while others are, told.
    const std::string channels = "NumberPositions= 2\nPositions\n0 0 100\n0 0 110\nDirections\n0 0 1\n0 0 1\n";
    writeBytes(file("good.grad"), channels + "NumberIntPoints= 1\nWeights\n1\n");
    // The counts claim 250 x 99999 = 24999750 weights. The expected message quotes the file's
    // size, 108 bytes, so a change to the text above has to be carried over to that number.
    writeBytes(file("counts.grad"), channels + "NumberCoils= 250\nNumberIntPoints= 99999\n");
    // Differs from good.grad in the second position: both channels stand at 100 with the same
    // direction, which makes them the same sensor.
    writeBytes(file("twice.grad"), "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nDirections\n0 0 1\n0 0 1\n"
                                   "NumberIntPoints= 1\nWeights\n1\n");
    for (const std::string name : {"labels-ave.fif", "midline-ave.fif", "mixed-ave.fif"})
        writeBytes(file(name.c_str()), readBytes(DATAFILE_TEST_DATA "/eeg_" + name));
    // Adds the sensor format to a copy of the sphere settings, so only the simulations that are
    // given this file read their sensors as an evoked file.
    writeBytes(file("fiff.par"), readBytes(file("sphere.par")) + "\n[FileFormats]\nSensorconfigurationIn= 3\n");
    // Only the sensor file, the sensor type and the parameter file vary between the cases; the
    // head and the dipoles stay the same, so a refusal is due to the sensors.
    const auto simulation = [](const std::string& sensors, const std::string& type, const std::string& parameters) {
        return std::vector<std::string>{"-i", "sourcesimulation", "-sens", type, "-fwd", "Sphere", "-h", "sphere.par",
                                        "-p", parameters, "-s", sensors, "-dip", "two_dipoles.dip", "-o", "out"};
    };
    const std::string reading = "dorvane: Could not read Sensor Configuration from ";
    // Rows with status 0 and a message are warnings: the unread channels are listed and the data
    // are still written for the others. Status 255 means that no channel set could be used.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message;
        int channels = 0;  // of the simulated data; 0: not checked
    } cases[] = {
        {"a gradiometer file", simulation("good.grad", "MEG", "sphere.par"), 0, ""},
        // EEG channels that are not read while others are: told, and the run goes on.
        {"an evoked file with midline electrodes", simulation("midline-ave.fif", "EEG", "fiff.par"), 0,
         "dorvane: warning: midline-ave.fif: 2 EEG channels are not read as electrodes: EEG 005, EEG 006 (their "
         "positions are (0, 0, 0) or not finite)\n",
         5},
        {"an evoked file with channels of 10-20 labels", simulation("mixed-ave.fif", "EEG", "fiff.par"), 0,
         "dorvane: warning: mixed-ave.fif: 3 EEG channels are not read as electrodes: Fp1, Cz (their names do not "
         "begin with 'EEG'); EEG 002 (its position is (0, 0, 0) or not finite)\n",
         2},
        {"a count of no table", simulation("counts.grad", "MEG", "sphere.par"), 255,
         reading + "counts.grad: NumberCoils= 250 x NumberIntPoints= 99999 is more weights than the 108 bytes of the "
                   "file can describe (no line begins with 'Weights')\n"},
        {"a sensor twice", simulation("twice.grad", "MEG", "sphere.par"), 255,
         reading + "twice.grad: channels 1 and 2 are the same sensor at (0.0, 0.0, 100.0) mm (the same coils in the "
                   "same places): give every channel once\n"},
        {"an evoked file of 10-20 labels", simulation("labels-ave.fif", "EEG", "fiff.par"), 255,
         reading + "labels-ave.fif: none of its 6 EEG channels (Fp1, Fp2, Fz, ...) is read as an electrode: "
                   "electrodes are the channels whose name begins with 'EEG' (as in 'EEG 001') and whose position "
                   "is finite and not (0, 0, 0)\n"},
    };
    for (const auto& c : cases) {
        // The first cases succeed and write these files; left in place, they would make a later
        // refused run look as if it had written data.
        std::remove(file("out.msr").c_str());
        std::remove(file("out.v").c_str());
        const ChildOutcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.status) << c.name;
        EXPECT_EQ(outcome.err, c.message) << c.name;
        EXPECT_EQ(exists(file("out.msr")), c.status == 0) << c.name;
        if (c.channels > 0) {
            // The line end is part of the search, so a count of 2 does not match a number such as
            // 25.
            EXPECT_NE(readBytes(file("out.msr")).find("NumberPositions=\t" + std::to_string(c.channels) + "\r\n"),
                      std::string::npos)
                << c.name;
        }
        // The record belongs to refusals; a run that only warns is not checked for one.
        if (c.status != 0) {
            EXPECT_NE(outcome.out.find("code= Could not read Sensor Configuration"), std::string::npos) << c.name;
        }
    }
}

TEST_F(DorvaneExample, DataThatAreNotFiniteAreRefused)
{
    // Text data (plain ASCII, one sample per line) and binary data (an Ezu file whose values
    // stand in a raw float file): a NaN or an infinity in sample 2 of channel 5.
    const std::string sphere = readBytes(file("sphere.par"));
    // Plain text data carry no counts of their own, so the file states 64 channels and 3 samples.
    // Both must agree with the values written in the loop below.
    writeBytes(file("ascii.par"), sphere + "\n[ReferenceData]\nnumchan= 64\nnumsamples= 3\n[FileFormats]\nReferenceDataIn= 3\n");
    const std::string data = readBytes(file("sim.msr"));
    // Cuts sim.msr around its block of values: the header before it and the labels from "Labels"
    // on are reused for the binary file.
    const std::string header = data.substr(0, data.find("ValuesTransposed"));
    const std::string labels = data.substr(data.find("Labels"));
    const struct {
        const char* name;
        bool binary;
        float bad;
        std::string shown;
    } cases[] = {
        {"text NaN", false, NAN, "nan"},
        {"text infinity", false, INFINITY, "inf"},
        {"binary NaN", true, NAN, "nan"},
        {"binary infinity", true, -INFINITY, "-inf"},
    };
    for (const auto& c : cases) {
        std::vector<float> values(3 * 64, 1e-6f);
        // Values are stored sample by sample, 64 to a row. Index 64 + 4 is therefore the second
        // row and its fifth value, which the message counts from 1 as channel 5, sample 2.
        values[64 + 4] = c.bad;
        std::string text;
        if (!c.binary) {
            for (int s = 0; s < 3; ++s) {
                // The text spells either infinity as "inf" and so loses the sign, which is why
                // negative infinity is tried in the binary form only.
                for (int k = 0; k < 64; ++k) text += std::isnan(values[64 * s + k]) ? "nan " : std::isinf(values[64 * s + k]) ? "inf " : "1e-6 ";
                text += "\n";
            }
            writeBytes(file("bad.txt"), text);
        } else {
            // The length is passed explicitly, 192 values of 4 bytes or 768 bytes, because the raw
            // floats may contain zero bytes that would end a C string.
            writeBytes(file("bad.bin"), std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
            // Instead of a block of rows, the values entry names the file that holds them, on the
            // same line.
            std::string ezu = header + "ValuesTransposed\tbad.bin\r\n" + labels;
            // The reused header counts 4 samples; it has to say 3, or the wrong count could be
            // refused before the bad value is found.
            ezu.replace(ezu.find("NumberTimeSteps=\t4"), 18, "NumberTimeSteps=\t3");
            writeBytes(file("bad.msr"), ezu);
        }
        const std::string name = c.binary ? "bad.msr" : "bad.txt";
        // Written anew for each case, since every run here fails and appends its records to it.
        writeBytes(file("run.par"), c.binary ? sphere : readBytes(file("ascii.par")));
        std::remove(file("fit.dip").c_str());
        const ChildOutcome outcome = run(fitOf(name, "run.par"));
        EXPECT_EQ(outcome.exitStatus, 255) << c.name;
        // The channel's label appears only for the binary data, whose file has labels; plain text
        // knows a channel by its number alone.
        EXPECT_EQ(outcome.err, "dorvane: Could not read Reference Data from " + name + ": channel 5" +
                                   (c.binary ? " (E05)" : "") + ", sample 2 holds " + c.shown +
                                   ": reference data must be finite numbers\n")
            << c.name;
        const std::string records = readBytes(file("run.par"));
        EXPECT_NE(records.find("code= Could not read Reference Data"), std::string::npos) << c.name;
        // The reader's record comes first and record 300 closes the file, as with any other
        // failing step.
        EXPECT_TRUE(endsWith(records, record(kRecordProcedureFailed, "uif3_rotatingdipolefit", "inverse procedure failed"))) << c.name;
        EXPECT_FALSE(exists(file("fit.dip"))) << c.name;
    }
}
