// Triangle geometry routines of the tri_* plug-ins (see tri_geometry.h).
// Exact comparisons with zero are intended: they single out the degenerate cases
// (origin in the plane, coincident points) that the callers report as NaN.
#include "plugins/triangle/tri_geometry.h"

#include <cmath>
#include <limits>

namespace tri {

namespace {

// The value callers get for undefined geometry. Quiet NaN passes through later arithmetic without
// trapping, so the mex adapters can return it as it is.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void sub(const double* a, const double* b, double* c) {
    for (int k = 0; k < 3; ++k) c[k] = a[k] - b[k];
}

}  // namespace

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double determinant(const double* a, const double* b, const double* c) {
    double bc[3];
    cross(b, c, bc);
    return dot(a, bc);
}

double pdist(const double* a) {
    return std::sqrt(dot(a, a));
}

double ppdist(const double* a, const double* b) {
    double d[3];
    sub(a, b, d);
    return pdist(d);
}

// The numerator is the triple product and the denominator combines lengths and dot products, so no
// angle is computed per edge. Example: the three unit axis vectors give num = 1 and den = 1, hence
// -2·atan2(1, 1) = -pi/2, one eighth of the full sphere. A vertex at the origin makes both terms
// zero and is reported as an error.
double solang(const double* r1, const double* r2, const double* r3, int* error) {
    *error = 0;
    const double n1 = pdist(r1), n2 = pdist(r2), n3 = pdist(r3);
    const double num = determinant(r1, r2, r3);
    const double den = n1 * n2 * n3 + dot(r1, r2) * n3 + dot(r1, r3) * n2 + dot(r2, r3) * n1;
    // num = 0 with den <= 0: the origin is in the plane, on or inside the triangle.
    if (num == 0.0 && den <= 0.0) {
        *error = 1;
        return 0.0;
    }
    // Van Oosterom and Strackee: tan(omega/2) = num/den, sign following the orientation.
    return -2.0 * std::atan2(num, den);
}

void lmoutr(const double* p1, const double* p2, const double* p3, const double* r,
            double* la, double* mu, double* d) {
    double dr[3], a[3], b[3];
    sub(r, p1, dr);
    sub(p2, p1, a);
    sub(p3, p1, b);
    // Tested before the edges, so r = p1 yields zeros even when the triangle has a zero edge.
    if (pdist(dr) == 0.0) {
        *la = *mu = *d = 0.0;
        return;
    }
    if (pdist(a) == 0.0 || pdist(b) == 0.0) {
        *la = *mu = *d = kNaN;
        return;
    }
    double n[3];
    cross(a, b, n);
    const double len = pdist(n);
    // Edges that are nonzero but whose cross product is exactly zero give 0/0 here, and the NaN
    // then spreads to all three results. With n of unit length, d comes out in the unit of the
    // points. Example: p1 = (0,0,0), p2 = (2,0,0), p3 = (0,2,0), r = (1,0.5,3) has D = 4 and gives
    // la = 0.5, mu = 0.25, d = 3.
    for (double& c : n) c /= len;
    // Cramer's rule for la·a + mu·b + d·n = dr.
    const double D = determinant(a, b, n);
    *la = determinant(dr, b, n) / D;
    *mu = determinant(a, dr, n) / D;
    *d = std::fabs(determinant(a, b, dr) / D);
}

void routlm(const double* p1, const double* p2, const double* p3, double la, double mu,
            double* r) {
    // The three weights sum to 1, so the result stays in the triangle's plane for any finite la
    // and mu, also outside the triangle.
    for (int k = 0; k < 3; ++k) r[k] = (1.0 - la - mu) * p1[k] + la * p2[k] + mu * p3[k];
}

int ptriside(const double* p1, const double* p2, const double* p3, const double* r) {
    double a[3], b[3], dr[3], n[3];
    sub(p2, p1, a);
    sub(p3, p1, b);
    sub(r, p1, dr);
    // Only the sign is needed, so the normal is not scaled to unit length. Swapping p2 and p3
    // reverses it and with it the result.
    cross(a, b, n);
    const double s = dot(dr, n);
    if (s > 0.0) return 1;
    if (s < 0.0) return -1;
    return 0;
}

void ltrisect(const double* p1, const double* p2, const double* p3, const double* l1,
              const double* l2, double* r) {
    const int s1 = ptriside(p1, p2, p3, l1);
    const int s2 = ptriside(p1, p2, p3, l2);
    if (s1 == 0) {
        for (int k = 0; k < 3; ++k) r[k] = l1[k];
        return;
    }
    if (s2 == 0) {
        for (int k = 0; k < 3; ++k) r[k] = l2[k];
        return;
    }
    // lmoutr followed by routlm drops each end point perpendicularly onto the plane, giving the
    // feet f1 and f2. lmoutr loses the side, which is why s1 and s2 are put back on the distances
    // below.
    double la1, mu1, d1, la2, mu2, d2, f1[3], f2[3];
    lmoutr(p1, p2, p3, l1, &la1, &mu1, &d1);
    lmoutr(p1, p2, p3, l2, &la2, &mu2, &d2);
    routlm(p1, p2, p3, la1, mu1, f1);
    routlm(p1, p2, p3, la2, mu2, f2);
    // Signed distances of the end points; the intersection is where they interpolate to 0.
    const double g = s1 * d1;
    const double h = s2 * d2;
    // Equal signed distances mean the line keeps its height above the plane, which includes l1 =
    // l2 off the plane; the division below would be by zero.
    if (g == h) {
        r[0] = r[1] = r[2] = kNaN;
        return;
    }
    // Example: g = 3 and h = -1 give (3·f2 + f1)/4, three quarters of the way from f1 to f2. With
    // both ends on one side the formula extrapolates, since the line is not limited to the
    // segment.
    for (int k = 0; k < 3; ++k) r[k] = (g * f2[k] - h * f1[k]) / (g - h);
}

double plinproj(const double* l1, const double* l2, const double* r, double* proj, int flag) {
    double v[3], w[3];
    sub(l2, l1, v);
    sub(r, l1, w);
    const double nv = pdist(v);
    const double nw = pdist(w);
    // Covers a line of zero length, which would divide by zero below, and r = l1; in both cases l1
    // is the projection and nw the distance.
    if (nv == 0.0 || nw == 0.0) {
        for (int k = 0; k < 3; ++k) proj[k] = l1[k];
        return nw;
    }
    // Position along the line: 0 at l1, 1 at l2. Clamping it to that range turns the line into the
    // segment.
    double t = dot(v, w) / (nv * nv);
    if (flag != 0) {
        if (t < 0.0) t = 0.0;
        if (t > 1.0) t = 1.0;
    }
    for (int k = 0; k < 3; ++k) proj[k] = l1[k] + t * v[k];
    return ppdist(proj, r);
}

double ptriproj(const double* p1, const double* p2, const double* p3, const double* r,
                double* proj, int flag) {
    double la, mu, d;
    lmoutr(p1, p2, p3, r, &la, &mu, &d);
    // Inside or on the border, all three vertex weights are non-negative, and the foot in the
    // plane is already the answer.
    if (flag == 0 || (la >= 0.0 && mu >= 0.0 && la + mu <= 1.0)) {
        routlm(p1, p2, p3, la, mu, proj);
        return d;
    }
    if (la < 0.0) return plinproj(p1, p3, r, proj, flag);
    if (mu < 0.0) return plinproj(p1, p2, r, proj, flag);
    return plinproj(p2, p3, r, proj, flag);
}

bool solidAnglesOfList(const double* pos, std::size_t n, const double* tri, std::size_t m,
                       double* out) {
    // Vertex numbers come from the caller: all are checked before any is used.
    for (std::size_t k = 0; k < 3 * m; ++k) {
        const double v = tri[k];
        // The range is tested on the truncated value, matching the cast below: 0.5 becomes 0 and
        // is refused, while n + 0.9 counts as n.
        if (!std::isfinite(v) || std::trunc(v) < 1.0 || std::trunc(v) > double(n)) return false;
    }
    for (std::size_t i = 0; i < m; ++i) {
        double r[3][3];
        for (int c = 0; c < 3; ++c) {
            // Corner c of triangle i sits at i + c·m in column-major order; with m = 2, corner 2
            // of triangle 1 is element 5. The subtraction turns the 1-based number into a row of
            // pos.
            const std::size_t v = static_cast<std::size_t>(tri[i + c * m]) - 1;
            for (int k = 0; k < 3; ++k) r[c][k] = pos[v + k * n];
        }
        int error = 0;
        const double omega = solang(r[0], r[1], r[2], &error);
        out[i] = error ? kNaN : omega;
    }
    return true;
}

}  // namespace tri
