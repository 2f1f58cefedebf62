// The edge integrals and triangle weights of DV_SIM_BEMWeights.cpp four at a time, with
// AVX2 and the vector logarithm and arc tangent of the C library's vector math (libmvec).
// The file is compiled for AVX2 and FMA and holds nothing else: it runs only after the
// caller found both on the processor. Every lane computes what the scalar code computes,
// with the same guards; the results differ from it only by rounding.
#include "dorvane_toolbox/simulator/bem/DV_SIM_BEMWeightsAvx2.h"

#include <immintrin.h>

extern "C" {
__m256d _ZGVdN4v_log(__m256d);
__m256d _ZGVdN4vv_atan2(__m256d, __m256d);
}

namespace {

struct V3 {
    __m256d x, y, z;
};

inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d dot(const V3& a, const V3& b) { return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z)); }
inline V3 minus(const V3& a, const V3& b) { return {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)}; }
inline V3 cross(const V3& a, const V3& b)
{
    return {sub(mul(a.y, b.z), mul(a.z, b.y)), sub(mul(a.z, b.x), mul(a.x, b.z)), sub(mul(a.x, b.y), mul(a.y, b.x))};
}
inline __m256d absolute(__m256d a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline __m256d greater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }

// The gathers with an explicit zero source and a full mask: the plain forms start from an
// undefined register, which the compiler reports as possibly uninitialised.
inline __m256d gatherDoubles(const double* base, __m128i index)
{
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}
inline __m128i gatherInts(const int* base, __m128i index)
{
    return _mm_mask_i32gather_epi32(_mm_setzero_si128(), base, index, _mm_set1_epi32(-1), 4);
}

/// The points of four nodes, from the x, y, z rows of the relative positions.
inline V3 gather(const double* relative, __m128i index3)
{
    return {gatherDoubles(relative, index3), gatherDoubles(relative + 1, index3),
            gatherDoubles(relative + 2, index3)};
}

}  // namespace

size_t dv_sim_edge_integrals_avx2(size_t edges, const int* ends, const double* edgeLengths, const double* relative,
                                  const double* lengths, double* gamma)
{
    const __m256d zero = _mm256_setzero_pd(), tiny = _mm256_set1_pd(1e-30), one = _mm256_set1_pd(1.0);
    size_t e = 0;
    for (; e + 4 <= edges; e += 4) {
        // ends holds (a, b) pairs: the even entries are the starts, the odd ones the ends.
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends + 2 * e));
        const __m256i picked = _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        const __m128i a = _mm256_castsi256_si128(picked), b = _mm256_extracti128_si256(picked, 1);
        const __m128i a3 = _mm_add_epi32(a, _mm_add_epi32(a, a)), b3 = _mm_add_epi32(b, _mm_add_epi32(b, b));
        const V3 ya = gather(relative, a3), yb = gather(relative, b3);
        const __m256d la = gatherDoubles(lengths, a), lb = gatherDoubles(lengths, b);
        const __m256d L = _mm256_loadu_pd(edgeLengths + e);
        const V3 d = minus(yb, ya);
        const __m256d da = dot(ya, d), db = dot(yb, d);
        const __m256d forward = _mm256_cmp_pd(add(da, db), zero, _CMP_GE_OQ);
        const __m256d num = _mm256_blendv_pd(sub(mul(la, L), da), add(mul(lb, L), db), forward);
        const __m256d den = _mm256_blendv_pd(sub(mul(lb, L), db), add(mul(la, L), da), forward);
        const __m256d usable = _mm256_and_pd(greater(absolute(num), tiny), greater(absolute(den), tiny));
        const __m256d q = _mm256_blendv_pd(num, _mm256_div_pd(num, den), usable);
        const __m256d positive = greater(q, zero);
        const __m256d logarithm = _mm256_and_pd(_ZGVdN4v_log(_mm256_blendv_pd(one, q, positive)), positive);
        const __m256d value = _mm256_blendv_pd(logarithm, _mm256_div_pd(logarithm, L), greater(L, tiny));
        _mm256_storeu_pd(gamma + e, value);
    }
    return e;
}

size_t dv_sim_triangle_weights_avx2(size_t triangles, const int* corners, const int* triangleEdges,
                                    const double* relative, const double* lengths, const double* gamma, int skipNode,
                                    double divisor, double* out)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d tiny = _mm256_set1_pd(1e-30), small = _mm256_set1_pd(1e-20), by = _mm256_set1_pd(divisor);
    const __m128i stride = _mm_setr_epi32(0, 3, 6, 9), skip = _mm_set1_epi32(skipNode);
    size_t t = 0;
    alignas(32) double w[3][4];
    for (; t + 4 <= triangles; t += 4) {
        const int* c = corners + 3 * t;
        const int* g = triangleEdges + 3 * t;
        __m128i node[3], edge[3];
        for (int k = 0; k < 3; ++k) {
            node[k] = gatherInts(c + k, stride);
            edge[k] = gatherInts(g + k, stride);
        }
        V3 y[3];
        __m256d l[3], gm[3];
        for (int k = 0; k < 3; ++k) {
            y[k] = gather(relative, _mm_add_epi32(node[k], _mm_add_epi32(node[k], node[k])));
            l[k] = gatherDoubles(lengths, node[k]);
            gm[k] = gatherDoubles(gamma, edge[k]);
        }
        // The row's own triangles (those with the row's node as a corner) add nothing.
        const __m128i own = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(node[0], skip), _mm_cmpeq_epi32(node[1], skip)),
                                         _mm_cmpeq_epi32(node[2], skip));
        const V3 z0 = cross(y[1], y[2]), z1 = cross(y[2], y[0]), z2 = cross(y[0], y[1]);
        const __m256d triple = dot(y[0], z0);
        const __m256d den = add(add(add(mul(mul(l[0], l[1]), l[2]), mul(dot(y[0], y[1]), l[2])),
                                    mul(dot(y[0], y[2]), l[1])),
                                mul(dot(y[1], y[2]), l[0]));
        const __m256d Omega =
            _mm256_blendv_pd(tiny, mul(two, _ZGVdN4vv_atan2(triple, den)), greater(absolute(den), tiny));
        __m256d keep = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(own)), greater(absolute(Omega), small));
        const V3 n = {add(add(z0.x, z1.x), z2.x), add(add(z0.y, z1.y), z2.y), add(add(z0.z, z1.z), z2.z)};
        const V3 e01 = minus(y[0], y[1]), e12 = minus(y[1], y[2]), e20 = minus(y[2], y[0]);
        const V3 sum = {add(add(mul(e01.x, gm[0]), mul(e12.x, gm[1])), mul(e20.x, gm[2])),
                        add(add(mul(e01.y, gm[0]), mul(e12.y, gm[1])), mul(e20.y, gm[2])),
                        add(add(mul(e01.z, gm[0]), mul(e12.z, gm[1])), mul(e20.z, gm[2]))};
        const __m256d squared = dot(n, n);
        const __m256d nLength = _mm256_and_pd(_mm256_sqrt_pd(squared), greater(squared, zero));
        const __m256d q2 = _mm256_blendv_pd(one, mul(nLength, nLength), greater(nLength, tiny));
        // Vertex k: (z_k . n) Omega + ((y_k+1 - y_k+2) . sum) triple, over |n|^2.
        const V3* z[3] = {&z0, &z1, &z2};
        const V3* opposite[3] = {&e12, &e20, &e01};
        for (int k = 0; k < 3; ++k) {
            const __m256d value =
                _mm256_div_pd(add(mul(dot(*z[k], n), Omega), mul(dot(*opposite[k], sum), triple)), q2);
            _mm256_store_pd(w[k], _mm256_and_pd(_mm256_div_pd(value, by), keep));
        }
        const int mask = _mm256_movemask_pd(keep);
        for (int lane = 0; lane < 4; ++lane)
            if (mask & (1 << lane))
                for (int k = 0; k < 3; ++k) out[c[3 * lane + k]] += w[k][lane];
    }
    return t;
}
