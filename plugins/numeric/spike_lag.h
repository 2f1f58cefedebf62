// Histogram of the time lags b_k − a_j between two spike trains: the core of the
// spike_lag_histogram plug-in (no MEX calls). Times and widths share the caller's unit.
#pragma once

#include <cstddef>

/// Largest bin count the plug-in accepts; more would not be a histogram but a mistake.
constexpr double kMaxSpikeLagBins = 2147483646.0;

/// Number of bins for a requested nbins (a double from the caller, truncated toward
/// zero): nbins when odd, nbins + 1 when even, so that one bin is centred on lag 0.
/// Returns false when nbins is not finite, negative or above kMaxSpikeLagBins.
bool spikeLagBinCount(double nbins, std::size_t* count);

/// Counts lags into count bins of the given width (> 0, finite) covering
/// [−count·width/2, count·width/2). a and b should be ascending; a position in b moves
/// forward only. Lags outside the range, or NaN, are never counted, so unordered input
/// gives a wrong histogram but never a write outside hist. centres, when not null,
/// gets the count bin centres. hist and centres are overwritten.
void spikeLagHistogram(const double* a, std::size_t na, const double* b, std::size_t nb,
                       double width, std::size_t count, double* hist, double* centres);
