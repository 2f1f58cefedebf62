// Dense matrix: the direct coarse-grid solver, the element matrices of the element store
// and the small matrices of the element preconditioning.
#ifndef KAVRINT_MATRIX_FULL_MATRIX_H
#define KAVRINT_MATRIX_FULL_MATRIX_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

#include <vector>

namespace RS_AMG {

struct FMat {
    std::vector<Double> val;  // element (i, j) at (i - 1) * width + j; index 0 unused
};

class FullMatrix : public Matrix {
public:
    /// s x t zero matrix; d != 0 adds the work array bh of the same shape.
    FullMatrix(Integer s, Integer t, Boolean d);
    ~FullMatrix() override = default;

    void AssembleElement(Double*, Integer*, Integer, Integer, Integer) override {}
    Integer GetDiagPos(Integer i) const override { return Index(i, i); }
    void SetDiagPos(Integer, Integer) override {}
    void SetRowSize(Integer, Integer) override {}
    Integer GetRowSize(Integer) const override { return width; }
    Double* Fetch(Integer i, Integer j, Integer*) const override { return Address(i, j); }
    Double* Fetch(Integer i, Integer j) const override { return Address(i, j); }
    Double Get(Integer i, Integer j) const override { return b.val[static_cast<size_t>(Index(i, j))]; }
    Integer Pos(Integer i, Integer j) const override { return Index(i, j); }
    void Init() override;
    void Swap(Integer, Integer, Integer) override {}
    Integer GetPos(Integer i, Integer j) const override { return Index(i, j); }
    /// Sets every element of bh to zero.
    void DeleteEntries() override;
    void Mult(const Vector& u, Vector& v) const override;
    void Mult(Double* u, Double* v, Integer z) const override;
    void SmoothF(Vector& u, Vector& f) override;
    void SmoothB(Vector& u, Vector& f) override;
    void JAC(const Matrix&) override {}
    void ILU(const Matrix&) override {}
    /// Coarse-grid factor of a by COARSE_SOLVER (1 LU, 2 Cholesky, 3 inverse diagonal).
    void Factor(const Matrix& a) override;
    void Solve(Vector& u, const Vector& f) override;
    void Print() const override;

    Integer GetWidth() const { return width; }
    void SetValue(Integer i, Integer j, Double x) { b.val[static_cast<size_t>(Index(i, j))] = x; }
    void AddValue(Integer i, Integer j, Double x) { b.val[static_cast<size_t>(Index(i, j))] += x; }
    Double GetDiag(Integer i) const { return Get(i, i); }
    Double* GetPointer() { return b.val.data(); }
    const Double* GetPointer() const { return b.val.data(); }
    bool HasWork() const { return !bh.val.empty(); }

    // Helpers of the element preconditioning.
    void GetSubPatch2(FullMatrix& m1, FullMatrix& m2, FullMatrix& m3, Integer p1, Integer p2) const;
    /// Replaces this square matrix by its inverse (LU without pivoting).
    void Inverse();
    /// this = this - m2 * m3 * m2^T
    void CalcSchur(const FullMatrix& m2, const FullMatrix& m3);
    /// Divides every element by x.
    void Scal(Double x);
    /// Largest diagonal element, at least 0.
    Double GetMaxDiag() const;
    /// 1 when every diagonal element is positive and every off-diagonal one <= 0.
    Boolean IsMMatrix() const;

    // Further dense operations.
    Boolean IsSymmetric() const;
    Double Min(Integer p) const;
    void MultT(const Vector& u, Vector& v) const;
    /// LU factorisation of this square matrix in place.
    void Factor();
    Double CalcSum(Integer i, Integer j) const;
    Boolean IsBoundary() const;
    Boolean IsRegular() const;
    void MatrixMatrix(const FullMatrix& m1, FullMatrix& m2) const;
    void MatrixTMatrix(const FullMatrix& m1, FullMatrix& m2) const;
    void RMatrixMatrix(const FullMatrix& m1, FullMatrix& m2) const;
    void CopyMatrix(FullMatrix& m2) const;
    void Identity();
    /// Cholesky factor R of this matrix into bh, R^-1 into m1.
    void CalculateLLInv(FullMatrix& m1);
    /// m2 = R^T m2 R with R the upper triangle of this matrix.
    void LtAL(FullMatrix& m2) const;
    void Iteration();

private:
    Integer Index(Integer i, Integer j) const { return (i - 1) * width + j; }
    Double* Address(Integer i, Integer j) const
    {
        return const_cast<Double*>(&b.val[static_cast<size_t>(Index(i, j))]);
    }
    /// The n x n matrix a as a dense 1-based array (by MATRIX_TYPE).
    bool Expand(const Matrix& a, std::vector<Double>& dense) const;
    void CheckSquare(const char* where) const;
    void GaussSeidel(Double* u, const Double* f, bool forward) const;

    FMat b;
    Integer width = 0;
    FMat bh;
};

/// LU factorisation without pivoting of the n x n 1-based row-major array m, in place
/// (U on and above the diagonal, the unit lower triangle's L below).
void DenseLU(Double* m, Integer n);
/// Solves L U x = f with the factors of DenseLU; f and x 1-based, may be the same.
void DenseLUSolve(const Double* lu, Integer n, const Double* f, Double* x);
/// Upper Cholesky factor R (A = R^T R) of the upper triangle of a into r (both n x n,
/// 1-based row-major); the elements of r below the diagonal are not written.
void DenseCholesky(const Double* a, Double* r, Integer n);

}  // namespace RS_AMG

#endif
