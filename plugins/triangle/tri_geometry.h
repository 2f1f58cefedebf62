// Triangle geometry routines shared by the tri_* plug-ins: solid angles, local
// triangle coordinates, line-plane intersection and projections on double triples.
// Plain stateless functions with no MEX calls; the adapters around them are the
// tri_*.cpp files. Points are three doubles (x, y, z) in the caller's unit and frame;
// distances come back in that unit, solid angles in steradians, local coordinates
// without unit.
#pragma once

#include <cstddef>

namespace tri {

/// a · b.
double dot(const double* a, const double* b);
/// c = a × b (c may not alias a or b).
void cross(const double* a, const double* b, double* c);
/// a · (b × c): the determinant of the matrix with rows a, b, c.
double determinant(const double* a, const double* b, const double* c);
/// |a|.
double pdist(const double* a);
/// |a − b|.
double ppdist(const double* a, const double* b);

/// Solid angle (steradians) of the triangle r1 r2 r3 seen from the origin; negative
/// when r1 · (r2 × r3) > 0. Sets error to 1 and returns 0 when the origin lies in the
/// triangle's plane on or inside the triangle (the angle is undefined), else to 0.
double solang(const double* r1, const double* r2, const double* r3, int* error);

/// Local coordinates (la, mu) of r in the triangle p1 p2 p3 and its unsigned distance d
/// from the triangle's plane, r = p1 + la·(p2 − p1) + mu·(p3 − p1) ± d·n.
/// r = p1 gives (0, 0, 0); a zero edge p2 − p1 or p3 − p1 gives NaN for all three.
void lmoutr(const double* p1, const double* p2, const double* p3, const double* r,
            double* la, double* mu, double* d);

/// r = (1 − la − mu)·p1 + la·p2 + mu·p3.
void routlm(const double* p1, const double* p2, const double* p3, double la, double mu,
            double* r);

/// +1, 0 or −1: the side of the plane through p1 p2 p3 on which r lies (0 also for NaN).
int ptriside(const double* p1, const double* p2, const double* p3, const double* r);

/// Intersection of the line l1–l2 with the plane of p1 p2 p3. An end point in the plane
/// is returned exactly (l1 first); a line parallel to the plane gives three NaN.
void ltrisect(const double* p1, const double* p2, const double* p3, const double* l1,
              const double* l2, double* r);

/// Projection of r onto the line l1–l2, or onto the segment when flag != 0. Writes the
/// projected point and returns its distance from r.
double plinproj(const double* l1, const double* l2, const double* r, double* proj, int flag);

/// Projection of r onto the plane of p1 p2 p3, or onto the triangle itself when
/// flag != 0. Writes the projected point and returns its distance from r.
double ptriproj(const double* p1, const double* p2, const double* p3, const double* r,
                double* proj, int flag);

/// Solid angles of the m triangles of a surface seen from the origin. pos is n-by-3 and
/// tri m-by-3, both column-major as MATLAB stores them; tri holds 1-based vertex numbers
/// as doubles, truncated toward zero. out (m values) gets NaN where the angle is
/// undefined. Every vertex number is checked before any is used: one outside 1..n
/// after truncation (or NaN, infinite) returns false with out untouched.
bool solidAnglesOfList(const double* pos, std::size_t n, const double* tri, std::size_t m,
                       double* out);

}  // namespace tri
