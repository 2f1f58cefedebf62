// Path helpers, master file names, and the master header taking the place of the
// file's own header.
#include "plugins/tormiskave/header_detection.h"
#include "plugins/tormiskave/master_header.h"
#include "plugins/tormiskave/old_header.h"
#include "plugins/tormiskave/paths.h"
#include "plugins/tormiskave/tests/raw_file.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tormiskave;
using namespace tormiskave_test;

// A slash, a backslash and a drive colon each end the folder part. The colon stays with the
// folder, e: for e:subj0101.raw, and so does the slash of the root folder. The stem ends at the
// first dot, so subj0101.raw.mhd gives subj0101.
TEST(Paths, BaseStemAndFolder) {
    struct Case {
        const char *path, *base, *stem, *folder;
    } cases[] = {
        {"e:/raw/subj01/subj0101.raw", "subj0101.raw", "subj0101", "e:/raw/subj01"},
        {"e:\\raw\\subj01\\subj0101.raw", "subj0101.raw", "subj0101", "e:\\raw\\subj01"},
        {"e:subj0101.raw", "subj0101.raw", "subj0101", "e:"},
        {"subj0101.raw.mhd", "subj0101.raw.mhd", "subj0101", ""},
        {"/top.raw", "top.raw", "top", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base_name(c.path), c.base);
        EXPECT_EQ(file_stem(c.path), c.stem);
        EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    }
}

TEST(Paths, DataFileNames) {
    // A run or segment of -1 means none. Run 7 replaces the last two digits of subj0101.raw and
    // segment 3 is appended as 03, which gives subj0107.raw03. A raw name with neither extension
    // nor segment goes to the raw tree, the others to the data tree, while a name that brings its
    // own folder stays there.
    struct Case {
        const char* name;
        int run;
        const char* extension;
        int segment;
        const char* result;
    } cases[] = {
        {"subj0101", -1, "ave", -1, "c:/data/subj01/subj0101.ave"},
        {"subj0101", -1, "mhd", -1, "c:/data/subj01/subj0101.mhd"},
        {"subj0101.raw", -1, "", -1, "c:/data/rawdata/subj01/subj0101.raw"},
        {"subj0101.raw", -1, "mhd", -1, "c:/data/subj01/subj0101.raw.mhd"},
        {"subj0101.raw", 7, "", 3, "c:/data/subj01/subj0107.raw03"},
        {"abcdefghijkl.raw", -1, "ave", -1, "c:/data/abcdefghijk/abcdefghijkl.ave"},
        {"abc.", 2, "", -1, "c:/data/rawdata/abc/abc02"},
        {"d:/x/subj0101.raw", -1, "ave", -1, "d:/x/subj0101.ave"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_data_file_name("c:/data", "c:/data/rawdata", c.name, c.run, c.extension, c.segment), c.result)
            << c.name;
}

TEST(MasterHeader, CandidateNames) {
    // The order is the order of preference: the full name plus mhd in the data tree, the same name
    // beside the raw file, then the stem plus mhd in the data tree.
    EXPECT_EQ(masterCandidates("e:/raw/subj01/subj0101.raw", "c:/data", "c:/data/rawdata"),
              (std::vector<std::string>{"c:/data/subj01/subj0101.raw.mhd", "e:/raw/subj01/subj0101.raw.mhd",
                                        "c:/data/subj01/subj0101.mhd"}));
    // A name without a folder has no place beside it to look in, so the second candidate falls
    // back to the raw root itself.
    EXPECT_EQ(masterCandidates("subj0101.raw", "c:/data", "c:/data/rawdata")[1], "c:/data/rawdata/subj0101.raw.mhd");
    EXPECT_EQ(masterCandidates("e:\\raw\\subj01\\subj0101.raw", "c:/data", "r")[0], "c:/data/subj01/subj0101.raw.mhd");
}

namespace {

// Points HOME at a temporary folder whose browser.ini names the data root, for as long as the
// object lives. The old value is saved by a member initialiser, which runs before the constructor
// body changes HOME. The destructor puts it back before the folder members are destroyed.
struct MasterSetup {
    TempFolder home, data;
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    explicit MasterSetup(const std::string& dataRootValue) {
        writeBytes(home / "browser.ini", "[paths]\ndata_root = " + dataRootValue + "\n");
        setenv("HOME", home.path().c_str(), 1);
    }
    ~MasterSetup() { setenv("HOME", savedHome.c_str(), 1); }
};

// The numerator of channel 0 serves as a marker that tells which record a result came from. No
// version text is set; the LE mark checked below shows that such a record still takes the older
// path.
OldHeader olderRecord(std::int32_t packets, float numerator) {
    OldHeader o;
    o.setText(0, 10, "QX_VOVERA");
    o.setI32(392, 2);
    o.setI32(404, 2);
    o.setI32(448, packets);
    o.setI32(1508, 1);
    o.setF32(o.channel(0) + chan::kNumerator, numerator);
    return o;
}

}  // namespace

TEST(MasterHeader, FoundInTheDataTreeWithOrWithoutTrailingSlash) {
    for (const char* slash : {"", "/"}) {
        TempFolder placeholder;
        // The temporary folder is the data root itself, written to the settings once with and once
        // without a slash at its end.
        MasterSetup s(placeholder.path() + slash);
        std::filesystem::create_directories(placeholder / "subj01");
        writeBytes(placeholder / "subj01/subj0101.raw.mhd", bytesOf(olderRecord(4096, 7)));
        // The raw path need not exist: its name alone leads to subj01/subj0101.raw.mhd, the first
        // candidate in the data tree.
        const RawHeader m = read_master_header("e:/raw/subj01/subj0101.raw");
        EXPECT_EQ(m.f32(m.channel(0) + chan::kNumerator), 7.0f) << slash;
        EXPECT_EQ(m.text(raw::kByteOrder, 4), "LE");
    }
}

TEST(MasterHeader, ReplacesTheFileHeaderOnlyWhenCompatible) {
    // Packet counts are compared in whole steps of 4096. The file has 6096 packets, one full step,
    // and so do 4096 and 8191; 8192 makes two steps and 4095 none, so the file keeps its own
    // header with numerator 1.
    struct Case {
        std::int32_t masterPackets;
        float expected;
    } cases[] = {{8191, 7}, {4096, 7}, {8192, 1}, {4095, 1}};
    for (const Case& c : cases) {
        // The data root does not exist, which leaves the mhd file beside the raw file as the only
        // candidate that can be found.
        MasterSetup s("/nonexistent");
        const std::string raw = s.data / "run.raw";
        writeBytes(raw, bytesOf(olderRecord(4096 + 2000, 1)));
        writeBytes(raw + ".mhd", bytesOf(olderRecord(c.masterPackets, 7)));
        auto f = FilePtr(std::fopen(raw.c_str(), "rb"), &std::fclose);
        const RawHeader h = read_raw_header(f.get(), raw);
        EXPECT_EQ(h.f32(h.channel(0) + chan::kNumerator), c.expected) << c.masterPackets;
    }
}

TEST(MasterHeader, NothingWithoutSettingsFile) {
    TempFolder empty;
    const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", empty.path().c_str(), 1);
    // The settings file is also looked for through this variable, so it has to point at the empty
    // folder too; otherwise a value set on the machine could change the result.
    setenv("TORMISKAVE_ROOT", empty.path().c_str(), 1);
    EXPECT_EQ(read_master_header("x.raw").tag(), "");
    unsetenv("TORMISKAVE_ROOT");
    setenv("HOME", saved.c_str(), 1);
}
