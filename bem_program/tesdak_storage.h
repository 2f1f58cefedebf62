// 1-based single- and double-precision arrays of the BEM program, their release,
// the machine-precision helpers and the countdown flag. Index bases are arbitrary:
// the handle is offset so that index lo addresses the first element.
// Not a container class: plain handles over zeroed malloc blocks, as the numerics expect.
#pragma once

namespace tesdak {

/// Largest element count (computed in floating point) that the matrix allocators
/// accept; the matrix-file reader uses the same bound to recognise byte-swapped counts.
constexpr double kMaxMatrixElements = 1e9;

/// Vectors lo..hi, zero-filled. Null (after printing "\n Sorry, out of memory\n\n\a\a"
/// on standard error) when memory is short or hi < lo. Owned by the caller.
float* vector(long lo, long hi);
double* dvector(long lo, long hi);
double* cvector(long lo, long hi);  // 8-byte elements
int* ivector(long lo, long hi);
void free_vector(float* v, long lo);
void free_dvector(double* v, long lo);
void free_cvector(double* v, long lo);
void ifree_vector(int* v, long lo);

/// Matrices rl..rh x cl..ch: row handles over one contiguous zeroed row-major block
/// (row i starts (i-rl)*(ch-cl+1) elements into it), so a row is a vector of its own.
/// Refused (null, message) above kMaxMatrixElements or when a bound pair is reversed.
float** matrix(long rl, long rh, long cl, long ch);
double** dmatrix(long rl, long rh, long cl, long ch);
double** cmatrix(long rl, long rh, long cl, long ch);
/// int32 matrix whose rows are allocated one by one.
int** imatrix(long rl, long rh, long cl, long ch);
void free_matrix(float** m, long rl, long rh, long cl);
void free_dmatrix(double** m, long rl, long rh, long cl);
void free_cmatrix(double** m, long rl, long rh, long cl);
void ifree_matrix(int** m, long rl, long rh, long cl);

/// 3-D float array a1..a2 x b1..b2 x c1..c2; [i] is a matrix, [i][j] a vector.
float*** matrix3d(long a1, long a2, long b1, long b2, long c1, long c2);
void free_3dmatrix(float*** t, long a1, long a2, long b1, long b2, long c1);

/// Largest power of two e with 1 + e == 1 in the type (2^-24 and 2^-53).
float eps();
double deps();

void set_verbose(int flag);
int is_verbose();

/// Fatal numerical error: heading, text, " ...now exiting to system...\n" on standard
/// error, process status 1. Never returns.
[[noreturn]] void nrerror(const char* text);

}  // namespace tesdak
