// Dipole lists, eigenvalue and eigenvector files, node-order files and the integer edit
// descriptor: layouts, thresholds, read-back of both eigenvalue packages and the stops.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <vector>

using fel::word;

namespace {

// Adds nothing to the base fixture; it gives these tests their own suite name and EigenFiles a
// base.
class DipoleFiles : public LegacyFileTest {};

// A dipole is listed when its norm is strictly greater than ratio times the largest norm, or, with
// the all flag set, when it is not zero.
TEST_F(DipoleFiles, DipoleListThresholds)
{
    const int32_t s = 3, c = 3;
    // Stored by coordinate, x of the three sources first, so source 1 lies at (1, 4, 7) and has
    // the moment (3, 4, 0).
    const std::vector<double> pos{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> mom{3, 0, 1, 4, 0, 0, 0, 0, 0};  // norms 5, 0, 1
    struct Case {
        double ratio;
        int32_t all;
        int32_t lines;
    };
    // The largest norm is 5. Ratio 1.0 asks for more than 5 and lists none, 0.1 asks for more than
    // 0.5 and lists two, 0.5 asks for more than 2.5 and lists one. The flag in the last case
    // overrides the ratio, and the zero dipole still stays out.
    for (const Case k : {Case{1.0, 0, 0}, Case{0.1, 0, 2}, Case{0.5, 0, 1}, Case{1.0, 1, 2}}) {
        const std::string f = field("dipoles.dat");
        // The trailing 80 is the length of the file name, passed by value behind the other
        // arguments as Fortran compilers do for character arguments.
        curdip_(pos.data(), mom.data(), &s, &c, f.data(), &k.ratio, &k.all, 80);
        const std::string text = contents("dipoles.dat");
        EXPECT_EQ(text.substr(0, 18), "  1    1.0    2.0\n") << text;
        EXPECT_EQ(text.substr(18, 24), fek::editI(k.lines, 4) + "   0   0   0    0.2\n") << text;
        // Two header lines and one closing line surround the dipole lines, hence 3 + k.lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + k.lines) << k.ratio;
    }
    const double half = 0.5;
    const int32_t off = 0;
    const std::string f = field("dipoles.dat");
    curdip_(pos.data(), mom.data(), &s, &c, f.data(), &half, &off, 80);
    EXPECT_EQ(contents("dipoles.dat"), "  1    1.0    2.0\n   1   0   0   0    0.2\n"
                                       "   1.0    4.0    7.0  0.30000E+01  0.40000E+01  0.00000E+00\n"
                                       "   0.5    0.5\n");
    // The directory does not exist, so opening the file for writing fails.
    const std::string bad = field("none/d.dat");
    expectStop([&] { curdip_(pos.data(), mom.data(), &s, &c, bad.data(), &half, &off, 80); }, "curdip: qfopse");
}

TEST_F(DipoleFiles, SolutionDipolesWithoutDipoleSources)
{
    word<int32_t>(anli_, 2) = 2;
    geo1_.sourceDirections = 3;
    fla1_.nodes = 2;
    fla1_.dimension = 3;
    // The map sends list entry 1 to node 2, which is why the file shows the position (20, 21, 22)
    // and not (10, 11, 12).
    const std::vector<int32_t> list{1, 2}, map{2, 1};
    const std::vector<double> pos{10, 20, 11, 21, 12, 22}, orient(6, 1.0);
    const std::vector<double> solution{1, 2, 3, 0.5, 0, 0};
    const double ratio = 0.5;
    const std::string f = field("time.dat");
    curtim_(list.data(), map.data(), pos.data(), orient.data(), solution.data(), f.data(), &ratio, 80);
    EXPECT_EQ(word<int32_t>(anli_, 8), 1);
    EXPECT_EQ(contents("time.dat"), "  1    1.0    2.0\n   1   0   0   0    0.2\n"
                                    "  20.0   21.0   22.0  0.10000E+01  0.00000E+00  0.00000E+00\n"
                                    "   0.5    0.5\n");
    // With this switch on, the same source is written with the three solution values 1, 2, 3 as
    // its moment instead of (1, 0, 0).
    fek::log1(5) = 1;
    curtim_(list.data(), map.data(), pos.data(), orient.data(), solution.data(), f.data(), &ratio, 80);
    EXPECT_NE(contents("time.dat").find("  20.0   21.0   22.0  0.10000E+01  0.20000E+01  0.30000E+01\n"),
              std::string::npos);
}

// Prepares a small case of three nodes and two stored vectors, with the file names and
// common-block words that wrieig_ and reaeig_ read. Tests change single words afterwards to
// provoke a warning or a stop.
class EigenFiles : public DipoleFiles {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, so that the values below are put on top of its state.
        DipoleFiles::SetUp();
        geo1_.nodes = 3;
        // Unit 31 is the readable table and unit 32 the binary file that reaeig_ reads back.
        fek::setFileName(31, path("eigen.info"));
        fek::setFileName(32, path("eigen.bin"));
        word<int32_t>(laso_, 9) = 4;
        word<int32_t>(laso_, 14) = 4;
        word<int32_t>(laso_, 15) = 2;
        word<int32_t>(lnzc_, 1) = 3;
        word<int32_t>(lnzc_, 29) = 3;
    }
};

// Writes and reads back once per package. log1(29) selects the package, and both argument pairs
// get the same arrays, so the selection alone decides what is used.
TEST_F(EigenFiles, BothPackagesReadBack)
{
    for (int package = 0; package < 2; ++package) {
        fek::log1(29) = package;
        // The table's leading dimension depends on the package, so its first row is 1, 5, 9, 13
        // for package 0 and 1, 4, 7, 10 for package 1.
        const int32_t ld = package ? 3 : 4;
        std::vector<double> table(static_cast<size_t>(ld * 4));
        for (size_t k = 0; k < table.size(); ++k) table[k] = 1.0 + static_cast<double>(k);
        std::vector<double> vectors(12);
        for (size_t k = 0; k < vectors.size(); ++k) vectors[k] = 0.1 * static_cast<double>(k);
        const std::vector<int32_t> index{3, 1};
        const std::string said = output([&] {
            wrieig_(table.data(), vectors.data(), table.data(), vectors.data(), index.data());
        });
        const std::string line1 = "     1 " + fek::editG(1, 12, 5) + " " + fek::editG(1.0 + ld, 12, 5) + " " +
                                  fek::editG(1.0 + 2 * ld, 12, 5) + " " + fek::editG(1.0 + 3 * ld, 12, 5) + " " +
                                  fek::editG(1, 12, 5);
        // The heading takes 36 characters with its line end; the last + 1 covers the line end of
        // the first row.
        EXPECT_EQ(contents("eigen.info").substr(0, 36 + line1.size() + 1),
                  "# eigenwert res-nrm acc-est err-est\n" + line1 + "\n");
        EXPECT_NE(said.find("writing file: " + path("eigen.bin") + "\n"), std::string::npos);
        std::vector<double> t(static_cast<size_t>(ld * 2), -1.0), v(6, -1.0);
        const int32_t all = 1;
        // Cleared so that the 2 checked below has to come from the file.
        word<int32_t>(laso_, 15) = 0;
        output([&] { reaeig_(t.data(), v.data(), t.data(), v.data(), &all); });
        EXPECT_EQ(word<int32_t>(laso_, 15), 2);
        EXPECT_EQ(t[0], 1.0);
        EXPECT_EQ(t[1], 2.0);
        EXPECT_EQ(t[static_cast<size_t>(ld)], 1.0 + ld);
        // Package 1 writes the vectors in the order given by index, the third (from 0.6) before
        // the first; package 0 ignores index and writes the first two.
        const std::vector<double> expected = package ? std::vector<double>{0.6, 0.7, 0.8, 0.0, 0.1, 0.2}
                                                     : std::vector<double>{0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
        // Products such as 0.1 * 3 differ from the literal 0.3 in the last bit, so equality would
        // fail.
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(v[k], expected[k], 1e-15) << package << k;
    }
}

// A header flag of 0 reads the description without the full data. The file comes from package 1,
// and log1(23) decides whether reaeig_ may change a differing package setting.
TEST_F(EigenFiles, HeaderModeSwitchesThePackage)
{
    fek::log1(29) = 1;
    std::vector<double> table(12, 1.0), vectors(12, 2.0);
    const std::vector<int32_t> index{1, 2};
    output([&] { wrieig_(table.data(), vectors.data(), table.data(), vectors.data(), index.data()); });
    struct Case {
        int32_t determine;
        std::string said;
        int32_t package;
    };
    for (const Case& c : {Case{0, " WARNING: redefined name of the eigenvector package\n", 1}, Case{1, "", 0}}) {
        // Reset on each pass, because the first case leaves the setting at 1.
        fek::log1(29) = 0;
        fek::log1(23) = c.determine;
        // Equals the number stored in the file, which keeps the nmodes warning out of the compared
        // output.
        word<int32_t>(laso_, 11) = 2;
        const int32_t header = 0;
        EXPECT_EQ(output([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &header); }), c.said);
        EXPECT_EQ(fek::log1(29), c.package);
    }
    // Asking for 5 modes when the file holds 2 lowers the request to 2 and says so.
    word<int32_t>(laso_, 11) = 5;
    const int32_t header = 0;
    EXPECT_EQ(output([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &header); }),
              " WARNING: nmodes redefined to      2\n");
    EXPECT_EQ(word<int32_t>(laso_, 11), 2);
    // A missing file changes nothing and says nothing.
    fek::setFileName(32, path("missing.bin"));
    // An arbitrary value that must survive the call, since nothing was read.
    word<int32_t>(laso_, 15) = 7;
    EXPECT_EQ(output([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &header); }), "");
    EXPECT_EQ(word<int32_t>(laso_, 15), 7);
}

// Writes one good file and then breaks one condition at a time. The settings are changed in the
// test process itself, so each has to be restored before the next check, or the earlier stop would
// come first.
TEST_F(EigenFiles, ReadingStops)
{
    fek::log1(29) = 0;
    std::vector<double> table(16, 1.0), vectors(12, 2.0);
    const std::vector<int32_t> index{1, 2};
    output([&] { wrieig_(table.data(), vectors.data(), table.data(), vectors.data(), index.data()); });
    const int32_t all = 1;
    // The file was written for three nodes, so a count of four contradicts its header.
    geo1_.nodes = 4;
    expectStop([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &all); },
               "npogeo >< ndummy in reaeig");
    geo1_.nodes = 3;
    // Room for one vector while the file holds two.
    word<int32_t>(laso_, 9) = 1;
    const ChildOutcome out =
        expectStop([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &all); }, "reaeig");
    EXPECT_NE(out.out.find(" ERROR (!!!) nwriln > nvala in reaeig\n"), std::string::npos);
    word<int32_t>(laso_, 9) = 4;
    const std::string bytes = contents("eigen.bin");
    // Cuts the file short inside its data. Running into the end of the file leaves with status 2
    // and not the 1 of a deliberate stop.
    write("eigen.bin", bytes.substr(0, bytes.size() - 20));
    expectStop([&] { reaeig_(table.data(), vectors.data(), table.data(), vectors.data(), &all); }, "", 2);
    fek::setFileName(31, path("none/eigen.info"));
    const ChildOutcome w =
        expectStop([&] { wrieig_(table.data(), vectors.data(), table.data(), vectors.data(), index.data()); }, "wrieig");
    EXPECT_NE(w.out.find("error filnam(31) \n"), std::string::npos);
}

// Numbers are read between the BOI and EOI cards. Zeros on a card are skipped, so 3, 0, 5 gives 3,
// 5, and the rest of the list is filled with zeros. The end card is accepted in lower case too. A
// missing section or an unreadable number stops with status 1, a file ending before its EOI card
// with status 2.
TEST_F(DipoleFiles, NodeOrderCards)
{
    struct Case {
        std::string body;
        int32_t m;
        std::vector<int32_t> order;
        const char* stop;  // nullptr: read
        int status;
    };
    const std::string head = "anything\nBOI - KNOTENNUMMERNKARTE\n";
    const Case cases[] = {
        {head + "             3     0     5\nEOI - KNOTENNUMMERNKARTE\n", 4, {3, 5, 0, 0}, nullptr, 0},
        {head + "             3     4\n             7\neoi - x\n", 3, {3, 4, 7}, nullptr, 0},
        {head + "             3     4     7\neoi - x\n", 2, {}, "reaord: order list full", 1},
        {"no section\n", 2, {}, "fehler reaord, file corrupted", 1},
        {head + "             3    x4\neoi -\n", 2, {}, "fehler reaord, file corrupted", 1},
        {head + "             3\n", 2, {}, "", 2},
    };
    for (const Case& c : cases) {
        write("order.txt", c.body);
        const std::string f = field("order.txt");
        // Filled with -1 so that the trailing zeros expected in the first case must have been
        // written by the routine.
        std::vector<int32_t> order(static_cast<size_t>(c.m), -1);
        int32_t count = -1;
        if (!c.stop) {
            reaord_(order.data(), &c.m, &count, f.data(), 80);
            EXPECT_EQ(order, c.order) << c.body;
            // The count covers the numbers read, not the zeros that fill the list.
            EXPECT_EQ(count, static_cast<int32_t>(std::count_if(c.order.begin(), c.order.end(), [](int v) { return v; })));
        } else {
            expectStop([&] { reaord_(order.data(), &c.m, &count, f.data(), 80); }, c.stop, c.status);
        }
    }
}

// The width is the number of characters needed to print the value: 815 needs 3, zero needs 1, and
// -42 needs 3 because the sign counts.
TEST(EditDescriptor, WidthOfTheNumber)
{
    const std::pair<int32_t, const char*> cases[] = {
        {815, "(i     3)"}, {7, "(i     1)"}, {1000, "(i     4)"}, {0, "(i     1)"}, {-42, "(i     3)"}};
    for (const auto& c : cases) {
        char text[9];
        const int32_t unused = 0;
        chifrm_(text, &unused, &c.first, 9);
        // The routine fills nine characters as Fortran does, without a terminating null, so the
        // length has to be given.
        EXPECT_EQ(std::string(text, 9), c.second) << c.first;
    }
}

}  // namespace
