// Singular value decomposition of 1-based single-precision matrices (Golub-Reinsch),
// with the singular values sorted into decreasing order, and the two solvers that
// apply a finished decomposition to a right-hand side.
#pragma once

namespace tesdak {

/// A (m x n) = U diag(w) V^T. A is overwritten by U, w[1..min(m,n)] receive the
/// singular values in decreasing order, v (n x n) receives V. For m < n only the
/// leading m x m block of A, columns 1..m of v and w[1..m] are written.
/// Prints countdown lines when m * n exceeds 999.
void svdcmp(float** a, int m, int n, float* w, float** v);

/// The decomposition of A^T for m < n, addressing A transposed: the left factor of
/// A^T is left transposed in A, its right factor in the leading m x m block of v.
void svdcmptrans(float** a, int m, int n, float* w, float** v);

/// x[1..n] = V diag(1/w) U^T b[1..m], using only singular values w[j] > t * w[1].
void svdsolve(float** u, int m, int n, const float* w, float** v, const float* b, float* x, float t);

/// The same with only the first k singular values.
void svdnsolve(float** u, int m, int n, const float* w, float** v, const float* b, float* x, int k);

}  // namespace tesdak
