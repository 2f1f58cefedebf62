#include "solver/vector_block.h"

#include <algorithm>
#include <new>

namespace RS_AMG {

static_assert(kMaxBlockWidth == 8, "WithWidth lists the widths 1 to 8");

namespace {

constexpr size_t kCacheLine = 64;

size_t At(Integer i) { return static_cast<size_t>(i); }

}  // namespace

VectorBlock::VectorBlock(Integer rows, Integer width) : rows_(rows < 0 ? 0 : rows), width_(width)
{
    if (width < 1 || width > kMaxBlockWidth) FatalRange("block width", width, 1, kMaxBlockWidth, "RS_AMG::VectorBlock");
    const size_t bytes = (At(rows_) + 1) * At(width_) * sizeof(Double);
    void* p = std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) / kCacheLine * kCacheLine);
    if (!p) FatalMemory("RS_AMG::VectorBlock");
    values_.reset(static_cast<Double*>(p));
    Zero();
}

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

template <Integer W>
void GaussSeidel(const SparseMatrix& a, VectorBlock& ub, const VectorBlock& fb, bool forward)
{
    const Integer n = a.GetSize();
    Double* u = ub.Row(0);
    const Double* f = fb.Row(0);
    for (Integer k = 1; k <= n; ++k) {
        const Integer i = forward ? k : n + 1 - k;
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        const Integer entries = a.GetRowSize(i);
        Double s[W];
        for (Integer j = 0; j < W; ++j) s[j] = f[At(i) * W + At(j)];
        for (Integer p = 1; p <= entries; ++p) {
            const Double v = value[p];
            const Double* uc = u + At(column[p]) * W;
            for (Integer j = 0; j < W; ++j) s[j] -= v * uc[j];
        }
        const Double d = a.GetDiag(i);
        Double* ui = u + At(i) * W;
        for (Integer j = 0; j < W; ++j) ui[j] += s[j] / d;
    }
}

template <Integer W>
void Mult(const SparseMatrix& a, const VectorBlock& ub, VectorBlock& vb)
{
    const Double* u = ub.Row(0);
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        Double s[W] = {};
        for (Integer p = 1; p <= a.GetRowSize(i); ++p) {
            const Double v = value[p];
            const Double* uc = u + At(column[p]) * W;
            for (Integer j = 0; j < W; ++j) s[j] += v * uc[j];
        }
        Double* vi = vb.Row(i);
        for (Integer j = 0; j < W; ++j) vi[j] = s[j];
    }
}

template <Integer W>
void RestrictResidual(const SparseMatrix& a, const SparseProlongation& p, const VectorBlock& xb, const VectorBlock& fb,
                      VectorBlock& cb)
{
    const Double* x = xb.Row(0);
    Double* c = cb.Row(0);
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        Double s[W] = {};
        for (Integer q = 1; q <= a.GetRowSize(i); ++q) {
            const Double v = value[q];
            const Double* xc = x + At(column[q]) * W;
            for (Integer j = 0; j < W; ++j) s[j] += v * xc[j];
        }
        const Double* fi = fb.Row(i);
        Double r[W];
        for (Integer j = 0; j < W; ++j) r[j] = fi[j] - s[j];
        const SPRow& row = p.Row(i);
        for (Integer k = 1; k <= row.acts; ++k) {
            const Double w = row.val[At(k)];
            Double* ck = c + At(row.pos[At(k)]) * W;
            for (Integer j = 0; j < W; ++j) ck[j] += w * r[j];
        }
    }
}

template <Integer W>
void ProlongAdd(const SparseProlongation& p, const VectorBlock& cb, VectorBlock& xb)
{
    const Double* c = cb.Row(0);
    for (Integer i = 1; i <= p.GetSize(); ++i) {
        const SPRow& row = p.Row(i);
        Double s[W] = {};
        for (Integer k = 1; k <= row.acts; ++k) {
            const Double w = row.val[At(k)];
            const Double* ck = c + At(row.pos[At(k)]) * W;
            for (Integer j = 0; j < W; ++j) s[j] += w * ck[j];
        }
        Double* xi = xb.Row(i);
        for (Integer j = 0; j < W; ++j) xi[j] += s[j];
    }
}

}  // namespace

void GaussSeidelBlock(const SparseMatrix& a, VectorBlock& u, const VectorBlock& f, bool forward)
{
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
