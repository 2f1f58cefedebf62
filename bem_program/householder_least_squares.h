// Least squares A X ~= B with a rank-revealing Householder factorisation with column
// pivoting, returning the minimum-length solution for the pseudo-rank found
// (Lawson and Hanson's HFTI and H12), on 1-based single-precision matrices.
#pragma once

namespace tesdak {

/// Householder transformation Q = I + u u^T / (s u_p). mode 1 constructs it from the
/// vector u (indices p and l..last) and applies it, mode 2 only applies it. The vector
/// is column `col` of u (u_is_row 0) or row `col` (u_is_row 1); *up is the pivot store.
/// The targets are `count` vectors of c from index `first`: its columns (c_is_row 0)
/// or rows (c_is_row 1). Nothing happens unless 0 < p < l <= last.
void h12(int mode, int p, int l, int last, float** u, int u_is_row, int col, float* up, float** c, int c_is_row,
         int first, int count);

/// Solves A (m x n) X ~= B (max(m, n) x nb); rows 1..n of B receive the solution, A the
/// factorisation (triangular factor in its first k rows). The pseudo-rank k counts the
/// leading diagonal elements larger than tau times the first; 0 when min(m, n) < 1 or
/// the first is 0 (solution 0), -1 when the work vectors cannot be allocated.
void hfti(float** a, int m, int n, float** b, int nb, float tau, int* k);

}  // namespace tesdak
