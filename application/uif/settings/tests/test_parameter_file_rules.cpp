// The lexical rules of the parameter file, the rules of single sections, and the
// configuration errors that end the run.
#include "application/uif/settings/tests/ParameterFileRun.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/settings/UIF_ParameterValues.h"
#include "testsupport/RunInChild.h"

#include <cmath>

namespace {

/// Reads text through the procedure layer in a child process.
ChildOutcome readInChild(const TempFolder& folder, const std::string& text)
{
    // Each call rewrites run.par in the folder passed in, so a loop over several cases can share
    // one folder.
    writeBytes(folder / "run.par", text);
    // The read runs in a child because a configuration error ends the process, which would
    // otherwise take the test program with it. What the child stores in r, f and p stays in the
    // child; the caller judges the run by exit status and captured output alone.
    return runInChild([&] {
        ReferenceDataSettings_c r;
        FileFormatSettings_c f;
        InverseParameters_c p;
        uif2.uif2_read_ParameterFile(folder / "run.par", r, f, p);
    });
}

// Packs the values as raw single-precision bytes in the byte order of the host, with no count or
// header in front. The length is passed explicitly because the bytes may contain zeros: {0.5f,
// -1.5f} gives a string of 8 bytes.
std::string floats(std::initializer_list<float> values)
{
    return std::string(reinterpret_cast<const char*>(values.begin()), values.size() * sizeof(float));
}

}  // namespace

TEST(ParameterFileRules, MissingFileAndFileWithoutSections)
{
    TempFolder folder;
    ParameterRun missing;
    // The read fails, yet the line naming the file is still expected on standard output, so that
    // echo must not depend on the file being opened successfully.
    readParameterPath(folder / "none.par", missing);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.out, readLine(folder / "none.par"));

    ParameterRun folderAsFile;
    readParameterPath(folder.path(), folderAsFile);
    EXPECT_FALSE(folderAsFile.ok);

    ParameterRun plain;
    // None of the three headings counts: the first differs in case, the second has blanks inside
    // the brackets and the third is commented out. The two keys above them therefore have no
    // section that reads them, and numchan stays at -1 and goodnessoffit at 80.0 although the file
    // gives 32 and 3.
    readParameterText(folder, "numchan= 32\ngoodnessoffit= 3\n[optimizer]\n[ Optimizer ]\n# [Optimizer]\n", plain);
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.out, readLine(folder / "run.par"));
    EXPECT_EQ(plain.r.m_numchan, -1);
    EXPECT_FALSE(plain.p.m_OptimizerSettings.m_bUpdatedSettings);
    EXPECT_EQ(plain.p.m_OptimizerSettings.m_goodnessoffit, 80.0);
}

TEST(ParameterFileRules, KeysAreGlobalAndTheFirstOccurrenceWins)
{
    struct Case {
        const char* text;
        int numchan;
    };
    // A value is used only if the section that reads it is present, but the key itself is searched
    // for in the whole file. The two rows with both 16 and 32 give 16 whichever header stands
    // above it, because only position in the file decides. An expected -1 means that numchan kept
    // its initial value.
    const Case cases[] = {
        {"[FIF]\nnumchan= 32\n[ReferenceData]\n", 32},         // key under another header
        {"numchan= 32\n[FIF]\n[ReferenceData] # data\n", 32},  // header after the key, comment after it
        {"[FIF]\nnumchan= 32\n", -1},                          // the reading section is absent
        {"[ReferenceData]\nnumchan= 16\n[FIF]\nnumchan= 32\n", 16},
        {"[FIF]\nnumchan= 16\n[ReferenceData]\nnumchan= 32\n", 16},
        {"[ReferenceData]\nnumchan=32\n", -1},                 // key joined to its value
        {"[ReferenceData]\nnumchan=\n\n   40\n", 40},          // key alone, value on a later line
        {"[ReferenceData]\nnumchan=\n# 50\n", -1},             // a comment line's first token is no number
        {"[ReferenceData]\nnumchan= 24abc\n", 24},             // digits then letters
        {"[ReferenceData]\n#numchan= 16\n//numchan= 8\n  numchan= 12\n", 12},
        {"[ReferenceData]\nnumchan= 99999999999\n", -1},       // beyond 32 bits: not read
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new ParameterRun for each case keeps a value read by one row from passing for the
        // result of the next, which matters most for the rows that expect -1.
        ParameterRun run;
        readParameterText(folder, c.text, run);
        EXPECT_EQ(run.r.m_numchan, c.numchan);
    }
}

TEST(ParameterFileRules, RealsPassThroughSinglePrecision)
{
    struct Case {
        const char* value;
        double stored;
    };
    // The stored values are the nearest floats widened to double, hence 0.10000000149011612 for
    // 0.1. The fourth text lies just above the midpoint between 1 and the next float. Converted
    // straight to float it rounds up; converted to double first it would land exactly on the
    // midpoint and then round to even, giving 1.0. The last value exceeds the largest float, about
    // 3.4e38, so the initial 80.0 remains.
    const Case cases[] = {{"0.1", 0.10000000149011612},
                          {"1e-8", 9.99999993922529e-09},
                          {"2.5", 2.5},
                          {"1.0000000596046447753906251", 1.00000011920928955078125},  // rounded once
                          {"1e39", 80.0}};                                               // beyond float: not read
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ParameterRun run;
        readParameterText(folder, std::string("[Optimizer]\ngoodnessoffit= ") + c.value + "\n", run);
        EXPECT_EQ(run.p.m_OptimizerSettings.m_goodnessoffit, c.stored);
    }
}

TEST(ParameterFileRules, ListsInTextAndInBinaryFiles)
{
    struct Case {
        const char* posx;
        std::vector<double> x;
    };
    // Text after the key on the same line is taken as a file name, so values written in the file
    // must start on a later line. In the row with posy, posx still lacks one value after "1 2";
    // the search goes on, passes over the word "posy=" and takes the 7. In the row with "e", the 4
    // behind it is lost and the third value comes from the next line.
    const Case cases[] = {
        {"posx= 1 2 3\n", V(0, 0, 0)},                       // "1" names a binary file that does not exist
        {"posx=\n1, 2, 3\n", V(1, 2, 3)},
        {"posx=\nx: 1 2\n# 9\n3\n", V(1, 2, 3)},             // label, comment line, values over two lines
        {"posx=\n1 2\nposy=\n7 8 9\n", V(1, 2, 7)},          // a short list takes the next line's values
        {"posx=\n1 2 e 4\n5\n", V(1, 2, 5)},                 // a candidate that is no number ends the line
        {"posx=\n1\n", V(1, 0, 0)},                          // the file ends: the rest is 0
        {"posx= x.bin\n", V(0.5, -1.5, 0)},                  // a short binary file: the rest is 0
        {"posx= sub/x.bin\n", V(0, 0, 0)},                   // a name with a folder is taken as written
    };
    TempFolder folder;
    // The file holds two floats while three positions are requested, which leaves the third at 0.
    // It lies beside run.par, where a plain name such as x.bin is looked up.
    writeBytes(folder / "x.bin", floats({0.5f, -1.5f}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posx);
        ParameterRun run;
        // The count fixes the length of the lists before any value is read, so posx has three
        // entries in each row however few the file supplies.
        readParameterText(folder, std::string("[InitialGuess]\nnuminitialguesspos= 3\n") + c.posx, run);
        EXPECT_EQ(text(run.p.m_InitialGuessSettings.posx), text(c.x));
        // The length of posy follows the count too, even in the rows that do not mention posy at
        // all.
        EXPECT_EQ(run.p.m_InitialGuessSettings.posy.length(), 3u);
    }
}

TEST(ParameterFileRules, FifSelections)
{
    struct Case {
        const char* text;
        bool magnetometers;
        int dataset;
    };
    // Any nonzero number switches the magnetometers on, as the 2 shows, and a negative dataset
    // number ends as 0.
    const Case cases[] = {{"", false, 0},
                          {"Use_All_Magnetometers= 2\nUse_Dataset_Number= -4\n", true, 0},
                          {"Use_All_Magnetometers= 0\nUse_Dataset_Number= 2\n", false, 2}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterRun run;
        // Both fields start with values that the first row must not leave in place. With [FIF]
        // present and its keys absent, the reader has to write false and 0 itself; starting from
        // those values would hide a reader that writes nothing.
        run.r.use_all_magnetometer = true;
        run.r.use_Dataset_number = 5;
        readParameterText(folder, std::string("[FIF]\n") + c.text, run);
        EXPECT_EQ(run.r.use_all_magnetometer, c.magnetometers);
        EXPECT_EQ(run.r.use_Dataset_number, c.dataset);
    }
}

TEST(ParameterFileRules, ReferenceDataSampleWindow)
{
    struct Case {
        const char* text;
        long numsamples, startsample, stopsample;
        std::string echo;
    };
    // A positive numsamples decides the end of the window: 10 + 100 gives 110 and the 20 in the
    // file is dropped. Without it the count is stop minus start, so 5 - 10 gives -5, and no sample
    // count is echoed. The third sum, 4000000000, does not fit in 32 bits and needs a wider long.
    // In the last row, 0 and -3 are treated as not given, which leaves -1 throughout and only the
    // section line in the output.
    const Case cases[] = {
        {"numsamples= 100\nstartsample= 10\nstopsample= 20\n", 100, 10, 110,
         "ReferenceData Section present\nNumber of Samples: 100\nStartsample: 10\nStopsample: 110\n"},
        {"startsample= 10\nstopsample= 5\n", -5, 10, 5, "ReferenceData Section present\nStartsample: 10\nStopsample: 5\n"},
        {"numsamples= 2000000000\nstartsample= 2000000000\n", 2000000000, 2000000000, 4000000000,
         "ReferenceData Section present\nNumber of Samples: 2000000000\nStartsample: 2000000000\nStopsample: 4000000000\n"},
        {"numsamples= 0\nstartsample= -3\n", -1, -1, -1, "ReferenceData Section present\n"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterRun run;
        readParameterText(folder, std::string("[ReferenceData]\n") + c.text, run);
        EXPECT_EQ(run.r.m_numsamples, c.numsamples);
        EXPECT_EQ(run.r.m_startsample, c.startsample);
        EXPECT_EQ(run.r.m_stopsample, c.stopsample);
        EXPECT_EQ(run.out, readLine(folder / "run.par") + c.echo);
        // The flag records that the section was present, not that a value was accepted: it is
        // expected even for the last row, where each field ends at -1.
        EXPECT_TRUE(run.r.m_bUpdatedSettings);
    }
}

TEST(ParameterFileRules, CovWindowFromTheSampleRange)
{
    struct Case {
        const char* text;
        std::string window, note;
    };
    const char* const derived = "\t(Active time window derived from 'startsample=' and 'stopsample='.)\n";
    // The stop sample is exclusive while the window is inclusive, so 10 and 110 become [10, 109].
    // With no stop sample the window is open to inf, and a stop before the start gives the empty
    // window [0, -1]. An explicit covActiveWin, whose two numbers stand on the line after the
    // keyword, takes precedence over the sample range and changes the note.
    const Case cases[] = {
        {"startsample= 10\nstopsample= 110\n", "[10, 109]", derived},
        {"startsample= 10\n", "[10, inf]", derived},
        {"startsample= 10\nstopsample= 5\n", "[0, -1]", derived},
        {"startsample= 10\ncovActiveWin\n3 4\n", "[3, 4]",
         "\t(Active time window set, values of 'startsample=' and 'stopsample=' will be ignored.)\n"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterRun run;
        readParameterText(folder, std::string("[ReferenceData]\n[Cov]\n") + c.text, run);
        EXPECT_EQ(text(run.p.m_dataCovParams.active_time_win), c.window);
        // The search string joins heading, note and window, so it also checks that they follow
        // each other directly. A search is used instead of full equality because the output also
        // contains the file line and the [ReferenceData] echo.
        EXPECT_NE(run.out.find("Cov section present:\n" + c.note + "\tactive time window: " + c.window + "\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(ParameterFileRules, CovAndSamEcho)
{
    TempFolder folder;
    ParameterRun run;
    // The keys of both sections stand together under [SAM], and the [Cov] values are still found.
    // The keyword badChannels has no equals sign, and its names, as many as numberOfBadChannels
    // says, follow on the next line.
    readParameterText(folder,
                      "[Cov]\n[SAM]\ncovType= Caccu\neegReferenceIncluded= 0\nnumberOfBadChannels= 1\nbadChannels\n"
                      "O1\nnoiseTypeActive= predetermined\nnoiseValueActive= 2.5\nsamNoiseCorrection= pseudoZ\n",
                      run);
    // The whole output is compared, so an added or reordered echo line breaks this test. Settings
    // absent from the file show their defaults: a control window of [0, -1], no regularization,
    // the singular value as control noise and sourceMoment as the unit.
    EXPECT_EQ(run.out, readLine(folder / "run.par") +
                           "Cov section present:\n"
                           "\t(Active time window derived from 'startsample=' and 'stopsample='.)\n"
                           "\tactive time window: [0, inf]\n"
                           "\tcontrol time window: [0, -1]\n"
                           "\ttype of covariance calculation: Caccu\n"
                           "\teeg reference channel included: no\n"
                           "\tgood channels: []\n"
                           "\tbad channels: [\"O1\"]\n"
                           "\tregularization: not used\n"
                           "\tsensor noise definition:\n"
                           "\t  active time window:  predetermined value [2.5]\n"
                           "\t  control time window: smallest singular value of non-regularized data covariance matrix\n"
                           "SAM section present:\n"
                           "\tunit for SAM images: sourceMoment\n"
                           "\tnoise correction: pseudoZ\n");
}

TEST(ParameterFileRules, InitialGuessDirectionsAreNormalised)
{
    TempFolder folder;
    ParameterRun run;
    // Each list holds one component of both directions, so the directions are read down the lists:
    // (0.1, 0.2, 0.3) and (1, 0, 0).
    readParameterText(folder,
                      "[InitialGuess]\nnuminitialguessdir= 2\ndirx=\n0.1 1\ndiry=\n0.2 0\ndirz=\n0.3 0\n", run);
    const initialguess_c& g = run.p.m_InitialGuessSettings;
    const float x = 0.1f, y = 0.2f, z = 0.3f;
    // The squares are multiplied and added as floats, in this order, and only the sum is widened
    // for the square root. The checks below compare exactly, so a sum taken in double or grouped
    // differently could miss by the last bits.
    const double length = std::sqrt(static_cast<double>((x * x + y * y) + z * z));
    EXPECT_EQ(g.dirx[0], static_cast<double>(x) / length);
    EXPECT_EQ(g.diry[0], static_cast<double>(y) / length);
    EXPECT_EQ(g.dirz[0], static_cast<double>(z) / length);
    EXPECT_EQ(text(g.dirx), text(V(static_cast<double>(x) / length, 1.0)));
    EXPECT_NE(run.out.find("Number of initial guess directions 2\n"), std::string::npos);
    EXPECT_NE(run.out.find("Initial guess direction: x 1.000000 y 0.000000 z 0.000000\n"), std::string::npos);
}

TEST(ParameterFileRules, SectionRules)
{
    TempFolder folder;
    ParameterRun run;
    // Numbers outside what a section accepts do not stop the run; they are replaced. A
    // cutoffcriterium of 3 ends as 2, a signalsubspaceseparation of 3 as 1, and a numbercomponents
    // of 0 as 1. A negative fast leaves the fast mode off, unlike a plain nonzero test.
    readParameterText(folder,
                      "[RegularizationTSVD]\ncutoffcriterium= 3\n[STR]\nfast= -2\n[MUSIC]\n"
                      "signalsubspaceseparation= 3\nnumbercomponents= 0\n[FileFormats]\nBEMSystemMatrixIn= 3\n"
                      "SourceSpaceIn= 4\nLeadFieldIn= 0\nResultOut= 8\nReferenceDataIn= 1\nHeadGridIn= 2\n",
                      run);
    EXPECT_EQ(run.p.m_TSVDSettings.m_cutoffcriterium, 2);
    EXPECT_FALSE(run.p.m_STRSettings.m_fastModus);
    EXPECT_EQ(run.p.m_MUSICSettings.m_nSignalSubSpaceSeparationMode, 1);
    EXPECT_EQ(run.p.m_MUSICSettings.m_nNumberOfComponents, 1);
    EXPECT_EQ(run.f.m_eBEMSystemMatrixIn, EzuMatrix);
    EXPECT_EQ(run.f.m_eSourceSpaceGridFileType, EzuGrid);
    EXPECT_EQ(run.f.m_eLeadFieldMatrixIn, EzuLeadField);
    EXPECT_EQ(run.f.m_eResultOut, VistaEzuOut);
    EXPECT_EQ(run.f.m_eReferenceDataIn, VistaIn);
    EXPECT_EQ(run.f.m_eHeadGridFileType, EzuGrid);
    EXPECT_TRUE(run.f.m_bUpdatedSettings);

    // Without the [FileFormats] heading the ResultOut line has no effect on the update flag, which
    // callers can use to tell whether the section was there.
    ParameterRun formatsWithoutHeader;
    readParameterText(folder, "ResultOut= 1\n", formatsWithoutHeader);
    EXPECT_EQ(formatsWithoutHeader.f.m_eResultOut, VistaEzuOut);
    EXPECT_FALSE(formatsWithoutHeader.f.m_bUpdatedSettings);
}

TEST(ParameterFileRules, EveryHeadingTheReaderKnowsPassesTheUnknownSectionCheck)
{
    // Each heading on its own line; one misspelt heading shows that the check reports.
    const std::string text =
        "[FIF]\n[ReferenceData]\n[SphereSimulator]\n[EEGBEMSimulator]\n[Optimizer]\n[InitialGuess]\n"
        "[RegularizationTSVD]\n[STR]\n[RegularizationTikhonov]\n[MUSIC]\n[Cov]\n[SAM]\n[SearchVolume]\n"
        "[VorlixSimulator]\n[CTFBalancing]\n[VorlixGridGenerator]\n[VorlixInverseGeneral]\n[VorlixAnnealing]\n"
        "[ConductivityEstimation]\n[VorlixRegularization]\n[VorlixTSVD]\n[FileFormats]\n[Errors]\n";
    TempFolder folder;
    const std::string name = folder / "run.par";
    writeBytes(name, text + "[VorlixTSVd]\n");
    testing::internal::CaptureStderr();
    uif_reportUnknownSections(name);
    // Equality with a single message is what proves that the known headings pass: a report about
    // any of them would add text to the captured output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dorvane: parameter file " + name + ", line 24: unknown section [VorlixTSVd] (skipped)\n");
}

TEST(ParameterFileRules, FemSections)
{
    struct Case {
        const char* text;
        bool balancing;
        std::string coefficients, labels;
    };
    // There are 14 entries: seven labels followed by seven tensor labels, the latter zero by
    // default.
    const std::string defaultLabels = text(VI(1000, 3, 1, 8, 7, 6, 9, 0, 0, 0, 0, 0, 0, 0));
    // Balancing needs three things at once: both headings and the coefficient file name. Missing
    // any one leaves it off and the stored name empty. The last two rows differ in how a short
    // tensor list is completed. In text, "9 9" is followed by the labels of the remaining
    // positions, 3 to 7; from a binary file, 8 and 9 are followed by zeros.
    const Case cases[] = {
        {"[CTFBalancing]\nCTFCoeffMatrixFilename= c.txt\n", false, "", defaultLabels},
        {"[VorlixSimulator]\n[CTFBalancing]\n", false, "", defaultLabels},
        {"[VorlixSimulator]\nCTFCoeffMatrixFilename= c.txt\n", false, "", defaultLabels},
        {"[VorlixSimulator]\n[CTFBalancing]\nCTFCoeffMatrixFilename= c.txt\n", true, "c.txt", defaultLabels},
        {"[VorlixGridGenerator]\nvo_perm= p.knw\n", false, "", defaultLabels},
        {"[VorlixGridGenerator]\nnummaterials= 7\nlabels=\n1 2 3 4 5 6 7\ntensorlabels=\n9 9\n", false, "",
         text(VI(1, 2, 3, 4, 5, 6, 7, 9, 9, 3, 4, 5, 6, 7))},
        {"[VorlixGridGenerator]\nnummaterials= 7\nlabels=\n1 2 3 4 5 6 7\ntensorlabels= t.bin\n", false, "",
         text(VI(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0))},
    };
    TempFolder folder;
    // Two 32-bit integers, 8 and 9, with the low byte first. The explicit length of 8 is needed
    // because a string built from the literal alone would stop at the first zero byte.
    writeBytes(folder / "t.bin", std::string("\x08\0\0\0\x09\0\0\0", 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterRun run;
        readParameterText(folder, c.text, run);
        EXPECT_EQ(run.p.m_VorlixSimSettings.m_CTFBalancing, c.balancing);
        EXPECT_EQ(run.p.m_VorlixSimSettings.m_CTFCoeffMatrixFilename, c.coefficients);
        EXPECT_EQ(text(run.p.m_VorlixGridSettings.m_Labels), c.labels);
    }
}

TEST(ParameterFileRules, SphereAndGridReadTheSameConductivities)
{
    TempFolder folder;
    ParameterRun run;
    // Both sections start at the first conductivities key and differ only in how many values they
    // take. The spheres stop after 1 2 3. The grid needs seven, has six after "5 6", passes over
    // the second key as a mere word and takes the first 9 behind it.
    readParameterText(folder,
                      "[SphereSimulator]\n[VorlixGridGenerator]\nnumspheres= 3\nnummaterials= 7\n"
                      "conductivities=\n1 2 3 4\n5 6\nconductivities=\n9 9 9\n7 8\n",
                      run);
    EXPECT_EQ(text(run.p.m_SpheresSettings.m_Conductivities), text(V(1, 2, 3)));
    EXPECT_EQ(text(run.p.m_VorlixGridSettings.m_Conductivities), text(V(1, 2, 3, 4, 5, 6, 9)));
}

TEST(ParameterFileRules, ConductivityEstimation)
{
    struct Case {
        const char* text;
        int tissues;
        std::string perTissue;
    };
    // Unlike the position lists, this one is not padded: with two tissues and the single value 5,
    // the 5 is discarded and the list keeps its initial content, while the tissue count is still
    // stored as 2.
    const Case cases[] = {{"numberoftissues= 0\nnumberofcondpertissue=\n5\n", 0, text(VI(0))},
                          {"numberoftissues= 2\nnumberofcondpertissue=\n5\n", 2, text(VI(0))},  // incomplete: kept
                          {"numberoftissues= 2\nnumberofcondpertissue=\n5 6\n", 2, text(VI(5, 6))}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterRun run;
        readParameterText(folder, std::string("[ConductivityEstimation]\n") + c.text, run);
        EXPECT_EQ(run.p.m_VorlixCondEstimateSettings.m_numberoftissues, c.tissues);
        EXPECT_EQ(text(run.p.m_VorlixCondEstimateSettings.m_numberofcondpertissue), c.perTissue);
    }
}

TEST(ParameterFileRules, WordsUpToTheLinePieceLength)
{
    TempFolder folder;
    // This is the longest word that is accepted, and it must arrive uncut. The "overlong" error
    // case uses one character more and ends the run.
    const std::string longest(UIF_maxWord, 'a');
    ParameterRun run;
    readParameterText(folder, "[EEGBEMSimulator]\nsystemmatrixfilename=\n" + longest + "\n", run);
    EXPECT_EQ(run.p.m_BEMSettings.m_MatrixFileName, longest);
}

TEST(ParameterFileErrors, ConfigurationErrorsEndTheRunWithStatusOne)
{
    struct Case {
        const char* name;
        std::string text;
        std::string err;      // exact standard error; "*" for any
        std::string outEnd;   // the end of standard output
    };
    const std::string header = "\aError:\nParameter file: ";
    // Output is expected to stop at the fault, so a section placed after it, such as
    // [SearchVolume], leaves no echo. In "direction" the first direction is still echoed before
    // the zero-length second one ends the run. In "infinite", 1e30 fits in a float but its square
    // does not, so the length is infinite. In "count", the number is refused because the file is
    // too small to hold that many values. The "materials" message goes to standard output, which
    // is why its error text is empty.
    const Case cases[] = {
        {"cov", "[Cov]\ncovType= secmoment\n[SearchVolume]\n",
         "\aError in parameter file: 'covType=': Unkown value 'secmoment'.\n", "Cov section present:\n"},
        {"sam", "[SAM]\nsamUnit= power\n[SearchVolume]\n",
         "\tError in parameter file: 'samUnit=': Unkown value 'power'.\n", "SAM section present:\n"},
        {"materials", "[VorlixGridGenerator]\nnummaterials= 5\n[FileFormats]\n", "",
         "VorlixGridGenerator Section present\n  ERROR in Vorlix Grid Parameters : nummaterials != 7\n"},
        {"direction", "[InitialGuess]\nnuminitialguessdir= 2\ndirx=\n1 0\ndiry=\n0 0\ndirz=\n0 0\n",
         "\aError in parameter file: initial guess direction 2 ('dirx=', 'diry=', 'dirz=') has length zero.\n",
         "Initial guess direction: x 1.000000 y 0.000000 z 0.000000\n"},
        {"infinite", "[InitialGuess]\nnuminitialguessdir= 1\ndirx=\n1e30\ndiry=\n0\ndirz=\n0\n",
         "\aError in parameter file: initial guess direction 1 ('dirx=', 'diry=', 'dirz=') has no finite length.\n",
         "Number of initial guess directions 1\n"},
        {"overlong", "[VorlixSimulator]\nkavrint= " + std::string(UIF_maxWord + 1, 'k') + "\n",
         "\aError in parameter file: 'kavrint=': value longer than 31999 characters.\n",
         "VorlixSimulator Section present\n"},
        {"count", "[SphereSimulator]\nnumspheres= 2000000000\n",
         "\aError in parameter file: 'radii=': 2000000000 values are more than the file can hold.\n",
         "SphereSimulator Section present\n"},
        {"duplicate", "[Cov]\nnumberOfGoodChannels= 2\ngoodChannels\nCz Cz\n", "",
         "Cov section present:\n"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = readInChild(folder, c.text);
        // Checked apart from the status so that a child killed by a signal is not mistaken for one
        // that ended in an orderly way.
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        const std::string name = folder / "run.par";
        // This message comes from the channel list rather than the parameter reader, so it lacks
        // the header that names the parameter file. The case is picked out by name before the
        // empty err field is examined, because an empty field otherwise demands silent standard
        // error.
        if (std::string(c.name) == "duplicate")
            EXPECT_EQ(outcome.err,
                      "\aFatal error in FIL_ChannelList_c::set_next_channelName():\n\tChannel names must be unique.\n");
        else if (!c.err.empty())
            EXPECT_EQ(outcome.err, header + name + "\n" + c.err);
        else
            EXPECT_EQ(outcome.err, "");
        // The size must be checked with ASSERT, since the subtraction on the next line is unsigned
        // and would wrap around for output shorter than the expected ending. A failure here leaves
        // the test at once, so later cases are not run.
        ASSERT_GE(outcome.out.size(), c.outEnd.size());
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - c.outEnd.size()), c.outEnd) << outcome.out;
    }
}
