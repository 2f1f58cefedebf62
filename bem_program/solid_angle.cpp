// Solid angle of a triangle (van Oosterom-Strackee form) with the linear-interpolation
// shares of de Munck, the plain solid angle, and the magnetic-field corner weights.
#include "bem_program/solid_angle.h"

#include "bem_program/tesdak_exit.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tesdak {

namespace {

// Evaluates closed-form integrals over a flat triangle whose corner vectors already have the
// observation point subtracted, so that point is the origin throughout. solangle and rhoek both
// take the angle from tripleTerms; solangle then uses logarithms along the edges to split it over
// the corners. rxds combines similar edge integrals with one integral over the surface, which
// surfaceTerm reduces to two edges through edgeTerm and sv. Nothing is kept between calls.
// Degenerate positions are reported through the return value or flag, which callers must test
// before using the outputs.
void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void sub(const double* a, const double* b, double* out)
{
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

// Numerator and denominator of tan(Omega/2) for corners y[0..2].
void tripleTerms(const double* const y[3], double* num, double* den)
{
    // Corners on the three unit axes give num = 1 and den = 1, so callers get -2 * atan2(1, 1) =
    // -pi/2, in size one eighth of the full sphere.
    double c[3];
    cross(y[1], y[2], c);
    *num = dot(y[0], c);
    double l0 = norm(y[0]), l1 = norm(y[1]), l2 = norm(y[2]);
    *den = l0 * l1 * l2 + dot(y[0], y[1]) * l2 + dot(y[0], y[2]) * l1 + dot(y[1], y[2]) * l0;
}

// Twice the area times the unit normal: y2 x y3 + y3 x y1 + y1 x y2.
void doubleAreaNormal(const double* const y[3], double* z)
{
    double c[3];
    z[0] = z[1] = z[2] = 0.0;
    for (int i = 0; i < 3; ++i) {
        cross(y[(i + 1) % 3], y[(i + 2) % 3], c);
        for (int k = 0; k < 3; ++k) z[k] += c[k];
    }
}

// The edge from ya to yb: e = yb - ya, its length, and p = |e||yb| + e.yb, q = |e||ya| + e.ya,
// whose ratio gives the line integral of 1/|y| along the edge (log(q/p) / |e|).
void edgeTerms(const double* ya, const double* yb, double* e, double* len, double* p, double* q)
{
    sub(yb, ya, e);
    *len = norm(e);
    *p = *len * norm(yb) + dot(e, yb);
    *q = *len * norm(ya) + dot(e, ya);
}

}  // namespace

double norm(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double snorm(const double* a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int solangle(const double* y1, const double* y2, const double* y3, double* w1, double* w2,
             double* w3, double threshold)
{
    const double* y[3] = {y1, y2, y3};
    double num, den;
    tripleTerms(y, &num, &den);
    // With the point in the triangle's plane num is zero; den <= 0 then means on the triangle,
    // while den > 0 means beside it, where the angle is simply zero.
    if (num == 0.0 && den <= 0.0) return 0;
    double omega = -2.0 * std::atan2(num, den);
    if (std::fabs(omega) < threshold) {
        *w1 = *w2 = *w3 = omega / 3.0;
        return 1;
    }
    double z[3];
    doubleAreaNormal(y, z);
    double z2 = snorm(z);
    // This test must come before the edge loop: two coinciding corners make z zero, and their edge
    // length would otherwise be a zero divisor.
    if (z2 == 0.0) {
        *w1 = *w2 = *w3 = 0.0;
        return 1;
    }
    // g = -sum gamma_i e_i: the edge integrals of 1/|y| along each edge.
    double g[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        const double* ya = y[i];
        const double* yb = y[(i + 1) % 3];
        double e[3], len, p, q;
        edgeTerms(ya, yb, e, &len, &p, &q);
        // p and q both vanish when the point lies on the edge's line beyond yb; the ratio then
        // tends to |yb|/|ya|. Just one of them vanishes when the point lies on the edge itself.
        double gamma;
        if (p == 0.0 && q == 0.0)
            gamma = std::log(norm(yb) / norm(ya)) / len;
        else if (p == 0.0 || q == 0.0)
            return 0;
        else
            gamma = std::log(q / p) / len;
        for (int k = 0; k < 3; ++k) g[k] -= gamma * e[k];
    }
    double* w[3] = {w1, w2, w3};
    // The three cross products add up to z and the three differences dj add up to zero, so the
    // shares sum to omega; keep both cyclic orders equal.
    for (int i = 0; i < 3; ++i) {
        const double* yj = y[(i + 1) % 3];
        const double* yk = y[(i + 2) % 3];
        double c[3], dj[3];
        cross(yj, yk, c);
        sub(yj, yk, dj);
        *w[i] = (dot(z, c) * omega + num * dot(dj, g)) / z2;
    }
    return 1;
}

double rhoek(const double* y1, const double* y2, const double* y3, int* on_triangle)
{
    const double* y[3] = {y1, y2, y3};
    double num, den;
    tripleTerms(y, &num, &den);
    if (num == 0.0 && den <= 0.0) {
        *on_triangle = 1;
        return 0.0;
    }
    *on_triangle = 0;
    return -2.0 * std::atan2(num, den);
}

namespace {

// Coefficients of the edge-parameter integral along one edge towards P2.
struct EdgeTerm {
    double A, B, C, D, E, a, b, c, d;
};

// Along the edge S + t F the squared distance is A t^2 + B t + C and the component along U is Q =
// D t + E. Substituting t = (Q - E) / D turns the square into a Q^2 + b Q + c. D divides, so F
// must not be perpendicular to U.
EdgeTerm edgeTerm(const double* S, const double* F, const double* U, double lenU)
{
    EdgeTerm t;
    t.A = snorm(F);
    t.B = 2.0 * dot(F, S);
    t.C = snorm(S);
    t.D = dot(U, F) / lenU;
    t.E = dot(U, S) / lenU;
    double D2 = t.D * t.D;
    t.a = t.A / D2;
    t.b = (t.B * t.D - 2.0 * t.A * t.E) / D2;
    t.c = (t.C * D2 - t.B * t.D * t.E + t.A * t.E * t.E) / D2;
    double tau = t.c / (t.a - 1.0) - t.b * t.b / (4.0 * (t.a - 1.0) * (t.a - 1.0));
    // tau can come out slightly negative through rounding; d = 0 then makes sv leave out its
    // arctangent terms.
    t.d = tau > 0.0 ? std::sqrt(tau) : 0.0;
    return t;
}

// Antiderivative of log(s + Q) with respect to Q, evaluated at edge parameter t. Logarithms with a
// zero argument are left out, which keeps infinities out of the differences taken in surfaceTerm.
double sv(const EdgeTerm& k, double t)
{
    double Q = k.D * t + k.E;
    double kappa = k.b / (2.0 * k.a - 2.0) + Q;
    double s = std::sqrt(k.A * t * t + k.B * t + k.C);
    double result = (s + Q != 0.0) ? kappa * std::log(s + Q) : 0.0;
    double sa = std::sqrt(k.a);
    double X = std::fabs(2.0 * k.a * Q + 2.0 * sa * s + k.b);
    if (X != 0.0) result -= std::log(X) * k.b / ((k.a - 1.0) * 2.0 * sa);
    if (k.d != 0.0)
        result = k.d * std::atan2(kappa, k.d) + result -
                 k.d * std::atan2(2.0 * (k.a - 1.0) * k.d * s, 2.0 * k.c + k.b * Q);
    return result;
}

// The surface term of rxds on the triangle (r1, r2, r3), rotated away from near right angles.
double surfaceTerm(const double* r1, const double* r2, const double* r3)
{
    const double* P[3] = {r1, r2, r3};
    // A right angle at P[0] or P[1] would make D zero in edgeTerm. Rotating the corners cyclically
    // moves it to P[2], which is not tested, and leaves the integral unchanged. A cosine below
    // 0.001 counts as a right angle.
    for (int start = 0;; ++start) {
        double U[3], V[3], W[3];
        sub(P[1], P[0], U);
        sub(P[2], P[0], V);
        sub(P[2], P[1], W);
        double lu = norm(U), lv = norm(V), lw = norm(W);
        if (lv == 0.0 || lw == 0.0 || lu == 0.0) return 0.0;
        bool rightAtP0 = std::fabs(dot(U, V)) / (lu * lv) < 0.001;
        bool rightAtP1 = !rightAtP0 && std::fabs(dot(U, W)) / (lu * lw) < 0.001;
        if (rightAtP0 || rightAtP1) {
            if (start == 2) {
                std::fputs("\n Problem in Rao (from rxds): two near right angles in one triangle!\n", stderr);
                std::fputs(" Aborting\b\n", stderr);
                terminate_process(1);
            }
            if (rightAtP0) {
                P[0] = r2; P[1] = r3; P[2] = r1;
            } else {
                P[0] = r3; P[1] = r1; P[2] = r2;
            }
            continue;
        }
        EdgeTerm k0 = edgeTerm(P[0], V, U, lu);
        EdgeTerm k1 = edgeTerm(P[1], W, U, lu);
        double uxv[3];
        cross(U, V, uxv);
        // This is the integral of 1/|y| over the triangle: the inner integral along U gives the
        // logarithms at both edges, dividing by D converts dQ to dt, and |U x V| / |U| is the
        // height above U.
        return ((sv(k1, 1.0) - sv(k1, 0.0)) / k1.D - (sv(k0, 1.0) - sv(k0, 0.0)) / k0.D) * norm(uxv) / lu;
    }
}

}  // namespace

int rxds(const double* r1, const double* r2, const double* r3, double* m1, double* m2, double* m3)
{
    // Corners 2 and 3 are swapped to get the documented normal; out is swapped the same way so
    // each weight reaches its own corner.
    const double* y[3] = {r1, r3, r2};
    double* out[3] = {m1, m3, m2};
    double z[3];
    doubleAreaNormal(y, z);
    double z2 = snorm(z);
    if (z2 == 0.0) {
        for (int i = 0; i < 3; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0;
        return 1;
    }
    double gamma[3], beta[3];
    for (int i = 0; i < 3; ++i) {
        const double* ya = y[i];
        const double* yb = y[(i + 1) % 3];
        double e[3], len, p, q;
        edgeTerms(ya, yb, e, &len, &p, &q);
        if (q == 0.0 && p == 0.0) {
            gamma[i] = std::log(norm(ya) / norm(yb)) / len;
        } else if (q == 0.0 || p == 0.0) {
            const double inf = std::numeric_limits<double>::infinity();
            for (int k = 0; k < 3; ++k) out[k][0] = out[k][1] = out[k][2] = inf;
            return 0;
        } else {
            gamma[i] = std::log(p / q) / len;
        }
        // beta is the edge integral of t/|y| with t running from 0 at ya to 1 at yb. For a point
        // in line with the edge at distances 1 and 3, gamma = ln(3)/2 = 0.549 and beta = (3 - 1 -
        // 0.549 * 2)/4 = 0.225.
        beta[i] = (norm(yb) - norm(ya) - gamma[i] * dot(e, ya)) / (len * len);
    }
    double R = surfaceTerm(r1, r2, r3);
    double lz = std::sqrt(z2);
    // Corner i has weight t on the edge arriving at it and 1 - t on the edge leaving it, hence
    // beta[im] and gamma[i] - beta[i]. The R terms cancel when the three corners are summed.
    for (int i = 0; i < 3; ++i) {
        int ip = (i + 1) % 3, im = (i + 2) % 3;
        const double *yi = y[i], *yn = y[ip], *yp = y[im];
        for (int k = 0; k < 3; ++k)
            out[i][k] = (beta[im] - gamma[i] + beta[i]) * yi[k] + (gamma[i] - beta[i]) * yn[k] -
                        beta[im] * yp[k] - (yn[k] - yp[k]) * R / lz;
    }
    return 1;
}

}  // namespace tesdak
