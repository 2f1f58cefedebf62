// Simplex rules of degree 1, 2, 3, 5 and 7 for the two integrands of the subtraction
// model: the flux of sigma_inf grad u_inf times a corner function over a triangle, and
// (D grad u_inf) . grad phi over a linear tetrahedron. Weights are those of the
// reference simplex (they sum to 1/2 and 1/6).
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <cmath>
#include <vector>

namespace {

// One-dimensional tables of the conical product rules of degree 7.
const double u7[4] = {0.0694318422, 0.3300094782, 0.6699905218, 0.9305681558};
// The weights already contain the Jacobian of the collapsed coordinates: Wu7 sums to 1, Wv7 to 1/2
// and Ww7 to 1/3. Their products therefore sum to 1/2 on the triangle and 1/6 on the tetrahedron
// without a further factor.
const double Wu7[4] = {0.1739274226, 0.3260725774, 0.3260725774, 0.1739274226};
const double v7[4] = {0.0571041961, 0.2768430136, 0.5835904324, 0.8602401357};
const double Wv7[4] = {0.1355069134, 0.203464568, 0.1298475476, 0.0311809709};
const double w7[4] = {0.0485005494, 0.2386007376, 0.5170472951, 0.7958514179};
const double Ww7[4] = {0.1108884156, 0.1434587898, 0.0686338872, 0.0103522407};

// The number of points is taken from weights, so points must hold exactly two (triangle) or three
// (tetrahedron) values per weight.
struct Rule {
    std::vector<double> points;  // (s, t) or (xi, eta, zeta) per point
    std::vector<double> weights;
};

// Maps the rule onto the triangle, fetches the gradients of all points in one call, then sums
// weight * phi * flux. The sign of the result comes from normal, not from the corner order. A
// quadrature point lying on the dipole y fails the Q check in the gradient routine.
double triangleRule(const Rule& rule, double* p1, double* p2, double* p3, int corner, double* y, double* M,
                    double* sigmaInf, double* normal)
{
    const int count = static_cast<int>(rule.weights.size());
    std::vector<double> x(3 * count), grad(3 * count);
    double e1[3], e2[3];
    for (int c = 0; c < 3; ++c) {
        e1[c] = p2[c] - p1[c];
        e2[c] = p3[c] - p1[c];
    }
    for (int q = 0; q < count; ++q)
        for (int c = 0; c < 3; ++c) x[3 * q + c] = p1[c] + rule.points[2 * q] * e1[c] + rule.points[2 * q + 1] * e2[c];
    const double e11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    const double e22 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    const double e12 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
    // Length of e1 x e2, twice the area. Legs of 2 and 3 at a right angle give sqrt(4 * 9 - 0) =
    // 6, and weights summing to 1/2 turn that into the area 3.
    const double L = std::sqrt(e11 * e22 - e12 * e12);
    grad_infinity_potential_optimized(grad.data(), count, x.data(), y, M, sigmaInf);
    double sum = 0;
    for (int q = 0; q < count; ++q) {
        const double s = rule.points[2 * q], t = rule.points[2 * q + 1];
        // Corner is 1-based; a value other than 1 or 2 selects the third corner.
        const double phi = corner == 1 ? 1 - s - t : corner == 2 ? s : t;
        double tau[3];
        symmetricTimesVector(sigmaInf, &grad[3 * q], tau);
        sum += rule.weights[q] * phi * (tau[0] * normal[0] + tau[1] * normal[1] + tau[2] * normal[2]);
    }
    return L * sum;
}

// gradPhi is a single vector because the gradient of a linear shape function is constant over the
// element. The rule is taken non-const because simplex_trafo_of_points has a non-const pointer
// parameter; the points are only read.
double tetrahedronRule(Rule& rule, double* x1, double* x2, double* x3, double* x4, double* y, double* M,
                       double* sigmaInf, double* D, double* gradPhi)
{
    const int count = static_cast<int>(rule.weights.size());
    std::vector<double> x(3 * count), grad(3 * count);
    simplex_trafo_of_points(rule.points.data(), x.data(), count, x1, x2, x3, x4);
    grad_infinity_potential_optimized(grad.data(), count, x.data(), y, M, sigmaInf);
    double sum = 0;
    for (int q = 0; q < count; ++q) {
        double w[3];
        symmetricTimesVector(D, &grad[3 * q], w);
        sum += rule.weights[q] * (w[0] * gradPhi[0] + w[1] * gradPhi[1] + w[2] * gradPhi[2]);
    }
    // The determinant keeps its sign, so a tetrahedron with two corners swapped returns the
    // negated integral.
    return det_of_simplex_trafo(x1, x2, x3, x4) * sum;
}

/// Points (a, a), (b, a), (a, b) with one weight.
void addTriangleOrbit(Rule& rule, double a, double b, double weight)
{
    // The points permute the barycentric coordinates (a, a, b), which requires 2a + b = 1, as with
    // 1/6 and 2/3.
    rule.points.insert(rule.points.end(), {a, a, b, a, a, b});
    rule.weights.insert(rule.weights.end(), {weight, weight, weight});
}

/// Points (a, a, a), (b, a, a), (a, b, a), (a, a, b) with one weight.
void addTetrahedronOrbit(Rule& rule, double a, double b, double weight)
{
    // The same idea in three dimensions, requiring 3a + b = 1, as with 1/6 and 1/2.
    rule.points.insert(rule.points.end(), {a, a, a, b, a, a, a, b, a, a, a, b});
    rule.weights.insert(rule.weights.end(), {weight, weight, weight, weight});
}

Rule triangle7()
{
    Rule rule;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Collapses the unit square onto the triangle: scaling u by 1 - v keeps s + t below 1.
            // For i = j = 0 the point is (0.0571, 0.9429 * 0.0694 = 0.0655). The 4 x 4 loop yields
            // 16 points.
            rule.points.insert(rule.points.end(), {v7[j], (1 - v7[j]) * u7[i]});
            rule.weights.push_back(Wu7[i] * Wv7[j]);
        }
    return rule;
}

Rule tetrahedron7()
{
    Rule rule;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                // Each further coordinate is scaled by what the earlier ones leave over, so the
                // sum stays below 1. The first of the 64 points is about (0.0485, 0.0543, 0.0623).
                rule.points.insert(rule.points.end(),
                                   {w7[k], (1 - w7[k]) * v7[j], (1 - w7[k]) * (1 - v7[j]) * u7[i]});
                rule.weights.push_back(Wu7[i] * Wv7[j] * Ww7[k]);
            }
    return rule;
}

}  // namespace

#define SUB_TRIANGLE_ARGS double *p1, double *p2, double *p3, int corner, double *y, double *M, double *s, double *n

double stroud_t_2_1(SUB_TRIANGLE_ARGS)
{
    static const Rule rule{{1.0 / 3, 1.0 / 3}, {0.5}};
    return triangleRule(rule, p1, p2, p3, corner, y, M, s, n);
}

double stroud_t_2_2(SUB_TRIANGLE_ARGS)
{
    // Built on the first call and reused afterwards; three weights of 1/6 sum to 1/2.
    static const Rule rule = [] {
        Rule r;
        addTriangleOrbit(r, 1.0 / 6, 2.0 / 3, 1.0 / 6);
        return r;
    }();
    return triangleRule(rule, p1, p2, p3, corner, y, M, s, n);
}

double stroud_t_2_3(SUB_TRIANGLE_ARGS)
{
    static const Rule rule = [] {
        // Starts with the three edge midpoints; the weights add up as 3/60 + 9/20 = 1/2.
        Rule r{{0.5, 0.5, 0, 0.5, 0.5, 0}, {1.0 / 60, 1.0 / 60, 1.0 / 60}};
        addTriangleOrbit(r, 1.0 / 6, 2.0 / 3, 3.0 / 20);
        return r;
    }();
    return triangleRule(rule, p1, p2, p3, corner, y, M, s, n);
}

double stroud_t_2_5(SUB_TRIANGLE_ARGS)
{
    static const Rule rule = [] {
        Rule r{{1.0 / 3, 1.0 / 3}, {9.0 / 80}};
        addTriangleOrbit(r, 0.10128650732345633, 0.7974269853530872, 0.06296959027241358);
        addTriangleOrbit(r, 0.47014206410511505, 0.05971587178976981, 0.06619707639425308);
        return r;
    }();
    return triangleRule(rule, p1, p2, p3, corner, y, M, s, n);
}

double stroud_t_2_7(SUB_TRIANGLE_ARGS)
{
    const Rule rule = triangle7();  // built on every call from the one-dimensional tables
    return triangleRule(rule, p1, p2, p3, corner, y, M, s, n);
}

#define SUB_TET_ARGS \
    double *x1, double *x2, double *x3, double *x4, double *y, double *M, double *s, double *D, double *gradPhi

double stroud_t_3_1(SUB_TET_ARGS)
{
    static Rule rule{{0.25, 0.25, 0.25}, {1.0 / 6}};
    return tetrahedronRule(rule, x1, x2, x3, x4, y, M, s, D, gradPhi);
}

double stroud_t_3_2(SUB_TET_ARGS)
{
    static Rule rule = [] {
        Rule r;
        addTetrahedronOrbit(r, 0.1381966011250105, 0.5854101966249685, 1.0 / 24);
        return r;
    }();
    return tetrahedronRule(rule, x1, x2, x3, x4, y, M, s, D, gradPhi);
}

double stroud_t_3_3(SUB_TET_ARGS)
{
    static Rule rule = [] {
        // The centroid weight is negative, so terms partly cancel in the sum: -2/15 + 4 * 3/40 =
        // 1/6.
        Rule r{{0.25, 0.25, 0.25}, {-2.0 / 15}};
        addTetrahedronOrbit(r, 1.0 / 6, 0.5, 3.0 / 40);
        return r;
    }();
    return tetrahedronRule(rule, x1, x2, x3, x4, y, M, s, D, gradPhi);
}

double stroud_t_3_5(SUB_TET_ARGS)
{
    static Rule rule = [] {
        Rule r{{0.25, 0.25, 0.25}, {0.019753086419753086}};
        addTetrahedronOrbit(r, 0.09197107805272303, 0.724086765841831, 0.01198951396316977);
        addTetrahedronOrbit(r, 0.3197936278296299, 0.040619116511110234, 0.011511367871045397);
        // These six points have two barycentric coordinates equal to c and two equal to d, so c +
        // d must be 1/2. With the centroid and the two orbits the rule has 15 points.
        const double c = 0.05635083268962915, d = 0.4436491673103708, w = 0.008818342151675485;
        r.points.insert(r.points.end(), {c, c, d, c, d, c, d, c, c, d, d, c, d, c, d, c, d, d});
        r.weights.insert(r.weights.end(), {w, w, w, w, w, w});
        return r;
    }();
    return tetrahedronRule(rule, x1, x2, x3, x4, y, M, s, D, gradPhi);
}

double stroud_t_3_7(SUB_TET_ARGS)
{
    Rule rule = tetrahedron7();  // built on every call from the one-dimensional tables
    return tetrahedronRule(rule, x1, x2, x3, x4, y, M, s, D, gradPhi);
}

// Linear shape functions on the interval from x0 to x0 + h, with h non-zero; they sum to 1. For x0
// = 2, h = 4 and x = 3 they give 0.75 and 0.25. The derivatives are constant, so they ignore the
// position.
double cube_phi_1(double x, double x0, double h) { return 1 - (x - x0) / h; }
double cube_phi_2(double x, double x0, double h) { return (x - x0) / h; }
double cube_gradient_phi_1(double, double, double h) { return -1 / h; }
double cube_gradient_phi_2(double, double, double h) { return 1 / h; }
