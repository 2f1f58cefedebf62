// Row-wise sparse matrix for scalar problems: system and level matrices, carrier of the
// smoothers, builder of the Jacobi and incomplete LDL^T preconditioners.
#ifndef KAVRINT_MATRIX_SPARSE_MATRIX_H
#define KAVRINT_MATRIX_SPARSE_MATRIX_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/row_arena.h"

namespace RS_AMG {

class SparseMatrix final : public Matrix {
public:
    /// s rows; t smoothing blocks (SMOOTHING_TYPE 5 at construction gives s records).
    SparseMatrix(Integer s, Integer t);
    ~SparseMatrix() override = default;

    void AssembleElement(Double* v, Integer* p, Integer q, Integer elemsize, Integer z) override;
    Integer GetDiagPos(Integer i) const override { return rows_[static_cast<size_t>(i)].dpos; }
    void SetDiagPos(Integer i, Integer j) override { rows_[static_cast<size_t>(i)].dpos = j; }
    /// New storage for rs entries; the row is empty afterwards.
    void SetRowSize(Integer i, Integer rs) override;
    Integer GetRowSize(Integer i) const override { return rows_[static_cast<size_t>(i)].acts; }
    Double* Fetch(Integer i, Integer j, Integer* k) const override;
    /// Entry (i, j), or the address of a readable 0 outside the matrix when absent.
    Double* Fetch(Integer i, Integer j) const override;
    Double Get(Integer i, Integer p) const override { return rows_[static_cast<size_t>(i)].val[p]; }
    Integer Pos(Integer i, Integer p) const override { return rows_[static_cast<size_t>(i)].pos[p]; }
    void Init() override;
    void Swap(Integer row, Integer col1, Integer col2) override;
    Integer GetPos(Integer i, Integer j) const override;
    void DeleteEntries() override;
    void Mult(const Vector& u, Vector& v) const override;
    void Mult(Double* u, Double* v, Integer z) const override;
    void SmoothF(Vector& u, Vector& f) override;
    void SmoothB(Vector& u, Vector& f) override;
    void JAC(const Matrix& m) override;
    void ILU(const Matrix& m) override;
    /// The sparse matrix needs no factor for its iterative coarse solve.
    void Factor(const Matrix&) override {}
    void Solve(Vector& u, const Vector& f) override;
    void Print() const override;

    /// Appends (j, x) to row i; a full row grows. i == j records the diagonal position.
    void SetValue(Integer i, Integer j, Double x);
    Double GetDiag(Integer i) const { return diag_[static_cast<size_t>(i)]; }
    void SetDiag(Integer i, Double d) { diag_[static_cast<size_t>(i)] = d; }
    /// The stored columns and values of row i at positions 1..GetRowSize(i), for loops
    /// that walk whole rows.
    const Integer* RowColumns(Integer i) const { return rows_[static_cast<size_t>(i)].pos; }
    const Double* RowValues(Integer i) const { return rows_[static_cast<size_t>(i)].val; }
    /// val[p] of row i = x; p beyond the row's capacity ends the process.
    void PutValue(Integer i, Integer p, Double x) { Value(i, p) = x; }
    void AddValue(Integer i, Integer p, Double x) { Value(i, p) += x; }
    /// val[p] of row i, range-checked against the row's capacity.
    Double& Value(Integer i, Integer p);

    /// Smallest off-diagonal value of row i (1e36 when there is none below it).
    Double Min(Integer i) const;
    void SetMinValues(Integer s);
    void SetMinValues(Integer i, Double x);
    /// Rows of the smoothing block around row i; *acts is the wanted size on entry.
    void GetMaxStrong(Integer i, Integer* ind, Integer* acts) const;
    /// Block record k: rows ind[1..n], dense n x n matrix val[1..n*n].
    void SetBlockSmooth1(Integer k, Integer n, Integer* ind, Double* val);
    /// Block record k: rows ind[1..n], weights val[1..n], scalar sum.
    void SetBlockSmooth2(Integer k, Integer n, Integer* ind, Double* val, Double sum);
    Integer GetBlockCount() const { return blockCount_; }
    /// Prints two eigenvalue estimates on standard output; 1 when the stored entries are
    /// symmetric to 1e-6.
    Boolean IsSymmetric() const;

    void DeleteZeros();
    void DeleteEntry(Integer i, Integer j);
    /// Adds x to entry (i, j), or inserts it keeping a column-sorted row sorted.
    void AddEntry(Integer i, Integer j, Double x);

private:
    /// One row: positions 0..room in the arenas, position 0 the discard slot.
    struct Row {
        Double* val = nullptr;
        Integer* pos = nullptr;
        Integer dpos = 0;  // position of the diagonal entry
        Integer size = 0;  // capacity in positions
        Integer acts = 0;  // positions in use
        Integer room = 0;  // positions the storage holds
    };

    void CheckRow(Integer i, const char* where) const;
    /// Storage for capacity positions, the entries in use kept.
    void GrowRow(Row& r, Integer capacity);
    /// Fresh zeroed storage of at least capacity positions.
    void NewStorage(Row& r, Integer capacity);
    /// First position of column j in row i, 0 when absent.
    Integer Find(Integer i, Integer j) const;
    /// The readable 0 that Fetch gives for an absent entry.
    static Double* AbsentEntry();
    /// f[r] - sum of row r times u.
    Double Residual(Integer r, const Double* u, const Double* f) const
    {
        const Row& row = rows_[static_cast<size_t>(r)];
        Double s = f[r];
        for (Integer p = 1; p <= row.acts; ++p) s -= row.val[p] * u[row.pos[p]];
        return s;
    }
    void GaussSeidel(Double* u, const Double* f, bool forward) const;
    void Jacobi(Vector& u, Vector& f) const;
    void BlockSweep(Double* u, const Double* f, Integer records, bool forward) const;
    void RankOneSweep(Double* u, const Double* f, bool forward) const;
    Double MinOffDiagonal(Integer i) const;

    Integer bs = 0;
    std::vector<Row> rows_;     // 1..size
    RowArena<Double> values_;
    RowArena<Integer> columns_;
    std::vector<Double> diag_;  // the rows' diagonal cells, 1..size
    std::vector<BlockSmooth> blocks_;  // smoothing blocks 1..blockCount_, or none
    Integer blockCount_ = 0;
    std::vector<Double> minValues_;    // precomputed row minima, or none
};

}  // namespace RS_AMG

#endif
