// decodeKeywords and the option variables it fills. Every comparison is an exact,
// case-sensitive comparison of whole texts; each accepted option is echoed.
#include "application/uif/UIF_OptionVariables.h"
#include "application/uif/UIF_ProcedureWords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns one option name and its value into the global option variables that the rest of the run
// reads. decodeKeywords compares the name with the procedure option, the table of file options,
// the dipole count and the table of type options. The tables hold pointers to the variables, so a
// row alone connects an option with its storage. An option given twice keeps the later accepted
// value. Failure shows in ValidInverseProcedure and OptionValueRefused, not in the return value,
// so a caller must look at both once all pairs are decoded.
inverseproceduretype_e inInverseProcedureType;
// Becomes true with the first accepted procedure word, and only resetOptionVariables makes it
// false again. While it is false, inInverseProcedureType holds a mere start value that nobody
// asked for.
bool ValidInverseProcedure;
int nDip;
sensortype_e inSensorType;
forwardtype_e inForwardType;
optimizertype_e inOptimizerType;
criteriatype_e inCriteriaType;
linearinversetype_e inInverseType;
invertertype_e inInverterType;
searchvolumetype_e inSearchVolumeType;
initialguesstype_e inInitialGuessType;

// True once the option has received a valid word. Within this file they only decide whether
// decodeType still prints its "Invalid ..." line on standard output.
bool sensortypeset, forwardtypeset, optimizertypeset, criteriatypeset, linearinversetypeset,
    invertertypeset, searchvolumetypset, initialguesstypeset;

// These point at the caller's argument text and own nothing, so that text must stay alive and
// unchanged for as long as the names are used.
const char *ReferenceDataFileName, *HeadGridFileName, *SearchSpaceGridFileName, *TransferMatrixFileName,
    *LeadFieldMatrixFileName, *SensorFileName, *ResultFileName, *SourcesFileName, *ParameterFileName,
    *MaskFileName;

// Sticky: a later valid value for the same option does not clear it, so a single refused value is
// enough to stop the run.
bool OptionValueRefused;

// Whether a name came from the command line. The pointers cannot answer that for the sources and
// parameter files, which start out non-null.
bool ReferenceDataFileNamePresent, HeadGridFileNamePresent, SearchSpaceGridFileNamePresent,
    TransferMatrixFileNamePresent, LeadFieldMatrixFileNamePresent, SensorFileNamePresent,
    ResultFileNamePresent, SourcesFileNamePresent, ParameterFileNamePresent, MaskFileNamePresent;

// Puts every variable of this file back to its start value, so that a further round of decoding
// inherits no file name, flag or procedure from the one before. A new option variable needs its
// start value here as well.
void resetOptionVariables()
{
    inInverseProcedureType = inverseproceduretype_leadfieldmatrix_oncortex;
    ValidInverseProcedure = false;
    nDip = 1;
    inSensorType = sensortype_EEG;
    inForwardType = forwardtype_BEM;
    inOptimizerType = optimizertype_MarquardtOptimizer;
    inCriteriaType = criteriatype_MinimumSquareError;
    inInverseType = linearinversetype_L2;
    inInverterType = invertertype_TruncatedSVD;
    inSearchVolumeType = searchvolumetype_InEntireBrain;
    inInitialGuessType = initialguesstype_Standard;
    sensortypeset = forwardtypeset = optimizertypeset = criteriatypeset = linearinversetypeset =
        invertertypeset = searchvolumetypset = initialguesstypeset = false;
    OptionValueRefused = false;
    ReferenceDataFileName = HeadGridFileName = SearchSpaceGridFileName = TransferMatrixFileName =
        LeadFieldMatrixFileName = SensorFileName = ResultFileName = MaskFileName = nullptr;
    SourcesFileName = "";
    // A usable default, because dorvane_main passes this name on when it records an error, even if
    // -p was not given.
    ParameterFileName = "error.par";
    ReferenceDataFileNamePresent = HeadGridFileNamePresent = SearchSpaceGridFileNamePresent =
        TransferMatrixFileNamePresent = LeadFieldMatrixFileNamePresent = SensorFileNamePresent =
            ResultFileNamePresent = SourcesFileNamePresent = ParameterFileNamePresent =
                MaskFileNamePresent = false;
}

namespace {

// Start values are in place before main runs.
const bool startValuesSet = (resetOptionVariables(), true);

// Both texts must be non-null, since strcmp does not accept null; matches therefore tests the
// short name first.
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// One option that takes a file name. The echo is used as a printf format with the name as its only
// argument, so it must contain exactly one %s.
struct FileOption {
    const char* longName;
    const char* shortName;  // null when there is none
    const char** variable;
    bool* present;
    const char* echo;
};

// Names must differ from those of the other options, because decodeKeywords does not stop at a
// first match. Here -h means the head grid file; dorvane_main takes it as a call for help only
// when it is the sole argument.
const FileOption fileOptions[] = {
    {"-refdatafile", "-r", &ReferenceDataFileName, &ReferenceDataFileNamePresent, "\nReferencedatafilename:  %s\n"},
    {"-headgridfile", "-h", &HeadGridFileName, &HeadGridFileNamePresent, "\nHeadgridFileName:  %s\n"},
    {"-searchspacegridfile", "-g", &SearchSpaceGridFileName, &SearchSpaceGridFileNamePresent, "\nSearchSpaceGridFileName:  %s\n"},
    {"-transfermatrixfile", "-t", &TransferMatrixFileName, &TransferMatrixFileNamePresent, "\nTransferMatrixFileName:  %s\n"},
    {"-leadfieldfile", "-l", &LeadFieldMatrixFileName, &LeadFieldMatrixFileNamePresent, "\nLeadFieldMatrixFileName:  %s\n"},
    {"-sensorfile", "-s", &SensorFileName, &SensorFileNamePresent, "\nSensorFileName:  %s\n"},
    {"-resultfile", "-o", &ResultFileName, &ResultFileNamePresent, "\nResultFileName:  %s\n"},
    {"-sourcefile", "-dip", &SourcesFileName, &SourcesFileNamePresent, "\nSourcesFileName:  %s\n"},
    {"-parameterfile", "-p", &ParameterFileName, &ParameterFileNamePresent, "\nParameterFileName:  %s\n"},
    {"-mask", nullptr, &MaskFileName, &MaskFileNamePresent, "\nmask:  %s\n"},
};

// One accepted word of a type option. Several words may share a value, as TSVD and TruncatedSVD
// do. The echo is printed as plain text, not as a format.
struct TypeWord {
    const char* word;
    int value;
    const char* echo;
};

// One option whose value must be a word from a list. The store function hides the differing enum
// types behind a plain int, so that all options fit one table. The invalid text is a printf format
// with one %s and concerns standard output only: with null there, decodeType still reports the
// value on standard error and refuses the run.
struct TypeOption {
    const char* longName;
    const char* shortName;
    const TypeWord* words;
    int wordCount;
    void (*store)(int);
    bool* set;
    const char* invalid;  // null: a value that matches no word is ignored silently
};

const TypeWord sensorWords[] = {{"EEG", sensortype_EEG, "\nSensor Type: EEG\n"},
                                {"MEG", sensortype_MEG, "\nSensor Type: MEG\n"}};
const TypeWord forwardWords[] = {{"Sphere", forwardtype_Sphere, "\nForward Type: Sphere\n"},
                                 {"BEM", forwardtype_BEM, "\nForward Type: BEM\n"},
                                 {"FEM", forwardtype_FEM, "\nForward Type: FEM\n"}};
const TypeWord optimizerWords[] = {
    {"Simplex", optimizertype_SimplexOptimizer, "\nOptimizer Type: Simplex\n"},
    {"Marquardt", optimizertype_MarquardtOptimizer, "\nOptimizer Type: Marquardt\n"},
    {"SimulatedAnnealing", optimizertype_SimulatedAnnealing, "\nOptimizer Type: SimulatedAnnealing\n"}};
const TypeWord criteriaWords[] = {
    {"MinimumSquareError", criteriatype_MinimumSquareError, "\nCriteria Type: MinimumSquareError\n"},
    {"MaximumEntropy", criteriatype_MaximumEntropie, "\nCriteria Type: MaximumEntropy\n"},
    {"MaximumProbability", criteriatype_MaximumProbability, "\nCriteria Type: MaximumProbability\n"}};
const TypeWord inverseWords[] = {{"L2", linearinversetype_L2, "\nInverse Type: L2\n"},
                                 {"Loreta", linearinversetype_Loreta, "\nInverse Type: Loreta \n"},
                                 {"sLoreta", linearinversetype_sLoreta, "\nInverse Type: sLoreta \n"},
                                 {"sLoretaFOCUSS", linearinversetype_sLoretaFocuss, "\nInverse Type: sLoreta-Focuss \n"},
                                 // the spelling of the usage text
                                 {"sLoretaFocuss", linearinversetype_sLoretaFocuss, "\nInverse Type: sLoreta-Focuss \n"}};
const TypeWord inverterWords[] = {{"Tikhonow", invertertype_Tikhonow, "\nInverter Type: Tikhonow\n"},
                                  {"TruncatedSVD", invertertype_TruncatedSVD, "\nInverter Type: TruncatedSVD\n"},
                                  {"TSVD", invertertype_TruncatedSVD, "\nInverter Type: TruncatedSVD\n"}};
const TypeWord searchVolumeWords[] = {
    {"InEntireBrain", searchvolumetype_InEntireBrain, "\nSearch Volume: InEntireBrain\n"}};
const TypeWord initialGuessWords[] = {
    {"Standard", initialguesstype_Standard, "\nInitial Guess Type: Standard\n"}};

/// How many words a table of words holds.
template <size_t N>
constexpr int wordsIn(const TypeWord (&)[N])
{
    // N is deduced from the array itself, so a word added to a table is counted without further
    // edits, and a bare pointer does not compile.
    return static_cast<int>(N);
}

// Each instance writes one particular variable, named by the template argument, which gives all of
// them the same signature. The cast is unchecked; the values come from the word tables.
template <class E, E* variable>
void storeAs(int value)
{
    *variable = static_cast<E>(value);
}

const TypeOption typeOptions[] = {
    {"-sensortype", "-sens", sensorWords, wordsIn(sensorWords), storeAs<sensortype_e, &inSensorType>, &sensortypeset, nullptr},
    {"-forwardtype", "-fwd", forwardWords, wordsIn(forwardWords), storeAs<forwardtype_e, &inForwardType>, &forwardtypeset,
     "\n Invalid forward type: %s\n"},
    {"-optimizertype", "-opt", optimizerWords, wordsIn(optimizerWords), storeAs<optimizertype_e, &inOptimizerType>,
     &optimizertypeset, "\n Invalid optimizer type: %s\n"},
    {"-criteriatype", "-crit", criteriaWords, wordsIn(criteriaWords), storeAs<criteriatype_e, &inCriteriaType>, &criteriatypeset,
     "\n Invalid criteria type: %s\n"},
    {"-inversetype", "-norm", inverseWords, wordsIn(inverseWords), storeAs<linearinversetype_e, &inInverseType>,
     &linearinversetypeset, "\n Invalid inverse type: %s\n"},
    {"-invertertype", "-inv", inverterWords, wordsIn(inverterWords), storeAs<invertertype_e, &inInverterType>, &invertertypeset,
     "\n Invalid inverter type: %s\n"},
    {"-searchvolumetype", "-vol", searchVolumeWords, wordsIn(searchVolumeWords), storeAs<searchvolumetype_e, &inSearchVolumeType>,
     &searchvolumetypset, "\n Invalid search volume type: %s\n"},
    {"-initialguesstype", "-guess", initialGuessWords, wordsIn(initialGuessWords), storeAs<initialguesstype_e, &inInitialGuessType>,
     &initialguesstypeset, "\n Invalid initial guess type: %s\n"},
};

// The number serves both as enum value and as index into procedureWords, so the two must keep the
// same order. It must lie between 0 and numberOfProcedures - 1.
void acceptProcedure(int number)
{
    inInverseProcedureType = static_cast<inverseproceduretype_e>(number);
    const ProcedureWord& p = procedureWords[number];
    if (p.echo) std::printf("%s", p.echo);
    else std::printf("\nInverse Procedure:  %s\n", p.word);
    ValidInverseProcedure = true;
}

// Accepts a word with or without the prefix: for a word abc, both abc and uif3_abc match, but
// UIF3_abc does not.
bool matchesWord(const char* value, const std::string& word) { return value == word || value == "uif3_" + word; }

// Tries the words first to last, both ends included, along with the alternative spellings that
// carry the same number. It does not stop at a match: each one is echoed, and the last one stays
// in force.
bool compareProcedureWords(const char* value, int first, int last)
{
    bool accepted = false;
    for (int n = first; n <= last; ++n) {
        if (matchesWord(value, procedureWords[n].word)) {
            acceptProcedure(n);
            accepted = true;
        }
        for (const ProcedureSpelling& spelling : procedureSpellings)
            if (spelling.number == n && matchesWord(value, spelling.word)) {
                acceptProcedure(n);
                accepted = true;
            }
    }
    return accepted;
}

void decodeProcedure(const char* value)
{
    // The "keyw:" line comes after the lead-field and linear-estimation words and before
    // the rest, so an accepted word 0..9 echoes before it and 10..35 after it.
    bool accepted = compareProcedureWords(value, 0, 9);
    std::printf("keyw:%s\n", value);
    // The call has to stand left of the ||. The other way round, a match among 0..9 would skip
    // this second scan and anything it accepts or echoes.
    accepted = compareProcedureWords(value, 10, numberOfProcedures - 1) || accepted;
    if (!accepted) {
        // Empties the buffered output first, so that the notice appears after the lines that
        // precede it when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "dorvane: unknown procedure %s (dorvane -help lists the procedures)\n", value);
    }
}

bool matches(const char* name, const char* longName, const char* shortName)
{
    return same(name, longName) || (shortName && same(name, shortName));
}

// Stores the value if it is one of the option's words, otherwise leaves the variable alone and
// refuses the run. For example, -fwd Cube as the first -fwd prints "Invalid forward type: Cube" on
// standard output and, on standard error, that the option takes Sphere, BEM or FEM.
void decodeType(const TypeOption& option, const char* name, const char* value)
{
    bool matched = false;
    for (int w = 0; w < option.wordCount; ++w) {
        if (same(value, option.words[w].word)) {
            option.store(option.words[w].value);
            std::printf("%s", option.words[w].echo);
            *option.set = true;
            matched = true;
        }
    }
    if (matched) return;
    // The flag, not the value, decides the old console line: after one valid word later
    // invalid ones printed nothing. A value that matches no word would run another
    // algorithm than the one asked for: it is told, and the run refused.
    if (!*option.set && option.invalid) std::printf(option.invalid, value);
    std::string words;
    // The test for the first word comes before the test for the last, so a list of one word, such
    // as InEntireBrain, gets no leading "or".
    for (int w = 0; w < option.wordCount; ++w)
        words += std::string(w == 0 ? "" : w + 1 == option.wordCount ? " or " : ", ") + option.words[w].word;
    std::fflush(stdout);
    std::fprintf(stderr, "dorvane: unknown value %s of option %s (it takes %s)\n", value, name, words.c_str());
    OptionValueRefused = true;
}

}  // namespace

// Handles one pair and returns true whatever happens; a null name or value leaves everything
// unchanged. The value pointer itself is kept for file options.
bool decodeKeywords(char* keyword1, char* keyword2)
{
    (void)startValuesSet;
    if (!keyword1 || !keyword2) return true;
    bool known = false;

    // dorvane_main compares with the same three spellings to learn whether a procedure was named,
    // so a change here must be made there too.
    if (same(keyword1, "-invereseproceduretype") || same(keyword1, "-inverseproceduretype") || same(keyword1, "-i")) {
        decodeProcedure(keyword2);
        known = true;
    }

    for (const FileOption& option : fileOptions) {
        if (matches(keyword1, option.longName, option.shortName)) {
            *option.variable = keyword2;
            std::printf(option.echo, keyword2);
            *option.present = true;
            known = true;
        }
    }

    if (matches(keyword1, "-numberdipole", "-ndip")) {
        // Text without a leading number gives 0, and trailing text is dropped: 3x gives 3.
        nDip = static_cast<int>(std::strtol(keyword2, nullptr, 10));
        std::printf("\nNumber of Dipoles: %d\n", nDip);
        known = true;
    }

    for (const TypeOption& option : typeOptions)
        if (matches(keyword1, option.longName, option.shortName)) {
            decodeType(option, keyword1, keyword2);
            known = true;
        }

    // An unknown name is still ignored with its value, but a misspelt option must not pass
    // unseen: standard output stays as it was, the notice goes to standard error.
    if (!known) {
        std::fflush(stdout);
        std::fprintf(stderr, "dorvane: unknown option %s (ignored, with its value %s)\n", keyword1, keyword2);
    }
    return true;
}
