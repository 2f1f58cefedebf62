// Column filters of gainmorph (adaptive level control by normalising stages with a
// soft limiter) and slidemean (centred moving average, flat or weighted); the core of
// both plug-ins (no MEX calls). Matrices are column-major, rows-by-columns.
#pragma once

#include <cstddef>

/// gainmorph over each column of x: stages with time constants tau[0..stages-1]
/// (> 0, in samples), limit >= 1, threshold > 0 (in the unit of x). out may not alias x.
void adaptiveLevel(const double* x, std::size_t rows, std::size_t columns, const double* tau, std::size_t stages,
                   double limit, double threshold, double* out);

/// Flat window of length n (>= 1, in samples): out_k = sum of x_{k-s+j}, j < n, over n
/// (in the unit of x), with s = (n-1)/2 and samples outside the column counting as 0.
void movingAverage(const double* x, std::size_t rows, std::size_t columns, std::size_t n, double* out);

/// The same with weights w[0..n-1] and their sum as divisor (non-zero).
void weightedMovingAverage(const double* x, std::size_t rows, std::size_t columns, const double* w, std::size_t n,
                           double* out);
