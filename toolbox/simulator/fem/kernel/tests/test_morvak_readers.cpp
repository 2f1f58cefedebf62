// The Morvak readers on small hand-written files: geometry, node lists, node values,
// tensors and ranges, their messages and stops, and the checks run after reading.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

using namespace fek;

namespace {

std::string fixture(const std::string& name) { return "data/morvak/" + name; }

// A file-name argument: blank-padded to 80 characters.
struct Name {
    explicit Name(const std::string& path) : text(path) { text.resize(80, ' '); }
    const char* data() const { return text.data(); }
    std::string text;
};

class MorvakReaders : public ::testing::Test {
protected:
    void SetUp() override { resetKernelState(); }
    void TearDown() override { resetKernelState(); }
    TempFolder folder;
};

struct Stop {
    int status;
    std::string out;
    std::string err;
};

void expectStop(const std::function<void()>& call, const Stop& expected)
{
    const ChildOutcome outcome = runInChild(call);
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, expected.status);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, expected.err);
}

}  // namespace

TEST_F(MorvakReaders, GeometrySizes)
{
    int32_t nodes = -1, elements = -1, dimension = -1;
    const Name name(fixture("elements_first.geo"));
    inigeo_(name.data(), &nodes, &elements, &dimension, 80);
    EXPECT_EQ(nodes, 5);
    EXPECT_EQ(elements, 2);
    EXPECT_EQ(dimension, 3);

    // Absent cards and an empty file keep the caller's numbers.
    writeBytes(folder / "partial.geo", "boi - steuerkarte\n  anzahl der knoten             :   17\neoi - \n"
                                       "  anzahl der elemente           :   99\n");
    writeBytes(folder / "empty.geo", "");
    elements = dimension = -1;
    inigeo_(Name(folder / "partial.geo").data(), &nodes, &elements, &dimension, 80);
    EXPECT_EQ(nodes, 17);
    EXPECT_EQ(elements, -1);
    inigeo_(Name(folder / "empty.geo").data(), &nodes, &elements, &dimension, 80);
    EXPECT_EQ(nodes, 17);
}

namespace {

struct Mesh {
    std::vector<int32_t> itype, knot, nanz;
    std::vector<double> xyz;
};

Mesh readMesh(const std::string& path, int32_t nodes, int32_t elements, int32_t maxkn, int32_t dims)
{
    Mesh m{std::vector<int32_t>(static_cast<size_t>(elements), -1),
           std::vector<int32_t>(static_cast<size_t>(elements * maxkn), -1),
           std::vector<int32_t>(static_cast<size_t>(elements), -1),
           std::vector<double>(static_cast<size_t>(nodes * dims), -1.0)};
    reageo_(m.itype.data(), m.knot.data(), m.nanz.data(), m.xyz.data(), &elements, &maxkn, &nodes, &dims,
            Name(path).data(), 80);
    return m;
}

}  // namespace

TEST_F(MorvakReaders, GeometryInEitherSectionOrder)
{
    const Mesh m = readMesh(fixture("elements_first.geo"), 5, 2, 8, 3);
    EXPECT_EQ(m.xyz, (std::vector<double>{0, 1.5, 0, 10, 0.5, 0, 0, 2, -3.25, 1.25, 0, 0, 0, 7, -0.125}));
    EXPECT_EQ(m.itype, (std::vector<int32_t>{323, 303}));
    EXPECT_EQ(m.knot, (std::vector<int32_t>{1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(m.nanz, (std::vector<int32_t>{8, 4}));

    // The same sections with the coordinates first.
    const std::string text = readBytes(fixture("elements_first.geo"));
    const size_t elements = text.find("BOI - ELEMENTKNOTENKARTE"), coordinates = text.find("boi - koordinatenkarte");
    writeBytes(folder / "coordinates_first.geo",
               text.substr(0, elements) + text.substr(coordinates) + text.substr(elements, coordinates - elements));
    const Mesh swapped = readMesh(folder / "coordinates_first.geo", 5, 2, 8, 3);
    EXPECT_EQ(swapped.xyz, m.xyz);
    EXPECT_EQ(swapped.knot, m.knot);
    EXPECT_EQ(swapped.nanz, m.nanz);
}

TEST_F(MorvakReaders, ElementsOnContinuationCards)
{
    const Mesh m = readMesh(fixture("long_elements.geo"), 6, 4, 32, 2);
    EXPECT_EQ(m.xyz, (std::vector<double>{1, 3, 5, 7, 9, 11, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(m.itype, (std::vector<int32_t>{323, 302, 323, 201}));
    EXPECT_EQ(m.nanz, (std::vector<int32_t>{20, 3, 30, 2}));
    for (int k = 0; k < 20; ++k) EXPECT_EQ(m.knot[k], k % 6 + 1);
    for (int k = 20; k < 32; ++k) EXPECT_EQ(m.knot[k], 0);  // positions no card reaches
    for (int k = 0; k < 30; ++k) EXPECT_EQ(m.knot[64 + k], k % 5 + 2);
    EXPECT_EQ(m.knot[96], 6);
    EXPECT_EQ(m.knot[97], 1);

    // With 8 positions per element the further numbers are ignored.
    const Mesh short8 = readMesh(fixture("long_elements.geo"), 6, 4, 8, 2);
    EXPECT_EQ(short8.nanz, (std::vector<int32_t>{8, 3, 8, 2}));
    EXPECT_EQ(short8.knot[24], 6);
}

TEST_F(MorvakReaders, FirstElementCardWithoutColonReadsNoElement)
{
    writeBytes(folder / "nocolon.geo", "boi - elementknotenkarte\n  303   1 2 3 4\n  303:     1     2     3     4\n");
    Mesh m{{7}, {1, 2, 0, 0}, {-1}, {}};
    int32_t nele = 1, maxkn = 4, nodes = 4, dims = 3;
    reageo_(m.itype.data(), m.knot.data(), m.nanz.data(), nullptr, &nele, &maxkn, &nodes, &dims,
            Name(folder / "nocolon.geo").data(), 80);
    EXPECT_EQ(m.itype[0], 7);
    EXPECT_EQ(m.knot, (std::vector<int32_t>{1, 2, 0, 0}));
    EXPECT_EQ(m.nanz[0], 2);
}

TEST_F(MorvakReaders, NodeNumbersAreASet)
{
    std::vector<int32_t> flags(10, 9);
    int32_t n = 10, count = -1;
    reanod_(Name(fixture("node_numbers.kno")).data(), flags.data(), &n, &count, 80);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
}

TEST_F(MorvakReaders, NodeValues)
{
    struct Case {
        const char* file;
        int32_t n, ndof, count;
        std::vector<int32_t> flags;
        std::vector<double> values;
    } cases[] = {
        {"scalar_values.kno", 12, 1, 5, {1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {4, 1, 1.5, 0, 0, 0, -25, 0, 0, 0, 0, 0}},
        {"vector_values.kno", 5, 3, 3, {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
         {0, 1, 0, 0, 0, 0, 2, 0, 5.5, 0, 0, 3, 0, 0, 0}},
        {"vector2_values.kno", 3, 2, 3, {1, 0, 0, 1, 0, 1}, {1, 0, 3, 2, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<int32_t> flags(c.flags.size(), 7);
        std::vector<double> values(c.values.size(), 7.0);
        int32_t count = -1;
        reaknw_(Name(fixture(c.file)).data(), flags.data(), values.data(), &c.n, &count, &c.ndof, 80);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(MorvakReaders, Tensors)
{
    std::vector<int32_t> flags(3);
    std::vector<double> tensor(18);
    int32_t n = 3, count = -1, ncomp = 6;
    reaten_(Name(fixture("tensors.ten")).data(), flags.data(), tensor.data(), &n, &count, &ncomp, 80);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(tensor, (std::vector<double>{4, 1.5, 0, 5, 2.5, 0, 6, 3.5, 0, 7, 0.4, 0, 8, 0.5, 0, 9, 0.6, 0}));
    const ChildOutcome twice = runInChild([&] {
        reaten_(Name(fixture("tensors.ten")).data(), flags.data(), tensor.data(), &n, &count, &ncomp, 80);
    });
    EXPECT_EQ(twice.out, " Warning: at least one node is assigned twice to!\n");
    EXPECT_EQ(twice.exitStatus, 0);

    // An upper-case section marker right after the file card is not seen.
    reaten_(Name(fixture("tensors_upper_case.ten")).data(), flags.data(), tensor.data(), &n, &count, &ncomp, 80);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 0}));
}

TEST_F(MorvakReaders, Ranges)
{
    geo1_.conductivityElements = 120;
    std::vector<int32_t> flags(120, 7);
    std::vector<double> values(120, -1.0);
    int32_t count = -1;
    const ChildOutcome printed = runInChild([&] { reaper_(Name(fixture("ranges.per")).data(), flags.data(), values.data(), &count, 80); });
    EXPECT_EQ(printed.out, " Elements      1 to    100 conductivity  0.33000    \n"
                           " Elements    101 to    120 conductivity  0.33000E-03\n");
    reaper_(Name(fixture("ranges.per")).data(), flags.data(), values.data(), &count, 80);
    EXPECT_EQ(count, 120);
    EXPECT_EQ(values[0], 0.33);
    EXPECT_EQ(values[99], 0.33);
    EXPECT_EQ(values[100], 0.00033);
    EXPECT_EQ(flags[119], 1);
    EXPECT_EQ(leii_.count, 2);
    EXPECT_EQ(leii_.first[1], 101);
    EXPECT_EQ(leii_.last[1], 120);
    EXPECT_EQ(leid_.value[0][1], 0.00033);

    // Tensor ranges: two cards per range, six values per element.
    geo1_.conductivityElements = 4;
    geo1_.conductivityValues = 6;
    log1(50) = 1;
    std::vector<int32_t> flags4(4);
    std::vector<double> tensor(24, -1.0);
    reaper_(Name(fixture("ranges_tensor.per")).data(), flags4.data(), tensor.data(), &count, 80);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags4, (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(tensor[1], 1.0);
    EXPECT_EQ(tensor[2 * 4 + 2], 3.0);
    EXPECT_EQ(tensor[5 * 4 + 2], 0.3);
    EXPECT_EQ(tensor[5 * 4 + 3], -1.0);  // outside every range: the caller's value
}

TEST_F(MorvakReaders, FailuresStopWithANonZeroStatus)
{
    const std::string one1 = "  " + editI(1, 6) + "  " + editF(1.0, 12, 1);
    writeBytes(folder / "three_ones.kno", "boi - knotenwertefile\nboi - skalar\n" + one1 + one1 + one1 + "\n");
    writeBytes(folder / "no_keyword.kno", "boi - skalar\n       1           1.0\neoi - skalar\n");
    writeBytes(folder / "surface_kind.kno", "boi - flaechenfile\nboi - knotennummernkarte\n             1\n");
    writeBytes(folder / "no_end.ten", "boi - tensorvaluefile\nboi - tensor\neoi - tensor\n");
    writeBytes(folder / "no_start.ten", "boi - tensor\neoi - tensor\neoi - tensorvaluefile\n");
    std::string eleven;
    for (int r = 1; r <= 11; ++r) eleven += editI(r, 10) + editI(r, 10) + "          1.0\n";
    writeBytes(folder / "eleven.per", eleven);
    writeBytes(folder / "beyond.per", "         5        12          1.0\n");
    writeBytes(folder / "bad_field.kno", "boi - knotenwertefile\nboi - skalar\n       1          x.y\n");
    writeBytes(folder / "bad_node.geo", "boi - elementknotenkarte\n  303:      1     2     3     9\neoi - \n");
    writeBytes(folder / "short_coordinates.geo", "boi - koordinatenkarte\n           1.0         2.0         3.0\n");
    const std::string missing = folder / "missing.file";

    std::vector<int32_t> flags(72);  // room for n = 12 nodes with six values each
    std::vector<double> values(72);
    int32_t n = 12, count = 0, one = 1, three = 3, six = 6, five = 5;
    auto knw = [&](const std::string& path, int32_t& ndof) {
        return [&, path] { reaknw_(Name(path).data(), flags.data(), values.data(), &n, &count, &ndof, 80); };
    };
    auto ten = [&](const std::string& path, int32_t& ncomp) {
        return [&, path] { reaten_(Name(path).data(), flags.data(), values.data(), &n, &count, &ncomp, 80); };
    };
    auto per = [&](const std::string& path) {
        return [&, path] {
            geo1_.conductivityElements = 10;
            reaper_(Name(path).data(), flags.data(), values.data(), &count, 80);
        };
    };
    auto geo = [&](const std::string& path) {
        return [&, path] {
            int32_t nele = 1, maxkn = 8, nodes = 4, dims = 3;
            std::vector<int32_t> itype(1), knot(8), nanz(1);
            std::vector<double> xyz(12);
            reageo_(itype.data(), knot.data(), nanz.data(), xyz.data(), &nele, &maxkn, &nodes, &dims, Name(path).data(), 80);
        };
    };
    const std::string openFailure = " (QORVEN-QFOPSE:) F E H L E R: IOSTAT=   2\n";
    const std::string scalarFile = fixture("scalar_values.kno");

    struct Case {
        const char* what;
        std::function<void()> call;
        Stop expected;
    } cases[] = {
        {"scalar section read with three components", knw(scalarFile, three),
         {1, " reaknw: the  file " + scalarFile + "\n is scalar, but 3 degrees of freedom at each node are needed.\n", "STOP reaknw\n"}},
        {"3-D section read as scalar", knw(fixture("vector_values.kno"), one),
         {1, " reaknw: the  file " + fixture("vector_values.kno") + "\n is 3-dimensional, but 1 degrees of freedom at each node are needed.\n", "STOP reaknw\n"}},
        {"2-D section read with three components", knw(fixture("vector_values_2d_section.kno"), three),
         {1, " reaknw: the  file " + fixture("vector_values_2d_section.kno") + "\n is 2-dimensional, but 3 degrees of freedom at each node are needed.\n", "STOP reaknw\n"}},
        {"more entries than values", [&] { n = 2; knw(folder / "three_ones.kno", one)(); },
         {1, "reaknw: too many entries in file: " + folder / "three_ones.kno" + "\n", "STOP reaknw\n"}},
        {"node beyond the values", [&] { n = 10; knw(scalarFile, one)(); },
         {1, " reaknw: node 12 outside 1 to 10 in file: " + scalarFile + "\n", "STOP reaknw\n"}},
        {"node-value file without its keyword", knw(folder / "no_keyword.kno", one),
         {1, "keyword for node-value file is missing!\n", ""}},
        {"missing node-value file", knw(missing, one), {1, openFailure, "STOP error in reaknw\n"}},
        {"malformed value", knw(folder / "bad_field.kno", one),
         {2, "", "Read error in file '" + folder / "bad_field.kno" + "', card 3: bad real number in columns 11-22: '        x.y '\n"}},
        {"surface file without its list keyword", [&] { reanod_(Name(folder / "surface_kind.kno").data(), flags.data(), &n, &count, 80); },
         {1, "", "STOP error reanod\n"}},
        {"node number beyond the flags", [&] { n = 6; reanod_(Name(fixture("node_numbers.kno")).data(), flags.data(), &n, &count, 80); },
         {1, " reanod: number 7 outside 1 to 6 in file: " + fixture("node_numbers.kno") + "\n", "STOP error reanod\n"}},
        {"missing node-number file", [&] { reanod_(Name(missing).data(), flags.data(), &n, &count, 80); },
         {1, openFailure + "error while opening \n" + Name(missing).text + "\n in reanod\n", ""}},
        {"tensors of five components", ten(fixture("tensors.ten"), five),
         {1, " until now only symmetric 3*3 tensors implemented\n stop in reaten\n", ""}},
        {"tensor file without its end", ten(folder / "no_end.ten", six), {1, " tensor value file is corrupt\n stop in reaten\n", ""}},
        {"tensor file without its start", ten(folder / "no_start.ten", six),
         {1, " Label boi - tensorvaluefile is missing!\n stop in reaten\n", ""}},
        {"tensor element beyond the flags", [&] { n = 1; ten(fixture("tensors.ten"), six)(); },
         {1, " reaten: element 2 outside 1 to 1\n stop in reaten\n", ""}},
        {"missing tensor file", ten(missing, six), {1, openFailure + " error while opening file: " + missing + "\n stop in reaten\n", ""}},
        {"eleven ranges", per(folder / "eleven.per"),
         {1, std::string(" Elements      1 to      1 conductivity   1.0000    \n") + " Elements      2 to      2 conductivity   1.0000    \n" +
                 " Elements      3 to      3 conductivity   1.0000    \n Elements      4 to      4 conductivity   1.0000    \n" +
                 " Elements      5 to      5 conductivity   1.0000    \n Elements      6 to      6 conductivity   1.0000    \n" +
                 " Elements      7 to      7 conductivity   1.0000    \n Elements      8 to      8 conductivity   1.0000    \n" +
                 " Elements      9 to      9 conductivity   1.0000    \n Elements     10 to     10 conductivity   1.0000    \n" +
                 " reaper: more than 10 ranges in file: " + folder / "eleven.per" + "\n",
          "STOP reaper\n"}},
        {"range beyond the elements", per(folder / "beyond.per"),
         {1, " reaper: elements 5 to 12 outside 1 to 10 in file: " + folder / "beyond.per" + "\n", "STOP reaper\n"}},
        {"missing range file", per(missing), {1, openFailure, "STOP error in reaper\n"}},
        {"element node beyond the mesh", geo(folder / "bad_node.geo"),
         {1, " reageo: element 1 names node 9 outside 1 to 4\n", "STOP error in reageo\n"}},
        {"end of file among the coordinates", geo(folder / "short_coordinates.geo"),
         {2, "", "Read error in file '" + folder / "short_coordinates.geo" + "', end of file after card 2\n"}},
        {"missing geometry file", geo(missing), {1, openFailure, "STOP error in reageo\n"}},
        {"missing geometry for the sizes", [&] { inigeo_(Name(missing).data(), &n, &n, &n, 80); },
         {1, openFailure, "STOP error in inigeo\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectStop(c.call, c.expected);
    }
    // Inputs are opened for reading only: the missing file was never created.
    EXPECT_FALSE(std::ifstream(missing).good());
}

TEST_F(MorvakReaders, RequiredFiles)
{
    const int32_t two = 2;
    expectStop([&] { chkfil_(&two); }, {0, "", ""});  // all switches off: nothing to check

    writeBytes(folder / "present.geo", "");
    ASSERT_TRUE(setFileName(7, folder / "present.geo"));
    ASSERT_TRUE(setFileName(27, folder / "absent.kno"));
    ASSERT_TRUE(setFileName(42, ""));
    inv1_.nodadjMode = 2;
    log1(10) = 1;
    log1(48) = 1;
    expectStop([&] { chkfil_(&two); },
               {1, "Attention! File: filnam(27)= " + folder / "absent.kno" + " is missing!\n"
                   "Attention! File: filnam(42)=  is missing!\n   2 essential input files are missing!\n",
                "STOP FILES ARE MISSING!\n"});
}

TEST_F(MorvakReaders, FileNamesNeverChangeWhenStored)
{
    const std::string eighty(80, 'a');
    EXPECT_TRUE(setFileName(3, eighty));
    EXPECT_EQ(fileName(3), eighty);
    EXPECT_FALSE(setFileName(3, eighty + "b"));  // longer than the slot
    EXPECT_FALSE(setFileName(3, "name "));        // a trailing blank would be dropped
    EXPECT_FALSE(setFileName(3, std::string("a\0b", 3)));
    EXPECT_FALSE(setFileName(51, "x"));
    EXPECT_EQ(fileName(3), eighty);
    EXPECT_EQ(fileName(2), "vo_main.geo");
}

TEST_F(MorvakReaders, ChecksAfterReading)
{
    struct TypeCheck {
        std::vector<int32_t> types;
        int32_t ierr;
    } typeChecks[] = {{{302, 312}, 0}, {{302, 303}, 1}, {{202}, 1}, {{301}, 1}, {{}, 0}};
    for (const auto& t : typeChecks) {
        int32_t n = static_cast<int32_t>(t.types.size()), ierr = -1;
        chkflf_(t.types.data(), &n, &ierr);
        EXPECT_EQ(ierr, t.ierr);
    }
    const int32_t list[3] = {3, 5, 9};
    struct RangeCheck {
        int32_t lo, hi, ierr;
    } rangeChecks[] = {{3, 9, 0}, {4, 9, 1}, {3, 8, 1}};
    for (const auto& r : rangeChecks) {
        int32_t n = 3, ierr = -1;
        chknum_(list, &n, &r.lo, &r.hi, &ierr);
        EXPECT_EQ(ierr, r.ierr);
    }

    // Bounding box of three nodes.
    geo1_.nodes = 3;
    const double xyz[9] = {0, 4, -2, 1, 1, 3, 5, 6, 5};
    extgeo_(xyz);
    EXPECT_EQ(std::vector<double>(geo2_.largest, geo2_.largest + 3), (std::vector<double>{4, 3, 6}));
    EXPECT_EQ(std::vector<double>(geo2_.smallest, geo2_.smallest + 3), (std::vector<double>{-2, 1, 5}));
    EXPECT_EQ(std::vector<double>(geo2_.extent, geo2_.extent + 3), (std::vector<double>{6, 2, 1}));
    EXPECT_EQ(dip1_.halfLargestExtent, 3.0);
    EXPECT_DOUBLE_EQ(dip1_.diagonal, std::sqrt(41.0));

    // Bars: one of length 0 among a good one and a volume element.
    geo1_.elements = 3;
    geo1_.dimension = 3;
    const int32_t itype[3] = {301, 303, 201};
    int32_t knot[24] = {1, 2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 3, 3};
    expectStop([&] { rodchk_(knot, itype, nullptr, xyz); }, {1, " Number of improper beam elements        1\n", "STOP volchk\n"});
    knot[17] = 1;
    expectStop([&] { rodchk_(knot, itype, nullptr, xyz); }, {0, "", ""});
}
