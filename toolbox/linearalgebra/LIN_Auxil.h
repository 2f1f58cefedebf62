// LIN_Auxil: the free functions for dense linear algebra, geometry and statistics. Matrices
// are CON_Matrix_t (row-major); LAPACK and BLAS see that storage column-major, i.e. as the
// transpose, and every wrapper below states how it accounts for it. An illegal LAPACK/BLAS
// argument ends the process with status 1 (see LIN_LapackEntry.h). Geometry and statistics
// are declared by their own sections of this header.
#ifndef LINEARALGEBRA_LIN_AUXIL_H
#define LINEARALGEBRA_LIN_AUXIL_H

#include "container/CON_Matrix_t.h"
#include "container/CON_Vector_t.h"

// ---- Singular value decomposition -------------------------------------------------------

/// sqrt(a² + b²) without overflow; 0 when the square-root argument is not above 1e-36.
double Pythag(double a, double b);
/// Spacing of doubles at x: 2^(e-52) for the largest e in [-64, 64] with 2^e <= x;
/// 2^-64 when there is none (x tiny, zero, negative or NaN).
double epsi(double x);

/// Golub–Reinsch SVD of the m x n matrix A: A is replaced by U (m x n), w gets n singular
/// values (unsorted; w[i] belongs to column i of U and of V), V becomes n x n with the right
/// singular vectors as columns, A = U·diag(w)·Vᵀ. A value that has not converged after 30
/// sweeps is left as it is (possibly negative); nothing is reported.
void SVD(CON_Matrix_t<double>& A, CON_Vector_t<double>& w, CON_Matrix_t<double>& V);
/// The same on single-precision storage; the scalars of the iteration are double.
void SVD(CON_Matrix_t<float>& A, CON_Vector_t<float>& w, CON_Matrix_t<float>& V);

/// Singular values only, descending, k = min(m, n) of them, through dgesvd. A compact A is
/// used as work space and destroyed; a non-compact one is copied first and left unchanged.
/// work (may be null): kept by the caller across calls; used as it is when large enough,
/// else grown to twice the minimum. Returns LAPACK's INFO (> 0: no convergence).
int svd_lapack(CON_Matrix_t<double>& A, CON_Vector_t<double>& s, CON_Vector_t<double>* work);
/// Values and vectors: U m x k (left vectors as columns), s descending, V k x n (right
/// vectors as ROWS), A = U·diag(s)·V. U and V are reused when already of that shape. A is
/// destroyed when compact. Returns LAPACK's INFO.
int svd_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& U, CON_Vector_t<double>& s,
               CON_Matrix_t<double>& V, CON_Vector_t<double>* work);
/// A = U·S·V with U m x k, S k x k diagonal (descending), V k x n (right vectors as ROWS).
/// A is not changed. True when LAPACK converged; the outputs are filled in either case.
bool SVD_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& U, CON_Matrix_t<double>& S,
                CON_Matrix_t<double>& V);

// ---- Pseudo-inverses and least-squares solutions ----------------------------------------

/// P = the n x m pseudo-inverse of A (m x n) from SVD; σ < threshold·Σσ counts as zero.
void PseudoInverse(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P, double threshold);
void PseudoInverse(CON_Matrix_t<float>& A, CON_Matrix_t<float>& P, float threshold);
/// X (n x k) = pinv(A)·B on the leading m x n block of A and m x k block of B, from SVD;
/// σ < 1e-6·max σ counts as zero. A and B are not changed.
void PseudoInverseAndSolve(int m, int n, int k, CON_Matrix_t<double>& A,
                           const CON_Matrix_t<double>& B, CON_Matrix_t<double>& X);
/// P = pinv(A) from SVD_lapack; σ counts as zero unless σ > max(m,n)·σmax·2.2204e-16.
bool PseudoInverse_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P);
/// P = pinv(A) from SVD_lapack; σ counts as zero unless σ > max(m,n)·epsi(σmax). When
/// every value is dropped P is the n x m zero matrix. A needs at least one row and column.
bool PseudoInverse_lapack2(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P);

// ---- Linear solvers and LAPACK-based matrix functions -----------------------------------

/// Crout LU with implicit partial pivoting of the leading n x n block of A, in place (unit
/// lower L below the diagonal, U on and above); indx[j] = row exchanged with row j. Returns
/// true only when a row is entirely zero (A, indx then as they were left); a zero pivot met
/// later is replaced by 1e-20. The fourth argument is not read.
bool Ludcmp(CON_Matrix_t<double>& A, int n, CON_Vector_t<int>& indx, int);
/// Solves with the factors of Ludcmp; b (at least n elements) is replaced by the solution.
void Lubksb(CON_Matrix_t<double>& A, int n, CON_Vector_t<int>& indx, CON_Vector_t<double>& b);
/// Gauss–Jordan with full pivoting: a (n x n) becomes its inverse, b (n x m) the solutions
/// (m may be 0). A singular matrix (pivot below 1e-20 or a column chosen twice) stops the
/// elimination silently, leaving a and b partly reduced.
void gaussj(CON_Matrix_t<double>& a, int n, CON_Matrix_t<double>& b, int m);

/// Replaces the square matrix A by its inverse (dgetrf + dgetri). B is not read. Returns
/// false for an exactly singular matrix, and then A is filled with NaN so that a caller
/// that ignores the result cannot take anything in it for an inverse. A non-square A throws
/// Error code 4.
bool Matrixinversion_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& B);
/// Real Schur form (dgees): A (n x n) is replaced by T, lower quasi-triangular (1 x 1 and
/// 2 x 2 diagonal blocks), Z becomes n x n with the Schur vectors as ROWS; the input equals
/// Zᵀ·A·Z. Returns false when the QR iteration failed. A non-square A throws Error code 4.
bool schur_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& Z);
/// New M x N matrix A·B (dgemm). A's columns must equal B's rows, else Error code 4.
CON_Matrix_t<double> Multiply_Matrix_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& B);
/// New vector of M's rows elements, M·x (dgemv). x needs at least M's columns elements,
/// else Error code 4.
CON_Vector_t<double> Multiply_Vector_Matrix(CON_Matrix_t<double>& M, CON_Vector_t<double>& x);

#endif
