// Analytic integrals over one flat triangle, seen from an observation point: the solid
// angle with its linear-interpolation shares per corner (solangle), the plain solid
// angle (rhoek) and the magnetic-field corner weights (rxds). Pure functions in double
// precision; corner vectors are corner minus observation point (3 doubles each, any one
// length unit). Solid angles are in steradians; the rxds weights have no unit.
#pragma once

namespace tesdak {

double norm(const double* a);               // |a|
double snorm(const double* a);              // |a|^2
double dot(const double* a, const double* b);

/// Shares w1..w3 of the solid angle Omega (w1 + w2 + w3 = Omega; positive when the
/// corners run counterclockwise seen from the point). Returns 1, or 0 when the point
/// lies on the triangle (or on one of its edges); below |Omega| < threshold the three
/// shares are equal.
int solangle(const double* y1, const double* y2, const double* y3, double* w1, double* w2,
             double* w3, double threshold);

/// Solid angle; *on_triangle = 1 (and result 0) when the point lies on the triangle.
double rhoek(const double* y1, const double* y2, const double* y3, int* on_triangle);

/// Corner weights (3-vectors m1..m3) of the integral of (y x n)/|y|^3 over the triangle
/// for a linearly interpolated potential, n the unit vector along (r3-r1) x (r2-r1).
/// Returns 1, or 0 with infinite outputs when the point lies on an edge. A triangle with
/// two near right angles ends the process (status 1) with a message.
int rxds(const double* r1, const double* r2, const double* r3, double* m1, double* m2, double* m3);

}  // namespace tesdak
