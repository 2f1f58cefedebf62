/*
 * Stores a sparse matrix row by row and offers the operations to fill, search, edit, assemble into
 * and multiply it. A row with storage points into two shared arenas, one for values and one for
 * columns, and position 0 of its run takes contributions that have no stored entry. Storage comes
 * from SetRowSize or from the first SetValue or AddEntry. The columns must be in place before
 * AssembleElement runs, because it adds to existing entries and creates none. DeleteEntries drops
 * the storage of all rows together.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace RS_AMG {

// Rows start without storage, and the arrays have s + 1 elements because rows count from 1.
// SMOOTHING_TYPE is read at this point: type 5 gets one block record per row, whatever t is.
SparseMatrix::SparseMatrix(Integer s, Integer t) : Matrix(s, 0, 0)
{
    if (s < 0 || t < 0) FatalMemory("RS_AMG::SparseMatrix::SparseMatrix");
    size = s;
    nsize = s;
    bs = t;
    bsize = 1;
    try {
        rows_.resize(static_cast<size_t>(s) + 1);
        diag_.assign(static_cast<size_t>(s) + 1, 0.0);
        Integer records = SMOOTHING_TYPE == 5 ? s : t;
        if (records > 0) {
            blocks_.resize(static_cast<size_t>(records) + 1);
            blockCount_ = records;
        }
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::SparseMatrix::SparseMatrix");
    }
}

void SparseMatrix::CheckRow(Integer i, const char* where) const
{
    if (i < 1 || i > size) FatalRange("row", i, 1, size, where);
}

// Takes one element beyond capacity for slot 0, so even a row of size 0 has a place for discarded
// values. Only the pointers and room change; size, acts and the copying of old entries are left to
// the caller.
void SparseMatrix::NewStorage(Row& r, Integer capacity)
{
    try {
        r.val = values_.Take(static_cast<size_t>(capacity) + 1);
        r.pos = columns_.Take(static_cast<size_t>(capacity) + 1);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::SparseMatrix::SetValue");
    }
    r.room = capacity;
}

void SparseMatrix::GrowRow(Row& r, Integer capacity)
{
    if (capacity > r.room) {
        // Room for twice the old size at least, so that growing one entry at a time
        // copies each entry a bounded number of times.
        const Row old = r;
        // A full row with room 4 that is asked for 5 gets room 8, so the next three single inserts
        // only raise size and copy nothing.
        NewStorage(r, capacity > 2 * old.room ? capacity : 2 * old.room);
        if (old.val) {
            // The count acts + 1 brings slot 0 along. The old run stays in the arena until
            // DeleteEntries.
            std::copy(old.val, old.val + old.acts + 1, r.val);
            std::copy(old.pos, old.pos + old.acts + 1, r.pos);
        }
    }
    r.size = capacity;
}

void SparseMatrix::SetRowSize(Integer i, Integer rs)
{
    CheckRow(i, "RS_AMG::SparseMatrix::SetRowSize");
    if (rs < 0) FatalRange("row size", rs, 0, 0x7ffffffe, "RS_AMG::SparseMatrix::SetRowSize");
    Row& r = rows_[static_cast<size_t>(i)];
    // Storage that is large enough is cleared and used again, since the arena cannot take back a
    // single run. The null test makes sure that a row of size 0 also gets its slot 0.
    if (rs > r.room || r.val == nullptr) {
        NewStorage(r, rs);
    } else {
        std::fill(r.val, r.val + rs + 1, 0.0);
        std::fill(r.pos, r.pos + rs + 1, 0);
    }
    r.size = rs;
    r.acts = 0;
}

// Appends without looking for j, so a second call with the same column makes a second entry, of
// which Find sees just the first. The order of the calls becomes the order of the row. An empty
// row grows to capacity 1, then 2, then 4.
void SparseMatrix::SetValue(Integer i, Integer j, Double x)
{
    CheckRow(i, "RS_AMG::SparseMatrix::SetValue");
    Row& r = rows_[static_cast<size_t>(i)];
    if (r.acts >= r.size) GrowRow(r, r.size < 1 ? 1 : 2 * r.size);
    ++r.acts;
    r.pos[r.acts] = j;
    r.val[r.acts] = x;
    if (i == j) r.dpos = r.acts;
}

Double& SparseMatrix::Value(Integer i, Integer p)
{
    CheckRow(i, "RS_AMG::SparseMatrix::PutValue");
    Row& r = rows_[static_cast<size_t>(i)];
    // The bound is the capacity and not acts, so slot 0 and positions not yet in use are accepted.
    // Writing there does not change acts.
    if (p < 0 || p > r.size || r.val == nullptr) FatalRange("position", p, 0, r.size, "RS_AMG::SparseMatrix::PutValue");
    return r.val[p];
}

// Zeroes the values in use but keeps columns, acts and dpos, so the same pattern can be assembled
// again.
void SparseMatrix::Init()
{
    for (Integer i = 1; i <= size; ++i) {
        Row& r = rows_[static_cast<size_t>(i)];
        for (Integer p = 1; p <= r.acts; ++p) r.val[p] = 0;
    }
}

void SparseMatrix::DeleteEntries()
{
    for (Integer i = 1; i <= size; ++i) {
        Row& r = rows_[static_cast<size_t>(i)];
        // The arenas are freed below, so no row may keep a pointer into them. Null pointers and
        // room 0 make the next SetRowSize take new storage.
        r.val = nullptr;
        r.pos = nullptr;
        r.size = r.acts = r.room = 0;
    }
    values_.Clear();
    columns_.Clear();
}

// Exchanges two positions, not two column numbers. dpos is left alone, so a caller that moves the
// diagonal entry has to follow with SetDiagPos.
void SparseMatrix::Swap(Integer row, Integer col1, Integer col2)
{
    CheckRow(row, "RS_AMG::SparseMatrix::Swap");
    Row& r = rows_[static_cast<size_t>(row)];
    if (col1 < 1 || col1 > r.acts) FatalRange("position", col1, 1, r.acts, "RS_AMG::SparseMatrix::Swap");
    if (col2 < 1 || col2 > r.acts) FatalRange("position", col2, 1, r.acts, "RS_AMG::SparseMatrix::Swap");
    std::swap(r.val[col1], r.val[col2]);
    std::swap(r.pos[col1], r.pos[col2]);
}

// Searches linearly, so the row need not be sorted. The 0 for an absent column is also the index
// of slot 0, which AssembleElement relies on.
Integer SparseMatrix::Find(Integer i, Integer j) const
{
    const Row& r = rows_[static_cast<size_t>(i)];
    for (Integer p = 1; p <= r.acts; ++p)
        if (r.pos[p] == j) return p;
    return 0;
}

Integer SparseMatrix::GetPos(Integer i, Integer j) const { return Find(i, j); }

Double* SparseMatrix::AbsentEntry()
{
    // One per thread: rows are read on several threads at once during the setup.
    thread_local Double zero;
    // Reset at each call, because the pointer handed out is writable and an earlier caller may
    // have stored into it. Two absent entries fetched on one thread share this address.
    zero = 0;
    return &zero;
}

Double* SparseMatrix::Fetch(Integer i, Integer j) const
{
    Integer p = GetPos(i, j);
    if (p == 0) return AbsentEntry();
    return &rows_[static_cast<size_t>(i)].val[p];
}

// On a hit *k moves just past the entry, so asking for ascending columns of a sorted row walks it
// once. On a miss *k stays as it was, and a column stored before *k counts as absent.
Double* SparseMatrix::Fetch(Integer i, Integer j, Integer* k) const
{
    const Row& r = rows_[static_cast<size_t>(i)];
    for (Integer p = *k < 1 ? 1 : *k; p <= r.acts; ++p) {
        if (r.pos[p] == j) {
            *k = p + 1;
            return &r.val[p];
        }
    }
    return AbsentEntry();
}

// Zero entries of p are skipped, and negative ones go through the constraint table with their
// factor applied for row and column alike. With cm[2] = 7 and cf[2] = 0.5, an element value whose
// row and column entries are both -2 adds a quarter of itself to entry (7, 7).
void SparseMatrix::AssembleElement(Double* v, Integer* p, Integer, Integer elemsize, Integer z)
{
    for (Integer r = 1; r <= elemsize; ++r) {
        const Integer er = p[r - z];
        if (er == 0) continue;
        const Integer nr = MapNode(er, size, "RS_AMG::SparseMatrix::AssembleElement");
        const Double fr = NodeFactor(er);
        Row& row = rows_[static_cast<size_t>(nr)];
        for (Integer c = 1; c <= elemsize; ++c) {
            const Integer ec = p[c - z];
            if (ec == 0) continue;
            const Integer nc = MapNode(ec, size, "RS_AMG::SparseMatrix::AssembleElement");
            const Integer position = Find(nr, nc);
            // With z = 1, elemsize = 3, r = 2 and c = 3 the value read is v[5]. A column missing
            // from the row gives position 0, so the sum lands in slot 0, which Mult does not read.
            if (row.val) row.val[position] += fr * NodeFactor(ec) * v[(r - 1) * elemsize + c - z];
        }
    }
}

void SparseMatrix::Mult(const Vector& u, Vector& v) const
{
    const Double* x = VectorData(u, size, "RS_AMG::SparseMatrix::Mult");
    Double* y = VectorData(v, size, "RS_AMG::SparseMatrix::Mult");
    Mult(const_cast<Double*>(x), y, 0);
}

// u and v must be different arrays, since v is written while later rows still read u. A row
// without entries gives 0.
void SparseMatrix::Mult(Double* u, Double* v, Integer z) const
{
    for (Integer i = 1; i <= size; ++i) {
        const Row& r = rows_[static_cast<size_t>(i)];
        Double s = 0;
        for (Integer p = 1; p <= r.acts; ++p) s += r.val[p] * u[r.pos[p] - z];
        v[i - z] = s;
    }
}

Double SparseMatrix::MinOffDiagonal(Integer i) const
{
    const Row& r = rows_[static_cast<size_t>(i)];
    Double m = 1e36;
    for (Integer p = 1; p <= r.acts; ++p)
        if (r.pos[p] != i && r.val[p] < m) m = r.val[p];
    return m;
}

Double SparseMatrix::Min(Integer i) const
{
    // Once the table exists it answers for all rows, so later changes to the row values do not
    // show until SetMinValues runs again.
    if (!minValues_.empty()) return minValues_[static_cast<size_t>(i)];
    return MinOffDiagonal(i);
}

void SparseMatrix::SetMinValues(Integer s)
{
    if (s > size) FatalRange("row count", s, 0, size, "RS_AMG::SparseMatrix::SetMinValues");
    if (minValues_.empty()) minValues_.assign(static_cast<size_t>(size) + 1, 0.0);
    for (Integer i = 1; i <= s; ++i) minValues_[static_cast<size_t>(i)] = MinOffDiagonal(i);
}

void SparseMatrix::SetMinValues(Integer i, Double x)
{
    CheckRow(i, "RS_AMG::SparseMatrix::SetMinValues");
    // The first call creates the table with 0 for the other rows, and Min returns those zeros
    // until they are set.
    if (minValues_.empty()) minValues_.assign(static_cast<size_t>(size) + 1, 0.0);
    minValues_[static_cast<size_t>(i)] = x;
}

namespace {
// Exchange sort of list[1..n]: the entry at m is swapped with every later one that is
// strictly smaller under less.
template <class T, class Less>
void exchangeSort(T* list, Integer n, Less less)
{
    for (Integer m = 1; m < n; ++m)
        for (Integer l = m + 1; l <= n; ++l)
            if (less(list[l], list[m])) std::swap(list[l], list[m]);
}
}  // namespace

void SparseMatrix::GetMaxStrong(Integer i, Integer* ind, Integer* acts) const
{
    const Row& r = rows_[static_cast<size_t>(i)];
    const Integer rs = r.acts;
    const Integer n = *acts;
    if (n < 1) {
        *acts = 0;
        return;
    }
    if (n < rs) {
        struct Entry {
            Double value;
            Integer column;
        };
        // Element 0 is a filler, because exchangeSort counts from 1.
        std::vector<Entry> list(1);
        for (Integer p = 1; p <= rs; ++p)
            if (r.pos[p] != i) list.push_back({r.val[p], r.pos[p]});
        const Integer listed = static_cast<Integer>(list.size()) - 1;
        exchangeSort(list.data(), listed < rs - 1 ? listed : rs - 1,
                     [](const Entry& x, const Entry& y) { return std::fabs(x.value) < std::fabs(y.value); });
        for (Integer m = 1; m < n; ++m) ind[m] = list[static_cast<size_t>(m)].column;
        ind[n] = i;
        exchangeSort(ind, n, [](Integer x, Integer y) { return x < y; });
        return;
    }
    *acts = rs;
    // The whole row fits into the wanted size, so its columns go out in stored order and *acts
    // becomes the row's length.
    for (Integer p = 1; p <= rs; ++p) ind[p] = r.pos[p];
}

void SparseMatrix::SetBlockSmooth1(Integer k, Integer n, Integer* ind, Double* val)
{
    if (k < 1 || k > blockCount_) FatalRange("smoothing block", k, 1, blockCount_, "RS_AMG::SparseMatrix::SetBlockSmooth1");
    if (n < 0) FatalRange("block size", n, 0, size, "RS_AMG::SparseMatrix::SetBlockSmooth1");
    BlockSmooth& b = blocks_[static_cast<size_t>(k)];
    b.index.assign(ind, ind + n + 1);
    // Element 0 is copied along with the n * n matrix values, so val[0] must be readable; n = 3
    // reads val[0..9]. The size_t product keeps a large n from overflowing Integer.
    b.diag.assign(val, val + static_cast<size_t>(n) * n + 1);
    b.size = n;
}

void SparseMatrix::SetBlockSmooth2(Integer k, Integer n, Integer* ind, Double* val, Double sum)
{
    if (k < 1 || k > blockCount_) FatalRange("smoothing block", k, 1, blockCount_, "RS_AMG::SparseMatrix::SetBlockSmooth2");
    if (n < 0) FatalRange("block size", n, 0, size, "RS_AMG::SparseMatrix::SetBlockSmooth2");
    BlockSmooth& b = blocks_[static_cast<size_t>(k)];
    b.index.assign(ind, ind + n + 1);
    b.diag.assign(val, val + n + 1);
    // Slot 0 of the weights carries the scalar, in place of what val[0] held.
    b.diag[0] = sum;
    b.size = n;
}

// Writes the row count, the entry count and a 1 on lines of their own, then row, column and value
// of each stored entry, explicit zeros included.
void SparseMatrix::Print() const
{
    long long entries = 0;
    for (Integer i = 1; i <= size; ++i) entries += rows_[static_cast<size_t>(i)].acts;
    outfile << size << "\n" << entries << "\n" << 1 << "\n";
    for (Integer i = 1; i <= size; ++i) {
        const Row& r = rows_[static_cast<size_t>(i)];
        for (Integer p = 1; p <= r.acts; ++p) outfile << i << " " << r.pos[p] << " " << r.val[p] << "\n";
    }
    outfile << std::flush;
}

// Compacts each row in place; kept never passes p, so no unread entry is overwritten. Row 2 with
// columns 1, 2, 5 and values 0, 4, -1 keeps columns 2 and 5 and gets dpos 1. A diagonal that is
// exactly 0 is dropped too and leaves dpos 0.
void SparseMatrix::DeleteZeros()
{
    for (Integer i = 1; i <= size; ++i) {
        Row& r = rows_[static_cast<size_t>(i)];
        Integer kept = 0;
        r.dpos = 0;
        for (Integer p = 1; p <= r.acts; ++p) {
            if (r.val[p] == 0) continue;
            ++kept;
            r.val[kept] = r.val[p];
            r.pos[kept] = r.pos[p];
            if (r.pos[kept] == i && r.dpos == 0) r.dpos = kept;
        }
        r.acts = kept;
    }
}

void SparseMatrix::DeleteEntry(Integer i, Integer j)
{
    CheckRow(i, "RS_AMG::SparseMatrix::DeleteEntry");
    Row& r = rows_[static_cast<size_t>(i)];
    const Integer p = GetPos(i, j);
    if (p == 0) return;
    for (Integer q = p; q < r.acts; ++q) {
        r.val[q] = r.val[q + 1];
        r.pos[q] = r.pos[q + 1];
    }
    --r.acts;
}

void SparseMatrix::AddEntry(Integer i, Integer j, Double x)
{
    CheckRow(i, "RS_AMG::SparseMatrix::AddEntry");
    Row& r = rows_[static_cast<size_t>(i)];
    const Integer p = GetPos(i, j);
    if (p != 0) {
        r.val[p] += x;
        return;
    }
    if (r.acts >= r.size) GrowRow(r, r.size + 1);
    Integer at = r.acts + 1;
    for (Integer q = 1; q <= r.acts; ++q)
        if (r.pos[q] > j) {
            at = q;
            break;
        }
    // Runs from the end backwards, so that each entry is moved before its place is overwritten.
    for (Integer q = r.acts; q >= at; --q) {
        r.val[q + 1] = r.val[q];
        r.pos[q + 1] = r.pos[q];
    }
    r.val[at] = x;
    r.pos[at] = j;
    ++r.acts;
    // An insert at or before the diagonal pushes it one position on. In row 5 with columns 2, 5,
    // 7, adding column 4 gives at = 2 and moves dpos from 2 to 3.
    if (r.dpos >= at) ++r.dpos;
    if (j == i) r.dpos = at;
}

}  // namespace RS_AMG
