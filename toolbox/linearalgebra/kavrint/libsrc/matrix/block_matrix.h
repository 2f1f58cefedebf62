// Block-sparse matrix: every stored entry is a dense t x t block (t the block size).
#ifndef KAVRINT_MATRIX_BLOCK_MATRIX_H
#define KAVRINT_MATRIX_BLOCK_MATRIX_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

namespace RS_AMG {

class BlockMatrix : public Matrix {
public:
    /// s block rows of block size t.
    BlockMatrix(Integer s, Integer t);
    ~BlockMatrix() override = default;

    void AssembleElement(Double* v, Integer* p, Integer q, Integer elemsize, Integer z) override;
    Integer GetDiagPos(Integer i) const override { return a.row[static_cast<size_t>(i)].dpos; }
    void SetDiagPos(Integer i, Integer j) override { a.row[static_cast<size_t>(i)].dpos = j; }
    /// Room for p blocks; the row is empty afterwards.
    void SetRowSize(Integer i, Integer p) override;
    Integer GetRowSize(Integer i) const override { return a.row[static_cast<size_t>(i)].acts; }
    /// First value of block (i, j), or null when absent; *k is not changed.
    Double* Fetch(Integer i, Integer j, Integer* k) const override;
    Double* Fetch(Integer i, Integer j) const override;
    /// Value at value index q of row i.
    Double Get(Integer i, Integer q) const override { return a.row[static_cast<size_t>(i)].val[static_cast<size_t>(q)]; }
    Integer Pos(Integer i, Integer p) const override { return a.row[static_cast<size_t>(i)].pos[static_cast<size_t>(p)]; }
    void Init() override;
    void Swap(Integer, Integer, Integer) override {}
    Integer GetPos(Integer i, Integer j) const override;
    void DeleteEntries() override;
    void Mult(const Vector& u, Vector& v) const override;
    void Mult(Double* u, Double* v, Integer z) const override;
    void SmoothF(Vector& u, Vector& f) override;
    void SmoothB(Vector& u, Vector& f) override;
    void JAC(const Matrix&) override {}
    void ILU(const Matrix&) override {}
    void Factor(const Matrix&) override {}
    void Solve(Vector& u, const Vector& f) override;
    void Print() const override;

    /// Appends block x[1..t*t] with block column j; a full row grows. i == j records the
    /// diagonal position.
    void SetValue(Integer i, Integer j, Double* x);
    /// Overwrites the t*t values of row i from value index p with x[1..t*t].
    void PutValue(Integer i, Integer p, Double* x);
    void AddValue(Integer i, Integer j, Double x) { Value(i, j) += x; }
    /// The value at value index j of row i, range-checked.
    Double& Value(Integer i, Integer j);
    /// Inverted diagonal block of row i from x[0..t*t-1].
    void SetInv(Integer i, Double* x);
    void GetInv(Integer i, Double* x) const;
    /// Largest absolute row sum of the block at position p of row i.
    Double GetBlockMax(Integer i, Integer p) const;

private:
    void CheckRow(Integer i, const char* where) const;
    void BlockGaussSeidel(Double* u, const Double* f, bool forward) const;
    void BlockJacobi(Vector& u, Vector& f) const;

    Mat a;
};

}  // namespace RS_AMG

#endif
