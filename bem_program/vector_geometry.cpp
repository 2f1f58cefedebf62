// Small 3-D vector and triangle helpers; the float forms of the larger routines convert
// to double and call the double form, so both agree.
#include "bem_program/vector_geometry.h"

#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>

namespace tesdak {

namespace {

void toDouble(const float* f, double* d)
{
    for (int k = 0; k < 3; ++k) d[k] = f[k];
}

void toFloat(const double* d, float* f)
{
    for (int k = 0; k < 3; ++k) f[k] = static_cast<float>(d[k]);
}

void dsub(const double* a, const double* b, double* out)
{
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

// Edges and corners count as inside; l + m <= 1 keeps the third weight 1 - l - m from going
// negative.
bool inside(double l, double m) { return l >= 0.0 && m >= 0.0 && l + m <= 1.0; }

// Parallel-segment tolerance of dlinetrisect, computed once.
const double kLineTolerance = 100.0 * deps();

}  // namespace

int samevec(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
int dsamevec(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
float vecdot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dvecdot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void veccross(const float* a, const float* b, float* out)
{
    // The components are computed before out is written, so out may be the same array as a or b.
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void dveccross(const double* a, const double* b, double* out)
{
    double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float vecnorm(const float* a) { return std::sqrt(vecdot(a, a)); }
double dvecnorm(const double* a) { return std::sqrt(dvecdot(a, a)); }

int vecnormate(float* a)
{
    float n = vecnorm(a);
    if (n == 0.0f) return 0;
    for (int k = 0; k < 3; ++k) a[k] /= n;
    return 1;
}

int dvecnormate(double* a)
{
    double n = dvecnorm(a);
    if (n == 0.0) return 0;
    for (int k = 0; k < 3; ++k) a[k] /= n;
    return 1;
}

float vecdist(const float* a, const float* b)
{
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return vecnorm(d);
}

double dvecdist(const double* a, const double* b)
{
    double d[3];
    dsub(a, b, d);
    return dvecnorm(d);
}

float deter(const float* a, const float* b, const float* c)
{
    float x[3];
    veccross(b, c, x);
    return vecdot(a, x);
}

// Swapping two arguments flips the sign. dlmoutr and dlinetrisect use this for Cramer's rule, with
// the known vector in the unknown's place, so argument order matters there.
double ddeter(const double* a, const double* b, const double* c)
{
    double x[3];
    dveccross(b, c, x);
    return dvecdot(a, x);
}

void vecmirror(const float* v, const float* n, float* out)
{
    float s = 2.0f * vecdot(v, n);
    // r holds the result until v and n are no longer needed, so out may be either. With v =
    // (1,0,1) and n = (0,0,1), s is 2 and the result (-1,0,1).
    float r[3] = {s * n[0] - v[0], s * n[1] - v[1], s * n[2] - v[2]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Solves two coordinate equations for s and t and does not compare the third, so the lines must
// lie in one plane for the two points to coincide. Example: p = (0,0,0), d = (2,0,0), q =
// (1,-1,0), e = (0,4,0) gives c = (0,0,8), den = -8, s = 0.5 and t = 0.25, both at (1,0,0).
int dlinesect(const double* p, const double* d, const double* q, const double* e, double* s, double* t)
{
    double c[3];
    dveccross(d, e, c);
    double cx = c[0] * c[0], cy = c[1] * c[1], cz = c[2] * c[2];
    int i, j;  // the two coordinates kept after dropping the one where |c| is largest
    if (cx > cy && cx > cz) {
        i = 1;
        j = 2;
    } else if (cy > cz) {
        i = 0;
        j = 2;
    } else {
        i = 0;
        j = 1;
    }
    // den is, up to sign, the dropped component of c. Dropping the largest keeps den as far from
    // zero as possible; it vanishes for parallel lines or a zero direction.
    double den = d[j] * e[i] - d[i] * e[j];
    if (den == 0.0) return 0;
    *s = ((p[i] - q[i]) * e[j] - (p[j] - q[j]) * e[i]) / den;
    *t = ((p[i] - q[i]) * d[j] - (p[j] - q[j]) * d[i]) / den;
    return 1;
}

int linesect(const float* p, const float* d, const float* q, const float* e, float* s, float* t)
{
    double pd[3], dd[3], qd[3], ed[3], sd, td;
    toDouble(p, pd);
    toDouble(d, dd);
    toDouble(q, qd);
    toDouble(e, ed);
    int r = dlinesect(pd, dd, qd, ed, &sd, &td);
    if (r) {
        *s = static_cast<float>(sd);
        *t = static_cast<float>(td);
    }
    return r;
}

int dlmoutr(const double* a, const double* b, const double* c, const double* x, double* l, double* m,
            double* h)
{
    double u[3], v[3], w[3], n[3];
    dsub(b, a, u);
    dsub(c, a, v);
    dsub(x, a, w);
    dveccross(u, v, n);
    double nn = dvecdot(n, n);
    if (nn <= 0.0) return 0;
    double len = std::sqrt(nn);
    for (int k = 0; k < 3; ++k) n[k] /= len;
    // With n of length 1, delta is |u x v|, and h becomes a signed height, positive on the side n
    // points to. Example: a = (0,0,0), b = (2,0,0), c = (0,2,0), x = (1,0.5,3) gives delta = 4, l
    // = 2/4 = 0.5, m = 1/4 = 0.25, h = 12/4 = 3.
    double delta = ddeter(u, v, n);
    if (delta == 0.0) return 0;
    *l = ddeter(w, v, n) / delta;
    *m = ddeter(u, w, n) / delta;
    *h = ddeter(u, v, w) / delta;
    return 1;
}

int lmoutr(const float* a, const float* b, const float* c, const float* x, float* l, float* m, float* h)
{
    double ad[3], bd[3], cd[3], xd[3], ld, md, hd;
    toDouble(a, ad);
    toDouble(b, bd);
    toDouble(c, cd);
    toDouble(x, xd);
    int r = dlmoutr(ad, bd, cd, xd, &ld, &md, &hd);
    if (r) {
        *l = static_cast<float>(ld);
        *m = static_cast<float>(md);
        *h = static_cast<float>(hd);
    }
    return r;
}

double dplindist(const double* x, const double* a, const double* b, double* proj, double* t)
{
    double ba[3], ax[3];
    dsub(b, a, ba);
    dsub(a, x, ax);
    double l2 = dvecdot(ba, ba);
    // ax runs from x to a, hence the minus sign. A zero-length segment takes t = 0, so proj
    // becomes a. Example: x = (5,4,0), a = (0,0,0), b = (2,0,0) gives 10/4 = 2.5, clamped to 1,
    // and a distance of 5.
    double tt = l2 == 0.0 ? 0.0 : -dvecdot(ax, ba) / l2;
    if (tt < 0.0) tt = 0.0;
    if (tt > 1.0) tt = 1.0;
    for (int k = 0; k < 3; ++k) proj[k] = a[k] + tt * ba[k];
    *t = tt;
    return dvecdist(x, proj);
}

float plindist(const float* x, const float* a, const float* b, float* proj, float* t)
{
    double xd[3], ad[3], bd[3], pd[3], td;
    toDouble(x, xd);
    toDouble(a, ad);
    toDouble(b, bd);
    double r = dplindist(xd, ad, bd, pd, &td);
    toFloat(pd, proj);
    *t = static_cast<float>(td);
    return static_cast<float>(r);
}

double dptridist(const double* x, const double* a, const double* b, const double* c, double* proj,
                 double* l, double* m)
{
    double h;
    if (!dlmoutr(a, b, c, x, l, m, &h)) {
        // Zero area: the triangle is a segment (or a point); take its edge a..b, or a..c
        // when a and b coincide, so the result is still a true distance.
        *m = 0.0;
        if (dsamevec(a, b)) {
            *l = 0.0;
            return dplindist(x, a, c, proj, m);
        }
        return dplindist(x, a, b, proj, l);
    }
    if (inside(*l, *m)) {
        // The weights of a, b and c add up to 1 and the height is left out, so proj is the foot of
        // the perpendicular from x.
        for (int k = 0; k < 3; ++k) proj[k] = (1.0 - *l - *m) * a[k] + *l * b[k] + *m * c[k];
        return dvecdist(x, proj);
    }
    if (*l < 0.0) {
        *l = 0.0;
        return dplindist(x, a, c, proj, m);
    }
    // l is not negative here and the point is outside, so m >= 0 means l + m > 1, beyond edge
    // b..c. The parameter runs from b to c, which makes it m and leaves l = 1 - m.
    if (*m >= 0.0) {
        double r = dplindist(x, b, c, proj, m);
        *l = 1.0 - *m;
        return r;
    }
    *m = 0.0;
    return dplindist(x, a, b, proj, l);
}

float ptridist(const float* x, const float* a, const float* b, const float* c, float* proj, float* l,
               float* m)
{
    double xd[3], ad[3], bd[3], cd[3], pd[3], ld, md;
    toDouble(x, xd);
    toDouble(a, ad);
    toDouble(b, bd);
    toDouble(c, cd);
    double r = dptridist(xd, ad, bd, cd, pd, &ld, &md);
    toFloat(pd, proj);
    *l = static_cast<float>(ld);
    *m = static_cast<float>(md);
    return static_cast<float>(r);
}

int dlinetrisect(const double* p, const double* q, const double* a, const double* b, const double* c,
                 double* t, double* l, double* m, int* in_plane)
{
    const double tolerance = kLineTolerance;
    double d0[3], dq[3], e1[3], e2[3], nrm[3];
    // Setting p + t dq equal to a + l (b - a) + m (c - a) gives d0 = t dq + l e1 + m e2, so the
    // edges point towards a. Example: p = (0.25,0.25,1), q = (0.25,0.25,-1) and triangle (0,0,0),
    // (1,0,0), (0,1,0) give D = -2, t = 0.5, l = m = 0.25.
    dsub(a, p, d0);
    dsub(q, p, dq);
    dsub(a, b, e1);
    dsub(a, c, e2);
    dveccross(e1, e2, nrm);
    double ln = dvecnorm(nrm);
    if (ln == 0.0) return -1;
    double D = ddeter(dq, e1, e2);
    double lq = dvecnorm(dq);
    for (int k = 0; k < 3; ++k) nrm[k] *= lq / ln;
    // nrm now has the segment's length, so D2 is the determinant of an equally long segment at
    // right angles to the plane. D / D2 is then, up to sign, the sine of the angle between segment
    // and plane, whatever their sizes.
    double D2 = ddeter(nrm, e1, e2);
    if (D2 == 0.0) {
        const double* pts[5] = {p, q, a, b, c};
        for (const double* x : pts) std::printf("%8.4f %8.4f %8.4f\n", x[0], x[1], x[2]);
        std::printf("Special case in linetrisect; not yet implemented\n");
        terminate_process(1);
    }
    // A nearly parallel segment is made exactly parallel, so the branch below takes it and the
    // divisions by D are not reached.
    if (std::fabs(D / D2) < tolerance) D = 0.0;
    if (D == 0.0) {
        *in_plane = 1;
        if (dsamevec(p, q)) return -1;
        double pl, pm, ph;
        if (!dlmoutr(a, b, c, p, &pl, &pm, &ph)) return -1;
        if (ph != 0.0) return 0;
        if (inside(pl, pm)) return 1;
        double ql, qm, qh;
        if (dlmoutr(a, b, c, q, &ql, &qm, &qh) && inside(ql, qm)) return 1;
        double ab[3], ac[3], s, tt;
        dsub(a, b, ab);
        dsub(a, c, ac);
        // ab starts at b and ac at c, both ending at a. A segment that cuts two sides strictly
        // between their corners cuts at least one of these, so b..c needs no test.
        if (dlinesect(p, dq, b, ab, &s, &tt) && s > 0.0 && s < 1.0 && tt > 0.0 && tt < 1.0) return 1;
        if (dlinesect(p, dq, c, ac, &s, &tt) && s > 0.0 && s < 1.0 && tt > 0.0 && tt < 1.0) return 1;
        return 0;
    }
    *in_plane = 0;
    *t = ddeter(d0, e1, e2) / D;
    *l = ddeter(dq, d0, e2) / D;
    *m = ddeter(dq, e1, d0) / D;
    return (*t >= 0.0 && *t <= 1.0 && inside(*l, *m)) ? 1 : 0;
}

int linetrisect(const float* p, const float* q, const float* a, const float* b, const float* c,
                float* t, float* l, float* m, int* in_plane)
{
    // Zeroed because the parallel and degenerate results leave them unset, while this form copies
    // them whatever the result; the caller then receives zeros.
    double pd[3], qd[3], ad[3], bd[3], cd[3], td = 0, ld = 0, md = 0;
    toDouble(p, pd);
    toDouble(q, qd);
    toDouble(a, ad);
    toDouble(b, bd);
    toDouble(c, cd);
    int r = dlinetrisect(pd, qd, ad, bd, cd, &td, &ld, &md, in_plane);
    *t = static_cast<float>(td);
    *l = static_cast<float>(ld);
    *m = static_cast<float>(md);
    return r;
}

}  // namespace tesdak
