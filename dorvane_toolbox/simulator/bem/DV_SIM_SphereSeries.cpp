/*
 * Turns a dipole's distance from the centre and the shell model into two coefficient sequences,
 * then sums them against Legendre functions for one electrode. The first function does the costly
 * powers and interface products and answers how many terms it wrote. That count must reach the
 * second function with the same arrays and the same r0, because entries past it are not set. No
 * state is kept between calls.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SphereSeries.h"

#include <cmath>

namespace {

constexpr double inverseFourPi = 0.07957747154594767;

/// Transfer-matrix entries of the interface between shell i and shell i + 1.
struct Interface {
    double m11, m12, m21, m22;
};

// Equal a and nu on both sides give the identity, so such an interface drops out: with all of them
// 1, D = -3, m11 = 3 / 3 = 1 and m12 = 0.
Interface interfaceTerms(double nuOut, double nuIn, double aOut, double aIn)
{
    const double D = -(2.0 * nuIn + 1.0) * aIn;
    return {-(nuOut * aOut + (nuIn + 1.0) * aIn) / D, ((nuOut + 1.0) * aOut - (nuIn + 1.0) * aIn) / D,
            (nuOut * aOut - nuIn * aIn) / D, -((nuOut + 1.0) * aOut + nuIn * aIn) / D};
}

} // namespace

int DV_SIM_sphereSeriesCoefficients(double r0, const double a[4], const double b[4], const double R[4], double* F,
                                    double* G)
{
    double sumF = 0.0, sumG = 0.0;
    int n = 1;
    for (;; ++n) {
        const double h = static_cast<double>(4 * n * (n + 1));
        double nu[4];
        // Positive root of nu (nu + 1) = n (n + 1) b / a. For b = a it is n itself: n = 1 gives
        // (sqrt(9) - 1) / 2 = 1.
        for (int i = 0; i < 4; ++i) nu[i] = (std::sqrt(h * b[i] / a[i] + 1.0) - 1.0) / 2.0;
        const Interface m0 = interfaceTerms(nu[0], nu[1], a[0], a[1]);
        const Interface m1 = interfaceTerms(nu[1], nu[2], a[1], a[2]);
        const Interface m2 = interfaceTerms(nu[2], nu[3], a[2], a[3]);
        // Powers of neighbouring radius ratios, none above 1 for ordered radii, stay bounded at
        // high n where powers of the radii themselves could overflow.
        const double e0 = std::pow(R[1] / R[0], nu[0]), e1 = std::pow(R[2] / R[1], nu[1]);
        const double e2 = std::pow(R[3] / R[2], nu[2]), e3 = std::pow(r0 / R[3], nu[3]);
        const double e00 = e0 * e0, e11 = e1 * e1, e22 = e2 * e2;
        const double S = m0.m12 * m1.m21 * m2.m22 * e11 * R[2] / R[1] + m0.m22 * m1.m12 * m2.m21 * e22 * R[3] / R[2] +
                         m0.m12 * m1.m11 * m2.m21 * e11 * e22 * R[3] / R[1] +
                         ((nu[0] + 1.0) / nu[0]) *
                             (m0.m21 * m1.m22 * m2.m22 * e00 * R[1] / R[0] +
                              m0.m11 * m1.m21 * m2.m22 * e00 * e11 * R[2] / R[0] +
                              m0.m21 * m1.m12 * m2.m21 * e00 * e22 * R[3] * R[1] / (R[2] * R[0]) +
                              m0.m11 * m1.m11 * m2.m21 * e00 * e11 * e22 * R[3] / R[0]) +
                         m0.m22 * m1.m22 * m2.m22;
        const double K = (2.0 * n + 1.0) * (2.0 * nu[0] + 1.0) / (nu[0] * (2.0 * nu[3] + 1.0) * a[3]);
        const double Fn = K * e0 * e1 * e2 * e3 / (S * R[0]);
        // Needs r0 > 0.
        const double Gn = nu[3] * Fn / r0;
        F[n - 1] = Fn;
        G[n - 1] = Gn;
        sumF += Fn;
        sumG += Gn;
        // The first term equals its own sum, so at least two terms are taken; at the cap the loop
        // ends whether or not the sums have settled.
        if ((std::fabs(Gn / sumG) < 1e-6 && std::fabs(Fn / sumF) < 1e-6) || n == DV_SIM_maxSeriesTerms) break;
    }
    return n;
}

void DV_SIM_sphereSeriesPotentials(const double* F, const double* G, int N, double r0, double theta, double phi,
                                   double V[3])
{
    const double x = std::cos(theta);
    double tangential = 0.0, radial = 0.0;
    // A NaN angle fails this test and leaves both sums at 0.
    if (std::fabs(x) <= 1.0) {
        // P_n by l P_l = (2l - 1) x P_(l-1) - (l - 1) P_(l-2); P_n^1 (Condon-Shortley sign) by
        // (l - 1) P_l^1 = (2l - 1) x P_(l-1)^1 - l P_(l-2)^1, with P_0^1 = 0.
        double pPrev = 1.0, pCur = x;
        double qPrev = 0.0, qCur = -std::sqrt((1.0 - x) * (1.0 + x));
        for (int n = 1; n <= N; ++n) {
            if (n > 1) {
                const double p = ((2.0 * n - 1.0) * x * pCur - (n - 1.0) * pPrev) / n;
                const double q = ((2.0 * n - 1.0) * x * qCur - n * qPrev) / (n - 1.0);
                pPrev = pCur;
                pCur = p;
                qPrev = qCur;
                qCur = q;
            }
            // The minus cancels the sign carried by qCur.
            tangential += -F[n - 1] * qCur / r0;
            radial += G[n - 1] * pCur;
        }
    }
    V[0] = inverseFourPi * tangential * std::cos(phi);
    V[1] = inverseFourPi * tangential * std::sin(phi);
    V[2] = inverseFourPi * radial;
}
