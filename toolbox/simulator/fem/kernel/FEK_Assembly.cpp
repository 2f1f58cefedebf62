// Element matrices (conductivity stiffness, volume and rng stiffness), their assembly
// into the symmetric compact storage, and the Dirichlet values of the system A x + b = 0.
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

namespace fek {

namespace {

constexpr int ld = 8;  // leading dimension of the element matrices and of knot

[[noreturn]] void elementProblem(const std::string& what, int32_t k)
{
    writeText(terminalUnit, " STOP volele " + what + " " + editI(k, 12));
    plainStop();
}

}  // namespace

// Integrates the matrices of element k, counted from 1, over its quadrature points: S from the
// conductivity, V from products of shape functions, R like S but with sigma0 taken off the
// conductivity. Entry (i, j) lies at j * 8 + i, and entries beyond the element's node count are
// not touched. All three outputs are written, so none may be null.
void elementMatrices(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const double* xyz,
                     const double* cond, double* S, double* V, double* R, int32_t ldcond, int32_t ldxyz, int32_t k)
{
    const int32_t n = nanz[k - 1];
    if (n < 1 || n > ld) elementProblem("1; problem with element", k);
    int32_t nodes[32] = {};
    double local[3 * 32] = {};
    // A dimension outside 1 to 3 counts as 3; coordinates beyond the dimension stay 0.
    const int dims = geo1_.dimension >= 1 && geo1_.dimension <= 3 ? geo1_.dimension : 3;
    for (int i = 0; i < n; ++i) {
        nodes[i] = knot[static_cast<int64_t>(k - 1) * ld + i];
        if (nodes[i] == 0) continue;
        if (nodes[i] < 1 || nodes[i] > ldxyz) elementProblem("1; problem with element", k);
        // xyz keeps all values of one coordinate together, local the three coordinates of one
        // node: with ldxyz = 100, y of node 5 comes from xyz[104].
        for (int c = 0; c < dims; ++c) local[3 * i + c] = xyz[static_cast<int64_t>(c) * ldxyz + nodes[i] - 1];
    }
    const int ncond = geo1_.conductivityValues == 6 ? 6 : 1;
    double value[6] = {};
    for (int c = 0; c < ncond; ++c) value[c] = cond[static_cast<int64_t>(c) * ldcond + k - 1];
    // With six values but log1(50) off, the first one acts alone as a scalar conductivity.
    const bool tensor = ncond == 6 && log1(50) != 0;
    const double sigma0 = inpu_.sigma0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) S[j * ld + i] = V[j * ld + i] = R[j * ld + i] = 0.0;

    // The degree reduction rewrites the degree it is handed: a copy of the shared degree
    // keeps every element at the same rule (the shared word itself would decay element by
    // element and make the matrix depend on the element order).
    int32_t degree = tol1_.integrationDegree, npts = 0, ierr = 0;
    itpanz_(&itype[k - 1], &n, &degree, &npts, &ierr);
    if (ierr != 0) elementProblem("1; problem with element", k);
    for (int32_t p = 1; p <= npts; ++p) {
        double point[4];
        itpdat_(&itype[k - 1], &degree, &p, point, &ierr);
        if (ierr != 0) elementProblem("2; problem with element", k);
        double shape[32] = {}, grad[3 * 32] = {}, detj = 0.0;
        fofagn_(&itype[k - 1], &point[0], &point[1], &point[2], nodes, local, shape, grad, &detj, &ierr);
        if (ierr != 0) {
            writeText(terminalUnit, " STOP volele 3; problem with element/detj " + editI(k, 12) + " " +
                                        editE(detj, 24, 16));
            plainStop();
        }
        double sigma[6] = {};
        // Every node carries the same element value, so the result is that value wherever the
        // shape functions sum to one.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < ncond; ++c) sigma[c] += shape[i] * value[c];
        const double f = point[3] * detj;
        // Tensor rows (xx, xy, xz), (xy, yy, yz), (xz, yz, zz) from xx, yy, zz, xy, yz, xz.
        const double T[3][3] = {{sigma[0], sigma[3], sigma[5]}, {sigma[3], sigma[1], sigma[4]},
                                {sigma[5], sigma[4], sigma[2]}};
        for (int j = 0; j < n; ++j) {
            const double* gj = grad + 3 * j;
            for (int i = 0; i < n; ++i) {
                const double* gi = grad + 3 * i;
                const double dot = gi[0] * gj[0] + gi[1] * gj[1] + gi[2] * gj[2];
                if (tensor) {
                    double tg = 0.0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) tg += T[a][b] * gi[b] * gj[a];
                    S[j * ld + i] += f * tg;
                    R[j * ld + i] += f * (tg - sigma0 * dot);
                } else {
                    S[j * ld + i] += f * sigma[0] * dot;
                    // A conductivity equal to sigma0 adds nothing here; 1.0 against a sigma0 of
                    // 0.33 leaves 0.67 * f * dot.
                    R[j * ld + i] += f * (sigma[0] - sigma0) * dot;
                }
                V[j * ld + i] += f * shape[i] * shape[j];
            }
        }
    }
}

// Sums the element matrices into the lower triangle, diagonal included. A null K skips the
// stiffness, and R is not touched while log1(48) is 0. ia and ja must be the pattern
// buildSymmetricStorage makes from the same knot, since a pair missing there ends in the stop of
// offsetInRow.
void assemble(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia, const int32_t* ja,
              double* K, double* V, const double* xyz, const double* cond, double* R)
{
    const bool rng = log1(48) != 0;
    const int32_t nnz = geo1_.symmetricEntries, nele = geo1_.elements, nknot = geo1_.nodes;
    for (int32_t p = 0; p < nnz; ++p) {
        if (K) K[p] = 0.0;
        V[p] = 0.0;
        if (rng) R[p] = 0.0;
    }
    const int32_t timer = 9, start = 0, read = 1, zero = 0;
    int32_t ierr = 0;
    qscput_(&timer, &start, &ierr);
    percen_(&zero, &nele);
    double Se[ld * ld], Ve[ld * ld], Re[ld * ld];
    for (int32_t k = 1; k <= nele; ++k) {
        // This call has to come first: it checks the node count and node numbers that the loops
        // below use as indices.
        elementMatrices(knot, itype, nanz, xyz, cond, Se, Ve, Re, geo1_.conductivityElements, nknot, k);
        const int32_t* nodes = knot + static_cast<int64_t>(k - 1) * ld;
        for (int i = 0; i < nanz[k - 1]; ++i) {
            const int32_t r = nodes[i];
            if (r < 1 || r > nknot) continue;
            for (int j = 0; j < nanz[k - 1]; ++j) {
                const int32_t c = nodes[j];
                if (c < 1 || c > r) continue;
                // ia[r - 1] is the 1-based position of the last entry of row r, which makes ia[r -
                // 2] the 0-based start of that row. With ia = 1, 3, 5, row 3 starts at 3 and has
                // two entries. Row 1 holds just its diagonal.
                const int32_t rowStart = r == 1 ? 0 : ia[r - 2];
                const int32_t p = r == 1 ? 0 : rowStart + offsetInRow(c, ja + rowStart, ia[r - 1] - rowStart);
                if (K) K[p] += Se[j * ld + i];
                V[p] += Ve[j * ld + i];
                if (rng) R[p] += Re[j * ld + i];
            }
        }
        percen_(&k, &nele);
    }
    const double seconds = qscput_(&timer, &read, &ierr);
    const char* what = K ? (rng ? "stiffness/volume/rng" : "stiffness/volume") : (rng ? "volume/rng" : "volume");
    writeText(terminalUnit, std::string(" CPU--time for ") + what + " integration: " + editG(seconds, 12, 5));
    qscput_(&timer, &start, &ierr);
}

}  // namespace fek

using namespace fek;

extern "C" {

void volele_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const double* xyz, const double* cond,
             double* S, double* V, double* R, const int32_t* ldcond, const int32_t* ldxyz, const int32_t* k)
{
    runKernelRoutine([&] { elementMatrices(knot, itype, nanz, xyz, cond, S, V, R, *ldcond, *ldxyz, *k); });
}

void calsti_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia, const int32_t* ja,
             double* K, double* V, const double* xyz, const double* cond, double* R)
{
    runKernelRoutine([&] { assemble(knot, itype, nanz, ia, ja, K, V, xyz, cond, R); });
}

void calvol_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia, const int32_t* ja,
             double* V, const double* xyz, const double* cond, double* R)
{
    // The element stiffness is still computed before being dropped, so cond has to be valid here
    // too.
    runKernelRoutine([&] { assemble(knot, itype, nanz, ia, ja, nullptr, V, xyz, cond, R); });
}

// Imposes x = u at the nodes with kenn > 0 and keeps the matrix symmetric: known values move into
// b and their couplings become 0. Row 1 is handled apart because it has no off-diagonal entries
// and no ia value before it.
void bndcon_(const int32_t* ia, const int32_t* ja, const int32_t* kenn, double* a, double* b, const double* u,
             const int32_t* n)
{
    if (*n < 1) return;
    if (kenn[0] > 0) {
        a[0] = 1.0;
        b[0] = -u[0];
    }
    for (int32_t r = 2; r <= *n; ++r) {
        const bool fixed = kenn[r - 1] > 0;
        for (int32_t p = ia[r - 2] + 1; p < ia[r - 1]; ++p) {
            const int32_t c = ja[p - 1];
            if (!fixed) {
                if (kenn[c - 1] > 0) {
                    // The value at c is known, so its term becomes a constant: a = 2 and u = 5 add
                    // 10 to b of row r.
                    b[r - 1] += u[c - 1] * a[p - 1];
                    a[p - 1] = 0.0;
                }
            } else {
                // A stored entry also stands for its mirror in row c, so that row takes over the
                // known term of r. A fixed c is left out, since its b already holds -u from its
                // own earlier turn.
                if (kenn[c - 1] == 0) b[c - 1] += u[r - 1] * a[p - 1];
                a[p - 1] = 0.0;
            }
        }
        if (fixed) {
            // Row r now reads x - u = 0.
            a[ia[r - 1] - 1] = 1.0;
            b[r - 1] = -u[r - 1];
        }
    }
}

}  // extern "C"
