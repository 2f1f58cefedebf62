// ran0..ran3 written from their mathematical description: Park-Miller steps by
// Schrage's factorisation (no 64-bit product needed), Bays-Durham shuffles, L'Ecuyer's
// combination and Knuth's lagged subtraction. The shuffle tables are process-wide.
#include "toolbox/statistics/STA_RndNumGenerators.h"

#include "toolbox/statistics/STA_GeneratorCores.h"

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
    static int64_t idum2 = 123456789;
    static int64_t iy = 0;
    static int64_t iv[combinedTableSize];

    if (idum <= 0) {
        idum = (-idum < 1) ? 1 : -idum;
        seedCombined(idum, idum2, iy, iv);
    }
    nextCombined(idum, idum2, iy, iv);
    return capped(static_cast<double>(iy) / static_cast<double>(combinedModulus1));
}

float ran3(int64_t& idum)
{
    static int inext = 0, inextp = 0;
    static int64_t ma[56];  // entries 1..55
    static int iff = 0;

    if (idum < 0 || iff == 0) {
        iff = 1;
        // The absolute value of the difference keeps every table entry in [0, modulus):
        // with a negative start (any |idum| above the seed constant) the lagged
        // differences would grow without bound and the deviates leave [0, 1).
        const int64_t mj = std::llabs(subtractiveSeedConstant - std::llabs(idum)) % subtractiveModulus;
        seedSubtractive(mj, ma, inext, inextp);
        idum = 1;
    }
    const int64_t mj = nextSubtractive(ma, inext, inextp);
    return static_cast<float>(static_cast<double>(mj) * 1e-9);
}

}  // namespace sta_generators
