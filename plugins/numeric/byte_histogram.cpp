// Byte-value histogram with weights (see byte_histogram.h).
#include "plugins/numeric/byte_histogram.h"

void create_hist(const unsigned char* bytes, const double* w, std::size_t n, double* bins) {
    for (int v = 0; v < 256; ++v) bins[v] = 0.0;
    for (std::size_t i = 0; i < n; ++i) bins[bytes[i]] += w[i];
}
