// Compiled kernel of the dense matrix product for double and float: packed panels,
// a register-blocked micro-kernel, threads over row ranges. Each entry of the result
// receives its terms in increasing k, each term formed as in the plain loop, so the
// result does not depend on blocking, vector width or thread count. Built with
// -ffp-contract=off: a fused multiply-add would round differently.
#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

#define CON_INLINE inline __attribute__((always_inline))

std::atomic<unsigned> g_threadLimit{0};

typedef double VecD __attribute__((vector_size(32)));
typedef float VecF __attribute__((vector_size(32)));
template <class T> struct VecOf;
template <> struct VecOf<double> { using type = VecD; };
template <> struct VecOf<float> { using type = VecF; };
template <class T> using Vec = typename VecOf<T>::type;
template <class T> constexpr unsigned lanes = 32 / sizeof(T);

constexpr unsigned MR = 6;    // rows of the micro-tile
constexpr unsigned NV = 2;    // vectors per micro-tile row
constexpr unsigned KC = 256;  // depth of a packed panel
constexpr unsigned MC = 72;   // rows of a packed A block (multiple of MR)

template <class T> constexpr unsigned NR = NV * lanes<T>;
template <class T> constexpr unsigned NC = 96 * NR<T>;

// Why a plain multiply-add per term is exact: the running sum starts at +0 and can
// never become -0 (x + y is -0 only when both are -0), so adding +-0 leaves it as it
// is, and a*(+-1) is +-a exactly. For finite factors, sum + a*b therefore equals what
// the rules give (a skipped zero term, sum + b, sum - a, ...). Only a non-finite factor
// met by a zero partner differs (Inf * 0 is NaN): panels holding a non-finite value take
// the careful kernel, which skips zero partners explicitly at the steps that need it.

template <class T>
CON_INLINE bool nonFinite(T x)
{
    return !(std::fabs(x) <= std::numeric_limits<T>::max());
}

template <class T>
CON_INLINE void packA(unsigned rowsHere, unsigned kc, const T* a, const unsigned* aOff, unsigned i0, unsigned p0,
                      T* ap, unsigned char* fa)
{
    for (unsigned ir = 0; ir < rowsHere; ir += MR) {
        const unsigned mr = std::min(MR, rowsHere - ir);
        const T* rowp[MR];
        for (unsigned r = 0; r < MR; ++r) rowp[r] = r < mr ? a + aOff[i0 + ir + r] + p0 : nullptr;
        T* out = ap + static_cast<size_t>(ir) * kc;
        unsigned char* flag = fa + static_cast<size_t>(ir / MR) * kc;
        for (unsigned k = 0; k < kc; ++k) {
            bool special = false;
            for (unsigned r = 0; r < MR; ++r) {
                const T x = r < mr ? rowp[r][k] : T(0);
                out[k * MR + r] = x;
                special |= nonFinite(x);
            }
            flag[k] = special;
        }
    }
}

template <class T>
CON_INLINE void packB(unsigned kc, unsigned nc, const T* b, const unsigned* bOff, unsigned p0, unsigned j0, T* bp,
                      unsigned char* fb)
{
    constexpr unsigned nr = NR<T>;
    for (unsigned jr = 0; jr < nc; jr += nr) {
        const unsigned w = std::min(nr, nc - jr);
        T* out = bp + static_cast<size_t>(jr) * kc;
        unsigned char* flag = fb + static_cast<size_t>(jr / nr) * kc;
        for (unsigned k = 0; k < kc; ++k) {
            const T* src = b + bOff[p0 + k] + j0 + jr;
            bool special = false;
            for (unsigned c = 0; c < nr; ++c) {
                const T x = c < w ? src[c] : T(0);
                out[k * nr + c] = x;
                special |= nonFinite(x);
            }
            flag[k] = special;
        }
    }
}

template <class T>
CON_INLINE void broadcast(T x, Vec<T>& v)
{
    for (unsigned i = 0; i < lanes<T>; ++i) v[i] = x;
}

/// c (MR x NR tile, row stride ldc) += the kc terms of the packed panels, in k order.
/// `careful`: some factor in the panels is not finite, so zero partners are skipped
/// explicitly at the steps the flags mark; otherwise every step is a plain multiply-add.
template <class T, bool careful>
CON_INLINE void microKernel(unsigned kc, const T* ap, const T* bp, const unsigned char* fa, const unsigned char* fb,
                            T* c, size_t ldc)
{
    using V = Vec<T>;
    constexpr unsigned W = lanes<T>;
    constexpr unsigned nr = NR<T>;
    V acc[MR][NV];
    for (unsigned r = 0; r < MR; ++r)
        for (unsigned v = 0; v < NV; ++v) std::memcpy(&acc[r][v], c + r * ldc + v * W, sizeof(V));
    for (unsigned k = 0; k < kc; ++k) {
        V b[NV];
        for (unsigned v = 0; v < NV; ++v) std::memcpy(&b[v], bp + k * nr + v * W, sizeof(V));
        const T* a = ap + k * MR;
        if (!careful || !(fa[k] | fb[k])) {
            for (unsigned r = 0; r < MR; ++r) {
                V av;
                broadcast(a[r], av);
                for (unsigned v = 0; v < NV; ++v) acc[r][v] = acc[r][v] + av * b[v];
            }
        } else {
            for (unsigned r = 0; r < MR; ++r) {
                if (a[r] == T(0)) continue;
                V av;
                broadcast(a[r], av);
                for (unsigned v = 0; v < NV; ++v) {
                    V t = av * b[v];
                    t = (b[v] == T(0)) ? V{} : t;
                    acc[r][v] = acc[r][v] + t;
                }
            }
        }
    }
    for (unsigned r = 0; r < MR; ++r)
        for (unsigned v = 0; v < NV; ++v) std::memcpy(c + r * ldc + v * W, &acc[r][v], sizeof(V));
}

/// The common case, all factors finite: every step is a plain multiply-add. Named
/// accumulators keep the 12 partial sums in registers.
template <class T>
CON_INLINE void fastKernel(unsigned kc, const T* ap, const T* bp, T* c, size_t ldc)
{
    static_assert(MR == 6 && NV == 2, "the named accumulators assume a 6 x 2-vector tile");
    using V = Vec<T>;
    constexpr unsigned W = lanes<T>;
    constexpr unsigned nr = NR<T>;
#define CON_LOAD(r)                                                                                \
    V c##r##0, c##r##1;                                                                            \
    std::memcpy(&c##r##0, c + r * ldc, sizeof(V));                                                 \
    std::memcpy(&c##r##1, c + r * ldc + W, sizeof(V));
#define CON_STEP(r)                                                                                \
    broadcast(a[r], av);                                                                           \
    c##r##0 = c##r##0 + av * b0;                                                                   \
    c##r##1 = c##r##1 + av * b1;
#define CON_STORE(r)                                                                               \
    std::memcpy(c + r * ldc, &c##r##0, sizeof(V));                                                 \
    std::memcpy(c + r * ldc + W, &c##r##1, sizeof(V));
    CON_LOAD(0) CON_LOAD(1) CON_LOAD(2) CON_LOAD(3) CON_LOAD(4) CON_LOAD(5)
    for (unsigned k = 0; k < kc; ++k) {
        V b0, b1, av;
        std::memcpy(&b0, bp + k * nr, sizeof(V));
        std::memcpy(&b1, bp + k * nr + W, sizeof(V));
        const T* a = ap + k * MR;
        CON_STEP(0) CON_STEP(1) CON_STEP(2) CON_STEP(3) CON_STEP(4) CON_STEP(5)
    }
    CON_STORE(0) CON_STORE(1) CON_STORE(2) CON_STORE(3) CON_STORE(4) CON_STORE(5)
#undef CON_LOAD
#undef CON_STEP
#undef CON_STORE
}

/// The AVX intrinsics of one element type, for fastKernelAvx2.
template <class T> struct Avx;
template <> struct Avx<double> {
    using V = __m256d;
    static constexpr unsigned W = 4;
    __attribute__((target("avx2"))) static CON_INLINE V load(const double* p) { return _mm256_loadu_pd(p); }
    __attribute__((target("avx2"))) static CON_INLINE void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    __attribute__((target("avx2"))) static CON_INLINE V broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    __attribute__((target("avx2"))) static CON_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    __attribute__((target("avx2"))) static CON_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
};
template <> struct Avx<float> {
    using V = __m256;
    static constexpr unsigned W = 8;
    __attribute__((target("avx2"))) static CON_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
    __attribute__((target("avx2"))) static CON_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    __attribute__((target("avx2"))) static CON_INLINE V broadcast(const float* p) { return _mm256_broadcast_ss(p); }
    __attribute__((target("avx2"))) static CON_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    __attribute__((target("avx2"))) static CON_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
};

/// fastKernel written with AVX intrinsics: the broadcasts come straight from memory, so
/// the 12 accumulators, two B vectors, the broadcast and one product fit the 16 registers.
template <class T>
__attribute__((target("avx2"))) void fastKernelAvx2(unsigned kc, const T* ap, const T* bp, T* c, size_t ldc)
{
    using A = Avx<T>;
    using V = typename A::V;
    constexpr unsigned W = A::W;
    V c00 = A::load(c), c01 = A::load(c + W), c10 = A::load(c + ldc), c11 = A::load(c + ldc + W);
    V c20 = A::load(c + 2 * ldc), c21 = A::load(c + 2 * ldc + W), c30 = A::load(c + 3 * ldc);
    V c31 = A::load(c + 3 * ldc + W), c40 = A::load(c + 4 * ldc), c41 = A::load(c + 4 * ldc + W);
    V c50 = A::load(c + 5 * ldc), c51 = A::load(c + 5 * ldc + W);
    for (unsigned k = 0; k < kc; ++k) {
        const V b0 = A::load(bp + k * 2 * W), b1 = A::load(bp + k * 2 * W + W);
        const T* a = ap + k * MR;
        V av = A::broadcast(a + 0);
        c00 = A::add(c00, A::mul(av, b0));
        c01 = A::add(c01, A::mul(av, b1));
        av = A::broadcast(a + 1);
        c10 = A::add(c10, A::mul(av, b0));
        c11 = A::add(c11, A::mul(av, b1));
        av = A::broadcast(a + 2);
        c20 = A::add(c20, A::mul(av, b0));
        c21 = A::add(c21, A::mul(av, b1));
        av = A::broadcast(a + 3);
        c30 = A::add(c30, A::mul(av, b0));
        c31 = A::add(c31, A::mul(av, b1));
        av = A::broadcast(a + 4);
        c40 = A::add(c40, A::mul(av, b0));
        c41 = A::add(c41, A::mul(av, b1));
        av = A::broadcast(a + 5);
        c50 = A::add(c50, A::mul(av, b0));
        c51 = A::add(c51, A::mul(av, b1));
    }
    A::store(c, c00);
    A::store(c + W, c01);
    A::store(c + ldc, c10);
    A::store(c + ldc + W, c11);
    A::store(c + 2 * ldc, c20);
    A::store(c + 2 * ldc + W, c21);
    A::store(c + 3 * ldc, c30);
    A::store(c + 3 * ldc + W, c31);
    A::store(c + 4 * ldc, c40);
    A::store(c + 4 * ldc + W, c41);
    A::store(c + 5 * ldc, c50);
    A::store(c + 5 * ldc + W, c51);
}

template <class T, bool avx>
CON_INLINE void tileKernel(unsigned kc, const T* ap, const T* bp, const unsigned char* fa, const unsigned char* fb,
                           T* c, size_t ldc)
{
    bool careful = false;
    for (unsigned k = 0; k < kc; ++k) careful |= (fa[k] | fb[k]) != 0;
    if (careful) microKernel<T, true>(kc, ap, bp, fa, fb, c, ldc);
    else if constexpr (avx) fastKernelAvx2<T>(kc, ap, bp, c, ldc);
    else fastKernel<T>(kc, ap, bp, c, ldc);
}

template <class T>
struct Product {
    unsigned m, n, k;
    const T* a;
    const unsigned* aOff;
    const T* b;
    const unsigned* bOff;
    T* r;
};

struct FreeStorage {
    void operator()(void* p) const { std::free(p); }
};

/// The packing buffers of one thread and the non-finite flags of each packed step.
struct Scratch {
    std::unique_ptr<void, FreeStorage> packA, packB;
    std::vector<unsigned char> flagsA, flagsB;
};

/// The buffers for rows [m0, m1) of the product, sized to the product at hand (whole 64-byte
/// lines), not to the largest panel. Memory that cannot be had is refused as the containers
/// refuse it: Error code 2 (wq_error_array_alloc).
template <class T>
Scratch scratchFor(const Product<T>& P, unsigned m0, unsigned m1)
{
    constexpr unsigned nr = NR<T>;
    const size_t kcMax = std::min(KC, P.k);
    const size_t mcMax = std::min<size_t>(MC, (m1 - m0 + MR - 1) / MR * MR);
    const size_t ncMax = std::min<size_t>(NC<T>, (P.n + nr - 1) / nr * nr);
    auto lineBytes = [](size_t bytes) { return (bytes + 63) / 64 * 64; };
    Scratch s;
    s.packA.reset(std::aligned_alloc(64, lineBytes(sizeof(T) * mcMax * kcMax)));
    s.packB.reset(std::aligned_alloc(64, lineBytes(sizeof(T) * ncMax * kcMax)));
    bool flagsHad = true;
    try {
        s.flagsA.resize(mcMax / MR * kcMax);
        s.flagsB.resize(ncMax / nr * kcMax);
    } catch (const std::bad_alloc&) {
        flagsHad = false;
    }
    if (!s.packA || !s.packB || !flagsHad)
        throw Error("CON_Matrix_t::multiply(...)", "Memory could not be allocated.", wq_error_array_alloc);
    return s;
}

/// Rows [m0, m1) of the product, blocked for the caches, in the buffers of scratchFor.
template <class T, bool avx>
CON_INLINE void blockedRows(const Product<T>& P, unsigned m0, unsigned m1, Scratch& s)
{
    constexpr unsigned nr = NR<T>;
    constexpr unsigned nc = NC<T>;
    T* ap = static_cast<T*>(s.packA.get());
    T* bp = static_cast<T*>(s.packB.get());
    T edge[MR * nr];

    for (unsigned j0 = 0; j0 < P.n; j0 += nc) {
        const unsigned ncHere = std::min(nc, P.n - j0);
        for (unsigned p0 = 0; p0 < P.k; p0 += KC) {
            const unsigned kc = std::min(KC, P.k - p0);
            packB(kc, ncHere, P.b, P.bOff, p0, j0, bp, s.flagsB.data());
            for (unsigned i0 = m0; i0 < m1; i0 += MC) {
                const unsigned mc = std::min(MC, m1 - i0);
                packA(mc, kc, P.a, P.aOff, i0, p0, ap, s.flagsA.data());
                for (unsigned jr = 0; jr < ncHere; jr += nr) {
                    const unsigned w = std::min(nr, ncHere - jr);
                    const T* bpanel = bp + static_cast<size_t>(jr) * kc;
                    const unsigned char* fb = s.flagsB.data() + static_cast<size_t>(jr / nr) * kc;
                    for (unsigned ir = 0; ir < mc; ir += MR) {
                        const unsigned h = std::min(MR, mc - ir);
                        const T* apanel = ap + static_cast<size_t>(ir) * kc;
                        const unsigned char* fa = s.flagsA.data() + static_cast<size_t>(ir / MR) * kc;
                        T* c = P.r + static_cast<size_t>(i0 + ir) * P.n + j0 + jr;
                        if (h == MR && w == nr) {
                            tileKernel<T, avx>(kc, apanel, bpanel, fa, fb, c, P.n);
                        } else {
                            std::memset(edge, 0, sizeof edge);
                            for (unsigned r = 0; r < h; ++r) std::memcpy(edge + r * nr, c + r * size_t(P.n), sizeof(T) * w);
                            tileKernel<T, avx>(kc, apanel, bpanel, fa, fb, edge, nr);
                            for (unsigned r = 0; r < h; ++r) std::memcpy(c + r * size_t(P.n), edge + r * nr, sizeof(T) * w);
                        }
                    }
                }
            }
        }
    }
}

template <class T>
__attribute__((target("avx2"))) void blockedRowsAvx2(const Product<T>& P, unsigned m0, unsigned m1, Scratch& s)
{
    blockedRows<T, true>(P, m0, m1, s);
}

template <class T>
void blockedRowsBaseline(const Product<T>& P, unsigned m0, unsigned m1, Scratch& s)
{
    blockedRows<T, false>(P, m0, m1, s);
}

template <class T>
void rowRange(const Product<T>& P, unsigned m0, unsigned m1, Scratch& s)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) blockedRowsAvx2(P, m0, m1, s);
    else blockedRowsBaseline(P, m0, m1, s);
}

/// Threads for a job of `work` multiply-adds over `units` independent pieces.
unsigned threadsFor(double work, unsigned units)
{
    constexpr double perThread = 4.0e6;  // below this a thread costs more than it saves
    const unsigned limit = con_kernel_threads();
    const unsigned byWork = static_cast<unsigned>(std::min(work / perThread, 1024.0));
    return std::max(1u, std::min({limit, byWork, units}));
}

/// Small products in row-update order without packing. The term a*b is skipped for a
/// zero factor and otherwise added as is: exact for +-1 factors, see above.
template <class T>
void multiplySmall(const Product<T>& P)
{
    for (unsigned i = 0; i < P.m; ++i) {
        const T* arow = P.a + P.aOff[i];
        T* r = P.r + static_cast<size_t>(i) * P.n;
        for (unsigned p = 0; p < P.k; ++p) {
            const T a = arow[p];
            if (a == T(0)) continue;
            const T* b = P.b + P.bOff[p];
            for (unsigned j = 0; j < P.n; ++j)
                if (b[j] != T(0)) r[j] = r[j] + a * b[j];
        }
    }
}

template <class T>
void multiplyThreaded(const Product<T>& P)
{
    constexpr double small = 48.0 * 48.0 * 48.0;  // below this, packing costs more than it saves
    if (double(P.m) * P.n * P.k <= small) {
        multiplySmall(P);
        return;
    }
    const unsigned tiles = (P.m + MR - 1) / MR;
    const unsigned threads = threadsFor(double(P.m) * P.n * P.k, tiles);
    if (threads == 1) {
        Scratch s = scratchFor(P, 0, P.m);
        rowRange(P, 0, P.m, s);
        return;
    }
    std::vector<std::thread> pool;
    unsigned start = 0;
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (unsigned t = 0; t < threads; ++t) {
        const unsigned tilesHere = tiles / threads + (t < tiles % threads ? 1 : 0);
        const unsigned end = std::min(P.m, start + tilesHere * MR);
        ranges.emplace_back(start, end);
        start = end;
    }
    // Every thread's buffers are had before any thread starts: a refusal leaves no thread
    // behind and R untouched beyond its zeros.
    std::vector<Scratch> scratch;
    for (const auto& range : ranges) scratch.push_back(scratchFor(P, range.first, range.second));
    uti_start_threads(pool, threads - 1, [&P, &ranges, &scratch](unsigned t) {
        rowRange(P, ranges[t].first, ranges[t].second, scratch[t]);
    });
    rowRange(P, ranges[0].first, ranges[0].second, scratch[0]);
    for (auto& th : pool) th.join();
}

}  // namespace

void con_set_kernel_threads(unsigned threads)
{
    g_threadLimit.store(threads);
}

unsigned con_kernel_threads()
{
    const unsigned limit = g_threadLimit.load();
    return limit ? limit : uti_usable_threads();
}

void con_multiply_kernel(unsigned m, unsigned n, unsigned k, const double* a, const unsigned* aOffsets,
                         const double* b, const unsigned* bOffsets, double* r)
{
    multiplyThreaded(Product<double>{m, n, k, a, aOffsets, b, bOffsets, r});
}

void con_multiply_kernel(unsigned m, unsigned n, unsigned k, const float* a, const unsigned* aOffsets,
                         const float* b, const unsigned* bOffsets, float* r)
{
    multiplyThreaded(Product<float>{m, n, k, a, aOffsets, b, bOffsets, r});
}
