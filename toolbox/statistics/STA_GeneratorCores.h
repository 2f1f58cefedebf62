// The integer cores that the uniform generators of the toolbox, of the annealing search and
// of the older FEM program share: one multiplicative congruential step by Schrage's
// factorisation, L'Ecuyer's combined generator with a Bays-Durham shuffle, and Knuth's
// subtractive generator. The state is always the caller's (its integer type too); turning
// the integers into deviates, and the rounding of that, stays with each caller.
#ifndef STATISTICS_STA_GENERATORCORES_H
#define STATISTICS_STA_GENERATORCORES_H

namespace sta_generators {

/// x <- a*x mod m without overflow, m = a*q + r with r < q.
template <class Int>
inline Int schrageStep(Int x, Int a, Int m, Int q, Int r)
{
    const Int k = x / q;
    x = a * (x - k * q) - r * k;
    if (x < 0) x += m;
    return x;
}

/// L'Ecuyer's two generators (moduli m1, m2) and the 32-entry shuffle table of the first.
constexpr long combinedModulus1 = 2147483563, combinedModulus2 = 2147483399;
constexpr int combinedTableSize = 32;

template <class Int>
inline Int combinedStep1(Int x)
{
    return schrageStep<Int>(x, 40014, 2147483563, 53668, 12211);
}

template <class Int>
inline Int combinedStep2(Int x)
{
    return schrageStep<Int>(x, 40692, 2147483399, 52774, 3791);
}

/// Reseeds from a positive seed word: the second generator starts at it, eight warm-up
/// steps of the first, then 32 that fill the table from the top down.
template <class Int>
inline void seedCombined(Int& seed, Int& second, Int& last, Int* table)
{
    second = seed;
    for (int j = combinedTableSize + 7; j >= 0; --j) {
        seed = combinedStep1(seed);
        if (j < combinedTableSize) table[j] = seed;
    }
    last = table[0];
}

/// Advances both generators and returns the shuffled first minus the second, folded into
/// 1..m1-1 (also kept in `last`).
template <class Int>
inline Int nextCombined(Int& seed, Int& second, Int& last, Int* table)
{
    constexpr Int divisor = 1 + (static_cast<Int>(combinedModulus1) - 1) / combinedTableSize;  // 67108862
    seed = combinedStep1(seed);
    second = combinedStep2(second);
    const int j = static_cast<int>(last / divisor);
    last = table[j] - second;
    table[j] = seed;
    if (last < 1) last += static_cast<Int>(combinedModulus1) - 1;
    return last;
}

/// Knuth's subtractive generator: modulus 10^9, a table of 55 entries (ma[1..55], ma[0]
/// unused) and two positions in it.
constexpr long subtractiveModulus = 1000000000;
constexpr long subtractiveSeedConstant = 161803398;

/// Fills ma[1..55] from the start value mj (|mj| < 10^9) and warms it up in four rounds;
/// the positions start at 0 and 31.
template <class Int, class Index>
inline void seedSubtractive(Int mj, Int* ma, Index& next, Index& nextOther)
{
    constexpr Int modulus = static_cast<Int>(subtractiveModulus);
    ma[55] = mj;
    Int mk = 1;
    for (int i = 1; i <= 54; ++i) {
        const int ii = (21 * i) % 55;
        ma[ii] = mk;
        mk = mj - mk;
        if (mk < 0) mk += modulus;
        mj = ma[ii];
    }
    for (int round = 0; round < 4; ++round)
        for (int i = 1; i <= 55; ++i) {
            ma[i] -= ma[1 + (i + 30) % 55];
            if (ma[i] < 0) ma[i] += modulus;
        }
    next = 0;
    nextOther = 31;
}

/// The next integer in [0, 10^9) (also kept in the table).
template <class Int, class Index>
inline Int nextSubtractive(Int* ma, Index& next, Index& nextOther)
{
    if (++next == 56) next = 1;
    if (++nextOther == 56) nextOther = 1;
    Int mj = ma[next] - ma[nextOther];
    if (mj < 0) mj += static_cast<Int>(subtractiveModulus);
    ma[next] = mj;
    return mj;
}

}  // namespace sta_generators

#endif
