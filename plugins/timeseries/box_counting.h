// Box-counting estimators over a regular partition: the entropies of gridnel for
// every embedding dimension at once, and the auto mutual information of lagmira.
// The core of both plug-ins (no MEX calls).
#pragma once

#include <cstddef>

enum class BoxResult { ok, outOfRange, outOfMemory, internalError };

constexpr int maxBoxDimension = 512;
constexpr long maxBins = 16384;

/// log2 as the estimators compute it: ln(x) / 0.69314718055995.
double boxLog2(double x);

/// Partition sizes arrive as doubles and are truncated toward zero; false for a size
/// that is not a number or not above 1, tooLarge for one above maxBins.
bool binCount(double value, long* bins, bool* tooLarge);

/// gridnel for one partition size: X is n-by-d (column-major, row = point) with
/// 1 <= d <= maxBoxDimension, minimum and maximum of its values lo < hi. Writes, for
/// j = 0..d-1, element j * stride of each result (row p of a numel(P)-by-d matrix):
/// -log2(occupied boxes), sum p log2 p, log2 sum p^2 of the projection onto the
/// first j+1 coordinates.
BoxResult gridnelEntropies(const double* X, std::size_t n, int d, double lo, double hi, long bins,
                           double* capacity, double* information, double* correlation, std::size_t stride);

/// lagmira for one partition size: x holds length values in [0, 1); for every lag
/// 0..maxlag in samples (maxlag < length) out[lag] gets the mutual information in bits of the
/// binned pairs (x_t, x_t+lag), t = 0..length-maxlag-1.
BoxResult lagMutualInformation(const double* x, std::size_t length, std::size_t maxlag, long bins, double* out);
