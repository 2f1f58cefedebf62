// LIN_Auxil: the free functions for dense linear algebra, geometry and statistics. Matrices
// are CON_Matrix_t (row-major). Each section below declares one family; size and shape
// violations are contract failures of the containers (assertion, process aborted) unless a
// function says otherwise. LAPACK and BLAS see the row-major storage column-major, i.e. as
// the transpose, and each wrapper states how it accounts for it; an illegal LAPACK/BLAS
// argument ends the process with status 1 (see LIN_LapackEntry.h).
#ifndef LINEARALGEBRA_LIN_AUXIL_H
#define LINEARALGEBRA_LIN_AUXIL_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <cstdint>

// ---- Triangle and plane geometry ---------------------------------------------------------
// Points and vectors are vectors whose elements 0, 1, 2 are x, y, z (any unit, used
// consistently). Spherical coordinates are (r, theta, phi): theta the polar angle from +z
// in [0, pi], phi the azimuth from atan2(y, x); radians.

/// Euclidean length of v's first three elements, in single precision; 0 when the sum of
/// squares is not above 1e-36. Fewer than three elements: contract failure.
float Norm(CON_Vector_t<float>& v);

/// V3Out = V1In x V2In. Both operands must have exactly three elements (contract); V3Out
/// ends with three owned elements whatever it held before. Instantiated for double.
template <class T>
void Crossprod(CON_Vector_t<T>& V3Out, const CON_Vector_t<T>& V1In, const CON_Vector_t<T>& V2In);

/// normal = (Q - P) x (R - P), not normalised (its length is twice the area); normal ends
/// with three elements.
void TriangleNorm(CON_Vector_t<float>& normal, CON_Vector_t<float>& P, CON_Vector_t<float>& Q,
                  CON_Vector_t<float>& R);

/// Spherical coordinates of the point cart into out[0..2] = (r, theta, phi). r, theta and phi
/// are 0 when r^2 <= 1e-36; phi is 0, pi/2 or 3pi/2 when |x| < 1e-19 (y ~ 0, > 0, < 0), else
/// atan2(y, x) in (-pi, pi]. out is not resized: it needs three elements, the rest are kept.
/// Instantiated for double.
template <class T>
void Cart2Sphere(const CON_Vector_t<T>& cart, CON_Vector_t<T>& out);

/// Parameter t of the crossing of the line a + t(b - a) with the plane through p with
/// normal n; 1e30 when the line is parallel (|n.(b - a)| < 1e-30). t may lie outside
/// [0, 1]. n, p and a must have exactly three elements.
float CrossSectionLinePlane(CON_Vector_t<float>& a, CON_Vector_t<float>& b,
                            const CON_Vector_t<float>& n, const CON_Vector_t<float>& p);

/// Where the plane (n, p) cuts the edges of triangle V1 V2 V3, as local coordinates (s, t)
/// of the triangle (point = V1 + s(V2 - V1) + t(V3 - V1)), written pairwise into out.
/// True when two points were written (out[0..3]); an edge touched at an end counts as cut.
/// out needs four elements for two points (contract).
bool TriEdgesInPlane(CON_Vector_t<float>& V1, CON_Vector_t<float>& V2, CON_Vector_t<float>& V3,
                     CON_Vector_t<float>& n, CON_Vector_t<float>& p, CON_Vector_t<float>& out);

/// Phong grey value 0..255 for display. normal is normalised in place (first three
/// elements); view, light and normal must have equal lengths. A zero normal has no shade:
/// it becomes NaN and the result is the ambient value 50.
uint8_t ShadingFactor(CON_Vector_t<float>& view, CON_Vector_t<float>& light,
                      CON_Vector_t<float>& normal);

/// Whether at least two of the node numbers of triangle `first` (row of triangles, columns
/// 0..2) occur in triangle `second`. A triangle shares an edge with itself.
bool HasCommonEdge(CON_Matrix_t<unsigned int>& triangles, int first, int second);

/// For two triangles sharing an edge: swaps the shared edge for the other diagonal of their
/// quadrilateral when it is strictly longer than that diagonal, the new triangles are
/// consistently oriented and their areas differ by less than a factor 10. Rows `first` and
/// `second` then become (oA, s1, oB) and (oB, s2, oA); returns whether they were rewritten.
/// Node numbers index rows of nodes (x, y, z in columns 0..2).
bool CheckDiagonal(CON_Matrix_t<unsigned int>& triangles, CON_Matrix_t<float>& nodes, int first,
                   int second);

// ---- Local coordinate frames -------------------------------------------------------------
// The frame of three points: origin O, local +x towards P1, P2 in the local xy plane on the
// side y >= 0, right-handed. Rows 0..n-1 of points (x, y, z in columns 0..2) are changed in
// place; other rows and columns are kept. Single-precision storage, so a round trip holds
// to float rounding. n larger than the rows, or short rows or vectors: contract failure.

/// Global to local coordinates. Returns 0.
int SetToNewOrigin(CON_Matrix_t<float>& points, int n, CON_Vector_t<float>& O,
                   CON_Vector_t<float>& P1, CON_Vector_t<float>& P2);
/// Local to global coordinates of the frame (O, P1, P2). Returns 0.
int SetToOldOrigin(CON_Matrix_t<float>& points, int n, CON_Vector_t<float>& O,
                   CON_Vector_t<float>& P1, CON_Vector_t<float>& P2);

// ---- Statistical functions ---------------------------------------------------------------

/// ln Gamma(x) for x > 0 (Lanczos, six terms; about 1e-10 relative before rounding to float).
float gammln(double x);
/// Continued fraction of the incomplete beta function (modified Lentz, at most 100 rounds,
/// tolerance 3e-7), single precision.
float betacf(float a, float b, float x);
/// Regularized incomplete beta function I_x(a, b) for a, b > 0 and 0 <= x <= 1 (0 at x = 0,
/// 1 at x = 1); NaN for x outside [0, 1].
float betai(double a, double b, double x);
/// Welch's t-test from the two samples' means, variances and sizes (each size >= 2):
/// *t = (mean1 - mean2) / sqrt(v1/n1 + v2/n2), *prob the two-sided probability of a |t| at
/// least this large with Welch-Satterthwaite degrees of freedom. Returns 1.
int tutest(float mean1, float variance1, unsigned long size1, float mean2, float variance2,
           unsigned long size2, float* t, float* prob);
/// Sorts values[0..n-1] ascending (Shell's increments 1, 4, 13, ...), moving carried[i]
/// along with values[i]. Not stable. n above either length: contract failure.
void shell(int n, CON_Vector_t<float>& values, CON_Vector_t<int>& carried);
/// Computes nothing from its argument; returns 0.
float realfor(long);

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
/// The symmetric n x n A := its inverse on its numerical range: with A = V·diag(w)·Vᵀ
/// (dsyev), A⁺ = Σ v_j v_jᵀ / w_j over the eigenvalues w_j above relativeRange × the
/// largest one; the others are rounding (a null direction such as the average reference of
/// EEG data) and are dropped. A must hold both triangles. Returns the number of eigenvalues
/// kept; 0, with A unchanged, when A has an entry that is not finite, its largest
/// eigenvalue is not positive or dsyev fails (A has no range to invert), and, with
/// semidefinite, when an eigenvalue lies below -relativeRange × the largest (A is no
/// covariance). A non-square A throws Error code 4.
int SymmetricInverseOnRange(CON_Matrix_t<double>& A, double relativeRange, bool semidefinite);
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
/// New matrix op(A)·op(B) (dgemm), op(X) = Xᵀ where its flag is set, else X; no transpose
/// is formed. Inner sizes that differ throw Error code 4.
CON_Matrix_t<double> Multiply_Matrix_lapack(const CON_Matrix_t<double>& A, bool transposeA,
                                            const CON_Matrix_t<double>& B, bool transposeB);
/// The same into P, whose storage is kept when it already has the product's shape (no
/// allocation, no first touch of fresh memory). P must be neither A nor B.
void Multiply_Matrix_lapack(const CON_Matrix_t<double>& A, bool transposeA, const CON_Matrix_t<double>& B,
                            bool transposeB, CON_Matrix_t<double>& P);
/// New vector of M's rows elements, M·x (dgemv). x needs at least M's columns elements,
/// else Error code 4.
CON_Vector_t<double> Multiply_Vector_Matrix(CON_Matrix_t<double>& M, CON_Vector_t<double>& x);

#endif
