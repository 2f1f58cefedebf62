/*
 * Checks how pairs of command-line words end up in the global option variables, what they echo on
 * standard output and what is reported on standard error. Nearly every test goes through decode(),
 * which resets the globals, feeds the pairs in order and returns the captured output; the test
 * then reads the globals the call left behind. Because these globals are shared, results must be
 * read before the next decode(). Most expectations stand in tables of exact strings, so a changed
 * blank or line order in the output fails a test. One test takes its words from the printed usage
 * text instead, which ties that text to the decoder.
 */
#include "application/uif/UIF_Banner.h"
#include "application/uif/UIF_OptionVariables.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// Decodes the pairs from fresh start values and returns what was printed. The option
/// variables point into the arguments, so they are kept until the next call.
std::string decode(const std::vector<std::string>& given)
{
    // Static, because pointers into a local vector would dangle as soon as the function returned,
    // while the tests read the file names afterwards.
    static std::vector<std::string> arguments;
    arguments = given;
    // The assignment above may free strings that the variables still point to from the previous
    // call; the reset replaces those pointers before anything reads them.
    resetOptionVariables();
    std::vector<char*> pointers;
    // Pointers are taken only now that the vector has its final size, since growing it could move
    // the strings. &a[0] gives the writable, NUL-terminated text that a char* parameter needs, for
    // an empty string too.
    for (std::string& a : arguments) pointers.push_back(&a[0]);
    testing::internal::CaptureStdout();
    // Steps by pairs and drops an odd last argument: with three arguments only the pair (0, 1) is
    // decoded. Writing i + 1 on the left avoids subtracting from an unsigned size that may be 0.
    for (size_t i = 0; i + 1 < pointers.size(); i += 2) decodeKeywords(pointers[i], pointers[i + 1]);
    return testing::internal::GetCapturedStdout();
}

// The position of a word is the procedure number the decoder must store, for example 26 for
// fixeddipolefit and 35 for datacov. Inserting or reordering words therefore changes what the
// tests demand.
const char* const procedureWordList[] = {
    "leadfieldmatrix_oncortex", "leadfieldmatrix_onbrainsurface", "leadfieldmatrix_inbrainvolume",
    "leadfieldmatrix_hlib", "linear_estimation_oncortex", "linear_estimation_onbrainsurface",
    "linear_estimation_inbrainvolume", "linear_estimation_oncortex_with_leadfield",
    "linear_estimation_onbrainsurface_with_leadfield", "linear_estimation_inbrainvolume_with_leadfield",
    "STR_oncortex", "STR_onbrainsurface", "STR_inbrainvolume", "STR_oncortex_with_leadfield",
    "STR_onbrainsurface_with_leadfield", "STR_inbrainvolume_with_leadfield", "conductivityfitting",
    "simulatedannealing", "goalfunctionscan_oncortex", "goalfunctionscan_onbrainsurface",
    "goalfunctionscan_inbrainvolume", "MUSIC_oncortex", "MUSIC_onbrainsurface", "MUSIC_inbrainvolume",
    "movingdipolefit", "rotatingdipolefit", "fixeddipolefit", "BEMsystemmatrix", "BEMmagsystemmatrix",
    "FEtransfermatrix", "sourcesimulation", "beamformer_inbrainvolume", "beamformer_inbrainvolume_with_leadfield",
    "sam", "sam_with_leadfieldmatrix", "datacov"};

}  // namespace

// Decodes each word twice, bare and with "uif3_" in front. Both must give the same number and the
// same echo, which shows the bare word; only the "keyw:" line repeats the value as typed.
TEST(DecodeKeywords, EveryProcedureWordBareAndPrefixedSelectsItsNumber)
{
    for (int n = 0; n < 36; ++n) {
        const std::string word = procedureWordList[n];
        for (const std::string& value : {word, "uif3_" + word}) {
            const std::string out = decode({"-i", value});
            EXPECT_TRUE(ValidInverseProcedure) << value;
            EXPECT_EQ(inInverseProcedureType, n) << value;
            // The echo is normally the word itself. Procedures 7, 13 and 34 are exceptions whose
            // printed text differs from the word, so they are spelled out.
            std::string echo = "\nInverse Procedure:  " + word + "\n";
            if (n == 7) echo = "\nInverse Procedure:  linear_estimation_oncortex_with_leadfieldd\n";
            if (n == 13) echo = "\nInverse Procedure:  STR_oncortex_with_leadfieldd\n";
            if (n == 34) echo = "\nInverse Procedure:  sam (with precomputed leadfield matrix)\n";
            const std::string keyw = "keyw:" + value + "\n";
            // The order of the two lines depends on the number: procedures 0 to 9 print their echo
            // before the "keyw:" line, those from 10 on after it.
            EXPECT_EQ(out, n <= 9 ? echo + keyw : keyw + echo) << value;
        }
    }
}

TEST(DecodeKeywords, ProcedureOptionSpellingsAndUnknownWords)
{
    // The rows show that words and option names are case sensitive: "SAM" still prints its "keyw:"
    // line but selects nothing, while "-I" and "--i" print nothing on standard output. With two -i
    // pairs the later valid word wins, and an unknown later word leaves the earlier choice (33,
    // sam) in place.
    const struct {
        std::vector<std::string> arguments;
        bool valid;
        int procedure;
        std::string out;
    } cases[] = {
        {{"-invereseproceduretype", "fixeddipolefit"}, true, 26, "keyw:fixeddipolefit\n\nInverse Procedure:  fixeddipolefit\n"},
        {{"-inverseproceduretype", "sam"}, true, 33, "keyw:sam\n\nInverse Procedure:  sam\n"},
        {{"-i", "SAM"}, false, 0, "keyw:SAM\n"},
        // The usage text's spelling selects the procedure and echoes its word.
        {{"-i", "uif3_beamformer_inbrainvolume_with_leadfieldmatrix"}, true, 32,
         "keyw:uif3_beamformer_inbrainvolume_with_leadfieldmatrix\n\nInverse Procedure:  "
         "beamformer_inbrainvolume_with_leadfield\n"},
        {{"-I", "sam"}, false, 0, ""},
        {{"--i", "sam"}, false, 0, ""},
        {{"-i", "sam", "-i", "datacov"}, true, 35,
         "keyw:sam\n\nInverse Procedure:  sam\nkeyw:datacov\n\nInverse Procedure:  datacov\n"},
        {{"-i", "sam", "-i", "nothing"}, true, 33, "keyw:sam\n\nInverse Procedure:  sam\nkeyw:nothing\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.arguments), c.out) << c.arguments[1];
        EXPECT_EQ(ValidInverseProcedure, c.valid) << c.arguments[1];
        // For rows that select nothing this is the start value 0, which is also the number of the
        // first procedure; only ValidInverseProcedure tells the two apart.
        EXPECT_EQ(inInverseProcedureType, c.procedure) << c.arguments[1];
    }
}

TEST(DecodeKeywords, FileOptionsInBothFormsStoreTheArgumentAndEcho)
{
    // Each row holds the addresses of the globals, not their values, so that the loop sees what
    // the latest decode() stored.
    const struct {
        const char *longName, *shortName;
        const char** variable;
        bool* present;
        const char* echo;
    } cases[] = {
        {"-refdatafile", "-r", &ReferenceDataFileName, &ReferenceDataFileNamePresent, "\nReferencedatafilename:  "},
        {"-headgridfile", "-h", &HeadGridFileName, &HeadGridFileNamePresent, "\nHeadgridFileName:  "},
        {"-searchspacegridfile", "-g", &SearchSpaceGridFileName, &SearchSpaceGridFileNamePresent, "\nSearchSpaceGridFileName:  "},
        {"-transfermatrixfile", "-t", &TransferMatrixFileName, &TransferMatrixFileNamePresent, "\nTransferMatrixFileName:  "},
        {"-leadfieldfile", "-l", &LeadFieldMatrixFileName, &LeadFieldMatrixFileNamePresent, "\nLeadFieldMatrixFileName:  "},
        {"-sensorfile", "-s", &SensorFileName, &SensorFileNamePresent, "\nSensorFileName:  "},
        {"-resultfile", "-o", &ResultFileName, &ResultFileNamePresent, "\nResultFileName:  "},
        {"-sourcefile", "-dip", &SourcesFileName, &SourcesFileNamePresent, "\nSourcesFileName:  "},
        {"-parameterfile", "-p", &ParameterFileName, &ParameterFileNamePresent, "\nParameterFileName:  "},
        {"-mask", nullptr, &MaskFileName, &MaskFileNamePresent, "\nmask:  "},
    };
    for (const auto& c : cases) {
        for (const char* name : {c.longName, c.shortName}) {
            // The mask option has no short form; its row carries a null pointer there.
            if (!name) continue;
            // The value "-p" is itself an option name. It must be stored as a plain file name,
            // which shows that a word's role comes from its place in the pair and not from its
            // look.
            EXPECT_EQ(decode({name, "-p"}), std::string(c.echo) + "-p\n") << name;
            EXPECT_STREQ(*c.variable, "-p") << name;
            EXPECT_TRUE(*c.present) << name;
        }
    }
    // With no pairs, decode() only resets, so these are the start values. The parameter file has a
    // name, "error.par", while its present flag is false: the flag, not the name, tells whether
    // the user gave one.
    decode({});
    EXPECT_STREQ(ParameterFileName, "error.par");
    EXPECT_FALSE(ParameterFileNamePresent);
    EXPECT_STREQ(SourcesFileName, "");
    EXPECT_EQ(HeadGridFileName, nullptr);
}

TEST(DecodeKeywords, DipoleCountIsReadLikeStrtol)
{
    // As with strtol, leading blanks and a sign are accepted and reading stops at the first
    // character that is no digit: "3x" gives 3, " -2" gives -2, and "x", with no digits at all,
    // gives 0.
    const struct {
        const char* value;
        int stored;
    } cases[] = {{"3", 3}, {"3x", 3}, {"x", 0}, {" -2", -2}, {"+7", 7}};
    for (const auto& c : cases) {
        for (const char* name : {"-numberdipole", "-ndip"}) {
            // The echo shows the number stored, not the text typed, so "3x" is echoed as 3.
            EXPECT_EQ(decode({name, c.value}), "\nNumber of Dipoles: " + std::to_string(c.stored) + "\n");
            EXPECT_EQ(nDip, c.stored) << c.value;
        }
    }
}

TEST(DecodeKeywords, TypeWordsStoreTheirValueAndEcho)
{
    // The variables have different enum types; casting their addresses to int* lets one table hold
    // them all, and presumes that each is as wide as an int. Some words are synonyms with one
    // value and one echo: TSVD and TruncatedSVD, sLoretaFOCUSS and sLoretaFocuss. The trailing
    // blank in the Loreta echoes is part of the expected output.
    const struct {
        const char *longName, *shortName, *word;
        int* variable;
        int value;
        bool* set;
        const char* echo;
    } cases[] = {
        {"-sensortype", "-sens", "EEG", reinterpret_cast<int*>(&inSensorType), sensortype_EEG, &sensortypeset, "\nSensor Type: EEG\n"},
        {"-sensortype", "-sens", "MEG", reinterpret_cast<int*>(&inSensorType), sensortype_MEG, &sensortypeset, "\nSensor Type: MEG\n"},
        {"-forwardtype", "-fwd", "Sphere", reinterpret_cast<int*>(&inForwardType), forwardtype_Sphere, &forwardtypeset, "\nForward Type: Sphere\n"},
        {"-forwardtype", "-fwd", "BEM", reinterpret_cast<int*>(&inForwardType), forwardtype_BEM, &forwardtypeset, "\nForward Type: BEM\n"},
        {"-forwardtype", "-fwd", "FEM", reinterpret_cast<int*>(&inForwardType), forwardtype_FEM, &forwardtypeset, "\nForward Type: FEM\n"},
        {"-optimizertype", "-opt", "Simplex", reinterpret_cast<int*>(&inOptimizerType), optimizertype_SimplexOptimizer, &optimizertypeset, "\nOptimizer Type: Simplex\n"},
        {"-optimizertype", "-opt", "Marquardt", reinterpret_cast<int*>(&inOptimizerType), optimizertype_MarquardtOptimizer, &optimizertypeset, "\nOptimizer Type: Marquardt\n"},
        {"-optimizertype", "-opt", "SimulatedAnnealing", reinterpret_cast<int*>(&inOptimizerType), optimizertype_SimulatedAnnealing, &optimizertypeset, "\nOptimizer Type: SimulatedAnnealing\n"},
        {"-criteriatype", "-crit", "MinimumSquareError", reinterpret_cast<int*>(&inCriteriaType), criteriatype_MinimumSquareError, &criteriatypeset, "\nCriteria Type: MinimumSquareError\n"},
        {"-criteriatype", "-crit", "MaximumEntropy", reinterpret_cast<int*>(&inCriteriaType), criteriatype_MaximumEntropie, &criteriatypeset, "\nCriteria Type: MaximumEntropy\n"},
        {"-criteriatype", "-crit", "MaximumProbability", reinterpret_cast<int*>(&inCriteriaType), criteriatype_MaximumProbability, &criteriatypeset, "\nCriteria Type: MaximumProbability\n"},
        {"-inversetype", "-norm", "L2", reinterpret_cast<int*>(&inInverseType), linearinversetype_L2, &linearinversetypeset, "\nInverse Type: L2\n"},
        {"-inversetype", "-norm", "Loreta", reinterpret_cast<int*>(&inInverseType), linearinversetype_Loreta, &linearinversetypeset, "\nInverse Type: Loreta \n"},
        {"-inversetype", "-norm", "sLoreta", reinterpret_cast<int*>(&inInverseType), linearinversetype_sLoreta, &linearinversetypeset, "\nInverse Type: sLoreta \n"},
        {"-inversetype", "-norm", "sLoretaFOCUSS", reinterpret_cast<int*>(&inInverseType), linearinversetype_sLoretaFocuss, &linearinversetypeset, "\nInverse Type: sLoreta-Focuss \n"},
        {"-inversetype", "-norm", "sLoretaFocuss", reinterpret_cast<int*>(&inInverseType), linearinversetype_sLoretaFocuss, &linearinversetypeset, "\nInverse Type: sLoreta-Focuss \n"},
        {"-invertertype", "-inv", "Tikhonow", reinterpret_cast<int*>(&inInverterType), invertertype_Tikhonow, &invertertypeset, "\nInverter Type: Tikhonow\n"},
        {"-invertertype", "-inv", "TruncatedSVD", reinterpret_cast<int*>(&inInverterType), invertertype_TruncatedSVD, &invertertypeset, "\nInverter Type: TruncatedSVD\n"},
        {"-invertertype", "-inv", "TSVD", reinterpret_cast<int*>(&inInverterType), invertertype_TruncatedSVD, &invertertypeset, "\nInverter Type: TruncatedSVD\n"},
        {"-searchvolumetype", "-vol", "InEntireBrain", reinterpret_cast<int*>(&inSearchVolumeType), searchvolumetype_InEntireBrain, &searchvolumetypset, "\nSearch Volume: InEntireBrain\n"},
        {"-initialguesstype", "-guess", "Standard", reinterpret_cast<int*>(&inInitialGuessType), initialguesstype_Standard, &initialguesstypeset, "\nInitial Guess Type: Standard\n"},
    };
    for (const auto& c : cases) {
        for (const char* name : {c.longName, c.shortName}) {
            EXPECT_EQ(decode({name, c.word}), c.echo) << name << " " << c.word;
            EXPECT_EQ(*c.variable, c.value) << name << " " << c.word;
            // For a word that equals the start value, such as EEG or BEM, the value check passes
            // even if nothing was decoded; this flag and the echo are what prove it.
            EXPECT_TRUE(*c.set) << name << " " << c.word;
        }
    }
}

TEST(DecodeKeywords, ValuesThatMatchNoWordAreToldAndRefuseTheRun)
{
    // Standard output keeps its old line, printed only until a valid word was given; every
    // such value is told on standard error and refuses the run, also after a valid word.
    const struct {
        // The sensor row is the odd one out: an unknown sensor type prints nothing on standard
        // output, only the message on standard error.
        std::vector<std::string> arguments;
        std::string out, err;
    } cases[] = {
        {{"-fwd", "Foo"}, "\n Invalid forward type: Foo\n",
         "dorvane: unknown value Foo of option -fwd (it takes Sphere, BEM or FEM)\n"},
        {{"-fwd", "FEM", "-fwd", "Foo"}, "\nForward Type: FEM\n",
         "dorvane: unknown value Foo of option -fwd (it takes Sphere, BEM or FEM)\n"},
        {{"-sens", "eeg"}, "", "dorvane: unknown value eeg of option -sens (it takes EEG or MEG)\n"},
        {{"-inversetype", "sLoretaFocus"}, "\n Invalid inverse type: sLoretaFocus\n",
         "dorvane: unknown value sLoretaFocus of option -inversetype (it takes L2, Loreta, sLoreta, sLoretaFOCUSS or "
         "sLoretaFocuss)\n"},
        {{"-opt", "simplex"}, "\n Invalid optimizer type: simplex\n",
         "dorvane: unknown value simplex of option -opt (it takes Simplex, Marquardt or SimulatedAnnealing)\n"},
        {{"-crit", "X"}, "\n Invalid criteria type: X\n",
         "dorvane: unknown value X of option -crit (it takes MinimumSquareError, MaximumEntropy or MaximumProbability)\n"},
        {{"-inv", "tsvd"}, "\n Invalid inverter type: tsvd\n",
         "dorvane: unknown value tsvd of option -inv (it takes Tikhonow, TruncatedSVD or TSVD)\n"},
        {{"-vol", "Box"}, "\n Invalid search volume type: Box\n",
         "dorvane: unknown value Box of option -vol (it takes InEntireBrain)\n"},
        {{"-guess", "Random"}, "\n Invalid initial guess type: Random\n",
         "dorvane: unknown value Random of option -guess (it takes Standard)\n"},
    };
    for (const auto& c : cases) {
        // decode() captures standard output only, so the capture of standard error has to be
        // started around it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(c.arguments), c.out) << c.arguments[1];
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.arguments[1];
        EXPECT_TRUE(OptionValueRefused) << c.arguments[1];
    }

    // A refused word changes neither the type nor its flag, so the default BEM stays. After a
    // valid word the earlier choice stays instead, FEM in the next call.
    decode({"-fwd", "Foo"});
    EXPECT_EQ(inForwardType, forwardtype_BEM);
    EXPECT_FALSE(forwardtypeset);
    decode({"-fwd", "FEM", "-fwd", "Foo"});
    EXPECT_EQ(inForwardType, forwardtype_FEM);
    decode({"-fwd", "FEM", "-fwd", "Sphere"});
    EXPECT_EQ(inForwardType, forwardtype_Sphere);
    // The call before this pair of valid words was refused, so this also shows that the reset
    // clears the refusal.
    EXPECT_FALSE(OptionValueRefused);
    decode({"-sens", "eeg"});
    EXPECT_EQ(inSensorType, sensortype_EEG);
    EXPECT_FALSE(sensortypeset);
}

// Parses the usage text as printed and decodes each word found there, so that a word added to the
// help but not to the decoder fails. It depends on the layout of that text.
TEST(DecodeKeywords, EveryWordTheUsageTextShowsIsAccepted)
{
    testing::internal::CaptureStdout();
    printUsage();
    std::istringstream usage(testing::internal::GetCapturedStdout());
    // The procedure words stand between the -i line and its description; a type option's
    // words follow its long name on its line.
    std::vector<std::vector<std::string>> runs;
    bool procedures = false;
    int words = 0;
    for (std::string line; std::getline(usage, line);) {
        std::istringstream tokens(line);
        std::vector<std::string> t;
        for (std::string token; tokens >> token;)
            if (token != "|") t.push_back(token);
        // This line switches to reading procedure words and holds none itself, hence the continue.
        if (t.size() >= 2 && t[1] == "-inverseproceduretype") {
            procedures = true;
            continue;
        }
        // Cleared before the next check, so that the words of the description are not taken for
        // procedures.
        if (procedures && !t.empty() && t[0] == "Inverse") procedures = false;
        if (procedures) {
            for (const std::string& word : t) runs.push_back({"-i", word});
            continue;
        }
        // A type option's line has a short name, a long name and then its words. A third token
        // that starts with '<' is a placeholder for a free value, so such lines are passed over.
        // Each word is queued under both names.
        if (t.size() >= 3 && t[0][0] == '-' && t[1][0] == '-' && t[2][0] != '<')
            for (size_t k = 2; k < t.size(); ++k) runs.push_back({t[1], t[k]}), runs.push_back({t[0], t[k]});
    }
    for (const auto& run : runs) {
        testing::internal::CaptureStderr();
        decode(run);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << run[0] << " " << run[1];
        EXPECT_FALSE(OptionValueRefused) << run[0] << " " << run[1];
        if (run[0] == "-i") {
            EXPECT_TRUE(ValidInverseProcedure) << run[1];
            ++words;
        }
    }
    // Without this count the test would pass even if the parsing above had found no procedure
    // words at all.
    EXPECT_EQ(words, 36);
}

// Calls decodeKeywords directly, because decode() builds its arguments from strings and cannot
// pass a null pointer. "-o" and "out" would be a valid pair, so the null alone accounts for the
// unchanged variables.
TEST(DecodeKeywords, NullNameOrValueChangesNothing)
{
    resetOptionVariables();
    char option[] = "-o";
    char value[] = "out";
    testing::internal::CaptureStdout();
    decodeKeywords(nullptr, value);
    decodeKeywords(option, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(ResultFileNamePresent);
    EXPECT_EQ(ResultFileName, nullptr);
}
