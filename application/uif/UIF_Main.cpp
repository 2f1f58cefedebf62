/*
 * Carries out one run from the command line to the exit status. Pairs of arguments are decoded
 * into the global option variables, which then select a row of the procedure table; that row says
 * which files are required, which notices to print and which driver to run. Decoding must be
 * finished before the row is looked up, and the file check must pass before the driver starts.
 * Missing files and a failed driver are also recorded through uif2 under ParameterFileName, with
 * one exception for the datacov procedure.
 */
#include "application/uif/UIF_Main.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/UIF_Banner.h"
#include "application/uif/UIF_OptionVariables.h"
#include "application/uif/UIF_ProcedureTable.h"
#include "application/uif/UIF_ProcedureWords.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool asksForHelp(const char* argument)
{
    return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "-help") == 0 ||
           std::strcmp(argument, "--help") == 0;
}

// Besides the row's own list, datacov needs a sensor file unless the sensor type is MEG. As the
// type starts as EEG, a datacov run without -sens needs -s. tellMissingFiles repeats this
// condition, and the two must change together.
bool requiredFilesPresent(int procedure, const ProcedureRow& row)
{
    for (FileOptionId id : row.required)
        if (!fileOptionPresent(id)) return false;
    if (procedure == inverseproceduretype_datacov && inSensorType != sensortype_MEG && !SensorFileNamePresent)
        return false;
    return true;
}

/// The option and what it names, as the usage text prints them.
const char* fileOptionText(FileOptionId id)
{
    switch (id) {
    case FileOptionId::r: return "-r (the reference data file)";
    case FileOptionId::h: return "-h (the head grid file)";
    case FileOptionId::g: return "-g (the search space grid file)";
    case FileOptionId::t: return "-t (the transfer matrix file)";
    case FileOptionId::l: return "-l (the lead field matrix file)";
    case FileOptionId::s: return "-s (the sensor file)";
    case FileOptionId::o: return "-o (the result file)";
    case FileOptionId::p: return "-p (the parameter file)";
    }
    // Reached only by a value outside the enumerators above.
    return "";
}

/// After "Not all necessary file names set !": which of the procedure's file options the
/// command line lacks.
void tellMissingFiles(int procedure, const ProcedureRow& row)
{
    std::string missing;
    // Puts the separator before every entry but the first, so the list neither starts nor ends
    // with a comma.
    auto add = [&](const char* text) { missing += (missing.empty() ? "" : ", ") + std::string(text); };
    for (FileOptionId id : row.required)
        if (!fileOptionPresent(id)) add(fileOptionText(id));
    if (procedure == inverseproceduretype_datacov && inSensorType != sensortype_MEG && !SensorFileNamePresent)
        add("-s (the sensor file; EEG data need it)");
    std::fflush(stdout);
    std::fprintf(stderr, "dorvane: %s: Not all necessary file names set: %s not given\n",
                 procedureWords[procedure].word, missing.c_str());
}

}  // namespace

int dorvane_main(int argc, char** argv)
{
    printBanner();
    // The program name and at most one argument cannot form an option with its value, so nothing
    // is decoded and the status is 0.
    if (argc <= 2) {
        printUsage();
        if (argc > 1 && asksForHelp(argv[1])) printExamples();
        return 0;
    }

    // Tells a command line without a procedure option from one whose procedure word was unknown;
    // only the first still needs a message below.
    bool procedureOption = false;
    // Stopping at argc - 1 keeps argv[i + 1] within the arguments. With argc 4 only the pair 1, 2
    // is decoded, and the lone argument 3 is not looked at.
    for (int i = 1; i < argc - 1; i += 2) {
        decodeKeywords(argv[i], argv[i + 1]);
        procedureOption = procedureOption || std::strcmp(argv[i], "-i") == 0 ||
                          std::strcmp(argv[i], "-inverseproceduretype") == 0 ||
                          std::strcmp(argv[i], "-invereseproceduretype") == 0;
    }
    if (!ValidInverseProcedure) {
        // The decoder has named an unknown procedure word; a run without -i is told here.
        std::fflush(stdout);
        if (!procedureOption)
            std::fprintf(stderr, "dorvane: no procedure named (-i); dorvane -help lists the procedures\n");
        return -1;
    }

    // A type option whose value matches none of its words has been told on standard error.
    if (OptionValueRefused) return -1;

    // Meaningful only after the ValidInverseProcedure test; without it the start value would
    // select a procedure nobody named.
    const int procedure = inInverseProcedureType;
    const ProcedureRow& row = procedureRow(procedure);
    if (!requiredFilesPresent(procedure, row)) {
        std::printf("\nNot all necessary file names set !\n");
        tellMissingFiles(procedure, row);
        // Here no error record is written and the status is 1, unlike the -1 of the other
        // failures.
        if (procedure == inverseproceduretype_datacov && !ParameterFileNamePresent) {
            std::fflush(stdout);
            return 1;
        }
        uif2.uif2_append_ErrorMessage(ParameterFileName, kRecordFileNamesMissing, "fatal", row.origin301,
                                      "not all necessary file names present");
        return -1;
    }

    for (NoticeId notice : row.notices) printNotice(notice);
    // The mask is optional for these two procedures; their drivers find an empty text instead of
    // the null start value.
    if (procedure == inverseproceduretype_sam || procedure == inverseproceduretype_sam_with_leadfieldmatrix)
        if (!MaskFileNamePresent) MaskFileName = "";

    const bool bsuccess = runProcedureDriver(row);
    if (!bsuccess) {
        uif2.uif2_append_ErrorMessage(ParameterFileName, kRecordProcedureFailed, "fatal", row.origin300, row.description300);
        return -1;
    }
    // Sounds the terminal bell, on success only.
    std::printf("\a");
    std::fflush(stdout);
    return 0;
}
