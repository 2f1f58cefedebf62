// Potential of a dipole modelled as two smoothed point sources, its surface integral
// whose sum over a closed surface is the volume integral of the potential, and the
// surface-node helpers: marking, moving onto the average sphere and masked copies.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_ElementPoints.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>
#include <cmath>

namespace fel {

int32_t gatherElement(const int32_t* kn, int32_t ld, const int32_t* counts, int32_t e, const double* xyz,
                      int32_t ldxyz, int32_t dims, int32_t* nodes, double* local)
{
    // The clamp keeps reads inside the element's own column of kn, even if the stored count is
    // negative or above ld.
    const int32_t n = std::clamp(counts[e - 1], 0, ld);
    for (int32_t k = 0; k < n; ++k) {
        nodes[k] = kn[int64_t(e - 1) * ld + k];
        for (int c = 0; c < 3; ++c)
            local[3 * k + c] = nodes[k] > 0 && c < dims ? xyz[int64_t(c) * ldxyz + nodes[k] - 1] : 0.0;
    }
    return n;
}

namespace {

constexpr double pi = 3.141592653589793;
constexpr int32_t surfaceNodes = 4;  // node numbers per surface element

// Potential kernel of a ball of radius c with unit charge: inside (3 - s/c^2)/(2c).
double smoothed(double s, double c) { return s < c * c ? (3.0 - s / (c * c)) / (2.0 * c) : 1.0 / std::sqrt(s); }

int32_t surfaceElements() { return word<int32_t>(fla1_, 5); }

}  // namespace

}  // namespace fel

using namespace fel;

extern "C" {

// Adds the potential of source isrc to phi and returns the poles and the factor d that eleobf_
// needs for the same source. The dipole becomes charges +|m|/b and -|m|/b set b apart along the
// moment. phi is added to, so the caller zeroes it before the first source; the moment's length is
// a divisor and must not be 0.
void feynma_(const double* pos, const double* x, double* phi, const double* mom, double* poleP, double* poleM,
             double* d, const int32_t* isrc)
{
    const int32_t ld = fla1_.nodes, dims = std::min(fla1_.dimension, 3), k = *isrc - 1;
    // c is both half the pole distance and the radius of the smoothed balls, so the balls touch at
    // the source position. With b = 4 and moment (0, 0, 2) the poles lie 2 above and 2 below the
    // source, where both kernels are 1/2 and cancel.
    const double b = dip1_.modelDistance, c = 0.5 * b;
    double m[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    for (int32_t l = 0; l < dims; ++l) {
        m[l] = mom[int64_t(l) * ld + k];
        p[l] = pos[int64_t(l) * ld + k];
    }
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    *d = length / (4.0 * pi * b * inpu_.sigma0);
    for (int l = 0; l < 3; ++l) {
        poleP[l] = p[l] + c / length * m[l];
        poleM[l] = p[l] - c / length * m[l];
    }
    const int32_t n = geo1_.nodes, nd = std::min(geo1_.dimension, 3);
    for (int32_t i = 0; i < n; ++i) {
        double sp = 0, sm = 0;
        for (int32_t l = 0; l < 3; ++l) {
            const double xi = l < nd ? x[int64_t(l) * n + i] : 0.0;
            sp += (xi - poleP[l]) * (xi - poleP[l]);
            sm += (xi - poleM[l]) * (xi - poleM[l]);
        }
        phi[i] += *d * (smoothed(sp, c) - smoothed(sm, c));
    }
}

// The divergence of r/|r| is 2/|r|, so half the flux of that unit vector through a closed surface
// is the volume integral of 1/|r|. The point-source form serves although phi is smoothed:
// smoothing lowers both poles' integrals equally, which cancels as long as both balls lie inside
// the surface. The sign relies on outward normals.
void eleobf_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* x, const int32_t* ie,
             const double* poleP, const double* poleM, const double* d, double* result)
{
    fek::runKernelRoutine([&] {
        int32_t nodes[32] = {};
        double local[3 * 32] = {};
        const int32_t n = gatherElement(kn, surfaceNodes, nkn, *ie, x, geo1_.nodes, std::min(geo1_.dimension, 3),
                                        nodes, local);
        *result = 0.0;
        // The fourth text is not null, which makes forEachElementPoint fill the normal; its length
        // already carries the area, so detj is not needed.
        forEachElementPoint(ktyp[*ie - 1], nodes, n, local, {"eleobf 1", "eleobf 2", "eleobf 3", "eleobf 4"},
                            [&](const ElementPoint& point) {
                                double rp = 0, rm = 0;
                                for (int c = 0; c < 3; ++c) {
                                    rp += (point.y[c] - poleP[c]) * (point.y[c] - poleP[c]);
                                    rm += (point.y[c] - poleM[c]) * (point.y[c] - poleM[c]);
                                }
                                rp = std::sqrt(rp);
                                rm = std::sqrt(rm);
                                double flux = 0;
                                for (int c = 0; c < 3; ++c)
                                    flux += ((point.y[c] - poleP[c]) / rp - (point.y[c] - poleM[c]) / rm) *
                                            point.normal[c];
                                *result += 0.5 * *d * point.weight * flux;
                            });
    });
}

// feynma_ must run first because it sets the poles and d that eleobf_ takes. avg is a running
// total over sources; with flag 49 off it stays untouched while phi is still updated.
void avefey_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* x, const double* pos,
             const double* mom, double* phi, double* avg, const int32_t* isrc)
{
    double poleP[3], poleM[3], d = 0;
    feynma_(pos, x, phi, mom, poleP, poleM, &d, isrc);
    if (!fek::log1(49)) return;
    for (int32_t e = 1; e <= surfaceElements(); ++e) {
        double part = 0;
        eleobf_(kn, ktyp, nkn, x, &e, poleP, poleM, &d, &part);
        *avg += part;
    }
}

void knodef_(const int32_t* kn, const int32_t* nkn, int32_t* flag)
{
    const int32_t n = geo1_.nodes;
    std::fill(flag, flag + std::max(n, 0), 0);
    for (int32_t e = 0; e < surfaceElements(); ++e)
        for (int32_t k = 0; k < std::clamp(nkn[e], 0, surfaceNodes); ++k) {
            const int32_t node = kn[int64_t(e) * surfaceNodes + k];
            // A node shared by several elements is simply set again; numbers outside 1..n, such as
            // 0 for an absent node, are skipped.
            if (node >= 1 && node <= n) flag[node - 1] = 1;
        }
}

void radcor_(const int32_t* kn, const int32_t* nkn, double* x)
{
    const int32_t n = geo1_.nodes, dims = std::min(geo1_.dimension, 3);
    double radius = 0;
    // Mean half extent: 180, 160 and 140 give (90 + 80 + 70) / 3 = 80.
    for (int32_t k = 0; k < dims; ++k) radius += geo2_.extent[k] / 2.0;
    radius /= dims;
    for (int32_t e = 0; e < surfaceElements(); ++e)
        for (int32_t k = 0; k < std::clamp(nkn[e], 0, surfaceNodes); ++k) {
            const int32_t node = kn[int64_t(e) * surfaceNodes + k];
            if (node < 1 || node > n) continue;
            double length = 0;
            for (int32_t c = 0; c < dims; ++c) length += x[int64_t(c) * n + node - 1] * x[int64_t(c) * n + node - 1];
            length = std::sqrt(length);
            // Scales about the origin. A node shared by several elements is met again with its
            // length already at radius, so the factor is then 1 up to rounding.
            for (int32_t c = 0; c < dims; ++c) x[int64_t(c) * n + node - 1] *= radius / length;
        }
    fel::say(" average radius of surface now " + fek::editF(radius, 12, 5));
}

// list gives the 1-based node whose flag decides for entry i; where that flag is not positive, dst
// keeps its former value.
void rangko_(const void*, const int32_t* list, const int32_t* flag, const double* src, double* dst)
{
    for (int32_t i = 0; i < geo1_.symmetricEntries; ++i)
        if (flag[list[i] - 1] > 0) dst[i] = src[i];
}
}
