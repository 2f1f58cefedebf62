// Inner loops of the block solver's band systems, four lanes wide (GCC vector extensions):
// each entry below hands its loop to onChosenSet, which compiles it twice, into an AVX2
// function with fused multiply-adds (this file is built with -ffp-contract=fast) and into a
// plain one for processors without them. The variant is chosen once per process, so that a
// system factored twice gives the same factors both times.
#include "toolbox/inverse/INV_SylvesterBandKernels.h"

#include <cmath>

namespace {

#define SYL_INLINE inline __attribute__((always_inline))

typedef double Quad __attribute__((vector_size(32)));
typedef double QuadInMemory __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long QuadBits __attribute__((vector_size(32)));

/// Loads, stores and magnitudes of four lanes (Quad) or one (double), so that the vector
/// loop and its scalar tail share one body. Vectors pass by reference: a 32-byte vector
/// passed or returned by value would take another calling convention in the plain variant.
template <class V> struct Lanes;
template <> struct Lanes<Quad> {
    static SYL_INLINE void load(Quad& v, const double* p) { v = *reinterpret_cast<const QuadInMemory*>(p); }
    static SYL_INLINE void store(double* p, const Quad& v) { *reinterpret_cast<QuadInMemory*>(p) = v; }
    static SYL_INLINE void fill(Quad& v, double x) { v = Quad{x, x, x, x}; }
    static SYL_INLINE void addMagnitude(Quad& sum, const Quad& v)
    {
        const QuadBits noSign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                                 0x7fffffffffffffffLL};
        sum += reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(v) & noSign);
    }
    static SYL_INLINE double total(const Quad& v) { return (v[0] + v[2]) + (v[1] + v[3]); }
};
template <> struct Lanes<double> {
    static SYL_INLINE void load(double& v, const double* p) { v = *p; }
    static SYL_INLINE void store(double* p, const double& v) { *p = v; }
    static SYL_INLINE void fill(double& v, double x) { v = x; }
    static SYL_INLINE void addMagnitude(double& sum, const double& v) { sum += std::fabs(v); }
    static SYL_INLINE double total(const double& v) { return v; }
};

/// Coefficients of one step, in lanes.
template <class V> struct StepCoefficients {
    V l1, l2, wk, wkm;
};

/// Entries i … i + width − 1 of one elimination step: the exchange of row c with row c + EX,
/// the row operations on the NL rows below, the growth sums over the new row c.
template <int NL, int EX, bool GROWTH, class V>
SYL_INLINE void stepEntries(double* const* rows, double* z, int i, const StepCoefficients<V>& k, V& plus, V& minus)
{
    using L = Lanes<V>;
    V a, u;
    L::load(a, rows[0] + i);
    u = a;
    if constexpr (NL >= 1) {
        V b, c;
        L::load(b, rows[1] + i);
        c = b;
        if constexpr (NL >= 2) L::load(c, rows[2] + i);
        if constexpr (EX == 1) {
            u = b;
            b = a;
        }
        if constexpr (EX == 2) {
            u = c;
            c = a;
        }
        if constexpr (EX != 0) L::store(rows[0] + i, u);
        b = b + k.l1 * u;
        L::store(rows[1] + i, b);
        if constexpr (NL >= 2) {
            c = c + k.l2 * u;
            L::store(rows[2] + i, c);
        }
    }
    if constexpr (GROWTH) {
        V w, t;
        L::load(w, z + i);
        t = w + k.wkm * u;
        L::addMagnitude(minus, t);
        w = w + k.wk * u;
        L::store(z + i, w);
        L::addMagnitude(plus, w);
    }
}

template <int NL, int EX, bool GROWTH>
SYL_INLINE void stepLoop(int count, double* const* rows, const double* multiplier, sylvester::Growth* growth)
{
    const double l1 = NL >= 1 ? multiplier[0] : 0.0, l2 = NL >= 2 ? multiplier[1] : 0.0;
    const double wk = GROWTH ? growth->wk : 0.0, wkm = GROWTH ? growth->wkm : 0.0;
    double* z = GROWTH ? growth->z : nullptr;
    using LQ = Lanes<Quad>;
    StepCoefficients<Quad> kq{};
    LQ::fill(kq.l1, l1);
    LQ::fill(kq.l2, l2);
    LQ::fill(kq.wk, wk);
    LQ::fill(kq.wkm, wkm);
    const StepCoefficients<double> ks{l1, l2, wk, wkm};
    // Two sets of partial sums, so that consecutive additions do not wait for each other.
    Quad plus0, minus0, plus1, minus1;
    LQ::fill(plus0, 0.0);
    minus0 = plus1 = minus1 = plus0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        stepEntries<NL, EX, GROWTH>(rows, z, i, kq, plus0, minus0);
        stepEntries<NL, EX, GROWTH>(rows, z, i + 4, kq, plus1, minus1);
    }
    for (; i + 4 <= count; i += 4) stepEntries<NL, EX, GROWTH>(rows, z, i, kq, plus0, minus0);
    double plusTail = 0.0, minusTail = 0.0;
    for (; i < count; ++i) stepEntries<NL, EX, GROWTH>(rows, z, i, ks, plusTail, minusTail);
    if constexpr (GROWTH) {
        plus0 += plus1;
        minus0 += minus1;
        growth->plus += LQ::total(plus0) + plusTail;
        growth->minus += LQ::total(minus0) + minusTail;
    }
}

SYL_INLINE void addScaledLoop(int count, double alpha, const double* x, double* y)
{
    using LQ = Lanes<Quad>;
    Quad a, xi, yi;
    LQ::fill(a, alpha);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        LQ::load(xi, x + i);
        LQ::load(yi, y + i);
        yi = yi + a * xi;
        LQ::store(y + i, yi);
    }
    for (; i < count; ++i) y[i] = y[i] + alpha * x[i];
}

template <int VECTORS>
SYL_INLINE void rowDotsLoop(int count, const double* row, const double* const* x, double* sums)
{
    using LQ = Lanes<Quad>;
    Quad s0[VECTORS], s1[VECTORS], r0, r1, x0, x1;
    for (int k = 0; k < VECTORS; ++k) {
        LQ::fill(s0[k], 0.0);
        LQ::fill(s1[k], 0.0);
    }
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        LQ::load(r0, row + i);
        LQ::load(r1, row + i + 4);
        for (int k = 0; k < VECTORS; ++k) {
            LQ::load(x0, x[k] + i);
            LQ::load(x1, x[k] + i + 4);
            s0[k] += r0 * x0;
            s1[k] += r1 * x1;
        }
    }
    for (; i + 4 <= count; i += 4) {
        LQ::load(r0, row + i);
        for (int k = 0; k < VECTORS; ++k) {
            LQ::load(x0, x[k] + i);
            s0[k] += r0 * x0;
        }
    }
    for (int k = 0; k < VECTORS; ++k) {
        double tail = 0.0;
        for (int j = i; j < count; ++j) tail += row[j] * x[k][j];
        s0[k] += s1[k];
        sums[k] = LQ::total(s0[k]) + tail;
    }
}

template <bool STORE, bool SUM>
SYL_INLINE void singleRowLoop(int count, double r, double s, const double* h, const double* t, double* row,
                              double* sums)
{
    using LQ = Lanes<Quad>;
    Quad rq, sq, hq, tq, kq, sum;
    LQ::fill(rq, r);
    LQ::fill(sq, s);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        LQ::load(hq, h + j);
        LQ::load(tq, t + j);
        kq = rq * hq + sq * tq;
        if constexpr (STORE) LQ::store(row + j, kq);
        if constexpr (SUM) {
            LQ::load(sum, sums + j);
            LQ::addMagnitude(sum, kq);
            LQ::store(sums + j, sum);
        }
    }
    for (; j < count; ++j) {
        const double k = r * h[j] + s * t[j];
        if constexpr (STORE) row[j] = k;
        if constexpr (SUM) sums[j] += std::fabs(k);
    }
}

template <bool STORE, bool SUM>
SYL_INLINE void pairRowsLoop(int count, const double* c, const double* h, const double* t, double* upper,
                             double* lower, double* sums)
{
    using LQ = Lanes<Quad>;
    // Four entries of h and t per step, each spread over two lanes.
    const Quad hu = {c[0], c[1], c[0], c[1]}, tu = {c[2], c[3], c[2], c[3]};
    const Quad hl = {c[4], c[5], c[4], c[5]}, tl = {c[6], c[7], c[6], c[7]};
    Quad h4, t4, hq, tq, uq, lq, sum;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        LQ::load(h4, h + j);
        LQ::load(t4, t + j);
        for (int half = 0; half < 2; ++half) {
            const int at = 2 * j + 4 * half;
            if (half == 0) {
                hq = __builtin_shufflevector(h4, h4, 0, 0, 1, 1);
                tq = __builtin_shufflevector(t4, t4, 0, 0, 1, 1);
            } else {
                hq = __builtin_shufflevector(h4, h4, 2, 2, 3, 3);
                tq = __builtin_shufflevector(t4, t4, 2, 2, 3, 3);
            }
            uq = hu * hq + tu * tq;
            lq = hl * hq + tl * tq;
            if constexpr (STORE) {
                LQ::store(upper + at, uq);
                LQ::store(lower + at, lq);
            }
            if constexpr (SUM) {
                LQ::load(sum, sums + at);
                LQ::addMagnitude(sum, uq);
                LQ::addMagnitude(sum, lq);
                LQ::store(sums + at, sum);
            }
        }
    }
    for (; j < count; ++j)
        for (int e = 0; e < 2; ++e) {
            const double u = c[e] * h[j] + c[2 + e] * t[j], l = c[4 + e] * h[j] + c[6 + e] * t[j];
            if constexpr (STORE) {
                upper[2 * j + e] = u;
                lower[2 * j + e] = l;
            }
            if constexpr (SUM) sums[2 * j + e] += std::fabs(u) + std::fabs(l);
        }
}

/// One pass over a span of columns for each step, without exchanges or growth.
SYL_INLINE void stepsLoop(int count, const sylvester::StepSpan* spans)
{
    for (int k = 0; k < count; ++k) {
        const sylvester::StepSpan& s = spans[k];
        if (s.nl == 2) stepLoop<2, 0, false>(s.count, s.rows, s.multiplier, nullptr);
        else if (s.nl == 1) stepLoop<1, 0, false>(s.count, s.rows, s.multiplier, nullptr);
    }
}

/// loop(args...) compiled into a function built for AVX2 with fused multiply-adds, or into
/// one built for the baseline instruction set: the always-inline loops take the instruction
/// set of the function they are compiled into. Neither is inlined into the entries, which
/// stay thin dispatchers.
template <auto loop, class... Args>
__attribute__((target("avx2,fma"))) void onAvx2(Args... args)
{
    loop(args...);
}

template <auto loop, class... Args>
__attribute__((noinline)) void onPlain(Args... args)
{
    loop(args...);
}

bool useAvx2()
{
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return usable;
}

/// loop(args...) on the instruction set of this process, the same for every call.
template <auto loop, class... Args>
SYL_INLINE void onChosenSet(Args... args)
{
    if (useAvx2()) onAvx2<loop>(args...);
    else onPlain<loop>(args...);
}

/// The row operations of one elimination step, the variant chosen by its shape.
template <bool GROWTH>
SYL_INLINE void stepByShape(int nl, int exchanged, int count, double* const* rows, const double* multiplier,
                            sylvester::Growth* growth)
{
    switch (nl * 3 + exchanged) {
    case 0: onChosenSet<stepLoop<0, 0, GROWTH>>(count, rows, multiplier, growth); break;
    case 3: onChosenSet<stepLoop<1, 0, GROWTH>>(count, rows, multiplier, growth); break;
    case 4: onChosenSet<stepLoop<1, 1, GROWTH>>(count, rows, multiplier, growth); break;
    case 6: onChosenSet<stepLoop<2, 0, GROWTH>>(count, rows, multiplier, growth); break;
    case 7: onChosenSet<stepLoop<2, 1, GROWTH>>(count, rows, multiplier, growth); break;
    default: onChosenSet<stepLoop<2, 2, GROWTH>>(count, rows, multiplier, growth); break;
    }
}

}  // namespace

void sylvester::eliminateStep(int nl, int exchanged, int count, double* const* rows, const double* multiplier,
                              Growth* growth)
{
    if (count < 1) return;
    if (growth) stepByShape<true>(nl, exchanged, count, rows, multiplier, growth);
    else stepByShape<false>(nl, exchanged, count, rows, multiplier, growth);
}

void sylvester::addScaled(int count, double alpha, const double* x, double* y)
{
    onChosenSet<addScaledLoop>(count, alpha, x, y);
}

void sylvester::rowDots(int count, const double* row, int vectors, const double* const* x, double* sums)
{
    switch (vectors) {
    case 1: onChosenSet<rowDotsLoop<1>>(count, row, x, sums); break;
    case 2: onChosenSet<rowDotsLoop<2>>(count, row, x, sums); break;
    case 3: onChosenSet<rowDotsLoop<3>>(count, row, x, sums); break;
    default: onChosenSet<rowDotsLoop<4>>(count, row, x, sums); break;
    }
}

void sylvester::singleSystemRow(int count, double r, double s, const double* h, const double* t, double* row,
                                double* sums)
{
    if (count < 1 || (!row && !sums)) return;
    if (!row) onChosenSet<singleRowLoop<false, true>>(count, r, s, h, t, row, sums);
    else if (sums) onChosenSet<singleRowLoop<true, true>>(count, r, s, h, t, row, sums);
    else onChosenSet<singleRowLoop<true, false>>(count, r, s, h, t, row, sums);
}

void sylvester::pairSystemRows(int count, const double* c, const double* h, const double* t, double* upper,
                               double* lower, double* sums)
{
    if (count < 1 || (!upper && !sums)) return;
    if (!upper) onChosenSet<pairRowsLoop<false, true>>(count, c, h, t, upper, lower, sums);
    else if (sums) onChosenSet<pairRowsLoop<true, true>>(count, c, h, t, upper, lower, sums);
    else onChosenSet<pairRowsLoop<true, false>>(count, c, h, t, upper, lower, sums);
}

void sylvester::eliminateSteps(int steps, const StepSpan* spans)
{
    if (steps < 1) return;
    onChosenSet<stepsLoop>(steps, spans);
}
