// Readers of the legacy card files: alfa-teta-u regions and their defaults, the bearing
// surface with its seam elements, the surface element file and the element parameters;
// the open failures and the checks of counts read from a file.
#include "toolbox/simulator/fem/legacy/FEL_CardReaders.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <vector>

namespace {

// Runs the card readers on small files written by each test and compares the arrays they fill.
// File names go in as 80-character fields and sizes by address; node numbers come back with mxkn
// slots per element, unused ones zero. Sizes have to be known before the arrays are filled, so
// iniint_ runs ahead of reaint_ and iniflf_ ahead of reaflf_. Input that does not fit those sizes,
// or a file that cannot be opened, has to stop the reader with a given message, which expectStop
// checks.
class CardReaders : public LegacyFileTest {};

// "(bn,2x,i3,2x,12i6)" element card.
std::string elementCard(int type, const std::vector<int>& nodes)
{
    // The colon and the blank stand in the two columns that the format skips, so the first node
    // field starts in column 8. An empty node list gives a card with only the type.
    std::string line = "  " + fek::editI(type, 3) + ": ";
    for (int n : nodes) line += fek::editI(n, 6);
    return line + "\n";
}

TEST_F(CardReaders, AlfaTetaRegionsTakeTheirOwnDefaults)
{
    // Two regions, split by the NEUER BEREICH line. The first names its own defaults, teta before
    // alfa and with different spacing; the second names none. The blank line between the element
    // cards and the upper-case end marker are part of the test.
    const std::string text = "header\nboi - alfa-teta-u-karte\n"
                             "default - teta      2.5\n"
                             "default - alfa    7.0\n"
                             "flaechen:\n" + elementCard(102, {1, 2, 3}) + "\n" + elementCard(102, {3, 4}) +
                             "eoi - flaechen\n"
                             "NEUER BEREICH\n"
                             "flaechen:\n" + elementCard(101, {5, 6}) + "eoi - flaechen\n"
                             "EOI - ALFA-TETA-U-KARTE\n";
    write("atu.txt", text);
    // The blank line is not an element: two cards in the first region and one in the second make
    // 3.
    EXPECT_EQ(fel::countAlfaTetaElements(path("atu.txt")), 3);
    const int32_t nele = 3, mxkn = 4;
    std::vector<int32_t> itype(3), knot(12, -1), nanz(3);
    // The first slots carry the caller's defaults into raltuk_, although the results are stored in
    // the same slots.
    std::vector<double> alfa{1.0, 0, 0}, teta{-1.0, 0, 0};
    const std::string f = field("atu.txt");
    raltuk_(f.data(), itype.data(), knot.data(), nanz.data(), alfa.data(), teta.data(), &nele, &mxkn, 80);
    EXPECT_EQ(itype, (std::vector<int32_t>{102, 102, 101}));
    // Four slots per element: the second card has nodes 3 and 4 and is filled up with two zeros.
    // The start value -1 would show a slot that was left out.
    EXPECT_EQ(knot, (std::vector<int32_t>{1, 2, 3, 0, 3, 4, 0, 0, 5, 6, 0, 0}));
    EXPECT_EQ(nanz, (std::vector<int32_t>{3, 2, 2}));
    // Elements 1 and 2 take 7.0 from their region. Element 3 gets 1.0, which alfa[0] held on entry
    // and which has been replaced by 7.0 in the result, so the reader has to keep the incoming
    // value before it stores anything. The same goes for teta with -1.0.
    EXPECT_EQ(alfa, (std::vector<double>{7.0, 7.0, 1.0}));
    EXPECT_EQ(teta, (std::vector<double>{2.5, 2.5, -1.0}));
    // More element cards than the caller's arrays hold.
    const int32_t two = 2;
    expectStop([&] { raltuk_(f.data(), itype.data(), knot.data(), nanz.data(), alfa.data(), teta.data(), &two, &mxkn, 80); },
               "raltuk: corrupt alfa-teta-u-card");
    // The opposite mismatch: one card where the caller announces three elements. Too few cards
    // stop with the same message as too many, so the count must match exactly.
    write("short.txt", "boi - alfa-teta-u-karte\nflaechen:\n" + elementCard(102, {1, 2, 3}) + "eoi - flaechen\n");
    const std::string s = field("short.txt");
    expectStop([&] { raltuk_(s.data(), itype.data(), knot.data(), nanz.data(), alfa.data(), teta.data(), &nele, &mxkn, 80); },
               "raltuk: corrupt alfa-teta-u-card");
}

TEST_F(CardReaders, OpenFailuresStop)
{
    const std::string f = field("missing.txt");
    int32_t count = 0, i = 0, nele = 1, mxkn = 4, nnodes = 1, ndim = 3;
    // The same scratch arrays serve several arguments at once. That does no harm here, because the
    // file cannot be opened and there is nothing to store.
    std::vector<int32_t> ints(64);
    std::vector<double> reals(64);
    double d = 0, w = 1;
    struct Case {
        std::function<void()> body;
        const char* stop;
        // True where the reader also prints the line about the thd-file to its standard output, as
        // flaanz_ and raltuk_ do.
        bool thd;
    };
    const Case cases[] = {
        {[&] { flaanz_(&count, f.data(), 80); }, "flaanz: error", true},
        {[&] { raltuk_(f.data(), ints.data(), ints.data(), ints.data(), reals.data(), reals.data(), &nele, &mxkn, 80); },
         "raltuk: error", true},
        {[&] { iniint_(f.data(), &i, &i, &i, &d, &w, 80); }, "error iniint", false},
        {[&] {
             reaint_(ints.data(), ints.data(), ints.data(), ints.data(), ints.data(), reals.data(), reals.data(), &nnodes,
                     &nele, &ndim, f.data(), &w, 80);
         },
         "error reaint", false},
        {[&] { iniflf_(f.data(), &count, 80); }, "iniflf: error", false},
        {[&] { reaflf_(f.data(), ints.data(), ints.data(), ints.data(), &mxkn, &nele, 80); }, "reaflf: error", false},
        {[&] {
             reapar_(ints.data(), ints.data(), ints.data(), reals.data(), ints.data(), &nele, &mxkn, &nnodes, &ndim,
                     f.data(), 80);
         },
         "error in reageo", false},
    };
    for (const Case& c : cases) {
        const ChildOutcome out = expectStop(c.body, c.stop);
        // Comparing the search result with the flag checks both ways: the line must be there for
        // the first two readers and must be absent for the others.
        EXPECT_EQ(out.out.find(" error while opening the thd-file " + f) != std::string::npos, c.thd) << c.stop;
    }
    EXPECT_FALSE(std::ifstream(path("missing.txt")).good());  // input files are never created
}

TEST_F(CardReaders, BearingSurfaceSeamAndTypes)
{
    // Four nodes on the unit circle at angles 0.1, 6.2, 2.0 and 3.0; z = 0, 1, 2, 3.
    const double angles[4] = {0.1, 6.2, 2.0, 3.0};
    std::string coords;
    // Two nodes share a line: 2 blanks, three fields of 12, 4 blanks and again three fields of 12,
    // 78 characters in all.
    for (int i = 0; i < 4; i += 2) {
        coords += "  ";
        for (int k = 0; k < 2; ++k) {
            const int node = i + k;
            const double xyz[3] = {std::cos(angles[node]), std::sin(angles[node]), double(node)};
            for (double v : xyz) coords += fek::editE(v, 12, 5);
            if (k == 0) coords += "    ";
        }
        coords += "\n";
    }
    // The three elements are chosen for the seam flag: one joins nodes 1 and 2 at angles 0.1 and
    // 6.2, one joins nodes 3 and 4 at 2.0 and 3.0, and one has no nodes at all.
    const std::string text = "boi - steuerkarte\n"
                             "  anzahl der knoten             :      4\n"
                             "  anzahl der elemente           :      3\n"
                             "  geometr. struktur - dimension :      3\n"
                             "  lagerdurchmesser              :  40.0\n"
                             "  lagerbreite                   :  8.0\n"
                             "eoi - steuerkarte\n"
                             "boi - koordinatenkarte\n" + coords + "eoi - koordinatenkarte\n"
                             "boi - flaechenkarte\n" + elementCard(201, {1, 2}) + elementCard(201, {3, 4}) +
                             elementCard(201, {}) + "eoi - flaechenkarte\n"
                             "boi - knotentransf.-karte\n       4       3       2       1\neoi - knotentransf.-karte\n";
    write("bearing.txt", text);
    const std::string f = field("bearing.txt");
    int32_t nnodes = 0, nele = 0, ndim = 0;
    double diameter = 0, width = 0;
    // The counts and the width read here are passed on to reaint_ below, so a wrong result here
    // would also spoil the later checks.
    iniint_(f.data(), &nnodes, &nele, &ndim, &diameter, &width, 80);
    EXPECT_EQ(nnodes, 4);
    EXPECT_EQ(nele, 3);
    EXPECT_EQ(ndim, 3);
    EXPECT_EQ(diameter, 40.0);
    EXPECT_EQ(width, 8.0);
    // Room for 12 nodes in each of the 3 elements, 3 coordinates for each of the 4 nodes, and 2
    // surface coordinates per node.
    std::vector<int32_t> knot(36), transform(4), itype(3), seam(3, 0), nanz(3);
    std::vector<double> xyz(12), ang(8);
    reaint_(knot.data(), transform.data(), itype.data(), seam.data(), nanz.data(), xyz.data(), ang.data(), &nnodes,
            &nele, &ndim, f.data(), &width, 80);
    EXPECT_EQ(transform, (std::vector<int32_t>{4, 3, 2, 1}));
    // The file has type 201; the reader returns it lowered by 100.
    EXPECT_EQ(itype, (std::vector<int32_t>{101, 101, 101}));
    EXPECT_EQ(nanz, (std::vector<int32_t>{2, 2, 0}));
    // Angles 0.1 and 6.2 lie 6.1 apart, almost a full turn, so element 1 is flagged; 2.0 and 3.0
    // are only 1.0 apart.
    EXPECT_EQ(seam, (std::vector<int32_t>{1, 0, 1}));  // across the seam; no corners
    for (int i = 0; i < 4; ++i) {
        // The first four entries of ang are the angles, counted from 0 up to a full turn: node 2
        // gives 6.2 and not a small negative angle. The tolerance allows for the five decimals of
        // the coordinates in the file.
        EXPECT_NEAR(ang[static_cast<size_t>(i)], angles[i], 1e-4) << i;
        // The second four entries are the z coordinate divided by half the width: node 4 has z =
        // 3, so 2 * 3 / 8 = 0.75.
        EXPECT_NEAR(ang[static_cast<size_t>(4 + i)], 2.0 * i / 8.0, 1e-12) << i;
    }
    // A section that is not closed right after its cards, and a node beyond the count.
    std::string open = text;
    // Only the four characters of the end marker change, so the cards themselves stay readable and
    // the stop comes from the missing marker.
    open.replace(open.find("eoi - knotentransf"), 4, "xxx ");
    write("open.txt", open);
    const std::string o = field("open.txt");
    expectStop([&] {
        reaint_(knot.data(), transform.data(), itype.data(), seam.data(), nanz.data(), xyz.data(), ang.data(), &nnodes,
                &nele, &ndim, o.data(), &width, 80);
    }, "data mismatch reaint");
    std::string far = text;
    // The new card is as long as the old one; only node 4 becomes node 9, where the file has 4
    // nodes.
    far.replace(far.find(elementCard(201, {3, 4})), elementCard(201, {3, 9}).size(), elementCard(201, {3, 9}));
    write("far.txt", far);
    const std::string g = field("far.txt");
    expectStop([&] {
        reaint_(knot.data(), transform.data(), itype.data(), seam.data(), nanz.data(), xyz.data(), ang.data(), &nnodes,
                &nele, &ndim, g.data(), &width, 80);
    }, "data mismatch reaint");
}

TEST_F(CardReaders, SurfaceElementFile)
{
    // The markers are in upper case, so both readers have to find them whatever their case.
    write("surf.txt", "x\nBOI - FLAECHENKNOTENKARTE\n" + elementCard(302, {1, 2, 3}) + "\n" +
                          elementCard(312, {2, 3, 4, 5}) + "EOI - FLAECHENKNOTENKARTE\n");
    const std::string f = field("surf.txt");
    int32_t count = -1;
    iniflf_(f.data(), &count, 80);
    EXPECT_EQ(count, 3);  // the blank line counts too
    // Two elements although iniflf_ counted three lines: reaflf_ skips the blank one. The count is
    // therefore an upper limit for the array sizes, not the exact number of elements.
    const int32_t mxkn = 4, nele = 2;
    std::vector<int32_t> knot(8, -1), itype(2), nanz(2);
    reaflf_(f.data(), knot.data(), itype.data(), nanz.data(), &mxkn, &nele, 80);
    EXPECT_EQ(itype, (std::vector<int32_t>{302, 312}));
    EXPECT_EQ(knot, (std::vector<int32_t>{1, 2, 3, 0, 2, 3, 4, 5}));
    EXPECT_EQ(nanz, (std::vector<int32_t>{3, 4}));
    // Two cards against room for one element.
    const int32_t one = 1;
    expectStop([&] { reaflf_(f.data(), knot.data(), itype.data(), nanz.data(), &mxkn, &one, 80); }, "to many surfaces");
    write("nostart.txt", "nothing\n");
    write("noend.txt", "boi - flaechenknotenkarte\n1\n2\n");
    struct Case {
        const char* file;
        const char* message;
        int32_t count;
    };
    for (const Case c : {Case{"nostart.txt", "iniflf: boi - flaechenknotenkarte not found\n", 0},
                         Case{"noend.txt", "iniflf: eoi - flaechenknotenkarte not found\n", 2}}) {
        const std::string n = field(c.file);
        int32_t k = -1;
        // A missing marker is only reported, it does not stop the reader. The count holds the
        // lines seen after the start marker: none without it, and two when the file ends first.
        EXPECT_EQ(output([&] { iniflf_(n.data(), &k, 80); }), c.message);
        EXPECT_EQ(k, c.count);
    }
}

TEST_F(CardReaders, ParameterGeometry)
{
    const std::string text = "boi - koordinatenkarte\n"
                             "           1.0         2.0           3.0         4.0           5.0         6.0\n"
                             "           7.0         8.0\n"
                             "eoi - koordinatenkarte\n"
                             "boi - elementknotenkarte\n" + elementCard(201, {1, 2}) +
                             elementCard(312, {1, 2, 3, 4, 7}) + "eoi - elementknotenkarte\n";
    write("par.geo", text);
    const int32_t nele = 2, mxkn = 4, nnodes = 4, ndim = 2;
    // The -5 shows which parameters are written. An element without one keeps what the caller put
    // in.
    std::vector<int32_t> itype(2), knot(8, -1), nanz(2), par{-5, -5};
    std::vector<double> xyz(8);
    const std::string f = field("par.geo");
    reapar_(itype.data(), knot.data(), nanz.data(), xyz.data(), par.data(), &nele, &mxkn, &nnodes, &ndim, f.data(), 80);
    EXPECT_EQ(itype, (std::vector<int32_t>{201, 312}));
    EXPECT_EQ(knot, (std::vector<int32_t>{1, 2, 0, 0, 1, 2, 3, 4}));  // 2 fields: no parameter
    EXPECT_EQ(par, (std::vector<int32_t>{-5, 7}));                      // 5 fields: 4 nodes and the parameter
    EXPECT_EQ(nanz, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(xyz, (std::vector<double>{1, 3, 5, 7, 2, 4, 6, 8}));  // "(bn,3(2x,2g12.0))"
    const int32_t three = 3, four = 4;
    expectStop([&] {
        reapar_(itype.data(), knot.data(), nanz.data(), xyz.data(), par.data(), &nele, &three, &nnodes, &ndim, f.data(), 80);
    }, "error in reageo");  // five fields: four nodes do not fit three
    // A dimension of 4 must be refused before coordinates are stored, since xyz has room for 4
    // nodes of 2 coordinates only.
    const int32_t bad = 4;
    expectStop([&] {
        reapar_(itype.data(), knot.data(), nanz.data(), xyz.data(), par.data(), &nele, &four, &nnodes, &bad, f.data(), 80);
    }, "error in reageo: ndms3d");
}

}  // namespace
