// fofagn_: shape values, global derivatives and the Jacobian determinant of one element
// at one reference point, for the six cases of space dimension S and element dimension
// D; the Jacobian, its inverse and the normal of the last evaluation stay in fofuco_.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

#include <cmath>
#include <cstring>

namespace fek {

// Reads the code digit by digit from the right: dimension, family, space. 312 is dimension 2,
// family 1, space 3, a quadrilateral in 3D space. Digits above the hundreds are ignored, and code
// is left untouched when the result is false.
bool decodeElementType(int32_t itype, ElementCode& code)
{
    if (itype < 0 || itype > 99999) return false;
    const int d = itype % 10, f = (itype / 10) % 10, s = (itype / 100) % 10;
    // Row is dimension - 1. The Line entries that fill up the first two rows are never reached,
    // because a family digit not below the dimension is rejected first.
    static const ElementFamily families[3][3] = {
        {ElementFamily::Line, ElementFamily::Line, ElementFamily::Line},
        {ElementFamily::Triangle, ElementFamily::Quadrilateral, ElementFamily::Line},
        {ElementFamily::Tetrahedron, ElementFamily::Pentahedron, ElementFamily::Hexahedron}};
    if (d < 1 || d > 3 || f >= d || s > 3) return false;  // dimension D has D families
    code.space = s;
    code.dimension = d;
    code.family = families[d - 1][f];
    return true;
}

// Clears the shared state, then sets the switches so that itpanz_ applies its first degree
// reduction and not its second.
void resetShapeLibrary()
{
    std::memset(&fofuco_, 0, sizeof fofuco_);
    fofuco_.switch1 = 1;
    fofuco_.switch2 = 0;
}

}  // namespace fek

using namespace fek;

namespace {

// Indices count from 1 and the first runs fastest: J(2, 3) is slot 7.
double& J(int i, int j) { return fofuco_.jacobian[(j - 1) * 3 + i - 1]; }
double& inverseJ(int i, int j) { return fofuco_.inverseJacobian[(j - 1) * 3 + i - 1]; }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Global derivatives along the tangents t1 (and t2) of a line or surface embedded in a
// space of S dimensions: grad = t1 dN/dxi / |t1|^2 (+ t2 dN/deta / |t2|^2).
void tangentGradients(int n, int space, const double* t1, const double* t2, const double* dshape, double* grad)
{
    // Both squared lengths are divisors below; fofagn_ calls this only after finding a positive
    // determinant, which excludes zero tangents.
    const double n1 = dot3(t1, t1);
    const double n2 = t2 ? dot3(t2, t2) : 1.0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < space; ++j) {
            double g = t1[j] * dshape[3 * k] / n1;
            if (t2) g += t2[j] * dshape[3 * k + 1] / n2;
            grad[3 * k + j] = g;
        }
}

}  // namespace

extern "C" {

// The switches are shared state read by itpanz_ and hold until the next call or a reset.
void fofini_(const int32_t* switch1, const int32_t* switch2)
{
    fofuco_.switch1 = *switch1;
    fofuco_.switch2 = *switch2;
}

// Sets ierr to 1 for an unknown type and 2 for a determinant that is not positive. In the second
// case shape and detj are already set, but grad is not. The Jacobian and normal are left in
// fofuco_ for getjac_ and getadj_, so those must be called before the next evaluation.
void fofagn_(const int32_t* itype, const double* xi, const double* eta, const double* zeta, const int32_t* nodes,
             const double* xyz, double* shape, double* grad, double* detj, int32_t* ierr)
{
    ElementCode code;
    if (!decodeElementType(*itype, code)) {
        *ierr = 1;
        return;
    }
    *ierr = 0;
    const int S = code.space, D = code.dimension;
    // eta and zeta are read only when the element's dimension needs them.
    const double x[3] = {*xi, D > 1 ? *eta : 0.0, D > 2 ? *zeta : 0.0};
    double dshape[3 * 32] = {};
    const int n = evaluateFamily(code.family, x, nodes, true, true, shape, dshape);
    // An element of higher dimension than its space has no Jacobian here: only the shape values
    // are returned, with ierr 0, and grad and detj stay unset.
    if (S < D) return;

    // J(i, j) = sum over present nodes of dN_k/dxi_i * x_j(k), for the entries of this case.
    double jac[3][3] = {};
    // A node number 0 marks an absent node, whose coordinates are not read. xyz holds three values
    // per node here, also when S is below 3.
    for (int k = 0; k < n; ++k) {
        if (nodes[k] == 0) continue;
        for (int i = 0; i < D; ++i)
            for (int j = 0; j < S; ++j) jac[i][j] += dshape[3 * k + i] * xyz[3 * k + j];
    }
    // Just the D by S entries are stored; the others keep the values of earlier evaluations.
    for (int i = 0; i < D; ++i)
        for (int j = 0; j < S; ++j) J(i + 1, j + 1) = jac[i][j];

    double det = 0.0;
    if (S == D) {
        if (D == 1) {
            det = jac[0][0];
            *detj = det;
            // Written as a negation so that a NaN determinant is refused too.
            if (!(det > 0.0)) { *ierr = 2; return; }
            inverseJ(1, 1) = 1.0 / det;
        } else if (D == 2) {
            det = jac[0][0] * jac[1][1] - jac[1][0] * jac[0][1];
            *detj = det;
            if (!(det > 0.0)) { *ierr = 2; return; }
            inverseJ(1, 1) = jac[1][1] / det;
            inverseJ(1, 2) = -jac[0][1] / det;
            inverseJ(2, 1) = -jac[1][0] / det;
            inverseJ(2, 2) = jac[0][0] / det;
        } else {
            // Adjugate: adj(i, j) = cofactor(j, i); its third column is row 1 x row 2.
            double adj[3][3];
            // Taking the row and column indices cyclically puts the cofactor signs in by itself,
            // so no factor (-1)^(i+j) appears.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
                    adj[i][j] = jac[r1][c1] * jac[r2][c2] - jac[r1][c2] * jac[r2][c1];
                }
            det = jac[0][0] * adj[0][0] + jac[0][1] * adj[1][0] + jac[0][2] * adj[2][0];
            // Stored before the determinant is tested, so the normal is renewed even when ierr
            // becomes 2.
            for (int i = 0; i < 3; ++i) fofuco_.normal[i] = adj[i][2];
            *detj = det;
            if (!(det > 0.0)) { *ierr = 2; return; }
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) inverseJ(i + 1, j + 1) = adj[i][j] / det;
        }
        // Chain rule: row i of J holds dx/dxi_i, so the inverse turns reference derivatives into
        // global ones.
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < S; ++i) {
                double g = 0.0;
                for (int j = 0; j < S; ++j) g += inverseJ(i + 1, j + 1) * dshape[3 * k + j];
                grad[3 * k + i] = g;
            }
        return;
    }

    // The rows of the Jacobian are the tangents; in a space below 3 the missing components are 0.
    double t1[3] = {jac[0][0], jac[0][1], jac[0][2]};
    double t2[3] = {jac[1][0], jac[1][1], jac[1][2]};
    if (D == 1) {
        det = std::sqrt(dot3(t1, t1));
        // The tangent turned by a right angle, not scaled to length 1. A line in 3D has no single
        // normal, so the stored one stays as it was.
        if (S == 2) {
            fofuco_.normal[0] = t1[1];
            fofuco_.normal[1] = -t1[0];
        }
    } else {
        const double cross[3] = {t1[1] * t2[2] - t1[2] * t2[1], t1[2] * t2[0] - t1[0] * t2[2],
                                 t1[0] * t2[1] - t1[1] * t2[0]};
        // The normal keeps the length of the cross product, which is also the determinant, so it
        // carries the area scale.
        for (int i = 0; i < 3; ++i) fofuco_.normal[i] = cross[i];
        det = std::sqrt(dot3(cross, cross));
    }
    *detj = det;
    if (!(det > 0.0)) {
        *ierr = 2;
        return;
    }
    tangentGradients(n, S, t1, D == 2 ? t2 : nullptr, dshape, grad);
}

// Copies all nine entries, first index fastest, as the last evaluation left them.
void getjac_(double* ajac)
{
    std::memcpy(ajac, fofuco_.jacobian, sizeof fofuco_.jacobian);
}

// Only the space digit of itype is used. The values are those of the last evaluation that stored a
// normal, and a3 is left untouched in two dimensions.
void getadj_(const int32_t* itype, double* a1, double* a2, double* a3, int32_t* ierr)
{
    const int space = *itype >= 0 && *itype <= 99999 ? (*itype / 100) % 10 : 0;
    if (space != 2 && space != 3) {
        *ierr = 1;
        return;
    }
    *a1 = fofuco_.normal[0];
    *a2 = fofuco_.normal[1];
    if (space == 3) *a3 = fofuco_.normal[2];
    *ierr = 0;
}

}  // extern "C"
