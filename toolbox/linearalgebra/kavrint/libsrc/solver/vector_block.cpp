/*
 * Turns one pass over a sparse matrix or interpolation row into an update of W vectors at once.
 * The public functions take the width from one block of the call and let WithWidth pick the kernel
 * compiled for that W, so the other block must have the same width. A kernel walks the rows from
 * 1, gathers the W sums of a row in a RowLanes and writes them back. Inputs are not checked
 * against each other for length.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/vector_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace RS_AMG {

// Raising the constant alone would let the constructor accept a width that WithWidth then rejects
// at the first kernel call.
static_assert(kMaxBlockWidth == 8, "WithWidth lists the widths 1 to 8");

namespace {

constexpr size_t kCacheLine = 64;

size_t At(Integer i) { return static_cast<size_t>(i); }

}  // namespace

VectorBlock::VectorBlock(Integer rows, Integer width) : rows_(rows < 0 ? 0 : rows), width_(width)
{
    if (width < 1 || width > kMaxBlockWidth) FatalRange("block width", width, 1, kMaxBlockWidth, "RS_AMG::VectorBlock");
    // The extra row is the unused row 0, which also keeps the size above zero for an empty block.
    // aligned_alloc wants a multiple of the alignment: 10 rows of width 3 with 8-byte values take
    // 11 * 3 * 8 = 264 bytes, rounded up to 320.
    const size_t bytes = (At(rows_) + 1) * At(width_) * sizeof(Double);
    void* p = std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) / kCacheLine * kCacheLine);
    if (!p) FatalMemory("RS_AMG::VectorBlock");
    values_.reset(static_cast<Double*>(p));
    Zero();
}

// Row(rows_ + 1) is one past the last value, so row 0 is cleared as well.
void VectorBlock::Zero() { std::fill(Row(0), Row(rows_ + 1), 0.0); }

void VectorBlock::SetVector(Integer j, const Double* v)
{
    for (Integer i = 1; i <= rows_; ++i) Row(i)[j] = v[i - 1];
}

void VectorBlock::GetVector(Integer j, Double* v) const
{
    for (Integer i = 1; i <= rows_; ++i) v[i - 1] = Row(i)[j];
}

namespace {

// The values of one block row, W of them, held in pairs of lanes (GCC and Clang vector
// types, operated on lane by lane with the rounding of scalar operations) and a last single
// one for odd W, so that each operation on a row takes W / 2 vector instructions.
typedef Double Pair __attribute__((vector_size(2 * sizeof(Double))));

// For W = 5 the values 0 to 3 lie in two pairs and value 4 in last; for even W, last stays 0 and
// is not stored.
template <Integer W>
struct RowLanes {
    static constexpr Integer kPairs = W / 2;
    // An array may not have length zero, so W = 1 keeps one pair that no loop touches.
    Pair pair[kPairs > 0 ? kPairs : 1];
    Double last;

    static RowLanes Zero()
    {
        RowLanes r;
        for (Integer q = 0; q < kPairs; ++q) r.pair[q] = Pair{0.0, 0.0};
        r.last = 0;
        return r;
    }
    static RowLanes Load(const Double* x)
    {
        RowLanes r;
        // memcpy because a row need not be aligned for a Pair: rows of width 3 start 24 bytes
        // apart.
        for (Integer q = 0; q < kPairs; ++q) std::memcpy(&r.pair[q], x + 2 * q, sizeof(Pair));
        r.last = W % 2 ? x[W - 1] : 0.0;
        return r;
    }
    void Store(Double* x) const
    {
        for (Integer q = 0; q < kPairs; ++q) std::memcpy(x + 2 * q, &pair[q], sizeof(Pair));
        if (W % 2) x[W - 1] = last;
    }
    /// this -= v * x (x: W values)
    void SubtractProduct(Double v, const Double* x)
    {
        const Pair vv = {v, v};
        for (Integer q = 0; q < kPairs; ++q) {
            Pair xq;
            std::memcpy(&xq, x + 2 * q, sizeof(Pair));
            pair[q] -= vv * xq;
        }
        if (W % 2) last -= v * x[W - 1];
    }
    /// this += v * x
    void AddProduct(Double v, const Double* x)
    {
        const Pair vv = {v, v};
        for (Integer q = 0; q < kPairs; ++q) {
            Pair xq;
            std::memcpy(&xq, x + 2 * q, sizeof(Pair));
            pair[q] += vv * xq;
        }
        if (W % 2) last += v * x[W - 1];
    }
    /// this += v * r
    void AddProduct(Double v, const RowLanes& r)
    {
        const Pair vv = {v, v};
        for (Integer q = 0; q < kPairs; ++q) pair[q] += vv * r.pair[q];
        if (W % 2) last += v * r.last;
    }
};

// Each row takes the full residual f - a u, diagonal term included, and adds residual / diagonal
// to u in place, so later rows see the new values. With diagonal 2, one neighbour entry -1 whose u
// is 1, f = 1 and u = 0, the residual is 2 and u becomes 1. The diagonal must not be zero.
template <Integer W>
void GaussSeidel(const SparseMatrix& a, VectorBlock& ub, const VectorBlock& fb, bool forward)
{
    const Integer n = a.GetSize();
    Double* u = ub.Row(0);
    const Double* f = fb.Row(0);
    for (Integer k = 1; k <= n; ++k) {
        // Backward with n = 4 visits 4, 3, 2, 1.
        const Integer i = forward ? k : n + 1 - k;
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        const Integer entries = a.GetRowSize(i);
        RowLanes<W> s = RowLanes<W>::Load(f + At(i) * W);
        for (Integer p = 1; p <= entries; ++p) s.SubtractProduct(value[p], u + At(column[p]) * W);
        const Double d = a.GetDiag(i);
        Double t[W];
        s.Store(t);
        Double* ui = u + At(i) * W;
        for (Integer j = 0; j < W; ++j) ui[j] += t[j] / d;
    }
}

// u and v must be different blocks, since row i of v is written while later rows still read u.
template <Integer W>
void Mult(const SparseMatrix& a, const VectorBlock& ub, VectorBlock& vb)
{
    const Double* u = ub.Row(0);
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        RowLanes<W> s = RowLanes<W>::Zero();
        for (Integer p = 1; p <= a.GetRowSize(i); ++p) s.AddProduct(value[p], u + At(column[p]) * W);
        s.Store(vb.Row(i));
    }
}

// Adds to the coarse block without clearing it, so the caller zeroes it first if only this
// residual is wanted.
template <Integer W>
void RestrictResidual(const SparseMatrix& a, const SparseProlongation& p, const VectorBlock& xb, const VectorBlock& fb,
                      VectorBlock& cb)
{
    const Double* x = xb.Row(0);
    Double* c = cb.Row(0);
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        RowLanes<W> s = RowLanes<W>::Zero();
        for (Integer q = 1; q <= a.GetRowSize(i); ++q) s.AddProduct(value[q], x + At(column[q]) * W);
        Double t[W];
        s.Store(t);
        const Double* fi = fb.Row(i);
        // The product is summed first and then taken from f, unlike the term-by-term subtraction
        // in GaussSeidel; the two orders round differently.
        for (Integer j = 0; j < W; ++j) t[j] = fi[j] - t[j];
        const RowLanes<W> r = RowLanes<W>::Load(t);
        const SPRowView row = p.Row(i);
        for (Integer k = 1; k <= row.acts; ++k) {
            Double* ck = c + At(row.pos[At(k)]) * W;
            // Loaded afresh for each entry, because several fine rows may add to the same coarse
            // row.
            RowLanes<W> sum = RowLanes<W>::Load(ck);
            sum.AddProduct(row.val[At(k)], r);
            sum.Store(ck);
        }
    }
}

template <Integer W>
void ProlongAdd(const SparseProlongation& p, const VectorBlock& cb, VectorBlock& xb)
{
    const Double* c = cb.Row(0);
    for (Integer i = 1; i <= p.GetSize(); ++i) {
        const SPRowView row = p.Row(i);
        // Summed from zero and added to x once at the end, since adding term by term to x would
        // round differently.
        RowLanes<W> s = RowLanes<W>::Zero();
        for (Integer k = 1; k <= row.acts; ++k) s.AddProduct(row.val[At(k)], c + At(row.pos[At(k)]) * W);
        Double t[W];
        s.Store(t);
        Double* xi = xb.Row(i);
        for (Integer j = 0; j < W; ++j) xi[j] += t[j];
    }
}

}  // namespace

void GaussSeidelBlock(const SparseMatrix& a, VectorBlock& u, const VectorBlock& f, bool forward)
{
    // The type of w carries the width, so w.value can be a template argument although Width() is
    // known only at run time.
    WithWidth(u.Width(), [&](auto w) { GaussSeidel<w.value>(a, u, f, forward); });
}

void MultBlock(const SparseMatrix& a, const VectorBlock& u, VectorBlock& v)
{
    WithWidth(u.Width(), [&](auto w) { Mult<w.value>(a, u, v); });
}

void RestrictResidualBlock(const SparseMatrix& a, const SparseProlongation& p, const VectorBlock& x,
                           const VectorBlock& f, VectorBlock& coarse)
{
    WithWidth(x.Width(), [&](auto w) { RestrictResidual<w.value>(a, p, x, f, coarse); });
}

void ProlongAddBlock(const SparseProlongation& p, const VectorBlock& coarse, VectorBlock& x)
{
    WithWidth(x.Width(), [&](auto w) { ProlongAdd<w.value>(p, coarse, x); });
}

}  // namespace RS_AMG
