// Spike-train lag histogram (see spike_lag.h).
#include "plugins/numeric/spike_lag.h"

#include <cmath>

bool spikeLagBinCount(double nbins, std::size_t* count) {
    if (!std::isfinite(nbins)) return false;
    const double t = std::trunc(nbins);
    if (t < 0.0 || t > kMaxSpikeLagBins) return false;
    const std::size_t n = static_cast<std::size_t>(t);
    *count = (n % 2 == 1) ? n : n + 1;
    return true;
}

void spikeLagHistogram(const double* a, std::size_t na, const double* b, std::size_t nb,
                       double width, std::size_t count, double* hist, double* centres) {
    for (std::size_t i = 0; i < count; ++i) hist[i] = 0.0;
    if (centres != nullptr) {
        const double half = static_cast<double>((count - 1) / 2);
        for (std::size_t i = 0; i < count; ++i)
            centres[i] = -half * width + static_cast<double>(i) * width;
    }
    const double left = -static_cast<double>(count) * width / 2.0;
    const double bins = static_cast<double>(count);
    std::size_t k = 0;
    for (std::size_t j = 0; j < na; ++j) {
        // Both trains ascend, so the first partner of a_j never lies before that of a_(j-1).
        while (k < nb && !(b[k] >= a[j] + left)) ++k;
        for (std::size_t p = k; p < nb; ++p) {
            // The bin is decided in double precision before any cast to an index.
            const double q = (b[p] - a[j] - left) / width;
            if (q >= bins) break;
            if (!(q >= 0.0)) continue;
            hist[static_cast<std::size_t>(q)] += 1.0;
        }
    }
}
