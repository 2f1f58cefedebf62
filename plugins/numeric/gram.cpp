// A'·A by columns (see gram.h).
#include "plugins/numeric/gram.h"

// Takes the dot product of each column pair once, for k <= i, then copies the upper triangle into
// the lower, which makes the result exactly symmetric.
void atranspa(const double* a, std::size_t m, std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const double* ci = a + i * m;
        for (std::size_t k = 0; k <= i; ++k) {
            const double* ck = a + k * m;
            double s = 0.0;
            for (std::size_t j = 0; j < m; ++j) s += ci[j] * ck[j];
            out[k + i * n] = s;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < i; ++k) out[i + k * n] = out[k + i * n];
}
