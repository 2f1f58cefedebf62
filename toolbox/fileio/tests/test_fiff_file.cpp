// FIFF file structure: the tag directory (scanned or stored), tag decoding, the block
// tree and its searches, and the refusal of broken files.
#include "testsupport/FiffTestData.h"
#include "toolbox/fileio/FIL_FiffConstants.h"
#include "testsupport/TempFolder.h"

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace FIL_FiffConstants;

namespace {

/// A reader with its file opened and (optionally) its tree built; output swallowed.
struct Opened {
    // Must stay declared before reader: members are built in declaration order, and reader is
    // handed name.c_str(), which needs a finished string.
    std::string name;
    FIL_Fiff_c reader;
    // Stays null when no tree was asked for or when opening failed, so a test checks failed() or
    // root before following it.
    Tree* root = nullptr;
    explicit Opened(const std::string& file, bool tree = true) : name(file), reader(name.c_str())
    {
        // googletest allows one stdout capture at a time, so an Opened must not be created, nor
        // tagOfKind() called, while a test holds a capture of its own.
        testing::internal::CaptureStdout();
        reader.Endianess();
        reader.fiff_open();
        // The tree is built from the directory that fiff_open() filled, so it comes last and is
        // left out after a failure.
        if (tree && !reader.failed())
            root = reader.make_dir_tree(const_cast<Tag*>(reader.directory()), reader.fiff_getnumberoftags(), -1, 0);
        testing::internal::GetCapturedStdout();
    }
    /// Reads directory entry i of the given kind; fails the test when the kind differs.
    Tag tagOfKind(int kind)
    {
        // Stops at the first entry of the kind; further tags of the same kind are not reached.
        for (long i = 0; i < reader.fiff_getnumberoftags(); ++i)
            if (reader.directory()[i].kind == kind) {
                testing::internal::CaptureStdout();
                // Reading also changes the reader: a matrix tag lands in reader.tmpmatrix(), which
                // tests inspect after this call, and failed() may change.
                Tag t = reader.read_tag_relativ2begin(reader.directory()[i].pos);
                testing::internal::GetCapturedStdout();
                return t;
            }
        // ADD_FAILURE marks the test as failed but does not end it, so a default Tag is returned
        // and the caller runs on.
        ADD_FAILURE() << "no tag of kind " << kind;
        return Tag();
    }
};

/// Files of this test program lie in a folder of their own, removed when it ends, so that two
/// runs of the suite at once never read each other's files.
std::string writeTemp(const std::string& name, const std::string& bytes)
{
    // Created on the first call and shared by later ones, so writing the same name again replaces
    // the earlier file.
    static const TempFolder folder;
    const std::string path = folder / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FiffFile, ScanWithoutDirectoryListsEveryTagButTheClosingOne)
{
    Opened f(fixture("chain.fif"), false);
    ASSERT_FALSE(f.reader.failed());
    ASSERT_EQ(f.reader.fiff_getnumberoftags(), 3);
    const int kinds[] = {FIFF_FILE_ID, FIFF_DIR_POINTER, 3000};
    // A tag has a 16-byte header before its data, so the second tag starts at 16 + 20 = 36 and the
    // third at 36 + 16 + 4 = 56.
    const long sizes[] = {20, 4, 4}, positions[] = {0, 36, 56};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.reader.directory()[i].kind, kinds[i]);
        EXPECT_EQ(f.reader.directory()[i].size, sizes[i]);
        EXPECT_EQ(f.reader.directory()[i].pos, positions[i]);
    }
    // The closing tag (negative next) is stored after the usable range.
    EXPECT_EQ(f.reader.directory()[3].kind, 108);
}

TEST(FiffFile, DirectoryTagOfNPlusOneEntriesGivesNUsableEntries)
{
    Opened f(fixture("dir_tag.fif"), false);
    ASSERT_FALSE(f.reader.failed());
    // file id, pointer, 11 BEM tags and the directory's own entry; the trailing entry is not read.
    EXPECT_EQ(f.reader.fiff_getnumberoftags(), 14);
    EXPECT_EQ(f.reader.directory()[13].kind, FIFF_DIR);
    // Reading the surface as well shows that the positions in the stored directory lead to the
    // right tags.
    const BemRead bem = readBem(fixture("dir_tag.fif"));
    ASSERT_TRUE(bem.ok) << bem.out;
    ASSERT_EQ(bem.count, 1);
    // The float nearest 0.07 is about 0.0700000003, so the scaled value misses 70 by about 3e-7,
    // well within the tolerance.
    EXPECT_NEAR(bem.nodes[0][0][0], 70.0, 1e-5);  // 0.07 m stored as a float
    EXPECT_EQ(bem.triangles[0][0][0], 0.0);
    EXPECT_EQ(bem.triangles[0][0][1], 1.0);
    EXPECT_EQ(bem.triangles[0][0][2], 2.0);
}

TEST(FiffFile, OpeningPrintsItsProgressAndToleratesAWrongFirstTag)
{
    std::string bytes = slurp(fixture("chain.fif"));
    // Numbers are stored with the high byte first: bytes 0 to 3 hold the kind, and 0x0bb8 is 3000.
    bytes[2] = 0x0b;  // kind 100 -> 3000: not a file id
    bytes[3] = static_cast<char>(0xb8);
    const std::string path = writeTemp("fiff_no_id.fif", bytes);
    FIL_Fiff_c reader(path.c_str());
    testing::internal::CaptureStdout();
    reader.Endianess();
    reader.fiff_open();
    const std::string out = testing::internal::GetCapturedStdout();
    // The expected text names a little-endian 64-bit host, so the test passes on such machines
    // alone. The message about the first tag ends without a line feed, hence "tagCreating".
    EXPECT_EQ(out, "detected: Little-Endian \ndetected: 64 bit System \nOpen FIF-File: " + path +
                       "\nfile exists! \nfile does not start with a file id tagCreating tag directory for " + path +
                       "... \n");
    EXPECT_FALSE(reader.failed());
    // The scan still counts the altered tag, so the total equals that of the unaltered file.
    EXPECT_EQ(reader.fiff_getnumberoftags(), 3);
}

TEST(FiffFile, SecondTagThatIsNoDirectoryPointerIsReportedAndTheFileScanned)
{
    std::string bytes = slurp(fixture("chain.fif"));
    // The second tag starts at byte 36, and offset 3 is the low byte of its kind.
    bytes[36 + 3] = 0x66;  // kind 101 -> 102
    const std::string path = writeTemp("fiff_no_pointer.fif", bytes);
    FIL_Fiff_c reader(path.c_str());
    testing::internal::CaptureStdout();
    // Endianess() is not called first here, and the three tags are still found.
    reader.fiff_open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("file exists! \nfile does have a directory pointerfile does have a directory pointer \n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.fiff_getnumberoftags(), 3);
}

TEST(FiffFile, MatrixTagIsFilledRowByRowFromColumnsFirstDimensions)
{
    Opened f(fixture("tags.fif"));
    const Tag t = f.tagOfKind(3000);
    ASSERT_FALSE(f.reader.failed());
    ASSERT_EQ(f.reader.tmpmatrix().height(), 3u);
    ASSERT_EQ(f.reader.tmpmatrix().length(), 2u);
    // The rows are 0 1, 2 3 and 4 5. Filling by columns would put 1 instead of 2 at row 1, column
    // 0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(f.reader.tmpmatrix()[r][c], 2.0 * r + c);
    // dimx counts columns and dimy rows, matching length() and height() of the matrix.
    EXPECT_EQ(t.dimx, 2);
    EXPECT_EQ(t.dimy, 3);
}

TEST(FiffFile, StringTagGetsALineFeedAppended)
{
    Opened f(fixture("tags.fif"));
    const Tag t = f.tagOfKind(3003);
    ASSERT_NE(t.data, nullptr);
    // The line feed is part of the decoded text, so a comparison with the bare string would fail.
    EXPECT_STREQ(t.data->str, "abcde\n");
}

TEST(FiffFile, MalformedMatrixTagsFailAndLeaveNoStaleMatrix)
{
    struct Case {
        int kind;
        bool fails;
    } cases[] = {{3001, true},    // dimensions larger than the tag
                 {3002, true},    // three dimensions
                 {3004, true},    // a negative dimension
                 {3005, false}};  // double elements: not decoded, but not an error
    for (const Case& c : cases) {
        // A new reader for each case keeps a failure in one from showing up in the next.
        Opened f(fixture("tags.fif"));
        // Loads a good matrix first; without it, an empty matrix afterwards would prove nothing
        // about stale data.
        f.tagOfKind(3000);
        ASSERT_EQ(f.reader.tmpmatrix().height(), 3u);
        f.tagOfKind(c.kind);
        EXPECT_EQ(f.reader.failed(), c.fails) << c.kind;
        // The matrix is empty even for kind 3005, which does not set failed(), so a caller has to
        // look at the height too.
        EXPECT_EQ(f.reader.tmpmatrix().height(), 0u) << c.kind;
    }
}

TEST(FiffFile, TreeNestsBlocksAndSearchListsOuterBeforeInner)
{
    Opened f(fixture("tags.fif"));
    ASSERT_FALSE(f.reader.failed());
    Tree* root = f.root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->block, 0);
    ASSERT_NE(root->id, nullptr);
    EXPECT_EQ(root->id->version, 65539);
    // The stray block end at the top level closes nothing; file id, pointer and 3000..3005 remain.
    EXPECT_EQ(root->nent, 8);
    ASSERT_EQ(root->nchild, 1);
    Tree* outer = root->children->ast;
    EXPECT_EQ(outer->block, FIFFB_EVOKED);
    ASSERT_EQ(outer->nchild, 1);
    // Block start and end tags are not counted as entries, and tag 3006 belongs to the inner
    // block, which leaves the outer one with none.
    EXPECT_EQ(outer->nent, 0);
    Tree* inner = outer->children->ast;
    EXPECT_EQ(inner->block, FIFFB_EVOKED);
    ASSERT_EQ(inner->nent, 1);
    // A tree entry refers back to the reader's directory by index, so the two have to be used
    // together.
    EXPECT_EQ(f.reader.directory()[inner->dir->dir_index].kind, 3006);

    testing::internal::CaptureStdout();
    tree_chain* found = f.reader.dir_tree_find2(root, FIFFB_EVOKED);
    ASSERT_TRUE(f.reader.foundSomething());
    // chain_length() counts the steps between links: two links give 1, not 2.
    EXPECT_EQ(f.reader.chain_length(found), 1);  // two links
    EXPECT_EQ(found->ast, outer);
    EXPECT_EQ(found->dir_next->ast, inner);
    const Tag t = f.reader.find_tag(inner, 3006);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.reader.foundTag());
    EXPECT_EQ(t.datavalue, 5.0);
}

TEST(FiffFile, BrokenFilesAreRefusedWithAMessage)
{
    const std::string missing = testing::TempDir() + "fiff_does_not_exist.fif";
    const std::string empty = writeTemp("fiff_empty.fif", "");
    // The third tag starts at 56 and its four data bytes at 72, so a cut at 74 leaves half of its
    // data.
    const std::string header = writeTemp("fiff_header_only.fif", slurp(fixture("chain.fif")).substr(0, 74));
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {missing, "file not found! \n"},
        {empty, "file is too short"},
        {header, "runs past the end of the file"},
        {fixture("truncated.fif"), "runs past the end of the file"},
        {fixture("cyclic.fif"), "does not move forward"},
        {fixture("deep.fif"), "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SensorRead r;
        readSensors(c.file, true, r);
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.file << ":\n" << r.out;
        // The surface reader must refuse the same files, though its message is not compared.
        const BemRead b = readBem(c.file);
        EXPECT_FALSE(b.ok) << c.file;
    }
}

TEST(FiffFile, FileThatEndsInsideOpenBlocksNamesThemAndStaysReadable)
{
    // Cut the mne file at tag boundaries: before its second evoked block, and just
    // before the end of its first one.
    const std::string bytes = slurp(fixture("evoked.fif"));
    Opened full(fixture("evoked.fif"), false);
    ASSERT_FALSE(full.reader.failed());
    std::vector<long> evokedStarts, blockEnds;
    for (long i = 0; i < full.reader.fiff_getnumberoftags(); ++i) {
        const Tag& entry = full.reader.directory()[i];
        if (entry.kind == FIFF_BLOCK_END) blockEnds.push_back(static_cast<long>(entry.pos));
        if (entry.kind != FIFF_BLOCK_START) continue;
        // For a block start tag, datavalue is the number of the block it opens.
        if (full.reader.read_tag_relativ2begin(entry.pos).datavalue == FIFFB_EVOKED)
            evokedStarts.push_back(static_cast<long>(entry.pos));
    }
    ASSERT_EQ(evokedStarts.size(), 2u);
    long firstEvokedEnd = 0;
    // Takes the first block end behind the start of the first evoked block; 0 means none found
    // yet, so later ends do not replace it.
    for (long end : blockEnds)
        if (end > evokedStarts[0] && firstEvokedEnd == 0) firstEvokedEnd = end;

    struct Case {
        long cut;
        std::vector<std::string> open;  // innermost last
        unsigned sets;
    } cases[] = {
        {static_cast<long>(bytes.size()), {}, 2},
        {evokedStarts[1], {"block 100 (FIFFB_MEAS)", "block 103 (FIFFB_PROCESSED_DATA)"}, 1},
        {firstEvokedEnd, {"block 100 (FIFFB_MEAS)", "block 103 (FIFFB_PROCESSED_DATA)", "block 104 (FIFFB_EVOKED)"}, 1},
    };
    for (const Case& c : cases) {
        // The tag at the cut position is dropped whole, so the file ends on a tag boundary and the
        // scan has nothing to refuse.
        const std::string path = writeTemp("fiff_cut.fif", bytes.substr(0, static_cast<size_t>(c.cut)));
        SensorRead r;
        readSensors(path, true, r);
        ASSERT_TRUE(r.ok) << c.cut << ":\n" << r.out;
        EXPECT_EQ(r.data.getLayers(), c.sets) << c.cut;
        size_t at = 0;
        for (const std::string& block : c.open) {
            // Searching on from the previous hit also checks the order, outer blocks before inner
            // ones. After a miss, at is npos and the remaining searches miss too.
            at = r.out.find("the file ends while " + block + " is still open: it may be truncated \n", at);
            EXPECT_NE(at, std::string::npos) << c.cut << " " << block << ":\n" << r.out;
        }
        if (c.open.empty()) {
            EXPECT_EQ(r.out.find("the file ends while"), std::string::npos) << r.out;
        }
    }
}
