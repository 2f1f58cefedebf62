// Statistical functions of LIN_Auxil on single-precision data: ln Gamma, the regularized
// incomplete beta function with its continued fraction, Welch's t-test from summary
// statistics, and a Shell sort that carries a companion vector along.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <limits>

namespace {

/// Magnitudes below this are replaced by it in the continued fraction, so that no
/// denominator becomes zero (modified Lentz).
constexpr float lentzFloor = 1e-30f;

inline float floored(float v)
{
    return std::fabs(static_cast<double>(v)) < 1e-30 ? lentzFloor : v;
}

}  // namespace

float gammln(double x)
{
    // Lanczos approximation with gamma = 5 and six terms.
    static const double coefficients[6] = {76.18009172947146,     -86.50532032941677,
                                           24.01409824083091,     -1.231739572450155,
                                           0.1208650973866179e-2, -0.5395239384953e-5};
    const double tmp = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
    double series = 1.000000000190015;
    for (int j = 0; j < 6; ++j) series += coefficients[j] / (x + j + 1);
    return static_cast<float>(tmp + std::log(2.5066282746310005 * series / x));
}

float betacf(float a, float b, float x)
{
    const float qab = a + b, qap = a + 1.0f, qam = a - 1.0f;
    float c = 1.0f;
    float d = floored(1.0f - qab * x / qap);
    d = 1.0f / d;
    float h = d;
    for (int m = 1; m <= 100; ++m) {
        const float fm = static_cast<float>(m), m2 = 2.0f * fm;
        // Even step of the fraction.
        float aa = fm * (b - fm) * x / ((qam + m2) * (a + m2));
        d = floored(1.0f + aa * d);
        c = floored(1.0f + aa / c);
        d = 1.0f / d;
        h *= d * c;
        // Odd step.
        aa = -(a + fm) * (qab + fm) * x / ((a + m2) * (qap + m2));
        d = floored(1.0f + aa * d);
        c = floored(1.0f + aa / c);
        d = 1.0f / d;
        const float del = d * c;
        h *= del;
        if (std::fabs(static_cast<double>(del) - 1.0) < 3e-7) break;
    }
    return h;
}

float betai(double a, double b, double x)
{
    if (!(x >= 0.0 && x <= 1.0)) return std::numeric_limits<float>::quiet_NaN();
    // The ends are exact; everywhere between, the continued fraction converges on the side
    // it is used, so no cut-off near 0 or 1 is needed (the value near 1 tends to 1).
    if (x == 0.0) return 0.0f;
    if (x == 1.0) return 1.0f;
    const float lnBeta = gammln(a + b) - gammln(a) - gammln(b);
    const double bt = std::exp(lnBeta + a * std::log(x) + b * std::log(1.0 - x));
    if (x < (a + 1.0) / (a + b + 2.0))
        return static_cast<float>(bt * betacf(static_cast<float>(a), static_cast<float>(b),
                                              static_cast<float>(x)) / a);
    return static_cast<float>(1.0 - bt * betacf(static_cast<float>(b), static_cast<float>(a),
                                                static_cast<float>(1.0 - x)) / b);
}

int tutest(float mean1, float variance1, unsigned long size1, float mean2, float variance2,
           unsigned long size2, float* t, float* prob)
{
    const float n1 = static_cast<float>(size1), n2 = static_cast<float>(size2);
    const float e1 = variance1 / n1, e2 = variance2 / n2;
    const float sum = e1 + e2;
    const float sd = static_cast<double>(sum) <= 1e-36 ? 0.0f : std::sqrt(sum);
    *t = (mean1 - mean2) / sd;
    // Welch-Satterthwaite degrees of freedom.
    const float df = sum * sum / (e1 * e1 / (n1 - 1.0f) + e2 * e2 / (n2 - 1.0f));
    const double w = df / (df + static_cast<double>(*t) * *t);
    // I_w(df/2, 1/2) is the two-sided tail probability of Student's t with df degrees.
    *prob = betai(0.5 * df, 0.5, w);
    return 1;
}

void shell(int n, CON_Vector_t<float>& values, CON_Vector_t<int>& carried)
{
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= n);
    do {
        h /= 3;
        // Positions i count from 1; position i is element i - 1.
        for (int i = h + 1; i <= n; ++i) {
            const float v = values[i - 1];
            const int cv = carried[i - 1];
            int j = i;
            while (values[j - h - 1] > v) {
                values[j - 1] = values[j - h - 1];
                carried[j - 1] = carried[j - h - 1];
                j -= h;
                if (j <= h) break;
            }
            values[j - 1] = v;
            carried[j - 1] = cv;
        }
    } while (h > 1);
}

float realfor(long) { return 0.0f; }
