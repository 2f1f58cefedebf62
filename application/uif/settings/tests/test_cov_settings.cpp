// The [Cov] and [SAM] readers: values, error texts, and the ends of the run that a
// configuration error causes; with the interval and channel-list text forms they echo.
#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::string_literals;

namespace {

// Writes text as cov.par and runs the [Cov] reader on it alone, handing over the key names to look
// for. The result is the error text, empty on success; values set before an error stay in cov.
std::string readCov(const TempFolder& folder, const std::string& text, INV_DataCovParams_c& cov)
{
    writeBytes(folder / "cov.par", text);
    FIL_IOEngine_c file(folder / "cov.par");
    EXPECT_TRUE(file.openToRead());
    return cov.read_from_parameterFile(file, "covActiveWin", "covControlWin", "covType=", "eegReferenceIncluded=",
                                       "numberOfGoodChannels=", "goodChannels", "numberOfBadChannels=", "badChannels",
                                       "regularizationValue=", "regularisationNoiseControlled=", "noiseTypeActive=",
                                       "noiseValueActive=", "noiseTypeControl=", "noiseValueControl=");
}

template <class T> std::string streamed(const T& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Builds the binary form of a channel list: one 21-byte record per name, cut to 20 characters so
// that at least one NUL ends it. Fp1 and C3 give 42 bytes, with 18 NULs after Fp1.
std::string nameRecords(std::initializer_list<std::string> names)
{
    std::string bytes;
    for (const std::string& name : names) {
        std::string record = name.substr(0, 20);
        record.resize(21, '\0');
        bytes += record;
    }
    return bytes;
}

}  // namespace

TEST(CovSettings, SectionWithoutKeysGivesDefaults)
{
    TempFolder folder;
    INV_DataCovParams_c cov;
    cov.reg_value = 5.0;  // a missing value resets it
    EXPECT_EQ(readCov(folder, "[Cov]\n", cov), "");
    // Read on its own, a section without covActiveWin leaves the window empty. Through
    // uif_readParameterFile the same section ends with [0, inf], as the table in
    // test_parameter_file_keys.cpp expects.
    EXPECT_TRUE(cov.active_time_win.empty());
    EXPECT_TRUE(cov.control_time_win.empty());
    EXPECT_EQ(cov.cov_calc_type, INV_DataCovParams_c::Cmean);
    EXPECT_TRUE(cov.eeg_reference_channel_included);
    EXPECT_EQ(cov.good_channels.numberOfChannels(), 0);
    EXPECT_EQ(cov.bad_channels.numberOfChannels(), 0);
    EXPECT_EQ(cov.reg_value, -1.0);
    EXPECT_TRUE(cov.reg_noiseCtrl);
    EXPECT_EQ(cov.noiseTypeActive, INV_NoiseTypes::smallest_singular_value);
    EXPECT_EQ(cov.noiseTypeControl, INV_NoiseTypes::smallest_singular_value);
    EXPECT_EQ(cov.noiseValueActive, 0.0);
    EXPECT_EQ(cov.noiseValueControl, 0.0);
}

TEST(CovSettings, ValuesAndErrorTexts)
{
    struct Case {
        std::string text;
        std::string error;
        std::string active, good;
    };
    // A reversed window collapses to [0, -1] and a wholly negative one opens to [0, inf]. Two text
    // names for a count of three leave one empty name, while a binary list with too few records is
    // an error. Text names split after 20 characters, so 25 letters give two names. The secmoment
    // row shows that a window read before the error remains.
    const Case cases[] = {
        {"covActiveWin\n100 50\n", "", "[0, -1]", "[]"},
        {"covActiveWin\n-5 -1\n", "", "[0, inf]", "[]"},
        {"covActiveWin\n7\n", "", "[0, -1]", "[]"},  // one integer is no window
        {"covActiveWin win.bin\n", "", "[3, 9]", "[]"},
        {"covActiveWin short.bin\n", "", "[0, -1]", "[]"},
        {"covActiveWin\n1 2\ncovType= secmoment\neegReferenceIncluded= 0\n",
         "Error in parameter file: 'covType=': Unkown value 'secmoment'.", "[1, 2]", "[]"},
        {"numberOfGoodChannels= 3\ngoodChannels\nFp1 Cz\n", "", "[0, -1]", "[\"Fp1\" \"Cz\" \"\"]"},
        {"numberOfGoodChannels= 2\n", "Error in parameter file: Missing key 'goodChannels'.", "[0, -1]", "[]"},
        {"numberOfGoodChannels= 2\ngoodChannels\nABCDEFGHIJKLMNOPQRSTUVWXY\n", "", "[0, -1]",
         "[\"ABCDEFGHIJKLMNOPQRST\" \"UVWXY\"]"},
        {"numberOfGoodChannels= 2\ngoodChannels names.bin\n", "", "[0, -1]", "[\"Fp1\" \"C3\"]"},
        {"numberOfGoodChannels= 3\ngoodChannels names.bin\n", "Error in parameter file: Missing key 'goodChannels'.",
         "[0, -1]", "[]"},
        {"numberOfGoodChannels= 0\ngoodChannels\nFp1\n", "", "[0, -1]", "[]"},
        {"noiseTypeActive= predetermined\n",
         "Error in parameter file: 'noiseValueActive=' is mandatory if 'noiseTypeActive=' is set to 'predetermined'.",
         "[0, -1]", "[]"},
        {"noiseTypeControl= predetermined\n",
         "Error in parameter file: 'noiseValueControl=' is mandatory if 'noiseTypeControl=' is set to 'predetermined'.",
         "[0, -1]", "[]"},
        {"noiseTypeActive= singularValue\n", "", "[0, -1]", "[]"},
        {"noiseTypeControl= Predetermined\n",
         "Error in parameter file: 'noiseTypeControl=': Unkown value 'Predetermined'.", "[0, -1]", "[]"},
        {"covType=\nCaccu\n", "", "[0, -1]", "[]"},
        {"covType=\n\0junk\n\0\nCMEAN\n"s, "Error in parameter file: 'covType=': Unkown value 'CMEAN'.", "[0, -1]",
         "[]"},  // lines end at a NUL byte
    };
    TempFolder folder;
    // Two little-endian 32-bit integers, 3 and 9. The length is passed because a plain literal
    // would end at its first NUL.
    writeBytes(folder / "win.bin", std::string("\x03\0\0\0\x09\0\0\0", 8));
    // Only one of the two integers, which has to read like no window.
    writeBytes(folder / "short.bin", std::string("\x03\0\0\0", 4));
    writeBytes(folder / "names.bin", nameRecords({"Fp1", "C3"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        INV_DataCovParams_c cov;
        EXPECT_EQ(readCov(folder, c.text, cov), c.error);
        EXPECT_EQ(streamed(cov.active_time_win), c.active);
        EXPECT_EQ(streamed(cov.good_channels), c.good);
        EXPECT_TRUE(cov.eeg_reference_channel_included);  // never read after an error
    }
}

// In a child process, so that the end of the run leaves the other tests going and its standard
// error can be compared. Two names for three channels would pass, as a single empty name is still
// unique; one name leaves the empty name twice.
TEST(CovSettings, ChannelNamedTwiceEndsTheRun)
{
    TempFolder folder;
    // One name given for three: the second and third are both empty.
    const ChildOutcome outcome = runInChild([&] {
        INV_DataCovParams_c cov;
        try {
            readCov(folder, "numberOfGoodChannels= 3\ngoodChannels\nFp1\n", cov);
        } catch (...) {
            // _exit does not flush stdio buffers, so buffered output has to be written out first
            // or it would be lost.
            std::fflush(nullptr);
            _exit(1);
        }
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "\aFatal error in FIL_ChannelList_c::set_next_channelName():\n\tChannel names must be unique.\n");
}

TEST(SamSettings, NamesAndErrors)
{
    struct Case {
        const char* text;
        std::string error;
        INV_SamParams_c::noiseCorrectionT correction;
        INV_SamParams_c::samUnitT unit;
    };
    // samNoiseCorrection= takes effect before samUnit=: a bad unit leaves pseudoT in place, while
    // a bad correction stops the reading, so sourcePower is not taken and the unit keeps its
    // default.
    const Case cases[] = {
        {"", "", INV_SamParams_c::noNoiseCorrection, INV_SamParams_c::sourceMoment},
        {"samNoiseCorrection= pseudoZ\nsamUnit= sourcePower\n", "", INV_SamParams_c::pseudoZ,
         INV_SamParams_c::sourcePower},
        {"samNoiseCorrection= pseudoT\nsamUnit= power\n", "Error in parameter file: 'samUnit=': Unkown value 'power'.",
         INV_SamParams_c::pseudoT, INV_SamParams_c::sourceMoment},
        {"samNoiseCorrection= none\nsamUnit= sourcePower\n",
         "Error in parameter file: 'samNoiseCorrection=': Unkown value 'none'.", INV_SamParams_c::noNoiseCorrection,
         INV_SamParams_c::sourceMoment},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeBytes(folder / "sam.par", c.text);
        FIL_IOEngine_c file(folder / "sam.par");
        ASSERT_TRUE(file.openToRead());
        INV_SamParams_c sam;
        EXPECT_EQ(sam.read_from_parameterFile(file, "samNoiseCorrection=", "samUnit="), c.error);
        EXPECT_EQ(sam.noise_correction, c.correction);
        EXPECT_EQ(sam.sam_unit, c.unit);
    }
}

TEST(IntervalText, EndsPrintRelativeToInfinity)
{
    // inf is 2^62 - 1, about half the largest 64-bit long, so inf + 3 and -inf - 2 below are still
    // ordinary values and do not overflow.
    const long inf = DAT_Interval_t<long>::inf;
    EXPECT_EQ(inf, 4611686018427387903L);
    struct Case {
        long first, last;
        const char* text;
    };
    // Ends past either infinity print as an offset from it; an end exactly at infinity prints
    // without one.
    const Case cases[] = {{0, -1, "[0, -1]"},           {0, inf, "[0, inf]"},         {5, inf + 3, "[5, inf + 3]"},
                          {-inf - 2, 4, "[-inf - 2, 4]"}, {-inf, -inf, "[-inf, -inf]"}};
    for (const Case& c : cases) EXPECT_EQ(streamed(DAT_Interval_t<long>(c.first, c.last)), c.text);

    DAT_IndexInterval_c w;
    // Each row is the first and last passed in, then the pair expected: -3 to -1 opens to [0,
    // inf], 10 to 5 becomes the empty [0, -1], and 0 to 0 is one sample.
    const long pairs[][4] = {{-3, -1, 0, inf}, {10, 5, 0, -1}, {0, 0, 0, 0}};
    for (const auto& p : pairs) {
        w.setNonNegFirstLast(p[0], p[1]);
        EXPECT_EQ(w.first(), p[2]);
        EXPECT_EQ(w.last(), p[3]);
    }
    // Stop is exclusive here, so 10 to 20 ends at 19. Equal ends such as 10 and 10 give the empty
    // interval, but 0 and 0 stand for the whole range.
    const long startStop[][4] = {{0, 0, 0, inf}, {10, 20, 10, 19}, {10, 10, 0, -1}};
    for (const auto& p : startStop) {
        w.setNonNegStartStop(p[0], p[1]);
        EXPECT_EQ(w.first(), p[2]);
        EXPECT_EQ(w.last(), p[3]);
    }
}

TEST(ChannelListText, NamesInQuotesSeparatedByOneSpace)
{
    FIL_ChannelList_c list;
    EXPECT_EQ(streamed(list), "[]");
    list.set_next_channelName("Fp1");
    // The second name returns 1, its position counted from 0.
    EXPECT_EQ(list.set_next_channelName("Fp2"), 1);
    EXPECT_EQ(streamed(list), "[\"Fp1\" \"Fp2\"]");
}
