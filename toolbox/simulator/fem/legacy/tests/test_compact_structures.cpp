// Compact row storage from element lists against the patterns scipy derives, fixed
// values in packed systems and the repair of reversed elements.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using Ints = std::vector<int32_t>;

namespace {

// Leading dimension of kn: an element takes four consecutive entries, so node a of element e (both
// from zero) sits at kn[4 * e + a].
constexpr int32_t mxkn = 4;

// The pointer and column arrays count from one, as the routines do. symPointers has one value per
// node, the position where that row of the lower triangle ends. unsymPointers has one value more:
// the row starts, closed by the entry count plus one.
struct Mesh {
    std::string name;
    int32_t nodes = 0;
    Ints kn, nkn;  // kn(mxkn, elements), zero-padded
    Ints symPointers, symColumns, unsymPointers, unsymColumns;
    int32_t elements() const { return static_cast<int32_t>(nkn.size()); }
};

// Reads one record per line, with the label first. A mesh line opens a new Mesh and the lines
// after it go into result.back(), so the mesh line has to come before its element and pattern
// lines.
std::vector<Mesh> meshes()
{
    std::ifstream in(QZ_TEST_DATA "/compact_structures.txt");
    std::vector<Mesh> result;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string label;
        line >> label;
        Ints values;
        if (label == "mesh") {
            result.emplace_back();
            int32_t elements = 0;
            line >> result.back().name >> result.back().nodes >> elements;
            continue;
        }
        // Reads up to the end of the line or the first token that is not an integer.
        for (int32_t v; line >> v;) values.push_back(v);
        Mesh& m = result.back();
        if (label == "element") {
            // The node count must be taken before the padding; after the resize it would be 4 for
            // a triangle too.
            m.nkn.push_back(static_cast<int32_t>(values.size()));
            values.resize(mxkn, 0);
            m.kn.insert(m.kn.end(), values.begin(), values.end());
        } else if (label == "sympointers") m.symPointers = values;
        else if (label == "symcolumns") m.symColumns = values;
        else if (label == "unsympointers") m.unsymPointers = values;
        else if (label == "unsymcolumns") m.unsymColumns = values;
    }
    return result;
}

// n must not exceed v.size(); the callers use it to cut off slots behind the filled part.
Ints head(const Ints& v, size_t n) { return Ints(v.begin(), v.begin() + static_cast<long>(n)); }

}  // namespace

// Runs the node-based routines and then the equation-based ones on the same mesh and holds them to
// the same two patterns, so a difference between the families shows up as well as a wrong layout.
TEST(CompactStructures, NodeLayoutsEqualTheReferencePatterns)
{
    const std::vector<Mesh> all = meshes();
    // A data file that cannot be opened gives an empty list, and the loop below would then pass
    // without checking anything.
    ASSERT_EQ(all.size(), 3u);
    for (Mesh m : all) {
        const int32_t n = m.nodes, ne = m.elements(), extra = 0, space = 200, dim = mxkn;
        // The -1 fill is no valid pointer or column, so slots the routine left alone can be told
        // from zeros it wrote.
        Ints ia(static_cast<size_t>(n + 1), -1), ja(200, -1), work(static_cast<size_t>(n + 1), -1);
        int32_t nent = -1;
        comsto_(ia.data(), ja.data(), m.nkn.data(), m.kn.data(), work.data(), &n, &ne, &dim, &nent, &extra, &space);
        EXPECT_EQ(head(ia, n), m.symPointers) << m.name;
        EXPECT_EQ(head(ja, static_cast<size_t>(nent)), m.symColumns) << m.name;
        // Behind the nent entries, slots may hold zeros up to the first untouched -1; a leftover
        // column number there fails.
        for (size_t k = static_cast<size_t>(nent); k < 30 && ja[k] != -1; ++k) EXPECT_EQ(ja[k], 0) << m.name;

        // Wipes the symmetric columns so that none of them can pass for output of the next call.
        std::fill(ja.begin(), ja.end(), -1);
        comasy_(ia.data(), ja.data(), m.nkn.data(), m.kn.data(), work.data(), &n, &ne, &dim, &nent, &extra, &space);
        // Compared in full, unlike the symmetric pointers, because the closing pointer at index n
        // belongs to this layout.
        EXPECT_EQ(ia, m.unsymPointers) << m.name;
        EXPECT_EQ(head(ja, static_cast<size_t>(nent)), m.unsymColumns) << m.name;

        // One slot per node is enough here, since the symmetric pointers are row ends and need no
        // closing value.
        Ints hd(static_cast<size_t>(n), -1), col(200, -1), next(200, -1);
        const int32_t used = 0;
        comsca_(m.kn.data(), hd.data(), col.data(), next.data(), m.nkn.data(), &n, &ne, &dim, &nent, &used, &space);
        EXPECT_EQ(hd, m.symPointers) << m.name;
        EXPECT_EQ(head(col, static_cast<size_t>(nent)), m.symColumns) << m.name;

        // one degree of freedom per node: the equation layouts are the node layouts
        const Ints ndof(static_cast<size_t>(ne), 1);
        Ints eqstart(static_cast<size_t>(n));
        // Equation offsets count from zero while node numbers count from one: node 1 has offset 0
        // and owns equation 1.
        for (int32_t k = 0; k < n; ++k) eqstart[static_cast<size_t>(k)] = k;
        int32_t ierr = -1;
        const int32_t cap = 200;
        Ints eqhead(static_cast<size_t>(n + 1), -1);
        cstosv_(m.kn.data(), ndof.data(), eqstart.data(), eqhead.data(), col.data(), next.data(), &n, &ne, &dim, &n,
                &nent, &cap, &cap, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(head(eqhead, n), m.symPointers) << m.name;
        EXPECT_EQ(head(col, static_cast<size_t>(nent)), m.symColumns) << m.name;
        cstouv_(m.kn.data(), ndof.data(), eqstart.data(), eqhead.data(), col.data(), next.data(), &n, &ne, &dim, &n,
                &nent, &cap, &cap, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(eqhead, m.unsymPointers) << m.name;
        EXPECT_EQ(head(col, static_cast<size_t>(nent)), m.unsymColumns) << m.name;
    }
}

// Checks the layouts against counts that can be worked out by hand: six coupled equations give 6 *
// 7 / 2 = 21 entries in the lower triangle and 6 * 6 = 36 in the full matrix.
TEST(CompactStructures, EquationLayoutWithTwoDegreesOfFreedom)
{
    // one triangle, two equations per node: every equation couples with all six
    const Ints kn = {1, 2, 3, 0}, ndof = {2}, eqstart = {0, 2, 4};
    const int32_t ne = 1, dim = mxkn, neq = 6, cap = 100;
    Ints head(7), col(100), next(100);
    int32_t nent = 0, ierr = -1;
    cstosv_(kn.data(), ndof.data(), eqstart.data(), head.data(), col.data(), next.data(), &neq, &ne, &dim, &neq, &nent,
            &cap, &cap, &ierr);
    EXPECT_EQ(nent, 21);
    // Row ends: rows of length 1, 2, 3, 4, 5 and 6 end at 1, 3, 6, 10, 15 and 21. The seventh slot
    // keeps its initial zero, as the symmetric layout does not use it.
    EXPECT_EQ(head, (Ints{1, 3, 6, 10, 15, 21, 0}));
    cstouv_(kn.data(), ndof.data(), eqstart.data(), head.data(), col.data(), next.data(), &neq, &ne, &dim, &neq, &nent,
            &cap, &cap, &ierr);
    EXPECT_EQ(nent, 36);
    // Row starts, six entries apart, closed by 36 + 1 = 37.
    EXPECT_EQ(head, (Ints{1, 7, 13, 19, 25, 31, 37}));
    // The second row holds its diagonal, column 2, in front and the other columns in ascending
    // order behind it.
    EXPECT_EQ(Ints(col.begin() + 6, col.begin() + 12), (Ints{2, 1, 3, 4, 5, 6}));
    // capacities: more entries than the smaller capacity
    struct Case { int32_t cap1, cap2, ierr; };
    // The 21 entries must fit both capacities. A short first one gives code 2 and a short second
    // one gives code 1, the reverse of the argument order; exactly 21 in both still fits.
    for (Case c : {Case{20, 100, 2}, Case{100, 20, 1}, Case{21, 21, 0}}) {
        cstosv_(kn.data(), ndof.data(), eqstart.data(), head.data(), col.data(), next.data(), &neq, &ne, &dim, &neq,
                &nent, &c.cap1, &c.cap2, &ierr);
        EXPECT_EQ(ierr, c.ierr) << c.cap1 << " " << c.cap2;
    }
}

// A stop ends the process, so the bodies run in a child and are judged by exit status and captured
// output.
TEST(CompactStructures, FailuresStopWithTheirTexts)
{
    struct Case { std::function<void()> body; std::string out, stop; };
    // Two triangles sharing the edge 2-3: four diagonal entries and five edges make nine entries
    // in the lower triangle.
    const Ints kn = {1, 2, 3, 0, 2, 3, 4, 0}, nkn = {3, 3};
    const Case cases[] = {
        {[&] {
             Ints ia(4), ja(20), work(4);
             // Nine entries alone would fit into 10; the extra 2 push the need past the space.
             const int32_t n = 4, ne = 2, dim = mxkn, extra = 2, space = 10;
             int32_t nent = 0;
             comsto_(ia.data(), ja.data(), nkn.data(), kn.data(), work.data(), &n, &ne, &dim, &nent, &extra, &space);
         },
         "Needed Integer Space:       12\n", "STOP integerfeld vergroessern"},
        {[&] {
             Ints hd(4), col(20), next(20);
             // The 5 places already used plus nine entries make 14, more than the 12 available.
             const int32_t n = 4, ne = 2, dim = mxkn, used = 5, space = 12;
             int32_t nent = 0;
             comsca_(kn.data(), hd.data(), col.data(), next.data(), nkn.data(), &n, &ne, &dim, &nent, &used, &space);
         },
         "", "STOP comsto: miwrk vergroessern"},
        {[&] {
             Ints hd(5), col(20), next(20);
             const int32_t n = 5, ne = 2, dim = mxkn, used = 0, space = 20;  // node 5 in no element
             int32_t nent = 0;
             comsca_(kn.data(), hd.data(), col.data(), next.data(), nkn.data(), &n, &ne, &dim, &nent, &used, &space);
         },
         "", "STOP Leere Zeile in comsto"},
        {[&] {
             Ints ia(4), ja(20), work(4);
             const int32_t n = 3, ne = 2, dim = mxkn, extra = 0, space = 20;  // node 4 beyond the rows
             int32_t nent = 0;
             comsto_(ia.data(), ja.data(), nkn.data(), kn.data(), work.data(), &n, &ne, &dim, &nent, &extra, &space);
         },
         "", "STOP comsto: node number out of range"},
        {[&] {
             // Three nodes with 70 equations each put 210 equations on one element. This has to
             // stop the program, whereas a capacity that is too small merely comes back in ierr,
             // even though cap is small here too.
             const Ints big = {1, 2, 3, 0}, ndof = {70}, eqstart = {0, 70, 140};
             Ints head(300), col(10), next(10);
             const int32_t ne = 1, dim = mxkn, neq = 210, cap = 10;
             int32_t nent = 0, ierr = 0;
             cstosv_(big.data(), ndof.data(), eqstart.data(), head.data(), col.data(), next.data(), &neq, &ne, &dim,
                     &neq, &nent, &cap, &cap, &ierr);
         },
         "", "STOP cstosv: Param. meldim zu klein"},
        {[&] {
             Ints k = {1, 2, 3, 0};
             const double xk[12] = {};
             const int32_t type = 104, dim = mxkn;
             int32_t swapped = 0;
             elchck_(k.data(), xk, &type, &dim, &swapped);
         },
         "", "STOP elchck: element nicht implementiert"},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = runInChild(c.body);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1) << c.stop;
        EXPECT_EQ(outcome.out, c.out) << c.stop;
        // The error stream is searched for the text, so it may hold more; standard output above
        // has to match exactly.
        EXPECT_NE(outcome.err.find(c.stop), std::string::npos) << outcome.err;
    }
}

// The triangle is packed row by row, so with indices from zero entry (i, j) sits at i * (i + 1) /
// 2 + j. Fixing an equation turns its row and column into those of the identity and puts the given
// value on the right-hand side.
TEST(PackedBoundaryConditions, FixedValues)
{
    // 3 x 3 packed lower triangle [[4],[1,5],[2,3,6]]
    const std::vector<double> matrix = {4, 1, 5, 2, 3, 6};
    const std::vector<double> value = {7, 8, 9};
    const int32_t n = 3;
    {
        std::vector<double> a = matrix, rhs = {1, 1, 1};
        const Ints kfix = {1, 1, 1};
        bndpak_(kfix.data(), a.data(), rhs.data(), value.data(), &n);
        // With all three equations fixed the matrix becomes the identity and the right-hand side
        // the given values.
        EXPECT_EQ(a, (std::vector<double>{1, 0, 1, 0, 0, 1}));
        EXPECT_EQ(rhs, value);
    }
    {
        std::vector<double> a = matrix, rhs = {1, 1, 1};
        const Ints kfix = {0, 1, 0};  // node 2 fixed at 8
        bndpak_(kfix.data(), a.data(), rhs.data(), value.data(), &n);
        EXPECT_EQ(a, (std::vector<double>{4, 0, 1, 2, 0, 6}));
        // The known value 8 moves to the right-hand side through the old couplings 1 and 3, giving
        // -7 and -23. The couplings must be used before they are zeroed. Values 7 and 9 play no
        // part because their flags are 0.
        EXPECT_EQ(rhs, (std::vector<double>{1 - 1 * 8, 8, 1 - 3 * 8}));
    }
}

// elchck_ reorders kn in place and reports whether it did. The expected lists fix which nodes
// trade places: the two ends of a line, nodes 1 and 3 of a triangle or tetrahedron, nodes 2 and 4
// of a quadrilateral. In the six-node case just the upper triangle is reversed, so 4 and 6 are
// exchanged and the lower one stays.
TEST(ElementOrientation, ReversedElementsAreRepaired)
{
    struct Case {
        int32_t type;
        Ints kn;
        std::vector<double> xyz;  // node after node
        Ints expected;
        int32_t swapped;
    };
    // A coordinate that is not a number gives no usable orientation; the element has to come back
    // unchanged and uncounted.
    const double nan = std::nan("");
    const Case cases[] = {
        {101, {1, 2}, {1, 0, 0, 0, 0, 0}, {2, 1}, 1},
        {101, {1, 2}, {0, 0, 0, 1, 0, 0}, {1, 2}, 0},
        {102, {1, 2, 3}, {0, 0, 0, 0, 1, 0, 1, 0, 0}, {3, 2, 1}, 1},  // clockwise
        {102, {1, 2, 3}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 2, 3}, 0},
        {112, {1, 2, 3, 4}, {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, {1, 4, 3, 2}, 1},
        {103, {1, 2, 3, 4}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3, 4}, 0},
        {103, {1, 2, 3, 4}, {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}, {3, 2, 1, 4}, 1},
        {113, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1}, {1, 2, 3, 6, 5, 4}, 1},
        {123, {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {102, {1, 2, 3}, {nan, 0, 0, 0, 1, 0, 1, 0, 0}, {1, 2, 3}, 0},
        {203, {1, 2, 3, 4, 0, 0}, {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {3, 2, 1, 4, 0, 0}, 1},
    };
    for (Case c : cases) {
        // The leading dimension follows the list length, so the 203 case runs with 6 and its two
        // zero slots must stay at the end.
        const int32_t mx = static_cast<int32_t>(c.kn.size());
        std::vector<double> xk(static_cast<size_t>(3 * mx));  // xk(mxkn, 3)
        // Turns node-after-node triples into all x, then all y, then all z. With mx = 3, the x of
        // node 3 moves from xyz[6] to xk[2].
        for (int32_t a = 0; a < mx; ++a)
            for (int32_t k = 0; k < 3; ++k) xk[static_cast<size_t>(k * mx + a)] = c.xyz[static_cast<size_t>(3 * a + k)];
        int32_t swapped = -1;
        elchck_(c.kn.data(), xk.data(), &c.type, &mx, &swapped);
        EXPECT_EQ(c.kn, c.expected) << c.type;
        EXPECT_EQ(swapped, c.swapped) << c.type;
    }
}
