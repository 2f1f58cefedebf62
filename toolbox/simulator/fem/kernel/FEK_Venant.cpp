// Venant dipole loads: neighbours, scaled differences, weights, the moment-matching
// normal equations, their packed Cholesky solution and the information checks.
#include "toolbox/simulator/fem/kernel/FEK_Venant.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>

namespace fek {

namespace {

int32_t order() { return geo1_.venantOrder; }
double scale() { return dip1_.modelScale; }
int32_t sources() { return fla1_.nodes; }
int32_t nodes() { return geo1_.nodes; }

// Coordinates are stored by component, first x for the whole mesh, then y, then z, with 1-based
// nodes: in a mesh of 100 nodes, y of node 3 is at index 102.
double coordinate(const double* xyz, int32_t node, int c)
{
    return xyz[static_cast<int64_t>(c) * nodes() + node - 1];
}

double sourceCoordinate(const double* src, int32_t l, int c)
{
    return src[static_cast<int64_t>(c) * sources() + l - 1];
}

// Upper triangle packed by columns, 1-based, and valid only for j <= i: (1,1), (1,2), (2,2) and
// (2,3) land at 0, 1, 2 and 4. This is the layout the packed factorisation expects.
double& packed(double* P, int32_t j, int32_t i) { return P[j + static_cast<int64_t>(i) * (i - 1) / 2 - 1]; }

// Compares the solved loads q with what was asked of them and reports deviations on the terminal
// unit; it neither changes the loads nor stops the run. Deviations are measured against a tenth of
// the largest first-order moment h, so a message appears above 0.0001 h.
void checkLoads(const double* D, const double* q, const double* M, int32_t l, int32_t nused)
{
    const double s = scale();
    double h = 0.0, sum = 0.0;
    for (int c = 0; c < 3; ++c) h = std::max(h, std::fabs(M[c] * s));
    for (int32_t i = 0; i < nused; ++i) sum += q[i];
    if (std::fabs(sum) / (h / 10) > 0.001)
        writeText(terminalUnit, "  Dipole-node " + editI(l, 8) + " Sum " + editG(sum, 12, 5));
    // The load sum above is tested regardless; a nonzero value in either switch skips only the
    // comparison order by order.
    if (log1(1) != 0 || log1(3) != 0) return;
    for (int32_t t = 1; t <= order(); ++t) {
        double achieved[3] = {}, desired[3], largest = 0.0;
        for (int c = 0; c < 3; ++c) {
            // D and M are in scaled lengths; the factor s to the power t brings both sides back to
            // mesh units before they are compared.
            for (int32_t i = 0; i < nused; ++i) achieved[c] += std::pow(s * D[3 * i + c], t) * q[i];
            desired[c] = std::pow(s, t) * M[3 * (t - 1) + c];
            largest = std::max(largest, std::fabs(achieved[c] - desired[c]));
        }
        if (largest / (h / 10) > 0.001) {
            std::string calculated = " Calculated Moments ", wanted = " Desired    Moments ";
            for (int c = 0; c < 3; ++c) {
                calculated += " " + editG(achieved[c], 12, 5);
                wanted += " " + editG(desired[c], 12, 5);
            }
            writeText(terminalUnit, "  Dipole-Order " + editI(t, 3));
            writeText(terminalUnit, calculated);
            writeText(terminalUnit, wanted);
        }
    }
}

}  // namespace

}  // namespace fek

using namespace fek;

extern "C" {

// Fills M with the scaled moments of two opposite monopoles a distance d apart, centred on the
// source. Even orders cancel for such a pair, hence the factor 0, while odd orders add up. With
// moment 100, s = 20 and d = 1, orders 1 to 3 give 5, 0 and 0.003125.
void soldip_(const double* mom, double* M, const int32_t* l)
{
    const double s = scale(), d = dip1_.modelDistance;
    for (int32_t k = 1; k <= order(); ++k)
        for (int c = 0; c < 3; ++c) {
            const double moment = mom[static_cast<int64_t>(c) * sources() + *l - 1];
            M[3 * (k - 1) + c] = moment / (2 * s) * std::pow(d / (2 * s), k - 1) * (k % 2 == 1 ? 2.0 : 0.0);
        }
}

void neibor_(const int32_t* iu, const int32_t* ju, int32_t* nb, const double* src, const double* xyz,
             const int32_t* node, const int32_t* l, int32_t* nused)
{
    runKernelRoutine([&] {
        if (*node < 1 || *node > nodes()) stopWithText("neibor: node " + std::to_string(*node) + " not in the mesh");
        // Row pointers are 1-based and the row ends before iu[node]: with iu = 1, 4, 9, node 2
        // owns entries 4 to 8. The length is checked before anything is written to nb, which has
        // room for m nodes only.
        const int32_t first = iu[*node - 1], last = iu[*node];
        if (last - first > geo1_.largestRowLength)
            stopWithText("neibor: node " + std::to_string(*node) + " has more neighbours than geo1_ word 6");
        *nused = 0;
        for (int32_t p = first; p < last; ++p) {
            const int32_t v = ju[p - 1];
            double distance = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double delta = coordinate(xyz, v, c) - sourceCoordinate(src, *l, c);
                distance += delta * delta;
            }
            // A node practically at the source is left out, since its differences vanish and it
            // could carry no moment. The limit is in scaled length: with s = 20, nodes within 0.02
            // mm are dropped. nused counts the nodes kept, not the row's length.
            if (std::sqrt(distance) / scale() > 0.001) nb[(*nused)++] = v;
        }
    });
}

// Stores three scaled differences for each kept neighbour, in the order of nb, so neibor_ must
// have run for the same source.
void dipdif_(const int32_t* nb, const double* xyz, const double* src, double* D, const int32_t* l,
             const int32_t* nused)
{
    for (int32_t i = 0; i < *nused; ++i)
        for (int c = 0; c < 3; ++c)
            D[3 * i + c] = (coordinate(xyz, nb[i], c) - sourceCoordinate(src, *l, c)) / scale();
}

void dpinmt_(const int32_t*, const int32_t*, const int32_t*, double* w, const double* D, const int32_t* nused)
{
    for (int32_t i = 0; i < geo1_.largestRowLength; ++i) w[i] = 0.0;
    for (int32_t i = 0; i < *nused; ++i) {
        const double length = std::sqrt(D[3 * i] * D[3 * i] + D[3 * i + 1] * D[3 * i + 1] + D[3 * i + 2] * D[3 * i + 2]);
        // With a positive exponent the weight grows with distance, so dipsys_ penalises loads on
        // far nodes more; an exponent of 0 weights the used neighbours equally.
        w[i] = std::pow(length, tol1_.venantSmoothness);
    }
}

// Sets up the normal equations of the moment fit: P sums the products of the neighbours' powers
// over orders and directions, and y projects the desired moments on the same powers. Only the
// upper triangle is formed, as P is symmetric.
void dipsys_(double* P, double* y, const double* M, const double* D, const double* w, const int32_t* nused)
{
    const int32_t m = geo1_.largestRowLength, K = order();
    for (int64_t i = 0; i < int64_t(m) * (m + 1) / 2; ++i) P[i] = 0.0;
    for (int32_t i = 0; i < m; ++i) y[i] = 0.0;
    for (int32_t i = 1; i <= *nused; ++i) {
        for (int32_t j = 1; j <= i; ++j) {
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double product = D[3 * (i - 1) + c] * D[3 * (j - 1) + c];
                double power = 1.0;
                // Order 0 contributes 1 per direction and stands for the sum of the loads. For a
                // diagonal entry with D = (1, 0, 0) and K = 2 the directions give 3, 1 and 1, so
                // 5.
                for (int32_t k = 0; k <= K; ++k, power *= product) sum += power;
            }
            packed(P, j, i) = sum;
        }
        double rhs = 0.0;
        for (int c = 0; c < 3; ++c) {
            double power = 1.0;
            // Starts at order 1 because the desired sum of the loads is zero and adds nothing to
            // the right-hand side.
            for (int32_t k = 1; k <= K; ++k) {
                power *= D[3 * (i - 1) + c];
                rhs += M[3 * (k - 1) + c] * power;
            }
        }
        y[i - 1] = rhs;
        // The moments give at most 3K + 1 independent conditions, 7 for K = 2; with more
        // neighbours than that, P would be singular without a positive term on the diagonal.
        packed(P, i, i) += inv2_.lambda * w[i - 1];
    }
}

// Handles one source whose moments soldip_ has already put in M. The steps depend on each other:
// neighbours, differences, weights, equations, then factorisation and solution.
void diplod_(const int32_t* iu, const int32_t* ju, int32_t* nb, const int32_t* ia, const int32_t* ja,
             const int32_t* node, const double* xyz, double* D, double* P, double* y, double* M, double* b, double* w,
             const double* src, const int32_t* l, int32_t* nused)
{
    neibor_(iu, ju, nb, src, xyz, &node[*l - 1], l, nused);
    dipdif_(nb, xyz, src, D, l, nused);
    dpinmt_(ia, ja, nb, w, D, nused);
    dipsys_(P, y, M, D, w, nused);
    int32_t info = 0;
    dppfa_(P, nused, &info);
    // Solves in place: y goes in as the right-hand side and comes out as the loads, which is how
    // it is used below.
    dppsl_(P, nused, y);
    for (int32_t i = 0; i < *nused; ++i) b[nb[i] - 1] -= y[i];
    checkLoads(D, y, M, *l, *nused);
}

// The value of l selects the work: negative only clears b, positive loads that single source, and
// 0 loads each flagged source and leaves l one past the last source.
void rhsblu_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* flag, const int32_t* node, const double* xyz, double* D, double* P, double* y, double* M,
             double* b, double* mom, double* w, const double* src, int32_t* l, int32_t* nused)
{
    for (int32_t i = 0; i < nodes(); ++i) b[i] = 0.0;
    if (*l < 0) return;
    if (*l > 0) {
        soldip_(mom, M, l);
        diplod_(iu, ju, nb, ia, ja, node, xyz, D, P, y, M, b, w, src, l, nused);
        return;
    }
    const int32_t ns = sources();
    for (int32_t v = 1; v <= ns; ++v) {
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            const int64_t at = static_cast<int64_t>(c) * ns + v - 1;
            // Components without a flag are zeroed in the caller's own mom array, so soldip_ sees
            // only the flagged ones.
            if (flag[at] == 0) mom[at] = 0.0;
            else any = true;
        }
        if (!any) continue;
        soldip_(mom, M, &v);
        // M and the work arrays are overwritten for each source, while the loads accumulate in b.
        diplod_(iu, ju, nb, ia, ja, node, xyz, D, P, y, M, b, w, src, &v, nused);
    }
    *l = ns + 1;
}

}  // extern "C"
