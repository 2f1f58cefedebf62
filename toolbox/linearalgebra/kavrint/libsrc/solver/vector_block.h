// Several vectors of one length stored together, by rows, so that one pass over a matrix row
// serves all of them; and the products, Gauss-Seidel sweeps and grid transfers of the
// multigrid cycle on such blocks. Each vector of a block gets exactly the arithmetic, in
// exactly the order, that the one-vector operations of the sparse matrix and the
// interpolation give it, so a block's vectors equal vectors treated one at a time, bit for
// bit.
#ifndef KAVRINT_SOLVER_VECTOR_BLOCK_H
#define KAVRINT_SOLVER_VECTOR_BLOCK_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace RS_AMG {

/// The most vectors a block holds.
constexpr Integer kMaxBlockWidth = 8;

/// `width` vectors of `rows` values: element i (1..rows) of vector j (0..width-1) at
/// Row(i)[j]; row 0 unused. Zero after construction.
class VectorBlock {
public:
    VectorBlock() = default;
    VectorBlock(Integer rows, Integer width);

    Integer Rows() const { return rows_; }
    Integer Width() const { return width_; }
    Double* Row(Integer i) { return values_.get() + static_cast<size_t>(i) * static_cast<size_t>(width_); }
    const Double* Row(Integer i) const { return values_.get() + static_cast<size_t>(i) * static_cast<size_t>(width_); }
    void Zero();
    /// Vector j := v[0..rows-1].
    void SetVector(Integer j, const Double* v);
    /// v[0..rows-1] := vector j.
    void GetVector(Integer j, Double* v) const;

private:
    struct Free {
        void operator()(Double* p) const { std::free(p); }
    };
    Integer rows_ = 0;
    Integer width_ = 0;
    std::unique_ptr<Double[], Free> values_;  // rows start on cache lines when width is 8
};

/// u := u + the forward (or backward) Gauss-Seidel sweep of a for a u = f, every vector of
/// the block as SmoothF (SmoothB) of smoothing type 1 sweeps it.
void GaussSeidelBlock(const SparseMatrix& a, VectorBlock& u, const VectorBlock& f, bool forward);
/// v := a u (as Mult).
void MultBlock(const SparseMatrix& a, const VectorBlock& u, VectorBlock& v);
/// coarse += P^T (f - a x): the residual of every row (as Mult and Add give it) goes at once
/// to the coarse rows of its interpolation row (as MultT adds it).
void RestrictResidualBlock(const SparseMatrix& a, const SparseProlongation& p, const VectorBlock& x,
                           const VectorBlock& f, VectorBlock& coarse);
/// x += P coarse (as Mult into a zeroed vector and Add give it).
void ProlongAddBlock(const SparseProlongation& p, const VectorBlock& coarse, VectorBlock& x);

/// Calls f(std::integral_constant<Integer, W>{}) with W = width (1..kMaxBlockWidth), so
/// that loops over a block's vectors have a fixed length.
template <class F>
void WithWidth(Integer width, F&& f)
{
    switch (width) {
    case 1: f(std::integral_constant<Integer, 1>{}); return;
    case 2: f(std::integral_constant<Integer, 2>{}); return;
    case 3: f(std::integral_constant<Integer, 3>{}); return;
    case 4: f(std::integral_constant<Integer, 4>{}); return;
    case 5: f(std::integral_constant<Integer, 5>{}); return;
    case 6: f(std::integral_constant<Integer, 6>{}); return;
    case 7: f(std::integral_constant<Integer, 7>{}); return;
    case 8: f(std::integral_constant<Integer, 8>{}); return;
    default: FatalRange("block width", width, 1, kMaxBlockWidth, "RS_AMG::WithWidth");
    }
}

}  // namespace RS_AMG

#endif
