// The equation-system dump, the range-wise unsymmetric conversion and the
// influence-matrix file: record layouts, read-back with its checks and the stops.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Three nodes, nodes 1 and 2 coupled: symmetric storage of 4 entries, unsymmetric of 5.
struct SmallSystem {
    // The lower triangle is stored by rows with the diagonal last, and ia gives the position of
    // each diagonal. Row 2 takes positions 2 and 3, which hold -1 for column 1 and 5 for column 2.
    std::vector<int32_t> ia{1, 3, 4}, ja{1, 1, 2, 3};
    std::vector<double> a{4.0, -1.0, 5.0, 6.0};
    // The unsymmetric form stores both triangles with the diagonal first in each row, so row 2
    // lists column 2 before column 1. Here iu gives row starts plus one closing entry, 6, which is
    // one past the last position.
    std::vector<int32_t> iu{1, 3, 5, 6}, ju{1, 2, 2, 1, 3};
    std::vector<double> fullExpected{4.0, -1.0, 5.0, -1.0, 6.0};
};

class SystemFiles : public LegacyFileTest {
protected:
    // Both conversion tests work on the same three-node system, so its sizes are set here: three
    // rows and five unsymmetric entries.
    void SetUp() override
    {
        LegacyFileTest::SetUp();
        geo1_.nodes = 3;
        geo1_.unsymmetricEntries = 5;
    }
    // The copy is needed because the records are packed: a double can start at byte 16 or 28,
    // which is not always a multiple of eight. The offset is not checked, so the size of the file
    // has to be asserted before reading.
    template <class T>
    static T at(const std::string& bytes, size_t offset)
    {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
};

TEST_F(SystemFiles, AmgPairRecords)
{
    SmallSystem s;
    const std::vector<double> x{0.5, 1.5, 2.5}, b{1.0, -2.0, 3.0};
    std::vector<double> work(3), au(5, 0.0);
    const std::string sys = field("system.amg"), sol = field("solution.amg");
    // With this word at 0 the matrix is still converted and the negated right-hand side still put
    // into work, but no file is written. Setting it to 1 below adds the files.
    fsol_.word[1] = 0;
    const std::string quiet = output([&] {
        wriequ_(sys.data(), sol.data(), s.ia.data(), s.ja.data(), s.a.data(), x.data(), b.data(), work.data(),
                s.iu.data(), s.ju.data(), au.data(), 80, 80);
    });
    EXPECT_EQ(au, s.fullExpected);
    EXPECT_EQ(work, (std::vector<double>{-1.0, 2.0, -3.0}));
    EXPECT_FALSE(std::ifstream(path("system.amg")).good());
    fsol_.word[1] = 1;
    const std::string said = output([&] {
        wriequ_(sys.data(), sol.data(), s.ia.data(), s.ja.data(), s.a.data(), x.data(), b.data(), work.data(),
                s.iu.data(), s.ju.data(), au.data(), 80, 80);
    });
    EXPECT_EQ(said.find(" Transform stiff.-matrix to unsym. comp. stor. format:\n"), 0u) << said;
    EXPECT_NE(said.find(" Write out in AMG-format\n"), std::string::npos);
    const std::string solution = contents("solution.amg"), system = contents("system.amg");
    // Solution records have 12 bytes, a 4-byte integer and an 8-byte double: one header with the
    // node count and three nodes. The size must be right before the reads below.
    ASSERT_EQ(solution.size(), 4u * 12);
    // System records have 16 bytes: two headers with the row and entry counts, five matrix entries
    // and three right-hand side values.
    ASSERT_EQ(system.size(), 10u * 16);
    EXPECT_EQ(at<int32_t>(solution, 0), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(at<int32_t>(solution, 12u * i), i);
        EXPECT_EQ(at<double>(solution, 12u * i + 4), x[static_cast<size_t>(i - 1)]);
    }
    EXPECT_EQ(at<int32_t>(system, 0), 3);
    EXPECT_EQ(at<int32_t>(system, 16), 5);
    // The row numbers are spelled out in the file, expanded from the row starts 1, 3, 5, 6: two
    // entries each for rows 1 and 2 and one for row 3.
    const int32_t rows[5] = {1, 1, 2, 2, 3};
    for (size_t k = 0; k < 5; ++k) {
        // A matrix entry fills its record: row at byte 0, column at 4, value at 8.
        EXPECT_EQ(at<int32_t>(system, 16 * (k + 2)), rows[k]) << k;
        EXPECT_EQ(at<int32_t>(system, 16 * (k + 2) + 4), s.ju[k]) << k;
        EXPECT_EQ(at<double>(system, 16 * (k + 2) + 8), s.fullExpected[k]) << k;
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(at<int32_t>(system, 16 * (7 + i)), static_cast<int32_t>(i + 1));
        // The right-hand side is stored negated. Its value follows the node number directly, at
        // byte 4 and not 8, so the last four bytes of the record carry no data.
        EXPECT_EQ(at<double>(system, 16 * (7 + i) + 4), -b[i]);
    }
    // The folder does not exist, so the file cannot be opened. The message puts the name straight
    // after the word writing, without a blank.
    const std::string bad = field("none/system.amg");
    const ChildOutcome out = expectStop(
        [&] { amgsav_(sys.data(), bad.data(), s.iu.data(), s.ju.data(), au.data(), work.data(), x.data(), 80, 80); },
        "amgsav: error");
    EXPECT_NE(out.out.find("Error when writing" + path("none/system.amg") + "\n"), std::string::npos) << out.out;
}

// The conversion works on ranges of rows, and however the rows are divided the matrix must come
// out the same. An entry below the diagonal also belongs to the mirrored row, which may lie in
// another range.
TEST_F(SystemFiles, RangeWiseConversion)
{
    SmallSystem s;
    // These are the positions of the diagonals in the unsymmetric form, equal to the row starts
    // because the diagonal comes first.
    const std::vector<int32_t> diag{1, 3, 5};
    std::vector<double> au(5, 0.0);
    struct Case {
        std::vector<int32_t> ranges;
        std::vector<int32_t> counts;
    };
    // Ranges are pairs of first and last row, both included. The pairs 1-2 and 3-3 hold 2 + 2 and
    // 1 entries; 1-1 and 2-3 hold 2 and 2 + 1.
    for (const Case& c : {Case{{1, 2, 3, 3}, {4, 1}}, Case{{1, 3}, {5}}, Case{{1, 1, 2, 3}, {2, 3}}}) {
        // Clearing the matrix keeps a case from passing on the values of the one before.
        std::fill(au.begin(), au.end(), 0.0);
        const int32_t nranges = static_cast<int32_t>(c.counts.size());
        std::vector<int32_t> counts(c.counts.size(), -1);
        output([&] {
            stoupi_(s.ia.data(), s.ja.data(), s.a.data(), diag.data(), s.ju.data(), au.data(), &nranges,
                    c.ranges.data(), counts.data());
        });
        EXPECT_EQ(au, s.fullExpected);
        EXPECT_EQ(counts, c.counts);
    }
    // Row 2 now claims to start at position 4, which gives row 1 three slots for its two entries
    // and points at column 1 instead of the diagonal.
    const std::vector<int32_t> gap{1, 4, 5}, ranges{1, 3};
    std::vector<int32_t> counts(1);
    const int32_t one = 1;
    expectStop([&] {
        stoupi_(s.ia.data(), s.ja.data(), s.a.data(), gap.data(), s.ju.data(), au.data(), &one, ranges.data(), counts.data());
    }, "stoupi: error");
    std::vector<int32_t> wrong = s.ju;
    // Position 2 takes the mirror of the entry in row 2, column 1, so its column must be 2. The 3
    // contradicts that and must be reported.
    wrong[1] = 3;
    const ChildOutcome out = expectStop([&] {
        stoupi_(s.ia.data(), s.ja.data(), s.a.data(), diag.data(), wrong.data(), au.data(), &one, ranges.data(),
                counts.data());
    }, "stoupi: error");
    EXPECT_NE(out.out.find(" Error: indasy(iposiu).ne.irow\n"), std::string::npos) << out.out;
}

class InfluenceFile : public SystemFiles {
protected:
    // r rows (e EEG), q influence nodes, k directions; geometry of n = 3 values.
    void writeMatrix(int32_t r, int32_t e, int32_t q, int32_t k)
    {
        // The writer and the reader both take the file name from slot 13, so a later read finds
        // this file unless the slot is changed.
        fek::setFileName(13, path("influence.mat"));
        meg1_.electrodes = e;
        matrix.resize(static_cast<size_t>(r * q * k));
        // Every entry is different and most have no exact binary form, so comparing for equality
        // later shows both the order and the full precision of the stored values.
        for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = 0.25 * static_cast<double>(i) - 1.0 / 3.0;
        eeg.resize(static_cast<size_t>(e));
        // Electrode numbers start at 10 and influence nodes at 100, so swapped lists would be
        // noticed.
        for (int32_t i = 0; i < e; ++i) eeg[static_cast<size_t>(i)] = 10 + i;
        infl.resize(static_cast<size_t>(q));
        for (int32_t i = 0; i < q; ++i) infl[static_cast<size_t>(i)] = 100 + i;
        const int32_t g = 3;
        const double geometry[3] = {1.5, 2.5, 3.5};
        written = output([&] { wrimat_(eeg.data(), infl.data(), matrix.data(), geometry, &r, &g, &q, &k); });
    }
    std::vector<double> matrix;
    std::vector<int32_t> eeg, infl;
    std::string written;
};

// The sizes in the blocks must repeat those given to the writer, since the reader compares each
// with the header and reports it. All rows are EEG rows here, which makes the EEG count agree as
// well.
TEST_F(InfluenceFile, ReadsBackWithItsChecks)
{
    writeMatrix(6, 6, 4, 3);
    inf1_.evaluationNodes = 6;
    inf1_.influenceNodes = 4;
    geo1_.sourceDirections = 3;
    std::vector<int32_t> e(6), q(4);
    std::vector<double> m(72), geometry(3);
    const std::string read = output([&] { reaflx_(e.data(), q.data(), m.data(), geometry.data()); });
    // The checksum is the mean of all entries: for 72 values, 0.25 * 35.5 - 1/3 = 8.5417.
    EXPECT_EQ(written, "Checksum of influence-matrix is:  0.8541666666666666E+01\n");
    // The reader prints the stored checksum in the writer's words and then its difference from the
    // mean of what it read, exactly 0 here.
    EXPECT_EQ(read, "Number of Geometry nodes   OK\n"
                    "Number of EEG nodes        OK\n"
                    "Number of Evaluation nodes OK\n"
                    "Number of Influence  nodes OK\n"
                    "Dimension of the matrix    OK\n" +
                        written + "Comparison of checksums:  0.0000000000000000E+00\n");
    EXPECT_EQ(m, matrix);
    EXPECT_EQ(e, eeg);
    EXPECT_EQ(q, infl);
    EXPECT_EQ(geometry, (std::vector<double>{1.5, 2.5, 3.5}));
    // One wrong size does not end the run at once: the remaining comparisons are still printed,
    // and the stop follows after the last of them.
    inf1_.influenceNodes = 5;
    const ChildOutcome out = expectStop([&] { reaflx_(e.data(), q.data(), m.data(), geometry.data()); }, "");
    EXPECT_NE(out.out.find("Number of Influence  nodes MISMATCH\n"
                           "                           structure:        5   matrix:        4\n"
                           "Dimension of the matrix    OK\n"
                           "Influence-matrix and given structure mismatch\n"),
              std::string::npos)
        << out.out;
}

// The header stores all 10 rows where the reader expects the 6 electrodes, so files with MEG
// channels report a mismatch. That one is tolerated, unlike a wrong number of influence nodes.
TEST_F(InfluenceFile, EegRecordHoldsTheRowCount)
{
    writeMatrix(10, 6, 2, 1);  // 6 EEG rows and 4 MEG channels
    inf1_.evaluationNodes = 10;
    inf1_.influenceNodes = 2;
    geo1_.sourceDirections = 1;
    std::vector<int32_t> e(6), q(2);
    std::vector<double> m(20), geometry(3);
    const std::string read = output([&] { reaflx_(e.data(), q.data(), m.data(), geometry.data()); });
    EXPECT_NE(read.find("Number of EEG nodes        MISMATCH\n"
                        "                           structure:        6   matrix:       10\n"),
              std::string::npos)
        << read;
    EXPECT_EQ(m, matrix);  // the reading goes on
}

TEST_F(InfluenceFile, OlderHeaderStartsWithTheRowCount)
{
    // Files of data/make_influence_old_header.py, written by scipy: a first record that is
    // not negative (0 included) is the row count of the older header, which has no
    // geometry length and no EEG count to report.
    struct Case {
        const char* file;
        int32_t rows, nodes, dof, eeg;
        const char* checksums;  // the stored checksum and its comparison
    };
    // The first file has 5 * 3 * 2 = 30 entries of 0.25 * i with mean 3.625, but stores 3.5. The
    // comparison is stored minus computed, -0.125, and a difference does not stop the reading.
    const Case cases[] = {
        {"influence_old_header.mat", 5, 3, 2, 5,
         "Checksum of influence-matrix is:  0.3500000000000000E+01\n"
         "Comparison of checksums: -0.1250000000000000E+00\n"},
        {"influence_old_empty.mat", 0, 2, 1, 0,
         "Checksum of influence-matrix is:  0.0000000000000000E+00\n"
         "Comparison of checksums:                     NaN\n"},  // an empty matrix has no mean
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A copy in the test folder: file slots hold 80 characters.
        std::ifstream fixture(QZ_TEST_DATA "/" + std::string(c.file), std::ios::binary);
        fek::setFileName(13, write(c.file, std::string(std::istreambuf_iterator<char>(fixture), {})));
        inf1_.evaluationNodes = c.rows;
        inf1_.influenceNodes = c.nodes;
        geo1_.sourceDirections = c.dof;
        meg1_.electrodes = c.eeg;
        // In a child: a header read in the wrong form ends the run.
        const ChildOutcome out = runInChild([&] {
            // The -1 prefill makes values that were never read fail the comparison. In the empty
            // case the matrix and electrode list have no entries, so the influence nodes and the
            // geometry carry the check.
            std::vector<int32_t> e(static_cast<size_t>(c.eeg), -1), q(static_cast<size_t>(c.nodes), -1);
            std::vector<double> m(static_cast<size_t>(c.rows * c.nodes * c.dof), -1.0), geometry(3, -1.0);
            reaflx_(e.data(), q.data(), m.data(), geometry.data());
            bool same = geometry == std::vector<double>{1.5, 2.5, 3.5};
            for (size_t i = 0; i < m.size(); ++i) same = same && m[i] == 0.25 * static_cast<double>(i);
            for (size_t i = 0; i < e.size(); ++i) same = same && e[i] == 10 + static_cast<int32_t>(i);
            for (size_t i = 0; i < q.size(); ++i) same = same && q[i] == 100 + static_cast<int32_t>(i);
            // What the child reads stays in its own memory, so the verdict travels back as text on
            // stderr, apart from the report on stdout.
            std::fprintf(stderr, same ? "values read" : "other values");
        });
        EXPECT_EQ(out.exitStatus, 0);
        EXPECT_EQ(out.out, std::string("Number of Evaluation nodes OK\n"
                                       "Number of Influence  nodes OK\n"
                                       "Dimension of the matrix    OK\n") +
                               c.checksums);
        EXPECT_EQ(out.err, "values read");
    }
}

TEST_F(InfluenceFile, DamagedAndMissingFiles)
{
    writeMatrix(2, 2, 2, 1);
    inf1_.evaluationNodes = 2;
    inf1_.influenceNodes = 2;
    geo1_.sourceDirections = 1;
    std::string bytes = contents("influence.mat");
    write("influence.mat", bytes.substr(0, bytes.size() - 12));  // the matrix record cut short
    std::vector<int32_t> e(2), q(2);
    std::vector<double> m(4), geometry(3);
    expectStop([&] { reaflx_(e.data(), q.data(), m.data(), geometry.data()); }, "", 2);
    // Nothing was ever written under this name, so the reader fails on opening and names itself
    // and the slot.
    fek::setFileName(13, path("none.mat"));
    const ChildOutcome out = expectStop([&] { reaflx_(e.data(), q.data(), m.data(), geometry.data()); }, "");
    EXPECT_NE(out.out.find("error filnam(13) in reaflx\n"), std::string::npos);
    // The writer would create a file but not a folder, so the open fails here too.
    fek::setFileName(13, path("none/x.mat"));
    const int32_t one = 1;
    // All sizes are 1, so single values serve as the lists and the arrays of three are long
    // enough.
    const ChildOutcome w = expectStop([&] { wrimat_(&one, &one, geometry.data(), geometry.data(), &one, &one, &one, &one); }, "");
    EXPECT_NE(w.out.find("error filnam(13) in wrimat\n"), std::string::npos);
}

}  // namespace
