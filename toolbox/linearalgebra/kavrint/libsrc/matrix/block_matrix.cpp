/*
 * Stores a sparse matrix of square t by t blocks row by row, with assembly, products and smoothing
 * on it. Rows, blocks and values count from 1, slot 0 of the arrays staying unused, and block p of
 * a row takes the values (p-1)*t*t+1 to p*t*t, row-major. A row gets its capacity first, then its
 * columns and blocks; that fixes the pattern into which element matrices are added. The smoothers
 * also need the inverses of the diagonal blocks, which the caller computes and hands in through
 * SetInv, and they choose their method by SMOOTHING_TYPE.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"

#include <cmath>
#include <iostream>
#include <new>

namespace RS_AMG {

BlockMatrix::BlockMatrix(Integer s, Integer t) : Matrix(s, t, 0)
{
    // The product is formed in 64 bits, so an oversized s * t is caught before nsize is computed.
    // The limit lies one below the largest 32-bit integer, leaving room for the unused slot 0.
    if (s < 0 || t < 1 || static_cast<long long>(s) * t > 0x7ffffffeLL)
        FatalMemory("RS_AMG::BlockMatrix::BlockMatrix");
    size = s;
    bsize = t;
    nsize = s * t;
    try {
        a.row.resize(static_cast<size_t>(s) + 1);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::BlockMatrix::BlockMatrix");
    }
}

void BlockMatrix::CheckRow(Integer i, const char* where) const
{
    if (i < 1 || i > size) FatalRange("block row", i, 1, size, where);
}

// Gives row i room for p blocks and empties it: old blocks, columns and inverse are dropped, so
// this comes before SetValue and SetInv.
void BlockMatrix::SetRowSize(Integer i, Integer p)
{
    CheckRow(i, "RS_AMG::BlockMatrix::SetRowSize");
    const long long t2 = static_cast<long long>(bsize) * bsize;
    if (p < 0 || t2 * p > 0x7ffffffeLL) FatalMemory("RS_AMG::BlockMatrix::SetRowSize");
    MatRow& r = a.row[static_cast<size_t>(i)];
    try {
        // Swapping with a new vector also gives back the old storage, which a resize to a smaller
        // length would keep.
        std::vector<Double>(static_cast<size_t>(t2 * p) + 1, 0.0).swap(r.val);
        std::vector<Integer>(static_cast<size_t>(p) + 1, 0).swap(r.pos);
        std::vector<Double>(static_cast<size_t>(t2) + 1, 0.0).swap(r.diag);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::BlockMatrix::SetRowSize");
    }
    // size is the capacity in blocks, acts the number filled so far.
    r.size = p;
    r.acts = 0;
}

// Appends block x[1..t*t] with column j to row i. Column j is not searched for first, so a second
// call with the same j stores a second block, and Mult adds both.
void BlockMatrix::SetValue(Integer i, Integer j, Double* x)
{
    CheckRow(i, "RS_AMG::BlockMatrix::SetValue");
    const Integer t2 = bsize * bsize;
    MatRow& r = a.row[static_cast<size_t>(i)];
    if (r.acts >= r.size) {
        // Doubling keeps repeated appends cheap: a row without capacity grows to 1, 2, 4, 8
        // blocks. The resize may move the values, so pointers from Fetch and references from Value
        // do not outlive it.
        const Integer capacity = r.size < 1 ? 1 : 2 * r.size;
        if (static_cast<long long>(capacity) * t2 > 0x7ffffffeLL) FatalMemory("RS_AMG::BlockMatrix::SetValue");
        try {
            r.val.resize(static_cast<size_t>(capacity) * t2 + 1, 0.0);
            r.pos.resize(static_cast<size_t>(capacity) + 1, 0);
            if (r.diag.empty()) r.diag.assign(static_cast<size_t>(t2) + 1, 0.0);
        } catch (const std::bad_alloc&) {
            FatalMemory("RS_AMG::BlockMatrix::SetValue");
        }
        r.size = capacity;
    }
    ++r.acts;
    r.pos[static_cast<size_t>(r.acts)] = j;
    for (Integer k = 1; k <= t2; ++k) r.val[static_cast<size_t>((r.acts - 1) * t2 + k)] = x[k];
    // Remembers where the diagonal block sits in the row.
    if (i == j) r.dpos = r.acts;
}

// Overwrites t*t values from x[1] on; p is an index into the values, not a block number. With t =
// 2, block 3 starts at p = (3-1)*4+1 = 9.
void BlockMatrix::PutValue(Integer i, Integer p, Double* x)
{
    CheckRow(i, "RS_AMG::BlockMatrix::PutValue");
    const Integer t2 = bsize * bsize;
    MatRow& r = a.row[static_cast<size_t>(i)];
    if (p < 1 || static_cast<long long>(p) + t2 - 1 > static_cast<long long>(r.size) * t2)
        FatalRange("value index", p, 1, static_cast<long long>(r.size) * t2, "RS_AMG::BlockMatrix::PutValue");
    for (Integer k = 1; k <= t2; ++k) r.val[static_cast<size_t>(p + k - 1)] = x[k];
}

// Access to a single stored value by its index in the row, not by column; the reference allows
// adding in place.
Double& BlockMatrix::Value(Integer i, Integer j)
{
    CheckRow(i, "RS_AMG::BlockMatrix::AddValue");
    MatRow& r = a.row[static_cast<size_t>(i)];
    if (j < 0 || static_cast<size_t>(j) >= r.val.size())
        FatalRange("value index", j, 0, static_cast<long long>(r.val.size()) - 1, "RS_AMG::BlockMatrix::AddValue");
    return r.val[static_cast<size_t>(j)];
}

// Unlike SetValue and PutValue, x counts from 0 here, while the stored inverse counts from 1.
void BlockMatrix::SetInv(Integer i, Double* x)
{
    CheckRow(i, "RS_AMG::BlockMatrix::SetInv");
    const Integer t2 = bsize * bsize;
    MatRow& r = a.row[static_cast<size_t>(i)];
    if (r.diag.size() < static_cast<size_t>(t2) + 1) r.diag.assign(static_cast<size_t>(t2) + 1, 0.0);
    for (Integer k = 1; k <= t2; ++k) r.diag[static_cast<size_t>(k)] = x[k - 1];
}

// A row that has no inverse yet yields zeros.
void BlockMatrix::GetInv(Integer i, Double* x) const
{
    CheckRow(i, "RS_AMG::BlockMatrix::GetInv");
    const Integer t2 = bsize * bsize;
    const MatRow& r = a.row[static_cast<size_t>(i)];
    for (Integer k = 1; k <= t2; ++k)
        x[k - 1] = static_cast<size_t>(k) < r.diag.size() ? r.diag[static_cast<size_t>(k)] : 0.0;
}

// Zeroes the filled blocks but keeps columns, capacity and inverses, so a new assembly can use the
// same pattern.
void BlockMatrix::Init()
{
    const Integer t2 = bsize * bsize;
    for (Integer i = 1; i <= size; ++i) {
        MatRow& r = a.row[static_cast<size_t>(i)];
        for (Integer k = 1; k <= t2 * r.acts; ++k) r.val[static_cast<size_t>(k)] = 0;
    }
}

void BlockMatrix::DeleteEntries()
{
    for (Integer i = 1; i <= size; ++i) ReleaseRow(a.row[static_cast<size_t>(i)], true);
}

Integer BlockMatrix::GetPos(Integer i, Integer j) const
{
    return FindColumn(a.row[static_cast<size_t>(i)], j);
}

Double* BlockMatrix::Fetch(Integer i, Integer j) const
{
    Integer k = 1;
    return Fetch(i, j, &k);
}

// Searches from block *k on, which lets a caller pass over earlier blocks of the same column; *k
// itself is not changed. The result points at the first value of the block inside the row, so
// writing through it changes the matrix; nullptr means no such column.
Double* BlockMatrix::Fetch(Integer i, Integer j, Integer* k) const
{
    const MatRow& r = a.row[static_cast<size_t>(i)];
    const Integer t2 = bsize * bsize;
    for (Integer p = *k < 1 ? 1 : *k; p <= r.acts; ++p)
        if (r.pos[static_cast<size_t>(p)] == j)
            return const_cast<Double*>(&r.val[static_cast<size_t>((p - 1) * t2 + 1)]);
    return nullptr;
}

// Row-sum norm of block p: the largest sum of absolute values over its rows. The block with rows
// (1, -3) and (2, 1) gives max(4, 3) = 4. A block that is not filled counts as 0.
Double BlockMatrix::GetBlockMax(Integer i, Integer p) const
{
    const Integer t = bsize;
    if (t < 1) return 0;
    const MatRow& r = a.row[static_cast<size_t>(i)];
    if (p < 1 || p > r.acts) return 0;
    Double m = 0;
    for (Integer k = 1; k <= t; ++k) {
        Double s = 0;
        for (Integer l = 1; l <= t; ++l) s += std::fabs(r.val[static_cast<size_t>((p - 1) * t * t + (k - 1) * t + l)]);
        if (s > m) m = s;
    }
    return m;
}

// Adds a dense element matrix, stored row by row, to the blocks of its nodes. z is the index base
// shift of p and v: 0 for arrays used from 1, 1 for arrays used from 0.
void BlockMatrix::AssembleElement(Double* v, Integer* p, Integer, Integer elemsize, Integer z)
{
    const Integer t = bsize, t2 = t * t, n = elemsize * t;
    Double* sum = WorkDoubles(t2);
    for (Integer r = 1; r <= elemsize; ++r) {
        const Integer nr = p[r - z];
        if (nr < 1 || nr > size) FatalRange("node number", nr, 1, size, "RS_AMG::BlockMatrix::AssembleElement");
        for (Integer c = 1; c <= elemsize; ++c) {
            const Integer nc = p[c - z];
            if (nc < 1 || nc > size) FatalRange("node number", nc, 1, size, "RS_AMG::BlockMatrix::AssembleElement");
            const Integer position = GetPos(nr, nc);
            // Couplings outside the stored pattern are left out; assembly never adds a block.
            if (position == 0) continue;
            MatRow& row = a.row[static_cast<size_t>(nr)];
            // Points one value before the block, so that block[1] is its first value.
            Double* block = &row.val[static_cast<size_t>((position - 1) * t2)];
            // Example with t = 2, two nodes and z = 1: n = 4, and r = 2, c = 1, k = 1, l = 2 reads
            // v[(2+0)*4+0+2-1] = v[9], row 3 and column 2 of the 4 by 4 matrix.
            for (Integer k = 1; k <= t; ++k)
                for (Integer l = 1; l <= t; ++l)
                    sum[(k - 1) * t + l] = block[(k - 1) * t + l] + v[((r - 1) * t + k - 1) * n + (c - 1) * t + l - z];
            for (Integer k = 1; k <= t2; ++k) block[k] = sum[k];
        }
    }
}

void BlockMatrix::Mult(const Vector& u, Vector& v) const
{
    const Double* x = VectorData(u, nsize, "RS_AMG::BlockMatrix::Mult");
    Double* y = VectorData(v, nsize, "RS_AMG::BlockMatrix::Mult");
    Mult(const_cast<Double*>(x), y, 0);
}

// Computes v = A u, with z shifting the index base as in AssembleElement. Results are written row
// by row while u is still being read, so u and v must not overlap.
void BlockMatrix::Mult(Double* u, Double* v, Integer z) const
{
    const Integer t = bsize, t2 = t * t;
    Double* w = WorkDoubles(t);
    for (Integer I = 1; I <= size; ++I) {
        const MatRow& r = a.row[static_cast<size_t>(I)];
        for (Integer k = 1; k <= t; ++k) w[k] = 0;
        for (Integer p = 1; p <= r.acts; ++p) {
            const Integer K = r.pos[static_cast<size_t>(p)];
            const Double* block = &r.val[static_cast<size_t>((p - 1) * t2)];
            for (Integer k = 1; k <= t; ++k)
                for (Integer l = 1; l <= t; ++l) w[k] += block[(k - 1) * t + l] * u[(K - 1) * t + l - z];
        }
        for (Integer k = 1; k <= t; ++k) v[(I - 1) * t + k - z] = w[k];
    }
}

void BlockMatrix::BlockGaussSeidel(Double* u, const Double* f, bool forward) const
{
    const Integer t = bsize, t2 = t * t;
    Double* w = WorkDoubles(t);
    for (Integer step = 1; step <= size; ++step) {
        const Integer I = forward ? step : size + 1 - step;
        const MatRow& r = a.row[static_cast<size_t>(I)];
        for (Integer k = 1; k <= t; ++k) w[k] = f[(I - 1) * t + k];
        for (Integer q = 1; q <= r.acts; ++q) {
            // The backward sweep also reverses the order of blocks within the row, which affects
            // rounding only.
            const Integer p = forward ? q : r.acts + 1 - q;
            const Integer K = r.pos[static_cast<size_t>(p)];
            const Double* block = &r.val[static_cast<size_t>((p - 1) * t2)];
            for (Integer k = 1; k <= t; ++k)
                for (Integer l = 1; l <= t; ++l) w[k] -= block[(k - 1) * t + l] * u[(K - 1) * t + l];
        }
        for (Integer k = 1; k <= t; ++k) {
            Double s = 0;
            for (Integer l = 1; l <= t; ++l) s += r.diag[static_cast<size_t>((k - 1) * t + l)] * w[l];
            u[(I - 1) * t + k] += s;
        }
    }
}

// Damped step with factor 2/3. The residual is formed for all rows before u changes, so the row
// order doesn't matter.
void BlockMatrix::BlockJacobi(Vector& u, Vector& f) const
{
    const Integer t = bsize;
    BlockVector w(size, t);
    Mult(u, w);
    w.Add(f, -1);
    Double* x = VectorData(u, nsize, "RS_AMG::BlockMatrix::SmoothF");
    for (Integer I = 1; I <= size; ++I) {
        const MatRow& r = a.row[static_cast<size_t>(I)];
        for (Integer k = 1; k <= t; ++k) {
            Double s = 0;
            for (Integer l = 1; l <= t; ++l) s += r.diag[static_cast<size_t>((k - 1) * t + l)] * w.Get((I - 1) * t + l);
            // w holds A u - f, the negative residual, hence the division by -3.
            x[(I - 1) * t + k] = x[(I - 1) * t + k] + (2 * s) / (-3);
        }
    }
}

namespace {
// The smoothers read diag without a bounds check, so its length is tested up front. SetRowSize
// already creates a zero diag of that length; the test therefore does not show that SetInv was
// called.
void checkInverses(const Mat& a, Integer size, Integer t2, const char* where)
{
    for (Integer I = 1; I <= size; ++I)
        if (a.row[static_cast<size_t>(I)].diag.size() < static_cast<size_t>(t2) + 1)
            Fatal({"... diagonal block without its inverse", std::string("... exit in ") + where});
}
}  // namespace

void BlockMatrix::SmoothF(Vector& u, Vector& f)
{
    switch (SMOOTHING_TYPE) {
    case 1:
        checkInverses(a, size, bsize * bsize, "RS_AMG::BlockMatrix::SmoothF");
        BlockGaussSeidel(VectorData(u, nsize, "RS_AMG::BlockMatrix::SmoothF"),
                         VectorData(f, nsize, "RS_AMG::BlockMatrix::SmoothF"), true);
        break;
    case 2:
        checkInverses(a, size, bsize * bsize, "RS_AMG::BlockMatrix::SmoothF");
        BlockJacobi(u, f);
        break;
    case 3: std::cout << "no b-block smoother" << std::endl; break;
    default: break;
    }
}

// Only type 1 has a direction, and here it runs from the last row to the first; other types do the
// same as SmoothF.
void BlockMatrix::SmoothB(Vector& u, Vector& f)
{
    if (SMOOTHING_TYPE == 1) {
        checkInverses(a, size, bsize * bsize, "RS_AMG::BlockMatrix::SmoothB");
        BlockGaussSeidel(VectorData(u, nsize, "RS_AMG::BlockMatrix::SmoothB"),
                         VectorData(f, nsize, "RS_AMG::BlockMatrix::SmoothB"), false);
        return;
    }
    SmoothF(u, f);
}

void BlockMatrix::Solve(Vector& u, const Vector& f)
{
    SmootherSolve(u, f);
}

// Writes the block rows, the number of blocks and the block size, then a line for each value. The
// t*t values of a block repeat its block row and column, in row-major order.
void BlockMatrix::Print() const
{
    const Integer t2 = bsize * bsize;
    long long blocks = 0;
    for (Integer i = 1; i <= size; ++i) blocks += a.row[static_cast<size_t>(i)].acts;
    outfile << size << "\n" << blocks << "\n" << bsize << "\n";
    for (Integer i = 1; i <= size; ++i) {
        const MatRow& r = a.row[static_cast<size_t>(i)];
        for (Integer p = 1; p <= r.acts; ++p)
            for (Integer k = 1; k <= t2; ++k)
                outfile << i << " " << r.pos[static_cast<size_t>(p)] << " " << r.val[static_cast<size_t>((p - 1) * t2 + k)]
                        << "\n";
    }
    outfile << "\n" << std::flush;
}

}  // namespace RS_AMG
