// ran0..ran3 written from their mathematical description: Park-Miller steps by
// Schrage's factorisation (no 64-bit product needed), Bays-Durham shuffles, L'Ecuyer's
// combination and Knuth's lagged subtraction. The shuffle tables are process-wide.
#include "statistics/STA_RndNumGenerators.h"

#include <cstdlib>

namespace sta_generators {
namespace {

constexpr int64_t parkMillerModulus = 2147483647;
constexpr int64_t parkMillerMultiplier = 16807;
constexpr int64_t parkMillerQuotient = 127773;   // modulus / multiplier
constexpr int64_t parkMillerRemainder = 2836;    // modulus % multiplier
constexpr int64_t ran0Mask = 123459876;
constexpr int shuffleSize = 32;
constexpr double largestDeviate = 0.99999988;  // keeps the float result below 1

/// x <- a*x mod m without overflow, m = a*q + r with r < q.
inline int64_t schrageStep(int64_t x, int64_t a, int64_t m, int64_t q, int64_t r)
{
    const int64_t k = x / q;
    x = a * (x - k * q) - r * k;
    if (x < 0) x += m;
    return x;
}

inline int64_t parkMiller(int64_t x)
{
    return schrageStep(x, parkMillerMultiplier, parkMillerModulus, parkMillerQuotient,
                       parkMillerRemainder);
}

inline float capped(double value)
{
    return static_cast<float>(value > largestDeviate ? largestDeviate : value);
}

}  // namespace

float ran0(int64_t& idum)
{
    // The mask keeps a state of 0, which would stick, from being reached by seeding with 0.
    idum ^= ran0Mask;
    idum = parkMiller(idum);
    const double result = static_cast<double>(idum) / static_cast<double>(parkMillerModulus);
    idum ^= ran0Mask;
    return static_cast<float>(result);
}

float ran1(int64_t& idum)
{
    static int64_t iy = 0;
    static int64_t iv[shuffleSize];
    constexpr int64_t divisor = 1 + (parkMillerModulus - 1) / shuffleSize;  // 67108864

    if (idum <= 0 || iy == 0) {
        idum = (-idum < 1) ? 1 : -idum;
        // Eight warm-up steps, then 32 that fill the table from the top down.
        for (int j = shuffleSize + 7; j >= 0; --j) {
            idum = parkMiller(idum);
            if (j < shuffleSize) iv[j] = idum;
        }
        iy = iv[0];
    }
    idum = parkMiller(idum);
    const int j = static_cast<int>(iy / divisor);
    iy = iv[j];
    iv[j] = idum;
    return capped(static_cast<double>(iy) / static_cast<double>(parkMillerModulus));
}

float ran2(int64_t& idum)
{
    constexpr int64_t m1 = 2147483563, a1 = 40014, q1 = 53668, r1 = 12211;
    constexpr int64_t m2 = 2147483399, a2 = 40692, q2 = 52774, r2 = 3791;
    constexpr int64_t divisor = 1 + (m1 - 1) / shuffleSize;  // 67108862
    static int64_t idum2 = 123456789;
    static int64_t iy = 0;
    static int64_t iv[shuffleSize];

    if (idum <= 0) {
        idum = (-idum < 1) ? 1 : -idum;
        idum2 = idum;
        for (int j = shuffleSize + 7; j >= 0; --j) {
            idum = schrageStep(idum, a1, m1, q1, r1);
            if (j < shuffleSize) iv[j] = idum;
        }
        iy = iv[0];
    }
    idum = schrageStep(idum, a1, m1, q1, r1);
    idum2 = schrageStep(idum2, a2, m2, q2, r2);
    const int j = static_cast<int>(iy / divisor);
    // The shuffled first generator minus the second, folded into 1..m1-1.
    iy = iv[j] - idum2;
    iv[j] = idum;
    if (iy < 1) iy += m1 - 1;
    return capped(static_cast<double>(iy) / static_cast<double>(m1));
}

float ran3(int64_t& idum)
{
    constexpr int64_t modulus = 1000000000;
    constexpr int64_t seedConstant = 161803398;
    static int inext = 0, inextp = 0;
    static int64_t ma[56];  // entries 1..55
    static int iff = 0;

    if (idum < 0 || iff == 0) {
        iff = 1;
        // The absolute value of the difference keeps every table entry in [0, modulus):
        // with a negative start (any |idum| above the seed constant) the lagged
        // differences would grow without bound and the deviates leave [0, 1).
        int64_t mj = std::llabs(seedConstant - std::llabs(idum)) % modulus;
        ma[55] = mj;
        int64_t mk = 1;
        for (int i = 1; i <= 54; ++i) {
            const int ii = (21 * i) % 55;
            ma[ii] = mk;
            mk = mj - mk;
            if (mk < 0) mk += modulus;
            mj = ma[ii];
        }
        for (int pass = 0; pass < 4; ++pass) {
            for (int i = 1; i <= 55; ++i) {
                ma[i] -= ma[1 + (i + 30) % 55];
                if (ma[i] < 0) ma[i] += modulus;
            }
        }
        inext = 0;
        inextp = 31;
        idum = 1;
    }
    if (++inext == 56) inext = 1;
    if (++inextp == 56) inextp = 1;
    int64_t mj = ma[inext] - ma[inextp];
    if (mj < 0) mj += modulus;
    ma[inext] = mj;
    return static_cast<float>(static_cast<double>(mj) * 1e-9);
}

}  // namespace sta_generators
