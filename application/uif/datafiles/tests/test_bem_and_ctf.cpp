// BEM system matrices (Ezu pair, Vista grid image, magnetic raw file) and the CTF
// balancing coefficients.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A 2 x 3 matrix whose entries all differ: entry (r, c) is offset + 3r + c + 0.1, so a swapped row
// or column shows up. The offset tells two matrices in one file apart.
CON_Matrix_t<float> systemMatrix(float offset)
{
    CON_Matrix_t<float> m;
    m.allocate(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = offset + r * 3 + c + 0.1f;
    return m;
}

// A grid file of two layers, scalp and skull, each given as a pair of graphs: the name itself and
// the name with "_elements". The graphs hold no nodes; the tests that use the file look at the
// names and at the matrices added behind them.
void writeGridFile(const std::string& path)
{
    VAttrList list = VCreateAttrList();
    for (const char* name : {"scalp", "scalp_elements", "skull", "skull_elements"}) {
        VGraph g = VCreateGraph(1, 4, VFloatRepn, 0);
        VAppendAttr(list, name, nullptr, VGraphRepn, g);
    }
    writeVistaList(path, list);
}

}  // namespace

// Writes the header and body pair, checks the header byte for byte and the body with numpy, then
// reads the pair back. After that come a matrix given as text and the headers that must be
// refused.
TEST(BemSystemMatrix, EzuPairBesideTheGridIsExact)
{
    TempFolder dir;
    UIF2_c layer;
    const CON_Matrix_t<float> m = systemMatrix(0);
    consoleOf([&] { EXPECT_TRUE(layer.uif2_writeBEMSystemMatrixEzu(dir / "grid.v", m)); });
    EXPECT_EQ(readBytes(dir / "grid.mat"), "NumberRows=\t2\r\nNumberColumns=\t3\r\nMatrix\tgrid.mab\r\n");
    // numpy reads the body as little-endian 4-byte floats in row order. Entry (1, 2) is 0 + 3 + 2
    // + 0.1 = 5.1, which fails if rows and columns are exchanged.
    EXPECT_EQ(numpyPrints(dir / "grid.mab", "<f4", 2, 3, "'%.6f' % a[1, 2]"), "5.100000\n");
    CON_Matrix_t<float> back;
    // The pair was written for grid.v and is read for grid.tri: the extension of the argument does
    // not matter, since both calls put .mat in its place.
    consoleOf([&] { EXPECT_TRUE(layer.uif2_readBEMSystemMatrixEzu(dir / "grid.tri", back)); });
    ASSERT_EQ(back.height(), 2u);
    // Compared as bytes, not with a tolerance: all six floats must survive the round trip
    // unchanged.
    EXPECT_EQ(std::memcmp(back.getdata(), m.getdata(), 6 * sizeof(float)), 0);

    // A "Matrix" line without a file name means that the values follow in the header file as text.
    writeBytes(dir / "text.mat", "NumberRows=\t2\r\nNumberColumns=\t3\r\nMatrix\r\n1 2 3\r\n4 5 6\r\n");
    consoleOf([&] { EXPECT_TRUE(layer.uif2_readBEMSystemMatrixEzu(dir / "text.v", back)); });
    EXPECT_EQ(back[1][2], 6.0f);

    struct Case {
        const char* header;
        const char* message;
    };
    // The first two headers lack a count. The third asks for 3 x 3 floats, 36 bytes, while
    // grid.mab holds 24. The fourth names its body through "../", outside the folder of the
    // header.
    const Case cases[] = {
        {"NumberColumns=\t3\r\nMatrix\tgrid.mab\r\n", "Reading matrix: Number of rows could not be read."},
        {"NumberRows=\t2\r\nMatrix\tgrid.mab\r\n", "Reading matrix: Number of columns could not be read."},
        {"NumberRows=\t3\r\nNumberColumns=\t3\r\nMatrix\tgrid.mab\r\n", "Reading matrix: Matrix body could not be read."},
        {"NumberRows=\t2\r\nNumberColumns=\t3\r\nMatrix\t../grid.mab\r\n", "Matrix body could not be read."},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "bad.mat", c.header);
        const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_readBEMSystemMatrixEzu(dir / "bad.v", back)); });
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // The message names the .mat file that was looked for, not the .v argument.
    const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_readBEMSystemMatrixEzu(dir / "none.v", back)); });
    EXPECT_NE(out.find("Reading BEM system matrix: File <<" + (dir / "none.mat") + ">> could not be opened."), std::string::npos);
}

// Only a dot in the file name itself starts an extension. In "a.b/head" the dot belongs to the
// folder, so .mat and .mab are appended to the whole path; cutting at the last dot of the path
// would give "a.mat" beside the folder.
TEST(BemSystemMatrix, NamesWithoutExtensionOrWithDotsInFolders)
{
    TempFolder dir;
    std::filesystem::create_directory(dir / "a.b");
    UIF2_c layer;
    const CON_Matrix_t<float> m = systemMatrix(0);
    consoleOf([&] { EXPECT_TRUE(layer.uif2_writeBEMSystemMatrixEzu(dir / "a.b/head", m)); });
    EXPECT_TRUE(std::filesystem::exists(dir / "a.b/head.mat"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a.b/head.mab"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mat"));
}

// A grid without a matrix is refused with advice. Two matrices are then added: both stay in the
// file, and reading returns the later one. The rest checks that an addition that fails leaves the
// file as it was.
TEST(BemSystemMatrix, VistaGridKeepsEveryMatrixAndLoadsTheLast)
{
    TempFolder dir;
    UIF2_c layer;
    writeGridFile(dir / "head.v");
    CON_Matrix_t<float> back;
    std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_get_BEMSystemMatrixFromVistaFile(dir / "head.v", back)); });
    EXPECT_NE(out.find("\nVista file does not contain system matrix\nPlease compute electric system matrix first.\n"),
              std::string::npos);
    out = consoleOf([&] { EXPECT_TRUE(layer.uif2_add_BEMSystemMatrixToVistaGrid(dir / "head.v", systemMatrix(0))); });
    EXPECT_NE(out.find("  2 layers read\n\n"), std::string::npos);
    consoleOf([&] { EXPECT_TRUE(layer.uif2_add_BEMSystemMatrixToVistaGrid(dir / "head.v", systemMatrix(100))); });
    consoleOf([&] { EXPECT_TRUE(layer.uif2_get_BEMSystemMatrixFromVistaFile(dir / "head.v", back)); });
    // Entry (0, 0) is 0.1 in the first matrix and 100.1 in the second, so this value proves that
    // the second was loaded.
    EXPECT_EQ(back[0][0], 100.1f);

    VAttrList list = readVistaList(dir / "head.v");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    VAttrCursor cursor;
    // Collects the names in file order. The grid's graphs must keep their place, with one "image"
    // behind them for each matrix added.
    for (VAttrCursorFirst(list, &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor)) names.push_back(VAttrCursorName(&cursor));
    EXPECT_EQ(names, (std::vector<std::string>{"scalp", "scalp_elements", "skull", "skull_elements", "image", "image"}));
    VDestroyAttrList(list);

    // A grid file whose rewrite fails (here: the file-size limit is reached) stays as it was.
    const std::string before = readBytes(dir / "head.v");
    // The file-size limit holds for the whole process, so it is set in a child and the test's own
    // writes stay unlimited.
    const ChildOutcome child = runInChild([&] {
        // By default SIGXFSZ ends the process at the limit. When it is ignored, the write returns
        // an error instead, and the writer can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes more than the present file are too few for another image: its six floats
        // alone take 24.
        const rlimit limit{static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16)};
        setrlimit(RLIMIT_FSIZE, &limit);
        UIF2_c child;
        // Status 3 means that the call returned false, which tells a refused write from a child
        // that died of a signal.
        std::exit(child.uif2_add_BEMSystemMatrixToVistaGrid(dir / "head.v", systemMatrix(7)) ? 0 : 3);
    });
    EXPECT_TRUE(child.exited && child.exitStatus == 3);
    EXPECT_NE(child.out.find("  Could not open File " + (dir / "head.v")), std::string::npos);
    EXPECT_EQ(readBytes(dir / "head.v"), before);
    // The grid file is the one entry of the folder, so the failed rewrite left no partial or
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    // Without write permission on the folder no new file can be made in it. Root is not bound by
    // the permission bits, so the check is left out for root.
    chmod(dir.path().c_str(), 0555);
    if (geteuid() != 0) {  // the owner of every file could still write
        consoleOf([&] { EXPECT_FALSE(layer.uif2_add_BEMSystemMatrixToVistaGrid(dir / "head.v", systemMatrix(7))); });
        EXPECT_EQ(readBytes(dir / "head.v"), before);
    }
    // The permission has to come back before bad.v can be written below.
    chmod(dir.path().c_str(), 0755);
    writeBytes(dir / "bad.v", "not vista");
    consoleOf([&] { EXPECT_FALSE(layer.uif2_add_BEMSystemMatrixToVistaGrid(dir / "bad.v", systemMatrix(0))); });
    EXPECT_EQ(readBytes(dir / "bad.v"), "not vista");
}

// The magnetic matrix has no header file: its sizes go to the console, and the file holds just the
// doubles, row by row.
TEST(BemSystemMatrix, MagneticMatrixIsRawDoubles)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> m = matrixOf({{1, 2, 3}, {4, 5, 6.5}});
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_write_BEMMagSystemMatrix(dir / "mag.bin", m)); });
    // The text compared is exactly 30 characters long: 14 for the first line with its line end, 16
    // for the second.
    EXPECT_EQ(out.substr(0, 30), "NumberRows=\t2\nNumberColumns=\t3");
    const std::string bytes = readBytes(dir / "mag.bin");
    // Six doubles of 8 bytes make 48, so the last one, entry (1, 2), starts at byte 40.
    ASSERT_EQ(bytes.size(), 48u);
    double last = 0;
    std::memcpy(&last, bytes.data() + 40, sizeof last);
    EXPECT_EQ(last, 6.5);
    EXPECT_EQ(numpyPrints(dir / "mag.bin", "<f8", 2, 3, "a[1, 2], a[0, 1]"), "6.5 2.0\n");
    // The folder "none" does not exist, so the file cannot be created.
    EXPECT_FALSE(layer.uif2_write_BEMMagSystemMatrix(dir / "none/mag.bin", m));
}

// The first line gives the number of measurement sensors, then that of references; one line of
// coefficients per sensor follows. Each case states whether the file is accepted and what standard
// error must contain.
TEST(CtfCoefficients, FilesAndTheirFailures)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        const char* error;  // on standard error
    };
    // The accepted files all declare 2 sensors and 1 reference and give a 2 x 3 matrix. Words
    // after the counts and an empty last line do no harm, and a value that is missing or no number
    // does not refuse the file. Counts that the file is too small for are refused.
    const Case cases[] = {
        {"complete", "2 1 trailing words\n1 2 3\n4 5 6\n", true, ""},
        {"short line gives zeros", "2 1\n1 2\n4 x 6\n", true, ""},
        {"trailing empty line ignored", "2 1\n1 2 3\n4 5 6\n\n", true, ""},
        {"one line missing", "2 1\n1 2 3\n", false,
         "Not enough coefficients for all 2 MEG measurement sensors! Found only coefficients for 1 sensors!\n"
         "CTF balancing will not be performed.\n"},
        {"one number", "2\n1 2 3\n4 5 6\n", false, "Couldn't read valid value for number of MEG references from first line of file "},
        {"no number", "two one\n", false, "Couldn't read valid value for number of MEG measurement sensors"},
        {"empty file", "", false, "Couldn't read first line of "},
        {"huge counts", "900000000 900000000\n", false, "Couldn't read valid value for number of MEG measurement sensors"},
        // 22 million references on one sensor line the file cannot hold.
        {"references beyond the file", "1 22147483\n1 2\n", false,
         "Couldn't read valid value for number of MEG references from first line of file "},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        writeBytes(dir / "ctf.txt", c.text);
        InverseParameters_c p;
        p.m_VorlixSimSettings.m_CTFCoeffMatrixFilename = dir / "ctf.txt";
        // Balancing starts switched on, so the check below sees whether a failed read switches it
        // off.
        p.m_VorlixSimSettings.m_CTFBalancing = true;
        UIF2_c layer;
        testing::internal::CaptureStderr();
        bool ok = false;
        consoleOf([&] { ok = layer.uif2_read_CTFCoeffMatrix(p); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(p.m_VorlixSimSettings.m_CTFBalancing, c.ok) << c.what;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << err;
        if (c.ok) {
            EXPECT_EQ(p.m_VorlixSimSettings.m_NumberMEGReferences, 1);
            ASSERT_EQ(p.m_VorlixSimSettings.m_CTFCoeffMatrix.height(), 2u);
            EXPECT_EQ(p.m_VorlixSimSettings.m_CTFCoeffMatrix.length(), 3u);
            // The second sensor's first coefficient is 4 in each accepted file, also in the one
            // whose lines are short or hold an "x".
            EXPECT_EQ(p.m_VorlixSimSettings.m_CTFCoeffMatrix[1][0], 4.0);
        }
    }
    InverseParameters_c p;
    p.m_VorlixSimSettings.m_CTFCoeffMatrixFilename = dir / "missing.txt";
    UIF2_c layer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(layer.uif2_read_CTFCoeffMatrix(p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Couldn't open file " + (dir / "missing.txt") + "!\nCTF balancing will not be performed!\n");
}
