/*
 * Checks the element store and the element preconditioning that works on it. Elements or bare node
 * lists go into a store, which keeps sorted neighbour and element lists per node; a global matrix
 * is then built from these, either from the stored element matrices or by adding elements to a
 * ready pattern. The preconditioning tests rewrite the stored matrices in place and compare them
 * with values worked out by hand. Node, element and row position numbers start at 1, while the C++
 * arrays start at 0, hence the many shifts by one. Globals such as NULLSPACE are set before the
 * calls whose results depend on them.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"

#include <cmath>
#include <fstream>
#include <set>

using namespace RS_AMG;
using Eigen::MatrixXd;

namespace {

// The mesh of data/fe_mesh.txt (made by data/make_fe_pattern.py) with scipy's assembly.
struct FeFixture {
    Integer nodes = 0, elements = 0;
    std::vector<std::array<Integer, 4>> tets;  // 0-based element index, 1-based nodes
    std::vector<std::array<Double, 16>> mats;
    std::vector<int> indptr, indices;
    std::vector<Double> data;

    FeFixture()
    {
        // The path is relative, so the tests must run from the directory that holds data.
        std::ifstream in("data/fe_mesh.txt");
        in >> nodes >> elements;
        tets.resize(static_cast<size_t>(elements));
        mats.resize(static_cast<size_t>(elements));
        for (Integer e = 0; e < elements; ++e) {
            for (Integer& v : tets[static_cast<size_t>(e)]) in >> v;
            for (Double& v : mats[static_cast<size_t>(e)]) in >> v;
        }
        int nnz = 0;
        in >> nnz;
        // Row i (from 1) covers the entries indptr[i - 1] up to but not including indptr[i], so
        // one more pointer than nodes is needed.
        indptr.resize(static_cast<size_t>(nodes) + 1);
        indices.resize(static_cast<size_t>(nnz));
        data.resize(static_cast<size_t>(nnz));
        for (int& v : indptr) in >> v;
        for (int& v : indices) in >> v;
        for (Double& v : data) in >> v;
        // A failed stream stays failed, so this one check covers every read above. If the file
        // does not open, the counts stay 0 and the loops over elements and entries are skipped on
        // the way here.
        if (!in) throw std::runtime_error("cannot read data/fe_mesh.txt");
    }
};

class ElementMatrixTest : public AmgTest {
protected:
    static const FeFixture& fixture()
    {
        // Read on first use and then shared by the tests of this class; it is const so that no
        // test can change the mesh for the next one.
        static const FeFixture f;
        return f;
    }
    // Element-wise store of the fixture, every element with codes y and ns.
    std::unique_ptr<ElementMatrix> storeOf(Integer y, Integer ns)
    {
        const FeFixture& f = fixture();
        auto store = std::make_unique<ElementMatrix>(f.elements, f.nodes, 1, 0);
        for (Integer e = 0; e < f.elements; ++e) {
            // The values and nodes are copied because SetElement takes pointers to non-const data
            // and the fixture is const.
            std::array<Double, 16> v = f.mats[static_cast<size_t>(e)];
            std::array<Integer, 4> p = f.tets[static_cast<size_t>(e)];
            store->SetElement(v.data(), p.data(), e + 1, 4, y, ns, 1);
        }
        return store;
    }
};

TEST_F(ElementMatrixTest, AssembledPatternEqualsScipy)
{
    const FeFixture& f = fixture();
    auto store = storeOf(0, 1);
    SparseMatrix a(f.nodes, 0);
    store->Assemble(a);
    EXPECT_EQ(a.Created(), 1);
    for (Integer i = 1; i <= f.nodes; ++i) {
        SCOPED_TRACE(i);
        const int first = f.indptr[static_cast<size_t>(i - 1)], last = f.indptr[static_cast<size_t>(i)];
        // Must hold before the loop below, which asks for every position up to scipy's row length.
        ASSERT_EQ(a.GetRowSize(i), last - first);
        for (int k = first; k < last; ++k) {
            // Turns the 0-based index into scipy's arrays into a position in the row: with first =
            // 7, k = 7 gives position 1. Equal columns at equal positions also prove that the
            // order within the row is the same.
            const Integer p = k - first + 1;
            EXPECT_EQ(a.Pos(i, p), f.indices[static_cast<size_t>(k)] + 1);
            // The bound is absolute for small entries and relative for large ones: 1e-14 for an
            // entry of 0, 1e-12 for one of 99.
            EXPECT_NEAR(a.Get(i, p), f.data[static_cast<size_t>(k)], 1e-14 * (1 + std::fabs(f.data[static_cast<size_t>(k)])));
        }
        EXPECT_EQ(a.Pos(i, a.GetDiagPos(i)), i);
    }
}

TEST_F(ElementMatrixTest, ImmediateAndElementWiseAssemblyAgree)
{
    const FeFixture& f = fixture();
    // Gets node lists only and no element matrices; that is enough for CreateMatrix to lay out the
    // pattern.
    ElementMatrix connectivity(f.elements, f.nodes, 1, 0);
    for (Integer e = 0; e < f.elements; ++e) {
        std::array<Integer, 4> p = f.tets[static_cast<size_t>(e)];
        connectivity.SetConnection(p.data(), e + 1, 4, 1);
    }
    SparseMatrix immediate(f.nodes, 0);
    // The pattern has to exist before AssembleElement adds values to it.
    connectivity.CreateMatrix(immediate);
    for (Integer e = 0; e < f.elements; ++e) {
        std::array<Double, 16> v = f.mats[static_cast<size_t>(e)];
        std::array<Integer, 4> p = f.tets[static_cast<size_t>(e)];
        immediate.AssembleElement(v.data(), p.data(), e + 1, 4, 1);
    }
    SparseMatrix elementWise(f.nodes, 0);
    storeOf(0, 1)->Assemble(elementWise);
    for (Integer i = 1; i <= f.nodes; ++i) {
        ASSERT_EQ(immediate.GetRowSize(i), elementWise.GetRowSize(i));
        for (Integer p = 1; p <= immediate.GetRowSize(i); ++p) {
            EXPECT_EQ(immediate.Pos(i, p), elementWise.Pos(i, p));
            // Positions must match exactly, but the sums may differ by rounding between the two
            // routes.
            EXPECT_NEAR(immediate.Get(i, p), elementWise.Get(i, p), 1e-14);
        }
    }
    // A second pattern on a filled matrix replaces the old entries.
    connectivity.CreateMatrix(immediate);
    // No element has been added since the second CreateMatrix, so a value other than 0 would be
    // left over from the first filling.
    EXPECT_EQ(immediate.Get(1, 1), 0);
    EXPECT_EQ(immediate.GetRowSize(1), elementWise.GetRowSize(1));
}

TEST_F(ElementMatrixTest, AnEmptiedStoreHoldsNoElementAndTakesThemAnew)
{
    const FeFixture& f = fixture();
    std::unique_ptr<ElementMatrix> store = storeOf(0, 1);
    SparseMatrix first(f.nodes, 0);
    store->Assemble(first);
    // The store keeps its dimensions: elements can still be asked for by number, but they have no
    // matrix and no nodes.
    store->DeleteElements();
    const ElementMatrix& emptied = *store;
    EXPECT_EQ(emptied.Element(1).mat, nullptr);
    EXPECT_TRUE(emptied.Element(f.elements).pos.empty());
    SparseMatrix none(f.nodes, 0);
    // Assembling an empty store is allowed and gives rows of length 0.
    store->Assemble(none);
    EXPECT_EQ(none.GetRowSize(1), 0);
    // Given again, the elements assemble as the first time.
    for (Integer e = 0; e < f.elements; ++e) {
        std::array<Double, 16> v = f.mats[static_cast<size_t>(e)];
        std::array<Integer, 4> p = f.tets[static_cast<size_t>(e)];
        store->SetElement(v.data(), p.data(), e + 1, 4, 0, 1, 1);
    }
    SparseMatrix again(f.nodes, 0);
    store->Assemble(again);
    for (Integer i = 1; i <= f.nodes; ++i) {
        ASSERT_EQ(again.GetRowSize(i), first.GetRowSize(i));
        for (Integer p = 1; p <= first.GetRowSize(i); ++p) {
            EXPECT_EQ(again.Pos(i, p), first.Pos(i, p));
            // Compared exactly, since the same elements are given in the same order as before.
            EXPECT_EQ(again.Get(i, p), first.Get(i, p));
        }
    }
}

TEST_F(ElementMatrixTest, SortedNodeLists)
{
    ElementMatrix store(1, 10, 1, 0);
    EListHead h;
    // Insert puts each number in its ascending place, so 5, 2, 9 becomes 2, 5, 9 whatever the
    // order of arrival.
    for (Integer v : {5, 2, 9}) store.Insert(h, v);
    const std::list<Integer> initial{2, 5, 9};
    EXPECT_EQ(h.items, initial);
    // A number already in the list is not added again, and size must not count it either.
    store.Insert(h, 5);
    EXPECT_EQ(h.items, initial);
    EXPECT_EQ(h.size, 3);
    // The three insertions reach the front, the end and the middle of the list, which then has 3 +
    // 3 = 6 entries.
    store.Insert(h, 1);
    store.Insert(h, 10);
    store.Insert(h, 7);
    EXPECT_EQ(h.items, (std::list<Integer>{1, 2, 5, 7, 9, 10}));
    EXPECT_EQ(h.size, 6);
}

TEST_F(ElementMatrixTest, NodeListsAreTheSortedUnionsOfTheConnectionsInAnyOrder)
{
    // Connections out of element order, a node twice in one list, an absent node, a
    // constraint entry (-1 stands for node 6), one element connected twice, and the lists
    // read between connections.
    struct Connection {
        Integer element;
        std::vector<Integer> nodes;
    };
    const std::vector<Connection> connections = {
        {4, {5, 1, 3}}, {2, {2, 2, 7, 0}}, {3, {6, 3, -1}}, {1, {7, 1}}, {4, {4, 5}}, {5, {3}}};
    // The last argument is the number of constraints; with 1 the store accepts the entry -1 in a
    // node list.
    ElementMatrix store(5, 7, 1, 1);
    Integer cm[1] = {6};
    Double cf[1] = {2.0};
    // Only the node number 6 matters here; the factor 2.0 scales matrix entries, and this test
    // stores none.
    store.SetConstraint(cm, cf, 1, 1);
    // A plain model of the expected lists: sets drop duplicates and keep ascending order. Eight
    // places let node numbers 1 to 7 serve as indices, with place 0 unused.
    std::vector<std::set<Integer>> neighbours(8), elements(8);
    auto items = [](ENodeList l) { return std::vector<Integer>(l.begin(), l.end()); };
    for (const Connection& c : connections) {
        std::vector<Integer> p = c.nodes;
        store.SetConnection(p.data(), c.element, static_cast<Integer>(p.size()), 1);
        for (Integer i : p) {
            if (i == 0) continue;
            const Integer node = i < 0 ? 6 : i;
            elements[static_cast<size_t>(node)].insert(c.element);
            // The inner loop meets node i as well, so each connected node is its own neighbour.
            // Neighbours are joined per connection, not per element: the second list of element 4
            // makes 4 and 5 neighbours, but does not join 4 to 1 or 3 from the first list.
            for (Integer j : p)
                if (j != 0) neighbours[static_cast<size_t>(node)].insert(j < 0 ? 6 : j);
        }
        // All nodes are checked after every connection, so that a list already read once must
        // still take in what comes later.
        for (Integer i = 1; i <= 7; ++i) {
            SCOPED_TRACE(testing::Message() << "node " << i << " after element " << c.element);
            const std::vector<Integer> expected(neighbours[static_cast<size_t>(i)].begin(), neighbours[static_cast<size_t>(i)].end());
            ASSERT_EQ(items(store.Neighbours(i)), expected);
            ASSERT_EQ(items(store.Elements(i)), std::vector<Integer>(elements[static_cast<size_t>(i)].begin(), elements[static_cast<size_t>(i)].end()));
            ASSERT_EQ(store.GetRowSize(i), static_cast<Integer>(expected.size()));
            for (size_t k = 0; k < expected.size(); ++k) {
                // Pos and GetPos are inverse to each other. Once element 4 is connected, node 1
                // has the neighbours 1, 3, 5, so Pos(1, 3) is 2 and GetPos(1, 2) is 3.
                EXPECT_EQ(store.Pos(i, expected[k]), static_cast<Integer>(k + 1));
                EXPECT_EQ(store.GetPos(i, static_cast<Integer>(k + 1)), expected[k]);
            }
            // A position one past the end answers 0, which is no valid node number.
            EXPECT_EQ(store.GetPos(i, static_cast<Integer>(expected.size() + 1)), 0);
        }
    }
    EXPECT_EQ(store.Pos(1, 2), 0);  // between 1 and 3 in the list of node 1
    EXPECT_EQ(store.Pos(1, 8), 0);  // beyond its last neighbour
    store.DeleteElements();
    for (Integer i = 1; i <= 7; ++i) EXPECT_EQ(store.GetRowSize(i), 0);
    Integer again[2] = {2, 1};
    store.SetConnection(again, 1, 2, 1);
    // Before the store was emptied node 2 also had neighbour 7; only the new connection may show.
    EXPECT_EQ(items(store.Neighbours(2)), (std::vector<Integer>{1, 2}));
}

TEST_F(ElementMatrixTest, AbsentNodesAndRepeatedElements)
{
    ElementMatrix store(2, 5, 1, 0);
    // Node list (4, 0, 2) 1-based arrays: the absent node drops its row and column.
    Double v[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Integer p[4] = {0, 4, 0, 2};
    // The last argument 0 says that both arrays start at index 1, so v[0] and p[0] are not part of
    // the element. The 3 x 3 matrix is 1 to 9 by rows; without its second row and column it is (1,
    // 3; 7, 9).
    store.SetElement(v, p, 1, 3, 2, 1, 0);
    const EElementRow& e = store.Element(1);
    ASSERT_EQ(e.mat->GetSize(), 2);
    EXPECT_EQ(e.mat->Get(1, 2), 3);
    EXPECT_EQ(e.mat->Get(2, 1), 7);
    EXPECT_EQ(e.pos, (std::vector<Integer>{0, 4, 2}));
    // The null-space code passed in was 1, but the element that lost a node is stored with 0.
    EXPECT_EQ(e.nullspace, 0);
    EXPECT_EQ(e.elempre, 2);
    store.SetElement(v, p, 1, 3, 2, 1, 0);
    EXPECT_EQ(e.mat->Get(2, 2), 18);  // given twice: doubled
    auto items = [](ENodeList l) { return std::vector<Integer>(l.begin(), l.end()); };
    EXPECT_EQ(items(store.Neighbours(4)), (std::vector<Integer>{2, 4}));
    EXPECT_EQ(items(store.Elements(2)), (std::vector<Integer>{1}));
    // Positions follow the sorted neighbour list 2, 4, not the order 4, 2 in which the element
    // names its nodes.
    EXPECT_EQ(store.Pos(4, 4), 2);
    EXPECT_EQ(store.Pos(4, 3), 0);
    EXPECT_EQ(store.GetPos(4, 1), 2);
    EXPECT_EQ(store.GetRowSize(4), 2);
    EXPECT_EQ(store.Member(4, 1), 1);
    EXPECT_EQ(store.Member(3, 1), 0);
    Integer patch[3] = {0};
    store.GetElemPatch(patch, 2);
    EXPECT_EQ(patch[1], 1);
    FullMatrix sum(2, 2, 0);
    // The patch matrix is numbered by the neighbour list of node 4. The doubled element (2, 6; 14,
    // 18) has node 4 first, so its entry 6 moves from (1, 2) to (2, 1).
    store.GetPatch(sum, 4);
    EXPECT_EQ(sum.Get(2, 1), 6);  // node 4 at position 2, node 2 at position 1
    EXPECT_EQ(sum.Get(1, 2), 14);
}

TEST_F(ElementMatrixTest, ConstraintsMapAndScale)
{
    ElementMatrix store(1, 3, 1, 1);
    Integer cm[1] = {3};
    Double cf[1] = {0.5};
    store.SetConstraint(cm, cf, 1, 1);
    Double v[4] = {1, 1, 1, 1};
    Integer p[2] = {1, -1};
    // The node entry -1 means constraint 1, that is node 3 with factor 0.5. The factor applies to
    // the row and to the column: the coupling to node 1 becomes 0.5 and the diagonal 0.5 * 0.5 =
    // 0.25.
    store.SetElement(v, p, 1, 2, 1, 1, 1);
    const EElementRow& e = store.Element(1);
    EXPECT_EQ(e.pos, (std::vector<Integer>{0, 1, 3}));
    EXPECT_EQ(e.mat->Get(1, 2), 0.5);
    EXPECT_EQ(e.mat->Get(2, 2), 0.25);
}

TEST_F(ElementMatrixTest, BadElementsEndTheProcess)
{
    ElementMatrix store(2, 3, 1, 0);
    Double v[9] = {0};
    Integer none[3] = {0, 0, 0}, far[3] = {1, 2, 4}, neg[2] = {1, -1};
    EXPECT_EQ(FatalReport([&] { store.SetElement(v, none, 1, 3, 1, 1, 1); }),
              "... you gave me an element with no entries\n... exit in RS_AMG::ElementMatrix::SetElement\n");
    EXPECT_EQ(FatalReport([&] { store.SetElement(v, far, 1, 3, 1, 1, 1); }),
              "... node number 4 outside 1..3\n... exit in RS_AMG::ElementMatrix::SetElement\n");
    // The store was built with 0 constraints, so the allowed range 1..0 is empty and any negative
    // node entry is refused.
    EXPECT_EQ(FatalReport([&] { store.SetElement(v, neg, 1, 2, 1, 1, 1); }),
              "... constraint index 1 outside 1..0\n... exit in RS_AMG::ElementMatrix::SetElement\n");
    // Only the first two nodes of the list count here and both are valid, which leaves the element
    // number as the cause.
    EXPECT_EQ(FatalReport([&] { store.SetConnection(far, 3, 2, 1); }),
              "... element number 3 outside 1..2\n... exit in RS_AMG::ElementMatrix::SetConnection\n");
    Integer two[2] = {1, 2};
    // The first accepted matrix fixes the size of element 1 at 2. Giving it again with three nodes
    // fails on a bad node number first, and on the size only if all nodes are valid.
    store.SetElement(v, two, 1, 2, 1, 1, 1);
    EXPECT_EQ(FatalReport([&] { store.SetElement(v, far, 1, 3, 1, 1, 1); }),
              "... node number 4 outside 1..3\n... exit in RS_AMG::ElementMatrix::SetElement\n");
    Integer three[3] = {1, 2, 3};
    EXPECT_EQ(FatalReport([&] { store.SetElement(v, three, 1, 3, 1, 1, 1); }),
              "... element size 3 outside 2..2\n... exit in RS_AMG::ElementMatrix::SetElement\n");
}

TEST_F(ElementMatrixTest, MatrixComparison)
{
    ElementMatrix store(4, 4, 1, 0);
    Double a[9] = {2, -1, -1, -1, 2, -1, -1, -1, 2};
    Double b[9] = {2, -1, -1, -1, 2, -1, -1, -1, 9};  // differs in the last row and column only
    Double c[4] = {1, 0, 0, 1};
    Integer p[3] = {1, 2, 3};
    store.SetElement(a, p, 1, 3, 1, 1, 1);
    store.SetElement(b, p, 2, 3, 1, 1, 1);
    store.SetElement(c, p, 3, 2, 1, 1, 1);
    struct Case {
        Integer nullspace, w, z;
        Boolean same;
    };
    // MatrixDiff answers 1 for matrices that count as equal. Elements 1 and 2 differ only in the
    // last diagonal entry, 2 against 9, which is compared with null-space code 0 but not with 1 or
    // 2. Elements 1 and 3 differ in size and are never equal.
    for (const Case& k : {Case{1, 1, 2, 1}, Case{0, 1, 2, 0}, Case{1, 1, 3, 0}, Case{2, 1, 2, 1}}) {
        NULLSPACE = k.nullspace;
        EXPECT_EQ(store.MatrixDiff(k.w, k.z), k.same) << k.nullspace << " " << k.z;
    }
}

// Element matrices of the preconditioning tests: two obtuse triangles (one a multiple of
// the other), an M-matrix triangle and a four-node rectangle-like element.
const Double kObtuse[9] = {1.5, 0.25, -1.75, 0.25, 0.5, -0.75, -1.75, -0.75, 2.5};
// Off-diagonal entries are zero or negative and the rows sum to 0, so there is nothing to replace.
const Double kMMatrix[9] = {2, -1, -1, -1, 1, 0, -1, 0, 1};

TEST_F(ElementMatrixTest, PreconditioningByClass)
{
    ElementMatrix store(3, 5, 1, 0);
    Double obtuse[9], scaled[9], mm[9];
    for (int k = 0; k < 9; ++k) {
        obtuse[k] = kObtuse[k];
        scaled[k] = 3 * kObtuse[k];
        mm[k] = kMMatrix[k];
    }
    Integer p1[3] = {1, 2, 3}, p2[3] = {3, 4, 5}, p3[3] = {1, 3, 5};
    store.SetElement(obtuse, p1, 1, 3, 2, 0, 1);
    store.SetElement(scaled, p2, 2, 3, 2, 0, 1);
    store.SetElement(mm, p3, 3, 3, 2, 0, 1);
    // Chooses the start matrix that Calc builds, so it must be set first.
    NULLSPACE = 0;
    ElementPrecond precond(3);
    precond.Calc(store);
    EXPECT_EQ(precond.ClassOf(1), 1);
    EXPECT_EQ(precond.ClassOf(2), 1);
    // Class 0 means that the element belongs to no class.
    EXPECT_EQ(precond.ClassOf(3), 0);
    // Start matrix with null-space code 0: positive pairs moved onto the diagonal.
    const MatrixXd expected = (MatrixXd(3, 3) << 1.75, 0, -1.75, 0, 0.75, -0.75, -1.75, -0.75, 2.5).finished();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The positive pair 0.25 at (1, 2) is set to 0 and added to both diagonals: 1.5 + 0.25
            // = 1.75 and 0.5 + 0.25 = 0.75. The row sums stay 0.
            EXPECT_DOUBLE_EQ(store.Element(1).mat->Get(i + 1, j + 1), expected(i, j));
            // Members of a class share one replacement up to scale: element 2 gets three times the
            // matrix of element 1, for instance 3 * 1.75 = 5.25 at (1, 1).
            EXPECT_DOUBLE_EQ(store.Element(2).mat->Get(i + 1, j + 1), 3 * expected(i, j));
            EXPECT_EQ(store.Element(3).mat->Get(i + 1, j + 1), kMMatrix[i * 3 + j]);  // untouched
        }
}

TEST_F(ElementMatrixTest, OtherCodesLeaveTheElementUnchanged)
{
    for (Integer code : {0, 4, -1}) {
        ElementMatrix store(2, 4, 1, 0);
        Double a[9], b[9];
        for (int k = 0; k < 9; ++k) a[k] = b[k] = kObtuse[k];
        b[0] *= 1.0001;  // same class, not bit-equal
        Integer p1[3] = {1, 2, 3}, p2[3] = {2, 3, 4};
        store.SetElement(a, p1, 1, 3, code, 1, 1);
        store.SetElement(b, p2, 2, 3, code, 1, 1);
        SHOW_DISPLAY = 1;  // the classes are formed for the log only
        ElementPrecond precond(2);
        precond.Calc(store);
        EXPECT_EQ(precond.ClassOf(2), 1);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(store.Element(1).mat->GetPointer()[k + 1], kObtuse[k]) << code;
            // Compared with the element's own values: if it had been given its representative's
            // matrix, the first entry would lose the factor 1.0001.
            EXPECT_EQ(store.Element(2).mat->GetPointer()[k + 1], b[k]) << code;
        }
    }
}

TEST_F(ElementMatrixTest, FullPreconditioningOfTheMeshGivesAnMMatrix)
{
    const FeFixture& f = fixture();
    auto store = storeOf(1, 1);
    SparseMatrix system(f.nodes, 0);
    store->Assemble(system);
    ElementPrecond precond(f.elements);
    SHOW_DISPLAY = 1;
    // Rewrites the element matrices inside the store, so the same Assemble call afterwards gives
    // the preconditioning matrix.
    precond.Calc(*store);
    SparseMatrix preconditioning(f.nodes, 0);
    store->Assemble(preconditioning);
    for (Integer i = 1; i <= f.nodes; ++i) {
        Double rowSum = 0;
        for (Integer p = 1; p <= preconditioning.GetRowSize(i); ++p) {
            rowSum += preconditioning.Get(i, p);
            if (preconditioning.Pos(i, p) != i) {
                // Entries that should be exactly 0 may come out slightly positive through
                // rounding.
                EXPECT_LE(preconditioning.Get(i, p), 1e-15);
            }
        }
        EXPECT_NEAR(rowSum, 0, 1e-14);  // the constants stay in the null space
    }
    // Each element has to be an M-matrix by itself, which is stronger than the sign check on the
    // assembled sum, where a positive entry could cancel.
    for (Integer e = 1; e <= f.elements; ++e) EXPECT_EQ(store->Element(e).mat->IsMMatrix(), 1) << e;
    const std::string log = LogFile();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // log begins with the text.
    EXPECT_EQ(log.rfind("... element precond: 1,", 0), 0u) << log.substr(0, 200);
    EXPECT_NE(log.find("... take the full optimized matrix\n"), std::string::npos);
}

TEST_F(ElementMatrixTest, StartMatrixWithConstantNullSpace)
{
    // Two nodes: the Schur complement is the matrix itself; the result is scaled back to
    // the first diagonal entry.
    ElementPrecond precond(1);
    NULLSPACE = 1;
    FullMatrix f(3, 3, 0), s(3, 3, 0);
    for (int k = 0; k < 9; ++k) f.GetPointer()[k + 1] = kObtuse[k];
    precond.StartMatrix(f, s);
    // Pair conductances from the 2 x 2 Schur complements, scaled so that s(1, 1) = f(1, 1).
    MatrixXd k(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) k(i, j) = kObtuse[i * 3 + j];
    MatrixXd expected = MatrixXd::Zero(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // The indices 0, 1, 2 sum to 3, so this is the node outside the pair; it is eliminated
            // below.
            const int o = 3 - i - j;
            // For nodes 0 and 1 this is 1.5 - 1.75 * 1.75 / 2.5 = 0.275. The rows of the matrix
            // sum to 0, so the complement has the form (c, -c; -c, c) and one number describes it.
            const double c = k(i, i) - k(i, o) * k(o, i) / k(o, o);
            expected(i, i) += c;
            expected(j, j) += c;
            expected(i, j) -= c;
            expected(j, i) -= c;
        }
    // The pairs (0, 1) and (0, 2) give 0.275 + 1.375 = 1.65 on the first diagonal, so everything
    // is multiplied by 1.5 / 1.65.
    expected *= k(0, 0) / expected(0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.Get(i + 1, j + 1), expected(i, j), 1e-14);
    // For this code there is no start matrix: the output must stay zero and the error log gets two
    // lines.
    NULLSPACE = 2;
    FullMatrix zero(3, 3, 0);
    precond.StartMatrix(f, zero);
    EXPECT_EQ(zero.GetMaxDiag(), 0);
    EXPECT_EQ(ErrorLog(),
              "... no implementation for problems with special nullspace\n... there is no element preconditioning done\n");
}

TEST_F(ElementMatrixTest, RectangleMatrix)
{
    ElementPrecond precond(1);
    struct Case {
        MatrixXd f;
        MatrixXd s;
    };
    MatrixXd first(4, 4);
    first << 4, 0.5, -1, -2, 0.5, 4, -2, -1, -1, -2, 4, 0.5, -2, -1, 0.5, 4;
    // Half the sum of the two positive couplings and the two of -2, here -1.5. It replaces the
    // positive ones, the -2 couplings become 0 and the -1 couplings stay; the diagonal 1 + 1.5 =
    // 2.5 makes each row sum 0.
    const double d1 = (0.5 - 2 - 2 + 0.5) / 2;
    MatrixXd firstS(4, 4);
    firstS << -(-1 + d1), d1, -1, 0, d1, -(-1 + d1), 0, -1, -1, 0, -(-1 + d1), d1, 0, -1, d1, -(-1 + d1);
    MatrixXd second(4, 4);
    second << 4, -1, 0.5, -2, -1, 4, -2, 0.5, 0.5, -2, 4, -1, -2, 0.5, -1, 4;
    // The same rule with the positive couplings at (1, 3) and (2, 4): the value is again -1.5 but
    // goes to those places, while -1 stays at (1, 2) and (3, 4).
    const double d2 = (-2 + 0.5 + 0.5 - 2) / 2;
    MatrixXd secondS(4, 4);
    secondS << -(-1 + d2), -1, d2, 0, -1, -(-1 + d2), 0, d2, d2, 0, -(-1 + d2), -1, 0, d2, -1, -(-1 + d2);
    // Diagonal 4 and all couplings -1: without a positive coupling RectMatrix leaves the output at
    // zero.
    const MatrixXd mmatrix = -MatrixXd::Ones(4, 4) + 5 * MatrixXd::Identity(4, 4);
    for (const Case& c : {Case{first, firstS}, Case{second, secondS}, Case{mmatrix, MatrixXd::Zero(4, 4)}}) {
        FullMatrix f(4, 4, 0), s(4, 4, 0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) f.SetValue(i + 1, j + 1, c.f(i, j));
        precond.RectMatrix(f, s);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(s.Get(i + 1, j + 1), c.s(i, j)) << i << j;
    }
    // RectMatrix handles four nodes only; another size is reported in the error log.
    FullMatrix three(3, 3, 0), out(3, 3, 0);
    precond.RectMatrix(three, out);
    EXPECT_EQ(ErrorLog(),
              "... element preconditioning RS_AMG::ElementPrecond::RectMatrix\n"
              "... is not applicable - no element preconditioning is done\n");
}

TEST_F(ElementMatrixTest, BlockPatternAndAssembly)
{
    MATRIX_TYPE = 2;
    const Integer t = 2;
    // With two unknowns per node an element of two nodes has a 4 x 4 matrix, hence the 16 values.
    ElementMatrix store(2, 3, t, 0);
    std::vector<Double> v1(16), v2(16);
    for (int k = 0; k < 16; ++k) {
        v1[static_cast<size_t>(k)] = k + 1;
        v2[static_cast<size_t>(k)] = 0.5 * k - 3;
    }
    Integer p1[2] = {1, 3}, p2[2] = {3, 2};
    store.SetElement(v1.data(), p1, 1, 2, 0, 0, 1);
    store.SetElement(v2.data(), p2, 2, 2, 0, 0, 1);
    BlockMatrix fromStore(3, t), immediate(3, t);
    store.Assemble(fromStore);
    // SetElement has recorded the node lists too, so the pattern can be made without
    // SetConnection.
    store.CreateMatrix(immediate);
    immediate.AssembleElement(v1.data(), p1, 1, 2, 1);
    immediate.AssembleElement(v2.data(), p2, 2, 2, 1);
    for (Integer i = 1; i <= 3; ++i) {
        // A row holds 2 * 2 = 4 values per block, and Get counts through all of them.
        ASSERT_EQ(fromStore.GetRowSize(i), immediate.GetRowSize(i));
        for (Integer q = 1; q <= 4 * fromStore.GetRowSize(i); ++q) EXPECT_EQ(fromStore.Get(i, q), immediate.Get(i, q));
    }
    // Node 3 is second in element 1 and first in element 2, so its diagonal block begins at (3, 3)
    // of v1 and at (1, 1) of v2: 11 - 3 = 8.
    EXPECT_EQ(fromStore.Fetch(3, 3)[0], 11 + 0.5 * 0 - 3);  // v1 (3, 3) plus v2 (1, 1)
}

TEST_F(ElementMatrixTest, Print)
{
    ElementMatrix store(1, 2, 1, 0);
    Double v[4] = {1, -1, -1, 1};
    Integer p[2] = {2, 1};
    store.SetElement(v, p, 1, 2, 1, 1, 1);
    // The element's nodes are printed in the order given, 2 1, but its neighbour lists in
    // ascending order.
    store.Print();
    EXPECT_EQ(OutputLog(),
              "element 1:\n1 -1\n-1 1\n2 1\n... connectivity\n"
              "point 1\nnode neighbour 1,2,\nelem neighbour 1,\n"
              "point 2\nnode neighbour 1,2,\nelem neighbour 1,\n");
    // Mult writes its message to standard output, not to the log read above, so it has to be
    // captured.
    testing::internal::CaptureStdout();
    store.Mult(nullptr, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "... not implemented yet\n");
}

}  // namespace
