// The product A'·A of a real M-by-N matrix: the core of the gramself plug-in (no MEX
// calls). Matrices are column-major doubles as MATLAB stores them.
#pragma once

#include <cstddef>

/// Writes the symmetric N-by-N matrix A'·A to out (N·N doubles, column-major). Each
/// upper element (k, i), k <= i, is summed over the rows in order and then mirrored.
/// M = 0 gives zeros.
void atranspa(const double* a, std::size_t m, std::size_t n, double* out);
