// Associated Legendre functions by recurrence (see legendre.h).
#include "plugins/numeric/legendre.h"

#include <cmath>

double legendre_Pmm(int m, double x) {
    double p = 1.0;
    const double s = std::sqrt(1.0 - x) * std::sqrt(1.0 + x);
    for (int i = 1; i <= m; ++i) p *= -(2.0 * i - 1.0) * s;
    return p;
}

double plgndr(int l, int m, double x) {
    const double pmm = legendre_Pmm(m, x);
    if (l == m) return pmm;
    double pm1 = x * (2.0 * m + 1.0) * pmm;  // P_{m+1}^m
    if (l == m + 1) return pm1;
    double pm2 = pmm;
    for (int k = m + 2; k <= l; ++k) {
        const double pk = (x * (2.0 * k - 1.0) * pm1 - (k + m - 1.0) * pm2) / (k - m);
        pm2 = pm1;
        pm1 = pk;
    }
    return pm1;
}

bool legendreAssoc(double l, double m, double x, double* value) {
    // l and m become loop bounds: they must fit an int before they are cast.
    const double limit = 2147483647.0;
    if (!std::isfinite(l) || !std::isfinite(m)) return false;
    const double lt = std::trunc(l), mt = std::trunc(m);
    if (lt > limit || mt > limit || lt < -limit || mt < -limit) return false;
    if (mt < 0 || mt > lt || std::fabs(x) > 1.0) return false;
    *value = plgndr(static_cast<int>(lt), static_cast<int>(mt), x);
    return true;
}
