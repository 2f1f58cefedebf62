/*
 * Takes in dense element matrices, turns their node lists into neighbour and element rows, and
 * sums the matrices into a sparse or block matrix. SetElement stores the values and, on an
 * element's first matrix, passes its nodes to SetConnection, which only records them and marks the
 * rows stale. The first read through ListOf then makes BuildLists sort everything recorded so far.
 * Assemble lays the pattern from these rows, creates the matrix and adds each element at the
 * positions found in them. Elements, nodes and positions count from 1, so slot 0 of the tables is
 * a placeholder and 0 as a position means absent.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>

namespace RS_AMG {

namespace {
/// Position (from 1) of node j in the sorted list row, 0 when absent.
Integer placeIn(const ENodeList& row, Integer j)
{
    // The binary search relies on the ascending order BuildLists gives each row. In the row 2, 5,
    // 7 node 5 gives 2 and node 6 gives 0; an empty row gives 0 as well.
    const Integer* at = std::lower_bound(row.begin(), row.end(), j);
    return at != row.end() && *at == j ? static_cast<Integer>(at - row.begin()) + 1 : 0;
}
}  // namespace

ElementMatrix::ElementMatrix(Integer s, Integer t, Integer e, Integer r) : Matrix(s, t, 1)
{
    if (s < 0 || t < 0 || e < 1 || r < 0) FatalMemory("RS_AMG::ElementMatrix::ElementMatrix");
    bsize = e;
    csize = r;
    // The product is formed in 64 bits, so it cannot overflow before the test. With t = 1073741824
    // and e = 4 it is 4294967296, beyond the limit, and nsize becomes 0.
    nsize = static_cast<Integer>(static_cast<long long>(t) * e > 0x7ffffffe ? 0 : t * e);
    MakeTable("RS_AMG::ElementMatrix::ElementMatrix");
}

// One slot more than esize is made, so that element q sits at index q. Both the constructor and
// the first write after DeleteElements come through here.
void ElementMatrix::MakeTable(const char* where)
{
    try {
        b.resize(static_cast<size_t>(esize) + 1);
    } catch (const std::bad_alloc&) {
        FatalMemory(where);
    }
}

// The reference points into the table and dies with DeleteElements. The number is not checked
// here; callers that take it from outside run CheckElement first.
EElementRow& ElementMatrix::Element(Integer q)
{
    if (b.empty()) MakeTable("RS_AMG::ElementMatrix::Element");
    return b[static_cast<size_t>(q)];
}

const EElementRow& ElementMatrix::Element(Integer q) const
{
    // One shared row without matrix answers for an emptied store, so a read allocates no table and
    // callers need only test mat.
    static const EElementRow none;
    return b.empty() ? none : b[static_cast<size_t>(q)];
}

void ElementMatrix::CheckElement(Integer q, const char* where) const
{
    if (q < 1 || q > esize) FatalRange("element number", q, 1, esize, where);
}

void ElementMatrix::Insert(EListHead& h, Integer p)
{
    try {
        std::list<Integer>& l = h.items;
        // Numbers arriving in ascending or descending order are placed at an end without a walk. A
        // number equal to either end falls to the last branch, where it is recognised as a
        // duplicate.
        if (l.empty() || p > l.back()) {
            l.push_back(p);
        } else if (p < l.front()) {
            l.push_front(p);
        } else {
            auto it = l.begin();
            while (it != l.end() && *it < p) ++it;
            // A duplicate leaves before the count is raised, which keeps size equal to the number
            // of items.
            if (it != l.end() && *it == p) return;
            l.insert(it, p);
        }
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::ElementMatrix::Insert");
    }
    ++h.size;
}

// The offset z shifts the index into p: with z = 0 the entries are p[1..w], with z = 1 they are
// p[0..w-1]. Zero entries are dropped, and the others are stored as MapNode returns them.
void ElementMatrix::SetConnection(Integer* p, Integer q, Integer w, Integer z)
{
    const char* where = "RS_AMG::ElementMatrix::SetConnection";
    CheckElement(q, where);
    const size_t first = connectionNodes_.size();
    try {  // an allocation failure here is that of the lists' insertion
        for (Integer r = 1; r <= w; ++r)
            if (p[r - z] != 0) connectionNodes_.push_back(MapNode(p[r - z], size, where));
        // A list with no present node leaves no connection, so the three arrays stay in step.
        if (connectionNodes_.size() == first) return;
        connectedElement_.push_back(q);
        // The array starts with a single 0, so connection k owns the nodes from
        // connectionStart_[k] up to, but not including, connectionStart_[k + 1].
        connectionStart_.push_back(connectionNodes_.size());
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::ElementMatrix::Insert");
    }
    // The rows are only marked stale; the next read rebuilds them from all connections, which also
    // invalidates views handed out earlier.
    listsBuilt_ = false;
}

void ElementMatrix::BuildLists() const
{
    if (listsBuilt_) return;
    const size_t nodes = static_cast<size_t>(size), connections = connectedElement_.size();
    try {
        // The connections of every node, in the order given (a counting sort).
        std::vector<size_t> start(nodes + 2, 0);
        // Counting one slot further on makes the running sums the start of each node's range. For
        // connections {1, 2} and {2, 3} on 3 nodes, start[1..4] becomes 0, 1, 3, 4, so node 2 owns
        // slots 1 and 2.
        for (Integer i : connectionNodes_) ++start[static_cast<size_t>(i) + 1];
        for (size_t i = 1; i <= nodes + 1; ++i) start[i] += start[i - 1];
        std::vector<Integer> connection(connectionNodes_.size());
        // A moving copy of the starts serves as write positions, because start itself is still
        // needed to bound the ranges below.
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t k = 0; k < connections; ++k)
            for (size_t m = connectionStart_[k]; m < connectionStart_[k + 1]; ++m)
                connection[fill[static_cast<size_t>(connectionNodes_[m])]++] = static_cast<Integer>(k);
        // Elements of node i: those of its connections; neighbours: the union of their nodes.
        elements_.start.assign(nodes + 2, 0);
        elements_.items.clear();
        elements_.items.reserve(connectionNodes_.size());
        neighbours_.start.assign(nodes + 2, 0);
        neighbours_.items.clear();
        // Holds the last row in which a node was entered. Since rows count from 1, the initial 0
        // matches none, and the array needs no clearing between rows.
        std::vector<Integer> mark(nodes + 1, 0);
        for (size_t i = 1; i <= nodes; ++i) {
            const size_t e0 = elements_.items.size(), n0 = neighbours_.items.size();
            elements_.start[i] = e0;
            neighbours_.start[i] = n0;
            for (size_t m = start[i]; m < start[i + 1]; ++m) {
                const size_t k = static_cast<size_t>(connection[m]);
                elements_.items.push_back(connectedElement_[k]);
                for (size_t t = connectionStart_[k]; t < connectionStart_[k + 1]; ++t) {
                    const Integer j = connectionNodes_[t];
                    if (mark[static_cast<size_t>(j)] == static_cast<Integer>(i)) continue;
                    mark[static_cast<size_t>(j)] = static_cast<Integer>(i);
                    neighbours_.items.push_back(j);
                }
            }
            auto elementsOfNode = elements_.items.begin() + static_cast<std::ptrdiff_t>(e0);
            // Elements given in ascending order leave the row sorted already, and the sort is
            // skipped. The order is needed by the unique step below, which only removes adjacent
            // repeats of an element connected more than once.
            if (!std::is_sorted(elementsOfNode, elements_.items.end())) std::sort(elementsOfNode, elements_.items.end());
            elements_.items.erase(std::unique(elementsOfNode, elements_.items.end()), elements_.items.end());
            std::sort(neighbours_.items.begin() + static_cast<std::ptrdiff_t>(n0), neighbours_.items.end());
        }
        // The closing entry bounds the row of the last node, as ListOf reads start[i + 1].
        elements_.start[nodes + 1] = elements_.items.size();
        neighbours_.start[nodes + 1] = neighbours_.items.size();
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::ElementMatrix::Insert");
    }
    listsBuilt_ = true;
}

ENodeList ElementMatrix::ListOf(const CompressedLists& lists, Integer i) const
{
    // The argument refers to one of the two members that this call fills, so it must run before
    // any of its entries are read.
    BuildLists();
    if (i < 1 || i > size) return {};
    const size_t first = lists.start[static_cast<size_t>(i)], last = lists.start[static_cast<size_t>(i) + 1];
    return {lists.items.data() + first, static_cast<Integer>(last - first)};
}

// A first call creates the matrix, the node list and the connection; a further call for the same
// element adds its values to the stored ones. Those values go in by their place among the present
// entries, not by node number, so the nodes must come in the same order again.
void ElementMatrix::SetElement(Double* v, Integer* p, Integer q, Integer w, Integer y, Integer ns, Integer z)
{
    const char* where = "RS_AMG::ElementMatrix::SetElement";
    Integer k = 0;
    for (Integer r = 1; r <= w; ++r)
        if (p[r - z] != 0) ++k;
    if (w < 1 || k < 1) Fatal({"... you gave me an element with no entries", "... exit in RS_AMG::ElementMatrix::SetElement"});
    CheckElement(q, where);
    // Node numbers and constraint indices are checked before anything changes.
    std::vector<Integer>& place = place_;  // row of the element matrix of each row of v, 0 dropped
    std::vector<Double>& factor = factor_;  // constraint factor of each row of v
    const Integer n = w * bsize;
    try {
        place.assign(static_cast<size_t>(n) + 1, 0);
        factor.assign(static_cast<size_t>(n) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        FatalMemory(where);
    }
    Integer present = 0;
    for (Integer r = 1; r <= w; ++r) {
        if (p[r - z] == 0) continue;
        MapNode(p[r - z], size, where);
        ++present;
        for (Integer c = 1; c <= bsize; ++c) {
            const size_t row = static_cast<size_t>((r - 1) * bsize + c);
            // Rows of dropped entries keep place 0 and the others close up. With w = 3, bsize = 2
            // and the second entry 0, place[1..6] is 1, 2, 0, 0, 3, 4 and the element matrix has
            // order 4.
            place[row] = (present - 1) * bsize + c;
            factor[row] = NodeFactor(p[r - z]);
        }
    }
    EElementRow& e = Element(q);
    const bool created = !e.mat;
    if (created) {
        try {
            e.mat = std::make_unique<FullMatrix>(k * bsize, k * bsize, 0);
            e.pos.assign(static_cast<size_t>(k) + 1, 0);
        } catch (const std::bad_alloc&) {
            FatalMemory(where);
        }
    } else if (e.mat->GetSize() != k * bsize) {
        FatalRange("element size", k * bsize, e.mat->GetSize(), e.mat->GetSize(), where);
    }
    e.elempre = y;
    // Once rows and columns are dropped, the rest need not keep the null space of the full matrix,
    // so the code is kept only when every entry is present.
    e.nullspace = k == w ? ns : 0;
    FullMatrix& m = *e.mat;
    for (Integer r = 1; r <= n; ++r) {
        const Integer row = place[static_cast<size_t>(r)];
        if (row == 0) continue;
        const Double fr = factor[static_cast<size_t>(r)];
        // The offset z applies to v as it does to p: v[base + s] is entry (r, s) of a row-major n
        // x n matrix starting at index 1 - z.
        const Integer base = (r - 1) * n - z;
        for (Integer s = 1; s <= n; ++s) {
            const Integer column = place[static_cast<size_t>(s)];
            // The factors of both row and column are applied, so a symmetric v stays symmetric.
            if (column != 0) m.AddValue(row, column, fr * factor[static_cast<size_t>(s)] * v[base + s]);
        }
    }
    // Nodes and connection are entered once per element; further contributions leave the rows
    // valid.
    if (!created) return;
    for (Integer r = 1, t = 0; r <= w; ++r)
        if (p[r - z] != 0) e.pos[static_cast<size_t>(++t)] = MapNode(p[r - z], size, where);
    SetConnection(p, q, w, z);
}

Integer ElementMatrix::Pos(Integer i, Integer j) const
{
    return placeIn(Neighbours(i), j);
}

// The inverse of Pos: for a valid position j, Pos(i, GetPos(i, j)) is j again. A position outside
// the row gives 0.
Integer ElementMatrix::GetPos(Integer i, Integer j) const
{
    const ENodeList row = Neighbours(i);
    return j >= 1 && j <= row.size ? row.first[j - 1] : 0;
}

void ElementMatrix::LayPattern(Matrix& a)
{
    if (a.GetSize() != size) FatalRange("matrix size", a.GetSize(), size, size, "RS_AMG::ElementMatrix::CreateMatrix");
    if (size >= 1 && a.GetRowSize(1) > 0) a.DeleteEntries();
    if (MATRIX_TYPE == 1) {
        auto* sparse = dynamic_cast<SparseMatrix*>(&a);
        if (!sparse) Fatal({"... pattern needs a sparse matrix", "... exit in RS_AMG::ElementMatrix::CreateMatrix"});
        for (Integer i = 1; i <= size; ++i) {
            const ENodeList row = Neighbours(i);
            sparse->SetRowSize(i, row.size);
            for (Integer j : row) sparse->SetValue(i, j, 0);
        }
    } else if (MATRIX_TYPE == 2) {
        auto* block = dynamic_cast<BlockMatrix*>(&a);
        if (!block) Fatal({"... pattern needs a block matrix", "... exit in RS_AMG::ElementMatrix::CreateMatrix"});
        // The store takes over the block size of the target, and a later SetElement reads its
        // values with that size.
        bsize = block->GetBlockSize();
        std::vector<Double> zero(static_cast<size_t>(bsize) * bsize + 1, 0.0);
        for (Integer i = 1; i <= size; ++i) {
            const ENodeList row = Neighbours(i);
            block->SetRowSize(i, row.size);
            for (Integer j : row) block->SetValue(i, j, zero.data());
        }
    }
}

void ElementMatrix::CreateMatrix(Matrix& a)
{
    LayPattern(a);
    a.Create();
}

void ElementMatrix::Assemble(Matrix& a)
{
    if (MATRIX_TYPE != 1 && MATRIX_TYPE != 2) return;
    // Through a non-const reference an emptied store would allocate its whole table just to be
    // read.
    const ElementMatrix& store = *this;  // reads the elements without making a table
    LayPattern(a);
    a.Create();
    if (MATRIX_TYPE == 1) {
        auto& sparse = dynamic_cast<SparseMatrix&>(a);
        for (Integer q = 1; q <= esize; ++q) {
            const EElementRow& e = store.Element(q);
            if (!e.mat) continue;
            const Integer n = e.mat->GetSize();
            // Holds only with one value per node. Three nodes with two values each give n = 6 but
            // a pos of 4 entries, so 7 is compared with 4 and the run stops.
            if (static_cast<size_t>(n) + 1 != e.pos.size())
                Fatal({"... element matrix of block elements in a scalar matrix", "... exit in RS_AMG::ElementMatrix::Assemble"});
            for (Integer l = 1; l <= n; ++l) {
                const Integer g = e.pos[static_cast<size_t>(l)];
                // Fetched once per row g. The position found in it is used directly as the
                // position in the matrix row, so LayPattern must enter the nodes in the order of
                // this list.
                const ENodeList row = Neighbours(g);
                for (Integer m = 1; m <= n; ++m)
                    sparse.AddValue(g, placeIn(row, e.pos[static_cast<size_t>(m)]), e.mat->Get(l, m));
            }
        }
        return;
    }
    auto& block = dynamic_cast<BlockMatrix&>(a);
    const Integer t = block.GetBlockSize(), t2 = t * t;
    std::vector<Double> sum(static_cast<size_t>(t2) + 1);
    for (Integer q = 1; q <= esize; ++q) {
        const EElementRow& e = store.Element(q);
        if (!e.mat) continue;
        const Integer k = static_cast<Integer>(e.pos.size()) - 1;
        if (e.mat->GetSize() != k * t)
            Fatal({"... element matrix does not fit the block size", "... exit in RS_AMG::ElementMatrix::Assemble"});
        for (Integer l = 1; l <= k; ++l) {
            const Integer g = e.pos[static_cast<size_t>(l)];
            for (Integer m = 1; m <= k; ++m) {
                const Integer position = Pos(g, e.pos[static_cast<size_t>(m)]);
                if (position == 0) continue;
                // Index of the block's first value in row g. With t = 2 and position 3 it is 2 * 4
                // + 1 = 9, and the block takes values 9 to 12.
                const Integer first = (position - 1) * t2 + 1;
                for (Integer r = 1; r <= t; ++r)
                    for (Integer s = 1; s <= t; ++s)
                        sum[static_cast<size_t>((r - 1) * t + s)] =
                            block.Get(g, first + (r - 1) * t + s - 1) + e.mat->Get((l - 1) * t + r, (m - 1) * t + s);
                block.PutValue(g, first, sum.data());
            }
        }
    }
}

Integer ComparedOrder(Integer n)
{
    // With constants in the null space each row sums to zero, so the last column follows from the
    // others and, by symmetry, so does the last row. Order 0 leaves nothing to compare.
    if (NULLSPACE == 0) return n;
    if (NULLSPACE == 1 && n > 1) return n - 1;
    return 0;
}

bool RowsWithin(const Double* a, Integer strideA, const Double* b, Integer strideB, Integer m, Double tolerance)
{
    for (Integer i = 0; i < m; ++i) {
        Double s = 0;
        // The tolerance bounds the sum over a row, not single entries: two differences of 0.06
        // fail a tolerance of 0.1.
        for (Integer j = 0; j < m; ++j) s += std::fabs(a[i * strideA + j] - b[i * strideB + j]);
        // Written as a negated comparison so that a NaN sum counts as a difference. With m = 0 no
        // row is tested and the result is true.
        if (!(s <= tolerance)) return false;
    }
    return true;
}

Boolean ElementMatrix::MatrixDiff(Integer w, Integer z) const
{
    CheckElement(w, "RS_AMG::ElementMatrix::MatrixDiff");
    CheckElement(z, "RS_AMG::ElementMatrix::MatrixDiff");
    const FullMatrix* mw = Element(w).mat.get();
    const FullMatrix* mz = Element(z).mat.get();
    if (!mw || !mz || mw->GetSize() != mz->GetSize()) return 0;
    const Integer n = mw->GetSize();
    // The values start at index 1 of the pointer. The stride stays n even when only the leading
    // block of order n - 1 is compared.
    return RowsWithin(mw->GetPointer() + 1, n, mz->GetPointer() + 1, n, ComparedOrder(n), MATRIX_DIFF) ? 1 : 0;
}

void ElementMatrix::DeleteElements()
{
    // Swapping with a temporary releases the memory, which clear would keep.
    std::vector<EElementRow>().swap(b);
    std::vector<Integer>().swap(connectedElement_);
    // The leading 0 must survive, since SetConnection appends only the end of each connection.
    std::vector<size_t>(1, 0).swap(connectionStart_);
    std::vector<Integer>().swap(connectionNodes_);
    neighbours_ = CompressedLists();
    elements_ = CompressedLists();
    listsBuilt_ = false;
}

void ElementMatrix::SetMatrix(Integer q, FullMatrix& t)
{
    CheckElement(q, "RS_AMG::ElementMatrix::SetMatrix");
    EElementRow& e = Element(q);
    // An existing matrix of the right shape is reused; otherwise a new one replaces it, and
    // pointers to the old one become invalid. The element's nodes, codes and weight are not
    // touched.
    if (!e.mat || e.mat->GetSize() != t.GetSize() || e.mat->GetWidth() != t.GetWidth())
        e.mat = std::make_unique<FullMatrix>(t.GetSize(), t.GetWidth(), 0);
    t.CopyMatrix(*e.mat);
}

void ElementMatrix::GetElemPatch(Integer* y, Integer q) const
{
    if (q < 1 || q > size) FatalRange("node number", q, 1, size, "RS_AMG::ElementMatrix::GetElemPatch");
    Integer k = 0;
    // Filled from y[1] on in ascending order, so y needs one entry more than q has elements. The
    // count is not returned; it is Elements(q).size.
    for (Integer e : Elements(q)) y[++k] = e;
}

Boolean ElementMatrix::Member(Integer p, Integer q) const
{
    CheckElement(q, "RS_AMG::ElementMatrix::Member");
    const std::vector<Integer>& pos = Element(q).pos;
    // Starts at 1 because pos[0] is a placeholder. The comparison is with the nodes as MapNode
    // returned them.
    for (size_t k = 1; k < pos.size(); ++k)
        if (pos[k] == p) return 1;
    return 0;
}

// Rows and columns of p are positions in the neighbour list of q: with neighbours 2, 5, 7 the
// entry for nodes 5 and 7 goes to p(2, 3). Values are added to what p holds, so the caller sets it
// to zero first if it wants the patch alone.
void ElementMatrix::GetPatch(FullMatrix& p, Integer q) const
{
    if (q < 1 || q > size) FatalRange("node number", q, 1, size, "RS_AMG::ElementMatrix::GetPatch");
    const Integer nn = Neighbours(q).size;
    if (p.GetSize() < nn || p.GetWidth() < nn)
        Fatal({"... patch matrix too small", "... exit in RS_AMG::ElementMatrix::GetPatch"});
    for (Integer el : Elements(q)) {
        const EElementRow& e = Element(el);
        if (!e.mat) continue;
        const Integer n = e.mat->GetSize();
        // Elements with several values per node, or without a node list, are passed over here,
        // whereas Assemble stops on them for a scalar matrix.
        if (static_cast<size_t>(n) + 1 != e.pos.size()) continue;
        for (Integer l = 1; l <= n; ++l)
            for (Integer m = 1; m <= n; ++m)
                p.AddValue(Pos(q, e.pos[static_cast<size_t>(l)]), Pos(q, e.pos[static_cast<size_t>(m)]), e.mat->Get(l, m));
    }
}

void ElementMatrix::Mult(const Vector&, Vector&) const
{
    std::cout << "... not implemented yet" << std::endl;
}

void ElementMatrix::Mult(Double*, Double*, Integer) const
{
    std::cout << "... not implemented yet" << std::endl;
}

void ElementMatrix::Print() const
{
    for (Integer q = 1; q <= esize; ++q) {
        const EElementRow& e = Element(q);
        outfile << "element " << q << ":" << "\n";
        // An element without matrix shows its heading only.
        if (!e.mat) continue;
        e.mat->Print();
        for (size_t k = 1; k < e.pos.size(); ++k) outfile << (k > 1 ? " " : "") << e.pos[k];
        outfile << "\n";
    }
    outfile << "... connectivity" << "\n";
    for (Integer l = 1; l <= size; ++l) {
        outfile << "point " << l << "\n" << "node neighbour ";
        for (Integer j : Neighbours(l)) outfile << j << ",";
        outfile << "\n" << "elem neighbour ";
        for (Integer j : Elements(l)) outfile << j << ",";
        outfile << "\n";
    }
    outfile << std::flush;
}

}  // namespace RS_AMG
