// Two doubles as one value for the hand-vectorized loops of the block solver: the baseline
// x86-64 target has two-lane vector instructions, which the compiler does not use for sums
// whose order must stay as written. Loads and stores need no alignment.
#ifndef INVERSE_INV_SYLVESTERPAIRS_H
#define INVERSE_INV_SYLVESTERPAIRS_H

namespace sylvester {

typedef double Pair __attribute__((vector_size(16), aligned(8), may_alias));
typedef long long PairBits __attribute__((vector_size(16), aligned(8), may_alias));

inline Pair load(const double* p) { return *reinterpret_cast<const Pair*>(p); }
inline void store(double* p, Pair v) { *reinterpret_cast<Pair*>(p) = v; }
inline Pair both(double x) { return Pair{x, x}; }
inline Pair magnitude(Pair v)
{
    const PairBits noSign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & noSign);
}

}  // namespace sylvester

#endif
