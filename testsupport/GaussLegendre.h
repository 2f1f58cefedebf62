// Gauss-Legendre points and weights of any order on [-1, 1] (Newton's method on the
// Legendre polynomial), for reference integrals in tests.
#ifndef TESTSUPPORT_GAUSSLEGENDRE_H
#define TESTSUPPORT_GAUSSLEGENDRE_H

#include <cmath>
#include <vector>

inline void gaussLegendre(int n, std::vector<double>& x, std::vector<double>& w)
{
    x.assign(static_cast<size_t>(n), 0.0);
    w.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 1.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        x[static_cast<size_t>(i)] = z;
        w[static_cast<size_t>(i)] = 2 / ((1 - z * z) * dp * dp);
    }
}

#endif
