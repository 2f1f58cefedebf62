// Strength graph and coarse/fine splitting of scalar level matrices.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/sparse_node.h"

#include <Eigen/Dense>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace RS_AMG;

namespace {

/// 5-point Laplacian on an n x n grid.
Eigen::MatrixXd poisson2d(int n)
{
    // Couplings across the border are dropped while the diagonal stays 4. For n = 3 a corner row
    // sums to 2, an edge row to 1 and the centre row to 0, so the matrix is nonsingular.
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n * n, n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            m(i, i) = 4;
            if (x > 0) m(i, i - 1) = -1;
            if (x + 1 < n) m(i, i + 1) = -1;
            if (y > 0) m(i, i - n) = -1;
            if (y + 1 < n) m(i, i + n) = -1;
        }
    return m;
}

// What one splitting run reports besides the node types: whether a splitting was made, the last
// node chosen, and the row capacities for P.
struct Split {
    // -7 is no valid result, so a value that was never written can be told from a genuine 0 or 1.
    Integer split = -7;
    Integer last = 0;
    std::vector<Integer> rsw;
};

// Neighbour lists have to exist before the selection runs, and the second pass follows only if a
// splitting was made. Callers read types and coarse numbers from node afterwards, when they are
// final.
Split splitNode(SparseNode& node, const SparseMatrix& a)
{
    Split s;
    // Slot 0 is spare because nodes count from 1. The marker -7 stays in place where the selection
    // writes no capacity, which DegenerateLevels relies on.
    s.rsw.assign(static_cast<size_t>(node.GetSize()) + 1, -7);
    node.SetNeighbour(a);
    s.last = node.MakeSplitting(&s.split, s.rsw.data(), 0);
    if (s.split) node.UpdateSplitting(a);
    return s;
}

// Scans slots 1 to rize of the node's strong list s1. An empty list gives false, and the answer is
// meaningful only once the splitting is complete.
bool dependsStronglyOnCoarse(const SparseNode& node, Integer i)
{
    const LocalSet& r = node.GetRecord(i);
    for (Integer l = 1; l <= r.rize; ++l)
        if (node.IsCoarse(r.s1[static_cast<size_t>(l)])) return true;
    return false;
}

/// One level of data/splitting_cases.txt (written by data/make_splitting_cases.py): the
/// matrix, the control values and the splitting an independent selection made of it.
struct SplittingCase {
    std::string name;
    Integer mode = 1, maxNeighbour = 100, nodes = 0;
    Double alpha = 0.25, beta = 0;
    // Node numbers counted from 1, as SetDirichlet takes them.
    std::vector<Integer> dirichlet;
    std::vector<std::vector<std::pair<Integer, Double>>> rows;  // 0-based rows
    std::vector<Integer> types, coarse, rsw;
    Integer last = 0;
};

// Reads whitespace-separated keywords and values in a fixed order. The path is relative, so the
// test has to run in the directory that holds data/.
std::vector<SplittingCase> readSplittingCases()
{
    std::ifstream in("data/splitting_cases.txt");
    if (!in) throw std::runtime_error("cannot read data/splitting_cases.txt");
    std::vector<SplittingCase> cases;
    // Checking each keyword catches a wrong count at once: too many or too few values shift the
    // next keyword out of place and the reader throws.
    auto expect = [&](const char* word) {
        std::string w;
        if (!(in >> w) || w != word) throw std::runtime_error(std::string("splitting_cases.txt: expected ") + word);
    };
    // A value that cannot be read puts the stream into its failed state, so the next expect throws
    // and the incomplete list is never used.
    auto list = [&](const char* word, Integer n) {
        expect(word);
        std::vector<Integer> v(static_cast<size_t>(n));
        for (Integer& x : v) in >> x;
        return v;
    };
    std::string word;
    while (in >> word && word == "case") {
        SplittingCase c;
        in >> c.name;
        // The comma operator makes sure the keyword is consumed before its value is read.
        expect("mode"), in >> c.mode;
        expect("alpha"), in >> c.alpha;
        expect("beta"), in >> c.beta;
        expect("maxneighbour"), in >> c.maxNeighbour;
        expect("nodes"), in >> c.nodes;
        expect("dirichlet");
        Integer d = 0;
        in >> d;
        c.dirichlet.resize(static_cast<size_t>(d));
        for (Integer& x : c.dirichlet) in >> x;
        for (Integer i = 1; i <= c.nodes; ++i) {
            Integer row = 0, count = 0;
            expect("row"), in >> row >> count;
            // Entries are stored by position and the row number just read is not consulted, so the
            // data has to list rows 1 to nodes in order. The order within a row is kept as well,
            // because mode 3 depends on it.
            auto& entries = c.rows.emplace_back(static_cast<size_t>(count));
            for (auto& [j, v] : entries) in >> j >> v;
        }
        c.types = list("types", c.nodes);
        c.coarse = list("coarse", c.nodes);
        c.rsw = list("rsw", c.nodes);
        expect("last"), in >> c.last;
        expect("end");
        if (!in) throw std::runtime_error("splitting_cases.txt: truncated case " + c.name);
        cases.push_back(std::move(c));
    }
    // Without this an empty data file would let the test pass with nothing compared.
    if (cases.empty()) throw std::runtime_error("splitting_cases.txt: no cases");
    return cases;
}

// Builds the level matrix with each row's size set before its values, and the values entered in
// file order. Column numbers count from 1, unlike the index into c.rows.
std::unique_ptr<SparseMatrix> matrixOf(const SplittingCase& c)
{
    auto a = std::make_unique<SparseMatrix>(c.nodes, 0);
    for (Integer i = 1; i <= c.nodes; ++i) {
        const auto& row = c.rows[static_cast<size_t>(i - 1)];
        a->SetRowSize(i, static_cast<Integer>(row.size()));
        for (const auto& [j, v] : row) a->SetValue(i, j, v);
        // The diagonal is also set separately, from the entry just stored, so each row of a case
        // must contain its diagonal.
        a->SetDiag(i, *a->Fetch(i, i));
    }
    return a;
}

}  // namespace

class SplittingTest : public AmgTest {};

// Grids and graphs whose selection measure ties almost everywhere: the types, the coarse
// numbers (the order of choice), the row capacities and the last choice must be exactly
// those of the independent selection.
TEST_F(SplittingTest, ExactSplittingAndOrderOfChoice)
{
    for (const SplittingCase& c : readSplittingCases()) {
        SCOPED_TRACE(c.name);
        // The control values are globals that the setup reads, so they are set before the node
        // object is built and split.
        COARSENING = c.mode;
        ALPHA = c.alpha;
        BETA = c.beta;
        MAX_NEIGHBOUR = c.maxNeighbour;
        auto a = matrixOf(c);
        DirichletPoint dp(static_cast<Integer>(c.dirichlet.size()));
        for (size_t q = 0; q < c.dirichlet.size(); ++q) dp.SetDirichlet(static_cast<Integer>(q + 1), c.dirichlet[q], 1, 0);
        // Level 1 is the finest, the one on which the Dirichlet nodes are typed as such.
        SparseNode node(c.nodes, dp, 1);
        Split s = splitNode(node, *a);
        std::vector<Integer> types, coarse;
        for (Integer i = 1; i <= c.nodes; ++i) {
            types.push_back(node.GetType(i));
            coarse.push_back(node.CoarseNodeNumber(i));
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(coarse, c.coarse);
        // Slot 0 belongs to no node and still holds the marker, so it is left out of the
        // comparison.
        EXPECT_EQ(std::vector<Integer>(s.rsw.begin() + 1, s.rsw.end()), c.rsw);
        EXPECT_EQ(s.last, c.last);
    }
}

TEST_F(SplittingTest, PoissonSplittingIsCompleteAndEveryFineNodeHasAStrongCoarseNeighbour)
{
    for (Integer coarsening : {1, 3})
        for (Double beta : {0.0, 0.35}) {
            COARSENING = coarsening;
            BETA = beta;
            auto a = sparseFrom(poisson2d(12));
            SparseNode node(a->GetSize());
            Split s = splitNode(node, *a);
            ASSERT_EQ(s.split, 1);
            // Counts how often each coarse number is used, with slot 0 spare.
            std::vector<int> seen(static_cast<size_t>(node.GetCSize()) + 1, 0);
            for (Integer i = 1; i <= node.GetSize(); ++i) {
                SCOPED_TRACE(testing::Message() << "mode " << coarsening << " beta " << beta << " node " << i);
                ASSERT_TRUE(node.IsCoarse(i) || node.IsFine(i));
                if (node.IsFine(i)) {
                    EXPECT_TRUE(dependsStronglyOnCoarse(node, i));
                    EXPECT_EQ(node.CoarseNodeNumber(i), 0);
                } else {
                    const Integer c = node.CoarseNodeNumber(i);
                    ASSERT_GE(c, 1);
                    ASSERT_LE(c, node.GetCSize());
                    // The post-increment yields the earlier count, so a number given to two nodes
                    // fails at the second one. With the range check above, coarse numbers are
                    // distinct values from 1 to GetCSize().
                    EXPECT_EQ(seen[static_cast<size_t>(c)]++, 0);
                }
            }
            // For 144 nodes the bounds are 36 and 96, both excluded. A checkerboard choice would
            // give 72; the limits only rule out far too sparse or too dense a coarse grid.
            EXPECT_GT(node.GetCSize(), 144 / 4);
            EXPECT_LT(node.GetCSize(), 144 * 2 / 3);
        }
}

TEST_F(SplittingTest, StrengthGraphInvariants)
{
    auto a = sparseFrom(spdMatrix(40, 3));
    SparseNode node(a->GetSize());
    node.SetNeighbour(*a);
    for (Integer k = 1; k <= node.GetSize(); ++k) {
        const LocalSet& r = node.GetRecord(k);
        // Strictly rising neighbours also mean that none is listed twice.
        for (Integer l = 2; l <= r.acts; ++l) EXPECT_LT(r.nh[l - 1], r.nh[l]);
        for (Integer l = 1; l <= r.acts; ++l) EXPECT_NE(r.nh[l], k);
        // s2 of k: exactly the neighbours u whose s1 holds k.
        std::vector<Integer> expected;
        for (Integer l = 1; l <= r.acts; ++l) {
            const LocalSet& u = node.GetRecord(r.nh[l]);
            for (Integer q = 1; q <= u.rize; ++q)
                if (u.s1[q] == k) expected.push_back(r.nh[l]);
        }
        // The lists are compared as sequences, so s2 must also follow the order of nh. Entries
        // occupy slots 1 to tize, hence the offset of 1.
        EXPECT_EQ(std::vector<Integer>(r.s2.begin() + 1, r.s2.begin() + 1 + r.tize), expected);
    }
}

TEST_F(SplittingTest, AStrongDependentIsOneWhoseUnsortedStrongListRisesToTheNode)
{
    // Mode 3 keeps each row's order: row 1 holds columns 2, 5, 3, 4 (all strong), and of
    // them only 2 and 5 are new maxima of its strong list, so only 2 and 5 take 1 as a
    // strong dependent. Rows 2..5 hold 1 and their diagonal.
    COARSENING = 3;
    SparseMatrix a(5, 0);
    a.SetRowSize(1, 5);
    // The insertion order is the point of the test: sorted columns 2, 3, 4, 5 would all be new
    // maxima and would hide the rule. The diagonal goes in last.
    for (Integer j : {2, 5, 3, 4}) a.SetValue(1, j, -1.5);
    a.SetValue(1, 1, 4);
    for (Integer i = 2; i <= 5; ++i) {
        a.SetRowSize(i, 2);
        a.SetValue(i, 1, -1.5);
        a.SetValue(i, i, 4);
    }
    for (Integer i = 1; i <= 5; ++i) a.SetDiag(i, 4);
    SparseNode node(5);
    node.SetNeighbour(a);
    auto dependents = [&](Integer k) {
        const LocalSet& r = node.GetRecord(k);
        return std::vector<Integer>(r.s2.begin() + 1, r.s2.begin() + 1 + r.tize);
    };
    // Rows 2 to 5 have node 1 as their only strong entry, so it is a new maximum in each of them.
    // The dependents of 1 appear in the order of row 1, not sorted.
    EXPECT_EQ(dependents(1), (std::vector<Integer>{2, 5, 3, 4}));
    for (Integer k : {2, 5}) EXPECT_EQ(dependents(k), std::vector<Integer>{1}) << k;
    for (Integer k : {3, 4}) EXPECT_EQ(dependents(k), std::vector<Integer>{}) << k;
}

TEST_F(SplittingTest, StrengthRules)
{
    struct Case {
        const char* name;
        Integer mode;
        Eigen::MatrixXd m;
        Integer row, neighbours, strong;
    };
    Eigen::MatrixXd positive(3, 3);
    // Positive couplings count as neighbours, but in mode 1 they are never strong here, which
    // gives 2 neighbours and 0 strong ones.
    positive << 4, 1, 1, 1, 4, 1, 1, 1, 4;
    Eigen::MatrixXd tiny(3, 3);
    // With diagonal 1, the coupling -1e-12 lies exactly on the neighbour limit and is kept, while
    // -0.5e-12 is dropped. The one neighbour left is also the row's strongest and so counts as
    // strong.
    tiny << 1, -1e-12, -0.5e-12, -1e-12, 1, 0, -0.5e-12, 0, 1;
    Eigen::MatrixXd mixed(3, 3);
    // Row 1 couples with -2 and -0.4. In mode 1 the limit is ALPHA times the row minimum, so an
    // ALPHA of 0.25 puts it at -0.5 and only -2 is strong. Mode 3 measures against the diagonals
    // of 4 and also keeps just the first.
    mixed << 4, -2, -0.4, -2, 4, 0, -0.4, 0, 4;
    const std::vector<Case> cases = {
        {"all positive off-diagonals, mode 1", 1, positive, 1, 2, 0},
        {"|v| exactly EPS_MAT d is a neighbour", 1, tiny, 1, 1, 1},
        {"weak coupling below ALPHA Min", 1, mixed, 1, 2, 1},
        {"mode 2 has no strong entries", 2, mixed, 1, 2, 0},
        {"mode 3 relative to the diagonals", 3, mixed, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COARSENING = c.mode;
        auto a = sparseFrom(c.m);
        SparseNode node(a->GetSize());
        node.SetNeighbour(*a);
        EXPECT_EQ(node.GetRecord(c.row).acts, c.neighbours);
        EXPECT_EQ(node.GetRecord(c.row).rize, c.strong);
        if (c.mode == 2) {
            // With no strong entries in any row there can be no strong dependents either.
            EXPECT_EQ(node.GetRecord(c.row).tize, 0);
        }
    }
}

TEST_F(SplittingTest, DegenerateLevels)
{
    struct Case {
        const char* name;
        Eigen::MatrixXd m;
        std::vector<Integer> dirichlet;
        Integer split, csize;
    };
    Eigen::MatrixXd diagonal = Eigen::MatrixXd::Identity(3, 3) * 2;
    Eigen::MatrixXd two(2, 2);
    two << 2, -1, -1, 2;
    const std::vector<Case> cases = {
        {"no nodes", Eigen::MatrixXd(0, 0), {}, 0, 0},
        {"only Dirichlet nodes", two, {1, 2}, 0, 0},
        {"nodes without neighbours all become coarse", diagonal, {}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = sparseFrom(c.m);
        DirichletPoint dp(static_cast<Integer>(c.dirichlet.size()));
        for (size_t q = 0; q < c.dirichlet.size(); ++q) dp.SetDirichlet(static_cast<Integer>(q + 1), c.dirichlet[q], 1, 0);
        SparseNode node(a->GetSize(), dp, 1);
        Split s = splitNode(node, *a);
        EXPECT_EQ(s.split, c.split);
        EXPECT_EQ(node.GetCSize(), c.csize);
        // Where a splitting is made, each isolated coarse node needs one slot, for its own weight.
        // Where none is made, the array must be left untouched, so the -7 from splitNode survives.
        for (Integer i = 1; i <= node.GetSize(); ++i) EXPECT_EQ(s.rsw[static_cast<size_t>(i)], c.split ? 1 : -7);
    }
}

TEST_F(SplittingTest, DirichletNodesAreTypedOnlyOnTheFinestLevel)
{
    auto a = sparseFrom(poisson2d(3));
    DirichletPoint dp(1);
    dp.SetDirichlet(1, 5, 1, 0);
    // Both objects get the same Dirichlet data and differ only in the level number, 1 against 2.
    // On level 2 node 5 is therefore an ordinary undecided node.
    SparseNode fine(9, dp, 1), coarse(9, dp, 2);
    EXPECT_EQ(fine.GetType(5), kDirichlet);
    EXPECT_EQ(fine.GetVisibility(5), -1);
    EXPECT_EQ(coarse.GetType(5), kUndecided);
    EXPECT_EQ(coarse.GetVisibility(5), 1);
    Split s = splitNode(fine, *a);
    // Node 5 is the centre of the 3 x 3 grid and has four couplings in the matrix, yet as a
    // Dirichlet node it gets an empty record.
    EXPECT_EQ(fine.GetRecord(5).size, 0);
    EXPECT_EQ(fine.GetType(5), kDirichlet);
    EXPECT_EQ(fine.CoarseNodeNumber(5), 0);
    // The row of P still has a capacity of 1, although the node has no coarse number.
    EXPECT_EQ(s.rsw[5], 1);
}

TEST_F(SplittingTest, CandidateSearch)
{
    // Path 1-2-3-4-5: after node 1 is coarse, 3 is the only two-ring candidate.
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(5, 5);
    for (int i = 0; i < 5; ++i) {
        m(i, i) = 2;
        if (i + 1 < 5) m(i, i + 1) = m(i + 1, i) = -1;
    }
    auto a = sparseFrom(m);
    struct Case {
        Integer maxNeighbour;
        std::vector<Integer> types;
    };
    // Types are 1 for fine and 2 for coarse, so nodes 1, 3 and 5 are coarse. A MAX_NEIGHBOUR of 1
    // must lead to the same choice as 100.
    for (const Case& c : std::vector<Case>{{100, {2, 1, 2, 1, 2}}, {1, {2, 1, 2, 1, 2}}}) {
        MAX_NEIGHBOUR = c.maxNeighbour;
        SparseNode node(5);
        Split s = splitNode(node, *a);
        for (Integer i = 1; i <= 5; ++i) EXPECT_EQ(node.GetType(i), c.types[static_cast<size_t>(i - 1)]) << i;
        EXPECT_EQ(s.last, 5);
        // Fine node 2 lies between the coarse nodes 1 and 3 and needs room for two weights.
        EXPECT_EQ(s.rsw[2], 2);
    }
}

TEST_F(SplittingTest, SecondPassWarnsForOtherCoarsenings)
{
    // Mode 2 combined with a nonzero BETA asks for a second pass that exists only for other modes.
    // The setup is expected to log the message and carry on rather than stop.
    COARSENING = 2;
    BETA = 0.5;
    SHOW_DISPLAY = 1;
    auto a = sparseFrom(poisson2d(3));
    SparseNode node(9);
    splitNode(node, *a);
    EXPECT_NE(ErrorLog().find("... UpdateSetup not availvable for this kind of coarsening\n"), std::string::npos);
}

TEST_F(SplittingTest, AggregateIndex)
{
    auto a = sparseFrom(poisson2d(6));
    SparseNode node(36);
    splitNode(node, *a);
    // The index is derived from the final splitting, so this has to follow splitNode.
    node.SetIndex();
    for (Integer i = 1; i <= 36; ++i) {
        if (node.IsCoarse(i)) {
            EXPECT_EQ(node.GetIndex(i), node.CoarseNodeNumber(i));
            continue;
        }
        Set c;
        node.GetNeighbourC(c, i);
        // Node numbers start at 1, so 0 can stand for no coarse neighbour found yet.
        Integer lowest = 0;
        for (Integer l = 1; l <= c.acts; ++l)
            if (lowest == 0 || c.elem[l] < lowest) lowest = c.elem[l];
        // The lowest node number decides, not the lowest coarse number; it is translated to a
        // coarse number only afterwards. A fine node without coarse neighbours has index 0.
        EXPECT_EQ(node.GetIndex(i), lowest ? node.CoarseNodeNumber(lowest) : 0);
    }
}

TEST_F(SplittingTest, PrintLayout)
{
    // The print-out breaks lines after 30 values, so 31 nodes are the fewest that show the break.
    SparseNode node(31);
    // Without couplings all nodes become coarse in their natural order, so the types are all 2 and
    // the coarse numbers run from 1 to 31.
    auto a = sparseFrom(Eigen::MatrixXd::Identity(31, 31));
    splitNode(node, *a);
    node.Print();
    std::string twos, numbers;
    for (int i = 1; i <= 30; ++i) {
        twos += "2,";
        numbers += std::to_string(i) + ",";
    }
    EXPECT_EQ(OutputLog(),
              "$$$ ----------- splitting ----------- $$$\n    1 ... fine grid node\n    2 ... coarse grid node\n"
              "    5 ... Dirichlet node\n\n" + twos + "\n2,\n\n$$$ coarse node numbers\n"
              "    0 indicates a fine grid or Dirichlet node\n\n" + numbers + "\n31,\n\n");
}

TEST_F(SplittingTest, EdgeNumbering)
{
    Eigen::MatrixXd m(3, 3);
    m << 2, -1, -1, -1, 2, -1, -1, -1, 2;
    auto a = sparseFrom(m);
    SparseNode node(3);
    node.SetNeighbour(*a);
    node.UpdateFineEdge();
    // Edges are numbered node by node, each node counting those to its lower neighbours: (2,1) is
    // 1, (3,1) is 2 and (3,2) is 3. Both directions share one number, and a node paired with
    // itself gives 0.
    EXPECT_EQ(node.GetFineEdge(2, 1), 1);
    EXPECT_EQ(node.GetFineEdge(1, 2), 1);
    EXPECT_EQ(node.GetFineEdge(3, 1), 2);
    EXPECT_EQ(node.GetFineEdge(3, 2), 3);
    EXPECT_EQ(node.GetFineEdge(2, 3), 3);
    EXPECT_EQ(node.GetFineEdge(1, 1), 0);
    // Given the same full 3 x 3 pattern, the coarse numbering arrives at the same three edges.
    node.UpdateCoarseEdge(*a);
    EXPECT_EQ(node.GetEdgeCSize(), 3);
    EXPECT_EQ(node.GetCoarseEdge(2, 3), 3);
}

TEST_F(SplittingTest, SmallInverses)
{
    // Several block sizes are tried, from a single number up to 7 x 7.
    for (int p : {1, 2, 3, 4, 7}) {
        Eigen::MatrixXd m = spdMatrix(p, static_cast<unsigned>(p));
        std::vector<Double> v(static_cast<size_t>(p * p) + 1);
        for (int r = 0; r < p; ++r)
            for (int c = 0; c < p; ++c) v[static_cast<size_t>(r * p + c + 1)] = m(r, c);
        SparseNode::CalcInverse(p, v.data());
        Eigen::MatrixXd inv(p, p);
        for (int r = 0; r < p; ++r)
            for (int c = 0; c < p; ++c) inv(r, c) = v[static_cast<size_t>(r * p + c + 1)];
        EXPECT_LT((inv * m - Eigen::MatrixXd::Identity(p, p)).norm(), 1e-12) << p;
    }
    // Slot 0 is spare and has to come back unchanged, and the identity has to be reproduced
    // exactly.
    std::vector<Double> identity = {0, 1, 0, 0, 1};
    SparseNode::CalcInverse(2, identity.data());
    EXPECT_EQ(identity, (std::vector<Double>{0, 1, 0, 0, 1}));
}

TEST_F(SplittingTest, FatalCases)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"singular 2 x 2 block",
         [] {
             // The block is 1, 2 / 2, 4 with determinant 1 * 4 - 2 * 2 = 0, an exact zero in
             // floating point.
             std::vector<Double> v = {0, 1, 2, 2, 4};
             SparseNode::CalcInverse(2, v.data());
         },
         "... singular matrix\n... exit in RS_AMG::SparseNode::CalcInverse 2\n"},
        {"empty matrix row",
         [] {
             // Only row 1 receives a size and a value; row 2 stays empty, and the report has to
             // name it.
             SparseMatrix a(2, 0);
             a.SetRowSize(1, 1);
             a.SetValue(1, 1, 1.0);
             SparseNode node(2);
             node.SetNeighbour(a);
         },
         "... matrix is singular\n... row number 2\n... exit in RS_AMG::SparseNode::SetNeighbour\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bodies run only here, inside FatalReport, which returns the text of the fatal exit.
        // The whole text is compared, including the name of the routine that gave up.
        EXPECT_EQ(FatalReport(c.body), c.report);
    }
}
