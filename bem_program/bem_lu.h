// In-place LU factorisation of the BEM matrix with pairwise pivoting, its condition
// estimate, the solves with the factors and the full inverse. Single precision,
// 1-based square matrices from tesdak_storage.h. The matrices have no unit: a solve keeps
// the unit of its right-hand side.
//
// Storage of the factors (a saved file format, so it must not change): on and above
// the diagonal U; below it, at (r, j), the multiplier f of the elimination of entry j
// of row r. |f| <= 1: row r was reduced by f times row j. |f| > 1: rows j and r were
// interchanged in columns j..n and the new row r reduced by 1/f times the new row j.
// There is no permutation vector.
#pragma once

namespace tesdak {

/// Factors a (order n) in place and writes a condition estimate (>= 1; 1e38 on overflow;
/// 0 when its work vector cannot be had). A negligible pivot is replaced by 1e-19.
/// Prints "Ludec countdown:%5d\r" when n > 25 and the verbose flag is set.
void ludec(float** a, int n, float* condition);

void solvelu(float** a, int n, float* x);  // a y = x, in place
void solvel(float** a, int n, float* x);   // replays the elimination steps
void solveu(float** a, int n, float* x);   // back substitution with U
void tsolvel(float** a, int n, float* z);  // transposed elimination steps, reverse order
void tsolveu(float** a, int n, float* z);  // U^T y = z

float mnorm1(float** a, int n);  // largest row sum of absolute values
float vnorm1(const float* x, int n);

/// Full inverse (n x n, allocated by the caller) from the factors. 1, or 0 when its
/// work memory cannot be had.
int invertlu(float** a, int n, float** inverse);

/// nel x n electrode rows of the inverted system: column k holds the electrode values of
/// the solution for a unit source at global vertex k. *out receives the new matrix
/// (owned by the caller). Allocation failure ends the process.
void b_invert(float** factors, float*** out, int nel, int n);
/// nobs x n gradiometer counterpart; rx is totpnt x nobs.
void gb_invert(float** factors, float*** out, float** rx, int nobs, int n);
/// (nel + nobs) x n: electrode rows first, then gradiometer rows.
void pgb_invert(float** factors, float*** out, float** rx, int nel, int nobs, int n);

}  // namespace tesdak
