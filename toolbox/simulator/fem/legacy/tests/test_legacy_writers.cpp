// Writers of the Morvak node-value, geometry and result files and of the gnuplot file:
// exact card layouts, files read back through the kernel's readers, record layouts of
// the direct-access result file and the stops.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Runs the writers of node values, geometries, result files and the gnuplot file. Text files are
// either compared character by character or read back through the kernel's readers, with
// tolerances for the digits lost in the text. The result file is binary with records of 4000
// bytes: creerg_ must create it with its node and column counts before wrispa_ can add a column
// that fits them, while eiperg_ writes a whole file in one call. Arrays with several components
// per node hold the first component of all nodes, then the second, and so on.
class LegacyWriters : public LegacyFileTest {
protected:
    void writeNodeValues(const std::string& name, std::vector<int32_t> flags, std::vector<double> values, int32_t n,
                         int32_t d)
    {
        // wriknw_ wants the name as an 80-character field and the sizes by address. The helper
        // takes plain values, so the tests can pass literals.
        const std::string f = field(name);
        wriknw_(flags.data(), values.data(), &n, &d, f.data(), 80);
    }
    // Record r (1-based) of a result file as doubles or integers.
    std::vector<double> doubles(const std::string& name, int r, int count)
    {
        const std::string bytes = contents(name);
        std::vector<double> out(static_cast<size_t>(count));
        // Record 1 starts at byte 0 and record 3 at byte 8000. The copy does not check the length,
        // so the file must reach that far; a record holds 500 doubles.
        std::memcpy(out.data(), bytes.data() + (r - 1) * 4000, out.size() * 8);
        return out;
    }
    std::vector<int32_t> integers(const std::string& name, int r, int count)
    {
        const std::string bytes = contents(name);
        std::vector<int32_t> out(static_cast<size_t>(count));
        // The same offset as for doubles, with 4 bytes per value, so a record holds 1000 integers.
        std::memcpy(out.data(), bytes.data() + (r - 1) * 4000, out.size() * 4);
        return out;
    }
};

TEST_F(LegacyWriters, NodeValueFilesReadBackThroughTheKernel)
{
    struct Case {
        int32_t d;
        std::vector<int32_t> flags;  // n x d, column-major
        std::vector<double> values;
    };
    const int32_t n = 5;
    const Case cases[] = {
        {1, {1, 0, 2, 1, 1}, {1.5, 9, -2.25e-7, 3e5, 4}},
        {2, {1, 0, 0, 1, 0, 0, 1, 2, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, {1, 2, 0, 0, 1, 0, 2, 1, 0, 1, 0, 2, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        writeNodeValues("values.knw", c.flags, c.values, n, c.d);
        // Entries that are off must come back as 0, and the -1 would show any that the kernel's
        // reader leaves untouched.
        std::vector<int32_t> flags(static_cast<size_t>(n * c.d), -1);
        std::vector<double> values(static_cast<size_t>(n * c.d), -1);
        int32_t count = 0;
        testing::internal::CaptureStdout();
        count = fek::readNodeValues(path("values.knw"), flags.data(), values.data(), n, c.d);
        testing::internal::GetCapturedStdout();
        // Components on: flags above 0, in three dimensions flags equal to 1.
        std::vector<int32_t> on(flags.size());
        // In the last case the flags equal to 1 are x of nodes 1 and 5 and y of nodes 3 and 5,
        // which makes 4 components. The reader's count is checked against that number and not
        // against the 3 nodes involved.
        for (size_t k = 0; k < on.size(); ++k) on[k] = c.d == 3 ? c.flags[k] == 1 : c.flags[k] > 0;
        int32_t components = 0;
        for (int32_t f : on) components += f;
        EXPECT_EQ(count, components) << c.d;
        EXPECT_EQ(flags, on) << c.d;
        for (size_t k = 0; k < flags.size(); ++k) {
            // Values of components that are off are not in the file as given, so only the others
            // can be compared.
            if (on[k]) {
                EXPECT_NEAR(values[k], c.values[k], 1e-5 * std::fabs(c.values[k])) << c.d << k;
            }
        }
    }
}

TEST_F(LegacyWriters, NodeValueLayouts)
{
    // With no node switched on, the section still contains one empty line between its markers.
    writeNodeValues("none.knw", {0, 0}, {1, 2}, 2, 1);
    EXPECT_EQ(contents("none.knw"), "BOI - KNOTENWERTEFILE\nBOI - SKALAR\n\nEOI - SKALAR\nEOI - KNOTENWERTEFILE\n");
    // Three nodes fit on a line and the fourth starts a new one. A flag of 5 counts as on like a
    // 1.
    writeNodeValues("scalar.knw", {1, 1, 1, 5}, {1, 2, 3, 4}, 4, 1);
    EXPECT_EQ(contents("scalar.knw"),
              "BOI - KNOTENWERTEFILE\nBOI - SKALAR\n"
              "       1    1.0000           2    2.0000           3    3.0000    \n"
              "       4    4.0000    \n"
              "EOI - SKALAR\nEOI - KNOTENWERTEFILE\n");
    // Flags of 2 count as on in two dimensions; in three only flags equal to 1 do.
    writeNodeValues("vector.knw", {2, 0, 0, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, 3, 2);
    // Two nodes per line. The digits after the node number show the components that are on: node 1
    // has both and gets 12, nodes 2 and 3 have only the second and get 02. A component that is off
    // is written as 0.0000, whatever its value was.
    EXPECT_EQ(contents("vector.knw"),
              "BOI - KNOTENWERTEFILE\nBOI - 2D-VEKTOR\n"
              "       1  12  1.0000      4.0000           2  02  0.0000      5.0000    \n"
              "       3  02  0.0000      6.0000    \n"
              "EOI - 2D-VEKTOR\nEOI - KNOTENWERTEFILE\n");
    writeNodeValues("space.knw", {2, 1, 2, 0, 2, 1}, {1, 2, 3, 4, 5, 6}, 2, 3);
    // Node 1 has only flags of 2 and is left out. Node 2 has flags 1, 0, 1, which gives 103, and
    // its y value 4 is written as zero.
    EXPECT_EQ(contents("space.knw"),
              "BOI - KNOTENWERTEFILE\nBOI - 3D-VEKTOR\n"
              "       2  103    2.0000      0.0000      6.0000    \n"
              "EOI - 3D-VEKTOR\nEOI - KNOTENWERTEFILE\n");
    // A degree of freedom outside 1..3 stops after the first line.
    const ChildOutcome outcome =
        expectStop([&] { writeNodeValues("four.knw", {1}, {1}, 1, 4); }, "wriknw: degree of freedom not implemented");
    EXPECT_EQ(contents("four.knw"), "BOI - KNOTENWERTEFILE\n");
    expectStop([&] { writeNodeValues("missing/x.knw", {1}, {1}, 1, 1); }, "");
}

TEST_F(LegacyWriters, GeometryFilesReadBackThroughTheKernel)
{
    struct Case {
        int32_t ndim;
        int32_t nnodes;
    };
    for (const Case c : {Case{3, 5}, Case{2, 4}, Case{3, 2}}) {
        std::vector<double> xyz(static_cast<size_t>(c.nnodes * c.ndim));
        // Signs alternate and the scale runs through five powers of ten from 0.01 to 100, so the
        // exponents in the file vary.
        for (size_t k = 0; k < xyz.size(); ++k) xyz[k] = (k % 2 ? -1.0 : 1.0) * (0.125 + 3.7 * k) * std::pow(10.0, static_cast<int>(k % 5) - 2);
        // One slot more than the 13 nodes of the first element. The unused slots stay zero here
        // and must come back as zero, although the read array starts with -1.
        const int32_t mxkn = 14, nele = 2, unused = 0;
        std::vector<int32_t> knot(mxkn * nele, 0);
        for (int k = 0; k < 13; ++k) knot[static_cast<size_t>(k)] = k % c.nnodes + 1;  // 13 nodes: one continuation card
        // The second element starts at slot mxkn; its nodes are in falling order, which the writer
        // has to keep.
        knot[mxkn] = 2;
        knot[mxkn + 1] = 1;
        const std::vector<int32_t> itype{323, 201}, nanz{13, 2};
        const std::string f = field("geo.geo");
        wrigeo_(f.data(), &unused, itype.data(), nanz.data(), knot.data(), xyz.data(), &c.ndim, &nele, &c.nnodes, &mxkn,
                80);
        int32_t nn = 0, ne = 0, nd = 0;
        fek::readGeometrySizes(path("geo.geo"), nn, ne, nd);
        EXPECT_EQ(nn, c.nnodes);
        EXPECT_EQ(ne, nele);
        EXPECT_EQ(nd, c.ndim);
        std::vector<int32_t> t(2), k2(mxkn * nele, -1), a(2);
        std::vector<double> x(xyz.size());
        fek::readGeometry(path("geo.geo"), t.data(), k2.data(), a.data(), x.data(), nele, mxkn, nn, nd);
        EXPECT_EQ(t, itype);
        EXPECT_EQ(k2, knot);
        EXPECT_EQ(a, nanz);
        // The numbers have five digits after a leading zero. Half a unit of the last one,
        // 0.000005, is at most 5e-5 of a mantissa of at least 0.1.
        for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], xyz[k], 5e-5 * std::fabs(xyz[k])) << k;
    }
    // Each case overwrites the file, so this is the one with 3 dimensions and 2 nodes. Node 1
    // takes entries 0, 2 and 4 of xyz: 0.125 * 0.01 = 0.00125, 7.525 and 14.925 * 100 = 1492.5.
    const std::string text = contents("geo.geo");
    EXPECT_NE(text.find("BOI - KOORDINATENKARTE\n   0.12500D-02 0.75250D+01 0.14925D+04    -0.38250D+00-0.11225D+03-0.18625D+00\n"),
              std::string::npos)
        << text;
    const int32_t four = 4, one = 1, zero = 0;
    const double xyz[4] = {};
    const std::string f = field("bad.geo");
    expectStop([&] { wrigeo_(f.data(), &zero, &one, &one, &one, xyz, &four, &one, &one, &one, 80); },
               "error of -ndim-, subroutine wrigeo");
}

TEST_F(LegacyWriters, RadialSurfaceGeometry)
{
    // georad_ gets the length of the name separately, in addition to the blank-padded field.
    const int32_t nnodes = 3, nele = 1, mxkn = 3, ndim = 3, length = static_cast<int32_t>(path("rad.geo").size());
    const double a = 10.0;
    // The first three entries are the angles of the nodes, the last three their positions along
    // the axis in units of the radius a.
    const std::vector<double> ang{0.0, 1.5707963267948966, 3.141592653589793, 0.5, -0.25, 1.0};
    const std::vector<double> v{1.0, -3.0, 0.0};  // largest magnitude 3: s = a / 9
    const std::vector<int32_t> itype{102}, nanz{3}, knot{1, 2, 3};
    const std::string f = field("rad.geo");
    georad_(itype.data(), nanz.data(), knot.data(), ang.data(), v.data(), f.data(), &length, &nele, &nnodes, &mxkn,
            &a, &ndim, 80);
    std::vector<int32_t> t(1), k(3), na(1);
    std::vector<double> x(9);
    fek::readGeometry(path("rad.geo"), t.data(), k.data(), na.data(), x.data(), nele, mxkn, nnodes, ndim);
    // The surface type 102 is written as 202, raised by 100.
    EXPECT_EQ(t[0], 202);
    EXPECT_EQ(k, knot);
    // The radius is a plus the scaled value: 10 + 10/9 = 11.11, 10 - 30/9 = 6.67 and 10. The
    // largest value thus moves the surface by a third of a.
    const double rho[3] = {a / 9 + a, -3 * a / 9 + a, a};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(x[static_cast<size_t>(i)], rho[i] * std::cos(ang[static_cast<size_t>(i)]), 2e-4) << i;
        EXPECT_NEAR(x[static_cast<size_t>(3 + i)], rho[i] * std::sin(ang[static_cast<size_t>(i)]), 2e-4) << i;
        EXPECT_NEAR(x[static_cast<size_t>(6 + i)], a * ang[static_cast<size_t>(3 + i)], 1e-4) << i;
    }
}

TEST_F(LegacyWriters, ResultFileRecords)
{
    struct Case {
        int32_t n;
        int32_t records;  // per column
    };
    // A record takes 500 doubles, so 500 nodes fill one record per column exactly and 501 need a
    // second.
    for (const Case c : {Case{500, 1}, Case{501, 2}, Case{7, 1}}) {
        const std::string f = field("result.erg");
        const int32_t two = 2, count2 = 11, count3 = 17;
        creerg_(f.data(), &c.n, &count2, &count3, "test", &two, 80, 4);
        EXPECT_EQ(contents("result.erg").size(), 4000u * 2) << c.n;  // records 1 and 2 exist so far
        std::vector<double> values(static_cast<size_t>(c.n));
        for (size_t k = 0; k < values.size(); ++k) values[k] = 0.5 + static_cast<double>(k);
        // Column 2 is written first, before column 1 exists. A negative number means the column of
        // that size filled with zeros, so -1 writes column 1.
        const int32_t column = 2, zeros = -1;
        wrispa_(f.data(), values.data(), &c.n, &column, "potential", 80, 9);
        std::vector<double> ones(static_cast<size_t>(c.n), 1.0);
        wrispa_(f.data(), ones.data(), &c.n, &zeros, "zero", 80, 4);
        // Two leading records plus two columns: 4 records with up to 500 nodes, 6 with 501.
        EXPECT_EQ(contents("result.erg").size(), 4000u * static_cast<size_t>(2 + 2 * c.records)) << c.n;
        // The seventh number is the total number of records and grows with the column size; the
        // eighth repeats the third count.
        EXPECT_EQ(integers("result.erg", 1, 8), (std::vector<int32_t>{c.n, 11, 17, 0, 0, 1, 2 * c.records + 2, 17}));
        EXPECT_EQ(integers("result.erg", 2, 3), (std::vector<int32_t>{13, 3, 2}));
        // The names start after three integers, at byte 12 of record 2. Each takes 20 characters
        // filled with blanks, in the order of the columns and not of the calls.
        const std::string names = contents("result.erg").substr(4000 + 12, 40);
        EXPECT_EQ(names, std::string("zero") + std::string(16, ' ') + "potential" + std::string(11, ' '));
        // Column 1 must be zero although the call passed ones. For 7 nodes this also covers the
        // rest of the record behind the values.
        EXPECT_EQ(doubles("result.erg", 3, 500), std::vector<double>(500, 0.0));
        // Column 2 begins behind the records of column 1: record 4 with one record per column,
        // record 5 with two.
        const std::vector<double> first = doubles("result.erg", 3 + c.records, std::min(c.n, 500));
        EXPECT_EQ(first, std::vector<double>(values.begin(), values.begin() + std::min(c.n, 500)));
        if (c.records == 2) {
            // The second record of column 2 holds the 501st value, 0.5 + 500.
            EXPECT_EQ(doubles("result.erg", 6, 1)[0], 500.5);
        }
    }
    // A column beyond the file's count stops and changes nothing.
    const std::string before = contents("result.erg");
    const std::string f = field("result.erg");
    // The file left by the last case has 7 nodes and 2 columns. First the column number 3 does not
    // fit, then the node count 8.
    const int32_t n = 7, three = 3;
    const double values[7] = {};
    expectStop([&] { wrispa_(f.data(), values, &n, &three, "x", 80, 1); },
               "wrispa: error while writing of a result column ");
    const int32_t other = 8, one = 1;
    expectStop([&] { wrispa_(f.data(), values, &other, &one, "x", 80, 1); },
               "wrispa: error while writing of a result column ");
    EXPECT_EQ(contents("result.erg"), before);
    const std::string missing = field("none/x.erg");
    const int32_t c2 = 2;
    const ChildOutcome out = expectStop([&] { creerg_(missing.data(), &n, &n, &n, "tehd", &c2, 80, 4); }, "creerg: error");
    EXPECT_NE(out.out.find(" error while writing the result file " + path("none/x.erg")), std::string::npos);
}

TEST_F(LegacyWriters, WholeResultFile)
{
    const int32_t n = 501, c = 2, count2 = 4, count3 = 5;
    std::vector<double> a(n), b(n), work(n);
    for (int32_t k = 0; k < n; ++k) {
        a[static_cast<size_t>(k)] = k;
        b[static_cast<size_t>(k)] = -k;
    }
    const std::string f = field("whole.erg");
    // Only the first c columns are used, so with c = 2 the remaining ones may be null.
    const double* none = nullptr;
    eiperg_(work.data(), a.data(), b.data(), none, none, none, none, none, none, none, none, none, none, none, &n,
            &count2, &count3, &c, f.data(), 80);
    EXPECT_EQ(contents("whole.erg").size(), 4000u * 6);
    EXPECT_EQ(integers("whole.erg", 2, 3), (std::vector<int32_t>{12, 3, 2}));
    EXPECT_EQ(integers("whole.erg", 1, 8), (std::vector<int32_t>{501, 4, 5, 0, 0, 1, 6, 5}));
    // Record 4 is the second record of the first column and starts with its 501st value; record 6
    // is the same for the second column.
    EXPECT_EQ(doubles("whole.erg", 4, 1)[0], 500.0);
    EXPECT_EQ(doubles("whole.erg", 6, 1)[0], -500.0);
    // With no columns to write, the file is not even created.
    const int32_t zero = 0;
    const std::string g = field("nothing.erg");
    eiperg_(work.data(), a.data(), b.data(), none, none, none, none, none, none, none, none, none, none, none, &n,
            &count2, &count3, &zero, g.data(), 80);
    EXPECT_FALSE(std::ifstream(path("nothing.erg")).good());
}

TEST_F(LegacyWriters, GnuplotBlankLinesFollowTheXJumps)
{
    // The z values number the input points, so the output shows the order: 3, 5, 2, then 4, 1.
    // Points 2, 3 and 5 have x within 0.1 of each other and are sorted by y alone, which puts x =
    // 0.005 before the zeros. The jump to 0.3 exceeds the tolerance and gives the blank line.
    const double x[5] = {0.3, 0.0, 0.005, 0.3, 0.0};
    const double y[5] = {2.0, 5.0, 1.0, 1.0, 4.0};
    const double z[5] = {1, 2, 3, 4, 5};
    int32_t idx[5] = {0, 0, 0, 0, 0};
    const int32_t n = 5;
    const double tol = 0.1;  // groups 0 .. 0.005 together for the y sort
    const std::string f = field("plot.dat");
    gnupl3_(f.data(), x, y, z, idx, &n, &tol, 80);
    EXPECT_EQ(contents("plot.dat"),
              "     0.00500      1.00000   3.0000    \n"
              "     0.00000      4.00000   5.0000    \n"
              "     0.00000      5.00000   2.0000    \n"
              "\n"
              "     0.30000      1.00000   4.0000    \n"
              "     0.30000      2.00000   1.0000    \n");
}

}  // namespace
