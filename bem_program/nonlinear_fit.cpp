// Model operations of the dipole fit and the fit itself. All lengths are scaled so that
// the typical source-electrode distance is 1 while the solver runs.
#include "bem_program/nonlinear_fit.h"

#include "bem_program/linear_inverse.h"
#include "bem_program/separable_least_squares.h"
#include "bem_program/source_file.h"
#include "bem_program/source_potential.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>

namespace tesdak {

namespace {

// Fits dipole positions, directions and moments to measured potentials by separable least squares.
// d_alin_inverse scales the lengths, loads the start values from source into p and runs decouple,
// once for all samples or once per sample when the sources move. decouple is handed d_transeval
// for the transfer matrix and d_dtranseval for its derivatives, which build on trans_dip and
// dtrans_dip. All of them find a source's entries through pos_index, ang_index and lin_index and
// use the shared b and bi, so these must be set before the fit.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kMaxIterations = 25;
constexpr float kImprovement = 0.005f;
constexpr float kSingularTolerance = 0.001f;

int positionKind(const source_rec& s) { return s.flags & kPositionKind; }
bool stationaryOrientation(const source_rec& s) { return (s.flags & kOrientationStationary) != 0; }
bool positionMirrored(const source_rec& s) { return (s.flags & kPositionMirror) != 0; }
bool orientationMirrored(const source_rec& s) { return (s.flags & kOrientationMirror) != 0; }
// A mirrored source reads its partner's slots in p, so only the unmirrored one may write them;
// otherwise the reflected position would overwrite the start value.
bool ownsPosition(const source_rec& s) { return positionKind(s) != 0 && !positionMirrored(s); }
bool ownsOrientation(const source_rec& s) { return stationaryOrientation(s) && !orientationMirrored(s); }

// The position of source s for the parameters p.
void positionOf(const source_rec& s, const float* p, float* out)
{
    if (positionKind(s) == 0) {
        std::memcpy(out, s.pos, sizeof s.pos);
        return;
    }
    std::memcpy(out, &p[s.pos_index], 3 * sizeof(float));
    // Reflection in the plane: with the plane at 1, coordinate 3 becomes -1.
    if (positionMirrored(s)) out[s.mirror_axis] = 2 * s.mirror_plane - out[s.mirror_axis];
}

void anglesOf(const source_rec& s, const float* p, float* theta, float* alfa)
{
    *theta = p[s.ang_index];
    *alfa = p[s.ang_index + 1];
    if (orientationMirrored(s)) trans_alfa_theta(alfa, theta, s.mirror_axis);
}

float** allocate(long rows, long columns, const char* failure)
{
    float** m = matrix(1, rows, 1, columns);
    if (!m) error(failure);
    return m;
}

// Coordinates of global vertex v (1-based over all interfaces).
const float* globalVertex(int v)
{
    for (int k = 0; k < ngeo; ++k) {
        // v is reduced by each interface passed: with 42 vertices on the first, vertex 50 is
        // number 8 on the second and starts at index 21.
        if (v <= geo[k].nvert) return &geo[k].vert[3 * (v - 1)];
        v -= geo[k].nvert;
    }
    return geo[0].vert;
}

// The reference point of an electrode: its vertex, or the first vertex of its triangle.
const float* electrodePoint(const elec_rec& e)
{
    if (elec_vertex) return globalVertex(e.tri);
    int t = e.tri;
    for (int k = 0; k < ngeo; ++k) {
        // Triangles are numbered from 0, hence < here where globalVertex has <= for its 1-based
        // vertices.
        if (t < geo[k].ntri) return &geo[k].vert[3 * geo[k].tri[3 * t]];
        t -= geo[k].ntri;
    }
    return geo[0].vert;
}

double lengthScale()
{
    double sum = 0.0;
    for (int i = 0; i < nsource; ++i)
        for (int k = 1; k <= nel; ++k) {
            const float* e = electrodePoint(el[k]);
            for (int a = 0; a < 3; ++a) {
                const double diff = double(source[i].pos[a]) - e[a];
                sum += diff * diff;
            }
        }
    // The inverse of the root mean square distance over the source-electrode pairs: distances 30
    // and 40 give sqrt(2 / 2500) = 0.028, about 1 / 35.4.
    return std::sqrt(nsource * static_cast<double>(nel) / sum);
}

// Vertices, source positions and mirror planes are changed together and in place, because
// potentials and reflections combine them.
void scaleLengths(float factor)
{
    for (int k = 0; k < ngeo; ++k)
        for (int i = 0; i < 3 * geo[k].nvert; ++i) geo[k].vert[i] *= factor;
    for (int i = 0; i < nsource; ++i) {
        for (float& c : source[i].pos) c *= factor;
        if (source[i].partner != -1) source[i].mirror_plane *= factor;
    }
}

void loadParameters(float* p)
{
    for (int i = 0; i < nsource; ++i) {
        const source_rec& s = source[i];
        if (ownsPosition(s)) std::memcpy(&p[s.pos_index], s.pos, sizeof s.pos);
        if (ownsOrientation(s)) {
            p[s.ang_index] = s.theta;
            p[s.ang_index + 1] = s.alfa;
        }
    }
}

void warnOutsideBound(float* p)
{
    if (!bound_func(nnpar, p))
        std::fprintf(stderr, "\nWarning: not all initial estimated source parameters\n"
                             "  comply to the compartment related constraints!\n\n");
}

void reportCondition(float k)
{
    if (k >= 0) {
        std::printf("Condition in decouple: %f\n", k);
        return;
    }
    // A negative k carries two values, the rank as its whole part and a fraction for the
    // condition: -2.25 gives rank 2 and 0.5 / 0.25 = 2.
    const int rank = static_cast<int>(std::floor(-k));
    std::printf("Matrix singular in decouple.\n");
    std::printf("   Effective rank: %d, condition: %f\n", rank, 0.5f / (-k - rank));
}

float degrees(float radians) { return radians * 180.0f / kPi; }

}  // namespace

// Negates the component of a direction along axis, with theta measured from z and alfa around z
// from x. Any other axis number leaves both angles alone.
void trans_alfa_theta(float* alfa, float* theta, int axis)
{
    switch (axis) {
    case 0:
        *alfa = kPi - *alfa;
        // Keeps alfa from exceeding pi: -pi/2 becomes 3pi/2 and is brought back to -pi/2.
        if (*alfa > kPi) *alfa -= kTwoPi;
        break;
    case 1: *alfa = -*alfa; break;
    case 2: *theta = kPi - *theta; break;
    default: break;
    }
}

// The potentials of three unit dipoles at position are computed for all totpnt vertices, and
// sphi2trans carries them through b and bi to the electrodes, one column per axis. The two counts
// are not used, so out must have the size that sphi2trans fills.
void trans_dip(int, int, const float* position, float** out)
{
    float** rows = allocate(3, totpnt, "Cannot allocate phi1 in trans_dip");
    source_rec s{};
    std::memcpy(s.pos, position, sizeof s.pos);
    sphi_dipole(&s, rows);
    sphi2trans(b, bi, rows, 3, out, 0);
    free_matrix(rows, 1, 3, 1);
}

// out[a][k][c] is the change of potential k for a unit dipole along c when position coordinate a
// moves. That 3 x 3 tensor is symmetric with trace zero, so five quadrupole columns (xx, xy, xz,
// yy, yz) carry all of it.
void dtrans_dip(int m, int, const float* position, float*** out)
{
    float** q = allocate(5, totpnt, "Cannot allocate phi1 in dtrans_dip");
    float** w = allocate(m, 5, "Cannot allocate rdr5 in dtrans_dip");
    sphi_quadrupole(position, q);
    sphi2trans(b, bi, q, 5, w, 0);
    for (int k = 1; k <= m; ++k) {
        out[1][k][1] = w[k][1];
        out[1][k][2] = w[k][2];
        out[1][k][3] = w[k][3];
        out[2][k][2] = w[k][4];
        out[2][k][3] = w[k][5];
        // The zz entry follows from the zero trace: xx = 0.5 and yy = 0.2 give -0.7.
        out[3][k][3] = -w[k][1] - w[k][4];
        out[2][k][1] = out[1][k][2];
        out[3][k][1] = out[1][k][3];
        out[3][k][2] = out[2][k][3];
    }
    free_matrix(q, 1, 5, 1);
    free_matrix(w, 1, m, 1);
}

// A source with free orientation takes one column per moment component, one with stationary
// orientation a single column for its strength along the current direction. Columns are assigned,
// not added, so the sources' lin_index ranges must not overlap.
void d_transeval(int m, int, int, float* p, float** a)
{
    float** t = allocate(m, 3, "Cannot allocate tr in d_transeval");
    for (int i = 0; i < nsource; ++i) {
        const source_rec& s = source[i];
        float position[3];
        positionOf(s, p, position);
        trans_dip(m, 3, position, t);
        if (!stationaryOrientation(s)) {
            for (int k = 1; k <= m; ++k)
                for (int j = 0; j < s.nlin; ++j) a[k][s.lin_index + j] = t[k][j + 1];
            continue;
        }
        float theta, alfa;
        anglesOf(s, p, &theta, &alfa);
        const float e[3] = {std::sin(theta) * std::cos(alfa), std::sin(theta) * std::sin(alfa), std::cos(theta)};
        for (int k = 1; k <= m; ++k) a[k][s.lin_index] = e[0] * t[k][1] + e[1] * t[k][2] + e[2] * t[k][3];
    }
    free_matrix(t, 1, m, 1);
}

// da[q][k][j] is the derivative of entry (k, j) of d_transeval's matrix by nonlinear parameter q,
// so both functions must treat mirroring and orientation alike or the solver gets wrong slopes.
void d_dtranseval(int m, int nl, int nn, float* p, float*** da)
{
    float** t = matrix(1, m, 1, 3);
    float*** dd = matrix3d(1, 3, 1, m, 1, 3);
    if (!t || !dd) error("cannot allocate dtr in d_dtranseval");
    // Each source writes only where its own parameters meet its own columns; the rest has to read
    // as zero.
    for (int q = 1; q <= nn; ++q)
        for (int k = 1; k <= m; ++k)
            for (int j = 1; j <= nl; ++j) da[q][k][j] = 0.0f;
    for (int i = 0; i < nsource; ++i) {
        const source_rec& s = source[i];
        const bool stationary = stationaryOrientation(s);
        float theta = 0, alfa = 0;
        if (stationary) anglesOf(s, p, &theta, &alfa);
        const float st = std::sin(theta), ct = std::cos(theta), sa = std::sin(alfa), ca = std::cos(alfa);
        const float e[3] = {st * ca, st * sa, ct};
        // et and ea are the derivatives of the unit vector e by theta and by alfa.
        const float et[3] = {ct * ca, ct * sa, -st};
        const float ea[3] = {-st * sa, st * ca, 0.0f};
        float position[3];
        positionOf(s, p, position);
        if (positionKind(s) != 0) {
            dtrans_dip(m, 3, position, dd);
            // The parameter belongs to the partner; the coordinate here is 2 * plane - p, whose
            // derivative by p is -1.
            if (positionMirrored(s))
                for (int k = 1; k <= m; ++k)
                    for (int bb = 1; bb <= 3; ++bb) dd[s.mirror_axis + 1][k][bb] = -dd[s.mirror_axis + 1][k][bb];
            for (int a = 1; a <= 3; ++a)
                for (int k = 1; k <= m; ++k) {
                    if (stationary)
                        da[s.pos_index + a - 1][k][s.lin_index] =
                            e[0] * dd[a][k][1] + e[1] * dd[a][k][2] + e[2] * dd[a][k][3];
                    else
                        for (int bb = 1; bb <= s.nlin; ++bb) da[s.pos_index + a - 1][k][s.lin_index + bb - 1] = dd[a][k][bb];
                }
        }
        if (stationary) {
            trans_dip(m, 3, position, t);
            float signTheta = 1.0f, signAlfa = 1.0f;
            // Reflection along axis 2 uses pi - theta, along axis 0 or 1 it uses pi - alfa or
            // -alfa, so the chain rule gives -1 for that one angle.
            if (orientationMirrored(s)) (s.mirror_axis == 2 ? signTheta : signAlfa) = -1.0f;
            for (int k = 1; k <= m; ++k) {
                da[s.ang_index][k][s.lin_index] = signTheta * (et[0] * t[k][1] + et[1] * t[k][2] + et[2] * t[k][3]);
                da[s.ang_index + 1][k][s.lin_index] = signAlfa * (ea[0] * t[k][1] + ea[1] * t[k][2] + ea[2] * t[k][3]);
            }
        }
    }
    free_matrix(t, 1, m, 1);
    free_3dmatrix(dd, 1, 3, 1, m, 1);
}

namespace {

// The solver leaves the covariance untouched when it cannot compute it; what it does
// not fill then reads as unavailable rather than as the zeros of a fresh matrix.
void markUnavailable(float** cov, int order)
{
    if (!cov) return;
    for (int i = 1; i <= order; ++i) cov[i][i] = std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

// With constraint 2 the positions follow the moments in d, which then needs up to nlpar + 3 *
// nsource rows; otherwise positions and angles go back into source. Deviations are computed only
// when sdd is given, and sdspnt is then needed too unless the sources move. The parameter nel
// hides the state's nel, which lengthScale reads, so both must agree.
float d_alin_inverse(float** y, float** d, int nlpar, int nel, int ntim, float** phi, float* sdphi, float** sdd,
                     float** sdspnt)
{
    const bool moving = constraint == 2;
    const int columns = moving ? 1 : ntim;
    float **y1 = nullptr, **f1 = nullptr, **d1 = nullptr;
    if (moving) {
        y1 = matrix(1, nel, 1, 1);
        f1 = matrix(1, nel, 1, 1);
        d1 = matrix(1, nlpar, 1, 1);
        if (!y1 || !f1 || !d1) error("Cannot allocate work matrices in alin_inverse");
    }
    float* p = vector(1, nnpar > 0 ? nnpar : 1);
    if (!p) error("Cannot allocate par in alin_inverse");
    // Up to 9 samples the covariance covers the moments of every sample, above that one set for
    // all: nlpar = 3 and nnpar = 3 give order 30 at 9 samples but 6 at 10.
    const bool full = columns <= 9;
    const int order = full ? nlpar * columns + nnpar : nnpar + nlpar;
    float** cov = nullptr;
    if (sdd) cov = allocate(order, order, "Cannot allocate cov in alin_inverse");

    const double scale = lengthScale();
    const float s = static_cast<float>(scale);
    // Must precede loadParameters, which copies the scaled positions into p.
    scaleLengths(s);
    const float invS = static_cast<float>(1.0 / scale);
    // A dipole's potential falls with the square of the distance, so moments fitted at scaled
    // lengths come out multiplied by scale * scale: a scale of 0.02 makes them 0.0004 times the
    // real ones, and invS2 = 2500 undoes it.
    const float invS2 = static_cast<float>(1.0 / (scale * scale));
    float relative = 0.0f, k = 0.0f, rms = 0.0f;

    if (!moving) {
        loadParameters(p);
        warnOutsideBound(p);
        markUnavailable(cov, order);
        if (!decouple(nel, nlpar, nnpar, ntim, y, phi, p, d, bound_func, &relative, d_transeval, d_dtranseval,
                      kMaxIterations, kImprovement, &k, 1, sdphi, cov, full, kSingularTolerance))
            error("cannot execute decouple");
        reportCondition(k);
        for (int r = 1; r <= nlpar; ++r)
            for (int t = 1; t <= ntim; ++t) d[r][t] *= invS2;
        for (int i = 0; i < nsource; ++i) {
            source_rec& src = source[i];
            if (positionKind(src) == 0) {
                for (float& c : src.pos) c *= invS;
                continue;
            }
            // A mirrored source shares its partner's parameters (pos_index).
            for (int a = 0; a < 3; ++a) src.pos[a] = p[src.pos_index + a] * invS;
            if (positionMirrored(src)) {
                // The plane is scaled back first, because the reflection combines it with a
                // position that already is.
                src.mirror_plane *= invS;
                src.pos[src.mirror_axis] = 2 * src.mirror_plane - src.pos[src.mirror_axis];
            }
        }
        for (int i = 0; i < nsource; ++i) {
            source_rec& src = source[i];
            if (!stationaryOrientation(src)) continue;
            anglesOf(src, p, &src.theta, &src.alfa);
            float sum = 0.0f;
            for (int t = 1; t <= ntim; ++t) sum += d[src.lin_index][t];
            // Reversing the direction and negating the moments leaves the potentials unchanged, so
            // the direction is chosen for a sum that is not negative: moments -3 and 1 become 3
            // and -1.
            if (sum < 0) {
                src.theta = kPi - src.theta;
                src.alfa += kPi;
                for (int t = 1; t <= ntim; ++t) d[src.lin_index][t] = -d[src.lin_index][t];
            }
            correct_alfa_theta(&src.theta, &src.alfa);
        }
        if (cov) {
            for (int t = 1; t <= ntim; ++t)
                for (int r = 1; r <= nlpar; ++r) {
                    // The full matrix holds the moments sample by sample: with nlpar = 3, moment 1
                    // of sample 2 is at 4. The short one gives every sample the same deviation.
                    const int at = full ? (t - 1) * nlpar + r : r;
                    sdd[r][t] = deviation_or_unavailable(cov[at][at]) * *sdphi * invS2;
                }
            const int o = full ? ntim * nlpar : nlpar;
            for (int i = 0; i < nsource; ++i) {
                const source_rec& src = source[i];
                for (int a = 0; a < 3; ++a) {
                    // The nonlinear parameters follow the moments in cov, and a mirrored source
                    // gets its partner's deviations through the shared index.
                    const int at = o + src.pos_index + a;
                    sdspnt[i + 1][a + 1] =
                        positionKind(src) == 0 ? 0.0f : deviation_or_unavailable(cov[at][at]) * *sdphi * invS;
                }
                if (stationaryOrientation(src)) {
                    for (int a = 0; a < 2; ++a) {
                        const int at = o + src.ang_index + a;
                        sdspnt[i + 1][a + 4] = deviation_or_unavailable(cov[at][at]) * *sdphi;
                    }
                }
            }
        }
        if (ntim < 4)
            for (int r = 1; r <= nlpar; ++r) {
                for (int t = 1; t <= ntim; ++t) std::printf(" %f", d[r][t]);
                std::printf("\n");
            }
        const char* plural = nsource >= 2 ? "s" : "";
        for (int i = 0; i < nsource; ++i)
            std::printf(i == 0 ? "final position%s:  (%8.4f, %8.4f, %8.4f)\n" : "%s                  (%8.4f, %8.4f, %8.4f)\n",
                        i == 0 ? plural : "", source[i].pos[0], source[i].pos[1], source[i].pos[2]);
        bool first = true;
        for (int i = 0; i < nsource; ++i) {
            if (!stationaryOrientation(source[i])) continue;
            std::printf(first ? "final direction%s: (%8.4f, %8.4f)\n" : "%s                  (%8.4f, %8.4f)\n",
                        first ? plural : "", degrees(source[i].theta), degrees(source[i].alfa));
            first = false;
        }
    } else {
        for (int t = 1; t <= ntim; ++t) {
            std::printf("moving inverse countdown:%5d\r", ntim - t);
            for (int e = 1; e <= nel; ++e) y1[e][1] = y[e][t];
            // Every sample starts again from the positions in source, which this branch does not
            // change, so no sample's start depends on the one before.
            loadParameters(p);
            if (t == 1) warnOutsideBound(p);
            float r1 = 0.0f;
            // Marked anew for each sample, or one without a covariance would show the values of
            // the previous sample.
            markUnavailable(cov, order);
            if (!decouple(nel, nlpar, nnpar, 1, y1, f1, p, d1, bound_func, &r1, d_transeval, d_dtranseval,
                          kMaxIterations, kImprovement, &k, 0, &rms, cov, 1, kSingularTolerance))
                error("cannot execute decouple");
            for (int e = 1; e <= nel; ++e) phi[e][t] = f1[e][1];
            for (int r = 1; r <= nlpar; ++r) d[r][t] = d1[r][1] * invS2;
            for (int i = 0; i < nsource; ++i) {
                const source_rec& src = source[i];
                if (positionKind(src) == 0) continue;
                float position[3];
                positionOf(src, p, position);
                // Three rows per source behind the moments: nlpar = 6 puts the second source in
                // rows 10 to 12. Rows of fixed sources are left as they were.
                for (int a = 0; a < 3; ++a) d[nlpar + 3 * i + a + 1][t] = position[a] * invS;
            }
            if (cov) {
                // The factor sdphi is still missing here; it is applied after reldif has seen all
                // samples.
                for (int r = 1; r <= nlpar; ++r) sdd[r][t] = deviation_or_unavailable(cov[r][r]) * invS2;
                for (int q = 1; q <= nnpar; ++q)
                    sdd[nlpar + q][t] = deviation_or_unavailable(cov[nlpar + q][nlpar + q]) * invS;
            }
        }
        relative = reldif(y, phi, nel, ntim, sdphi);
        if (cov)
            for (int r = 1; r <= nlpar + nnpar; ++r)
                for (int t = 1; t <= ntim; ++t) sdd[r][t] *= *sdphi;
    }
    if (moving) {
        free_matrix(y1, 1, nel, 1);
        free_matrix(f1, 1, nel, 1);
        free_matrix(d1, 1, nlpar, 1);
    }
    free_vector(p, 1);
    if (cov) free_matrix(cov, 1, order, 1);
    return relative;
}

}  // namespace tesdak
