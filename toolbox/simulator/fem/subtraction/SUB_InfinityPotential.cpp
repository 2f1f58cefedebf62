// Tensor algebra of the model and the singularity potential u_inf with its gradient.
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <cmath>
#include <vector>

namespace {

// Evaluates the potential of a point dipole in an unbounded medium of constant conductivity, and
// its gradient. The tensor routines share one path: determinant and inverse of the six-value
// tensor, a = inverse times r, Q = r . a, then powers of Q scaled by 1 / (4 pi sqrt(det)). The
// gradient routines check det > 0 and Q > 0 before dividing; the potential routines leave both
// conditions to the caller. The element tensor lookup and the simplex determinant used by the
// integration rules are also here.
constexpr double fourPi = 12.566370614359172;

/// Determinant of [a, b, c, d, e, f] = [xx, yy, zz, xy, yz, xz].
double tensorDeterminant(const double* s)
{
    const double a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5];
    return a * b * c + 2 * d * e * f - b * f * f - a * e * e - c * d * d;
}

/// The inverse in the same six-value order.
void tensorInverse(const double* s, double det, double* inv)
{
    // Cofactors divided by det, so det must be non-zero and belong to the same s. For s = [2, 2,
    // 2, 0, 0, 0], det is 8 and inv[0] = 4 / 8 = 0.5.
    const double a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5];
    inv[0] = (b * c - e * e) / det;
    inv[1] = (a * c - f * f) / det;
    inv[2] = (a * b - d * d) / det;
    inv[3] = (e * f - d * c) / det;
    inv[4] = (d * f - a * e) / det;
    inv[5] = (d * e - b * f) / det;
}

}  // namespace

void symmetricTimesVector(const double* t, const double* g, double* out)
{
    out[0] = t[0] * g[0] + t[3] * g[1] + t[5] * g[2];
    out[1] = t[3] * g[0] + t[1] * g[1] + t[4] * g[2];
    out[2] = t[5] * g[0] + t[4] * g[1] + t[2] * g[2];
}

// The element index is 0-based and tensors are stored component by component: with 10 elements,
// the yz value (k = 4) of element 3 is at 4 * 10 + 3 = 43. A single value per element is expanded
// to a diagonal tensor, so callers handle one form.
void get_cond_tens_of_elem_newSub(long element, long nElements, const double* conductivities, double* sigma)
{
    if (geo1_.conductivityValues == 1) {
        const double v = conductivities[element];
        sigma[0] = sigma[1] = sigma[2] = v;
        sigma[3] = sigma[4] = sigma[5] = 0.0;
    } else {
        for (int k = 0; k < 6; ++k) sigma[k] = conductivities[k * nElements + element];
    }
}

double det_sigma(double* sigma2)
{
    WQ_CHECK(sigma2 != nullptr, "sigma2 != __null", SubtractionStop{"double det_sigma(double*)"});
    return tensorDeterminant(sigma2);
}

// r points from the dipole to the evaluation point and must not be zero. With the unit tensor, r =
// (2, 0, 0) and moment (1, 0, 0), Q is 4 and the result is 2 / (4 pi * 8), about 0.0199.
double compute_U_infinity_newSub(double* r, double Mx, double My, double Mz, double* sigma)
{
    const double det = tensorDeterminant(sigma);
    double inv[6], a[3];
    tensorInverse(sigma, det, inv);
    symmetricTimesVector(inv, r, a);
    const double Q = r[0] * a[0] + r[1] * a[1] + r[2] * a[2];
    return (Mx * a[0] + My * a[1] + Mz * a[2]) / (fourPi * std::sqrt(det) * std::pow(Q, 1.5));
}

void grad_infinity_potential_optimized(double* gradient_u, int number, double* x, double* y, double* M_y,
                                       double* sigma)
{
    const char* routine = "void grad_infinity_potential_optimized(double*, int, double*, double*, double*, double*)";
    WQ_CHECK(gradient_u != nullptr, "gradient_u != __null", SubtractionStop{routine});
    WQ_CHECK(number > 0, "number > 0", SubtractionStop{routine});
    WQ_CHECK(x != nullptr, "x != __null", SubtractionStop{routine});
    WQ_CHECK(y != nullptr, "y != __null", SubtractionStop{routine});
    WQ_CHECK(M_y != nullptr, "M_y != __null", SubtractionStop{routine});
    WQ_CHECK(sigma != nullptr, "sigma != __null", SubtractionStop{routine});
    const double det = tensorDeterminant(sigma);
    WQ_CHECK(det > 0.0, "det_sigma > 0.0", SubtractionStop{routine});
    double inv[6], b[3];
    tensorInverse(sigma, det, inv);
    // b does not depend on the point, so it is computed once for the whole batch.
    symmetricTimesVector(inv, M_y, b);
    const double scale = 1.0 / (fourPi * std::sqrt(det));
    // All points are checked before anything is written.
    std::vector<double> a(3 * static_cast<size_t>(number)), Q(number);
    for (int i = 0; i < number; ++i) {
        const double r[3] = {x[3 * i] - y[0], x[3 * i + 1] - y[1], x[3 * i + 2] - y[2]};
        symmetricTimesVector(inv, r, &a[3 * i]);
        Q[i] = r[0] * a[3 * i] + r[1] * a[3 * i + 1] + r[2] * a[3 * i + 2];
        // Q reaches zero when a point coincides with the dipole position y, where the gradient is
        // singular.
        WQ_CHECK(Q[i] > 0.0, "save > 0.0", SubtractionStop{routine});
    }
    for (int i = 0; i < number; ++i) {
        const double* ai = &a[3 * i];
        const double q15 = Q[i] * std::sqrt(Q[i]), q25 = q15 * Q[i];
        const double Ma = M_y[0] * ai[0] + M_y[1] * ai[1] + M_y[2] * ai[2];
        // Product rule on (M . a) * Q^-1.5. For the unit tensor, M = (1, 0, 0) and r = (2, 0, 0),
        // the bracket is 1/8 - 3 * 2 * 2 / 32 = -0.25.
        for (int c = 0; c < 3; ++c) gradient_u[3 * i + c] = scale * (b[c] / q15 - 3.0 * Ma * ai[c] / q25);
    }
}

// Same formula as the batch routine for a single point, with the computed inverse also multiplied
// back against sigma before use.
void grad_infinity_potential_robust(double* gradient, double* x, double* y, double* moment, double* sigma)
{
    const char* routine = "void grad_infinity_potential_robust(double*, double*, double*, double*, double*)";
    const double det = tensorDeterminant(sigma);
    WQ_CHECK(det > 0.0, "det_sigma > 0.0", SubtractionStop{routine});
    double inv[6];
    tensorInverse(sigma, det, inv);
    // test_inverse wants the inverse as a full 3x3 matrix but sigma as a row-wise upper triangle,
    // hence two different reorderings.
    double full[9] = {inv[0], inv[3], inv[5], inv[3], inv[1], inv[4], inv[5], inv[4], inv[2]};
    double upper[6] = {sigma[0], sigma[3], sigma[5], sigma[1], sigma[4], sigma[2]};
    test_inverse(full, upper);
    const double r[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
    double a[3], b[3];
    symmetricTimesVector(inv, r, a);
    symmetricTimesVector(inv, moment, b);
    const double Q = r[0] * a[0] + r[1] * a[1] + r[2] * a[2];
    WQ_CHECK(Q > 0.0, "save > 0.0", SubtractionStop{routine});
    const double scale = 1.0 / (fourPi * std::sqrt(det)), q15 = Q * std::sqrt(Q), q25 = q15 * Q;
    const double Ma = moment[0] * a[0] + moment[1] * a[1] + moment[2] * a[2];
    for (int c = 0; c < 3; ++c) gradient[c] = scale * (b[c] / q15 - 3.0 * Ma * a[c] / q25);
}

// Signed: six times the volume, negative when two corners are swapped. The unit simplex gives 1.
double det_of_simplex_trafo(double* x1, double* x2, double* x3, double* x4)
{
    const double u[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    const double v[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    const double w[3] = {x4[0] - x1[0], x4[1] - x1[1], x4[2] - x1[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - v[0] * (u[1] * w[2] - u[2] * w[1]) + w[0] * (u[1] * v[2] - u[2] * v[1]);
}

// Closed form for a scalar conductivity; it equals the tensor overload for sigma times the
// identity, because the powers of sigma in sqrt(det) and Q^1.5 cancel.
double compute_U_infinity_newSub(double* r, double Mx, double My, double Mz, double sigma)
{
    const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    return (Mx * r[0] + My * r[1] + Mz * r[2]) / (fourPi * sigma * d * d * d);
}
