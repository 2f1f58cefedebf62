// Smoothing sweeps and the iterative coarse solve of the sparse matrix.
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <vector>

namespace RS_AMG {

// Updates u in place, so each row's residual already contains the corrections of the rows visited
// before it. Arrays are read from index 1, and diag_ must hold no zero. s includes the diagonal
// term, so adding s / diag[i] solves row i exactly.
void SparseMatrix::GaussSeidel(Double* u, const Double* f, bool forward) const
{
    const Row* rows = rows_.data();
    const Double* diag = diag_.data();
    for (Integer k = 1; k <= size; ++k) {
        const Integer i = forward ? k : size + 1 - k;
        const Row& r = rows[i];
        Double s = f[i];
        for (Integer p = 1; p <= r.acts; ++p) s -= r.val[p] * u[r.pos[p]];
        u[i] += s / diag[i];
    }
}

void SparseMatrix::Jacobi(Vector& u, Vector& f) const
{
    // w becomes A u - f before any entry of u changes, so all rows work from the old iterate and
    // sweep direction does not matter.
    SparseVector w(size);
    Mult(u, w);
    w.Add(f, -1);
    Double* x = VectorData(u, size, "RS_AMG::SparseMatrix::SmoothF");
    for (Integer i = 1; i <= size; ++i) x[i] -= 0.25 * w.Get(i) / diag_[static_cast<size_t>(i)];
}

void SparseMatrix::BlockSweep(Double* u, const Double* f, Integer records, bool forward) const
{
    // SmoothF and SmoothB pass bs or size here, which may exceed the number of stored records.
    if (records > blockCount_) records = blockCount_;
    Integer largest = 0;
    for (Integer k = 1; k <= records; ++k)
        if (blocks_[static_cast<size_t>(k)].size > largest) largest = blocks_[static_cast<size_t>(k)].size;
    std::vector<Double> r(static_cast<size_t>(largest) + 1);
    for (Integer step = 1; step <= records; ++step) {
        const BlockSmooth& b = blocks_[static_cast<size_t>(forward ? step : records + 1 - step)];
        const Integer n = b.size;
        if (n == 0) continue;
        const Integer* ind = b.index.data();
        const Double* o = b.diag.data();
        // All residuals of the block are taken before u changes; the next block then sees this
        // block's whole correction.
        for (Integer j = 1; j <= n; ++j) r[static_cast<size_t>(j)] = Residual(ind[j], u, f);
        for (Integer j = 1; j <= n; ++j) {
            Double c = 0;
            // Only the upper triangle of the row-wise inverse is read, which relies on its
            // symmetry. For n = 3, j = 2 this takes o[2] for entry (2, 1), then o[5] and o[6].
            for (Integer m = 1; m < j; ++m) c += o[(m - 1) * n + j] * r[static_cast<size_t>(m)];
            for (Integer m = j; m <= n; ++m) c += o[(j - 1) * n + m] * r[static_cast<size_t>(m)];
            u[ind[j]] += c;
        }
    }
}

void SparseMatrix::RankOneSweep(Double* u, const Double* f, bool forward) const
{
    const Integer records = bs < blockCount_ ? bs : blockCount_;
    std::vector<Double> r;
    for (Integer step = 1; step <= records; ++step) {
        const BlockSmooth& b = blocks_[static_cast<size_t>(forward ? step : records + 1 - step)];
        const Integer n = b.size;
        // Slot 0 holds the divisor and slots 1..n the weights; a zero divisor skips the record.
        if (n <= 0 || b.diag.empty() || b.diag[0] == 0) continue;
        const Double* w = b.diag.data();
        r.assign(static_cast<size_t>(n) + 1, 0.0);
        for (Integer j = 1; j <= n; ++j) r[static_cast<size_t>(j)] = Residual(b.index[static_cast<size_t>(j)], u, f);
        Double h = 0;
        for (Integer j = 1; j <= n; ++j) h += w[j] * r[static_cast<size_t>(j)];
        // With w = (1, -1), residuals (3, 1) and w[0] = 4, h is 2 and the two entries change by
        // 0.5 and -0.5.
        for (Integer j = 1; j <= n; ++j) u[b.index[static_cast<size_t>(j)]] += w[j] * (h / w[0]);
    }
}

void SparseMatrix::SmoothF(Vector& u, Vector& f)
{
    Double* x = VectorData(u, size, "RS_AMG::SparseMatrix::SmoothF");
    const Double* b = VectorData(f, size, "RS_AMG::SparseMatrix::SmoothF");
    switch (SMOOTHING_TYPE) {
    case 1: GaussSeidel(x, b, true); break;
    case 2: Jacobi(u, f); break;
    case 3: BlockSweep(x, b, bs, true); break;
    case 4:
        // The point sweep comes first here and last in SmoothB, which makes the backward smoother
        // the mirror image of this one.
        GaussSeidel(x, b, true);
        RankOneSweep(x, b, true);
        break;
    case 5: BlockSweep(x, b, size, true); break;
    default: break;
    }
}

void SparseMatrix::SmoothB(Vector& u, Vector& f)
{
    Double* x = VectorData(u, size, "RS_AMG::SparseMatrix::SmoothB");
    const Double* b = VectorData(f, size, "RS_AMG::SparseMatrix::SmoothB");
    switch (SMOOTHING_TYPE) {
    case 1: GaussSeidel(x, b, false); break;
    case 2: Jacobi(u, f); break;
    case 3: BlockSweep(x, b, bs, false); break;
    case 4:
        RankOneSweep(x, b, false);
        GaussSeidel(x, b, false);
        break;
    case 5: BlockSweep(x, b, size, false); break;
    default: break;
    }
}

void SparseMatrix::Solve(Vector& u, const Vector& f)
{
    SmootherSolve(u, f);
}

}  // namespace RS_AMG
