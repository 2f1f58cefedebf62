// The two random generators of the older FEM program: L'Ecuyer's combined generator with
// a Bays-Durham shuffle (single precision) and Knuth's subtractive generator (double).
// Both keep one state for the whole run.
#include "FEL_Legacy.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct CombinedState {
    int32_t second = 123456789;
    int32_t last = 0;
    int32_t table[32] = {};
};

struct SubtractiveState {
    int32_t table[56] = {};  // positions 1..55
    int32_t next = 0;
    int32_t nextOther = 0;
    bool initialised = false;
};

CombinedState combined;
SubtractiveState subtractive;

constexpr int32_t m1 = 2147483563, m2 = 2147483399;
constexpr int32_t a1 = 40014, a2 = 40692;
constexpr int32_t q1 = 53668, q2 = 52774, r1 = 12211, r2 = 3791;
constexpr int32_t tableSize = 32;
constexpr int32_t divisor = 1 + (m1 - 1) / tableSize;

// One step of a multiplicative congruential generator by Schrage's method.
int32_t schrage(int32_t state, int32_t a, int32_t q, int32_t r, int32_t m)
{
    const int32_t k = state / q;
    int32_t next = a * (state - k * q) - k * r;
    if (next < 0) next += m;
    return next;
}

constexpr int32_t bigModulus = 1000000000;
constexpr int32_t seedConstant = 161803398;

void initialiseSubtractive(int32_t seed)
{
    int32_t* ma = subtractive.table;
    int32_t mj = (seedConstant - std::abs(seed)) % bigModulus;  // the sign of the difference stays
    ma[55] = mj;
    int32_t mk = 1;
    for (int32_t i = 1; i <= 54; ++i) {
        const int32_t ii = (21 * i) % 55;
        ma[ii] = mk;
        mk = mj - mk;
        if (mk < 0) mk += bigModulus;
        mj = ma[ii];
    }
    for (int round = 0; round < 4; ++round)
        for (int32_t i = 1; i <= 55; ++i) {
            ma[i] -= ma[1 + (i + 30) % 55];
            if (ma[i] < 0) ma[i] += bigModulus;
        }
    subtractive.next = 0;
    subtractive.nextOther = 31;
    subtractive.initialised = true;
}

}  // namespace

namespace fel {

void resetRandomGenerators()
{
    combined = CombinedState();
    subtractive = SubtractiveState();
}

}  // namespace fel

extern "C" {

float ran2_(int32_t* seed)
{
    if (*seed <= 0) {
        *seed = *seed == INT32_MIN ? INT32_MAX : std::max(-*seed, 1);
        combined.second = *seed;
        for (int32_t j = tableSize + 8; j >= 1; --j) {
            *seed = schrage(*seed, a1, q1, r1, m1);
            if (j <= tableSize) combined.table[j - 1] = *seed;
        }
        combined.last = combined.table[0];
    }
    *seed = schrage(*seed, a1, q1, r1, m1);
    combined.second = schrage(combined.second, a2, q2, r2, m2);
    const int32_t j = 1 + combined.last / divisor;
    combined.last = combined.table[j - 1] - combined.second;
    combined.table[j - 1] = *seed;
    if (combined.last < 1) combined.last += m1 - 1;
    const float scale = 1.0f / static_cast<float>(m1);
    const float largest = 1.0f - 1.2e-7f;
    return std::min(scale * static_cast<float>(combined.last), largest);
}

double ranknu_(int32_t* seed)
{
    if (*seed < 0 || !subtractive.initialised) {
        initialiseSubtractive(*seed == INT32_MIN ? INT32_MAX : *seed);
        *seed = 1;
    }
    int32_t* ma = subtractive.table;
    if (++subtractive.next == 56) subtractive.next = 1;
    if (++subtractive.nextOther == 56) subtractive.nextOther = 1;
    int32_t mj = ma[subtractive.next] - ma[subtractive.nextOther];
    if (mj < 0) mj += bigModulus;
    ma[subtractive.next] = mj;
    const float factor = 1.0f / static_cast<float>(bigModulus);
    return static_cast<double>(static_cast<float>(mj) * factor);
}
}
