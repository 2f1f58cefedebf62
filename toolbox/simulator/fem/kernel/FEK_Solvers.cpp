// Conjugate gradients on the symmetrically scaled system in the symmetric compact
// storage: plain (method 1) or preconditioned with an incomplete Cholesky factor without
// fill-in (method 2), the driver with its retries, and the small packed Cholesky routines.
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>

namespace fek {

namespace {

// The start residual of method 2 is printed only while this is 1, so once until the next
// resetSolverCalls.
int32_t solverCalls = 0;

double dot(const double* x, const double* y, int32_t n)
{
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}

/// Start of row r's positions (0-based index of its first entry).
inline int32_t rowStart(const int32_t* ia, int32_t r) { return r == 1 ? 0 : ia[r - 2]; }

/// 0-based position of column c in row r, or -1.
int32_t findInRow(const int32_t* ia, const int32_t* ja, int32_t r, int32_t c)
{
    // Row r ends with its diagonal at 1-based position ia[r - 1]. A full 3 by 3 lower triangle has
    // ia = 1, 3, 6, so row 3 is scanned over 0-based positions 3 to 5.
    for (int32_t p = rowStart(ia, r); p < ia[r - 1]; ++p)
        if (ja[p] == c) return p;
    return -1;
}

// Sets g to A x + b. matpro_ overwrites g, so b has to be added afterwards.
void residual(const double* a, const double* x, const double* b, const int32_t* ia, const int32_t* ja, int32_t nnz,
              int32_t n, double* g)
{
    matpro_(a, x, g, ia, ja, &nnz, &n);
    for (int32_t i = 0; i < n; ++i) g[i] += b[i];
}

}  // namespace

void resetSolverCalls() { solverCalls = 0; }

// Scales a, b and x in place, iterates on the scaled system and scales them back. Method 1 uses
// the caller's x as start vector, method 2 replaces it. When no factor can be built, method is set
// to 1 for the caller as well.
void solve(const int32_t* ia, const int32_t* ja, double* a, double* b, double* x, double* g, double* p, double* w,
           double* s, double* L, double* z, int32_t n, int32_t nnz, double tol, int32_t& method, double& resnorm)
{
    ++solverCalls;
    scalen_(a, x, b, ia, ja, s, &nnz, &n);
    int32_t retries = 0, steps = 0;
    const int32_t factorTimer = 6, solveTimer = 5, start = 0, read = 1;
    double factorSeconds = 0.0, solveSeconds = 0.0;
    int32_t timerError = 0;
    // The start vector's relative residual is 1 by definition, so a tolerance of 1 or more takes x
    // as it stands and no step is run.
    if (tol * tol < 1.0) {
        for (;;) {
            int32_t ierr = 0;
            double res = 0.0;
            bool plain = method == 1;
            if (method == 2) {
                qscput_(&factorTimer, &start, &timerError);
                int32_t factorError = 0;
                partch_(a, ia, ja, &nnz, &n, L, &factorError);
                factorSeconds = qscput_(&factorTimer, &read, &timerError);
                if (factorError != 0) {
                    writeText(terminalUnit, " Partial cholesky decomposition not possible");
                    writeText(terminalUnit, " changing solver method !!!!!");
                    method = 1;
                    plain = true;
                } else {
                    // solchs_ solves L L^T x = r, while the system reads A x = -b, hence the sign
                    // change. b must be turned back before any residual is formed.
                    for (int32_t i = 0; i < n; ++i) b[i] = -b[i];
                    solchs_(L, x, b, ia, ja, &nnz, &n);
                    for (int32_t i = 0; i < n; ++i) b[i] = -b[i];
                    if (solverCalls == 1) {
                        residual(a, x, b, ia, ja, nnz, n, g);
                        writeText(terminalUnit, "Solver-partch: " + editE(std::sqrt(dot(g, g, n)), 23, 16));
                    }
                    qscput_(&solveTimer, &start, &timerError);
                    pccgsy_(a, x, b, ia, ja, &nnz, &n, w, g, p, &res, &tol, &n, &ierr, L, z);
                    solveSeconds = qscput_(&solveTimer, &read, &timerError);
                    // pccgsy_ reports convergence as minus its step count. It becomes 0 here
                    // because a positive ierr alone means failure below.
                    if (ierr < 0) {
                        steps = -ierr;
                        ierr = 0;
                    }
                }
            }
            if (plain) {
                qscput_(&solveTimer, &start, &timerError);
                // Starts from x as it stands, so a repeated plain pass goes on from the last
                // iterate with a new reference residual.
                kograd_(a, x, b, ia, ja, &nnz, &n, w, g, p, &res, &tol, &steps, &ierr);
                solveSeconds = qscput_(&solveTimer, &read, &timerError);
            }
            if (ierr <= 0) break;
            writeText(terminalUnit, "Warning: solver problems " + editI(retries, 2) + ". Iteration");
            writeText(terminalUnit, "Solver-Fault: " + editE(res, 23, 16));
            // The third failed pass stops; two repeats are allowed.
            if (++retries >= 3) stopWithText("solver not convergent");
        }
    }
    // Scaling is undone first, so resnorm is the absolute norm for the caller's own system,
    // whereas tol was tested on the scaled one.
    unscal_(a, x, b, ia, ja, s, &nnz, &n);
    residual(a, x, b, ia, ja, nnz, n, g);
    resnorm = std::sqrt(dot(g, g, n));
    if (method == 2)
        writeText(terminalUnit, ". CPU-time for IC(0) partial decomposition: " + editG(factorSeconds, 12, 5));
    writeText(terminalUnit, ". CPU-time for the solver: " + editG(solveSeconds, 12, 5));
    writeText(terminalUnit, " Number of steps for CG-solution: " + editI(steps, 12));
    writeText(terminalUnit,
              " Relative efficiency CG-solution: " + editG(100.0 * steps / (n > 0 ? n : 1), 12, 5) + " [%]");
}

}  // namespace fek

using namespace fek;

extern "C" {

void solver_(const int32_t* ia, const int32_t* ja, double* a, double* b, double* x, double* g, double* p, double* w,
             double* s, double* L, double* z, const int32_t* n, const int32_t* nnz, const double* tol,
             int32_t* method, double* resnorm)
{
    runKernelRoutine([&] { solve(ia, ja, a, b, x, g, p, w, s, L, z, *n, *nnz, *tol, *method, *resnorm); });
}

// With S = diag(s), a becomes S A S, b becomes S b and x becomes x / s, which keeps A x + b = 0
// valid. A diagonal entry 4 gives s = 0.5 and scales to 4 * 0.5 * 0.5 = 1.
void scalen_(double* a, double* x, double* b, const int32_t* ia, const int32_t* ja, double* s, const int32_t*,
             const int32_t* n)
{
    runKernelRoutine([&] {
        // A diagonal that is not positive would scale by NaN and let every later step run
        // on garbage: the solve ends here instead.
        for (int32_t i = 1; i <= *n; ++i) {
            const double d = a[ia[i - 1] - 1];
            if (!(d > 0.0)) stopWithText("scalen: diagonal entry " + std::to_string(i) + " not positive");
            s[i - 1] = 1.0 / std::sqrt(d);
        }
    });
    for (int32_t r = 1; r <= *n; ++r)
        for (int32_t p = rowStart(ia, r); p < ia[r - 1]; ++p) a[p] *= s[r - 1] * s[ja[p] - 1];
    for (int32_t i = 0; i < *n; ++i) {
        b[i] *= s[i];
        x[i] /= s[i];
    }
    // Rounding may leave this just off 1. partch_ copies it into L without a square root and
    // solchs_ never divides by it, which is right only for 1.
    if (*n > 0) a[0] = 1.0;
}

// Needs the s written by scalen_; the values come back up to rounding.
void unscal_(double* a, double* x, double* b, const int32_t* ia, const int32_t* ja, const double* s, const int32_t*,
             const int32_t* n)
{
    for (int32_t r = 1; r <= *n; ++r)
        for (int32_t p = rowStart(ia, r); p < ia[r - 1]; ++p) a[p] /= s[r - 1] * s[ja[p] - 1];
    for (int32_t i = 0; i < *n; ++i) {
        x[i] *= s[i];
        b[i] /= s[i];
    }
}

// Only the lower triangle is stored, so an off-diagonal entry serves its own row and, mirrored,
// row c. Rows must run upwards: y[c - 1] is assigned by its own row before later rows add to it.
// With a = 2, 1, 3 and x = 1, 1, y[0] starts at 2 and ends at 3, and y[1] is 3 + 1 = 4.
void matpro_(const double* a, const double* x, double* y, const int32_t* ia, const int32_t* ja, const int32_t*,
             const int32_t* n)
{
    if (*n < 1) return;
    y[0] = a[0] * x[0];
    for (int32_t r = 2; r <= *n; ++r) {
        y[r - 1] = a[ia[r - 1] - 1] * x[r - 1];
        for (int32_t p = ia[r - 2]; p < ia[r - 1] - 1; ++p) {
            const int32_t c = ja[p];
            y[c - 1] += a[p] * x[r - 1];
            y[r - 1] += a[p] * x[c - 1];
        }
    }
}

void kograd_(const double* a, double* x, const double* b, const int32_t* ia, const int32_t* ja, const int32_t* nnz,
             const int32_t* n, double* w, double* g, double* p, double* res, const double* tol, int32_t* steps,
             int32_t* ierr)
{
    *ierr = 0;
    *steps = 0;
    residual(a, x, b, ia, ja, *nnz, *n, g);
    for (int32_t i = 0; i < *n; ++i) p[i] = -g[i];
    const double g0 = dot(g, g, *n);
    if (g0 == 0.0) {
        // The start vector solves the system: no relative residual to test.
        *steps = 1;
        *res = 0.0;
        return;
    }
    double previous = 0.0;
    for (;;) {
        // Counts residual tests, one more than the updates of x: convergence after 3 updates
        // reports 4.
        ++*steps;
        const double gamma = dot(g, g, *n);
        *res = gamma / g0;
        if (*tol * *tol >= *res) return;
        if (*steps > *n) {
            *ierr = 1;
            return;
        }
        if (*steps > 1)
            for (int32_t i = 0; i < *n; ++i) p[i] = gamma / previous * p[i] - g[i];
        matpro_(a, p, w, ia, ja, nnz, n);
        const double alpha = gamma / dot(p, w, *n);
        for (int32_t i = 0; i < *n; ++i) {
            x[i] += alpha * p[i];
            // w holds A p, so g follows A x + b without a second matrix product.
            g[i] += alpha * w[i];
        }
        previous = gamma;
    }
}

// Incomplete Cholesky factor on the pattern of a. Columns must ascend within a row, with the
// diagonal last. ierr stays 4 when no attempt succeeds, and also for n below 1.
void partch_(const double* a, const int32_t* ia, const int32_t* ja, const int32_t*, const int32_t* n, double* L,
             int32_t* ierr)
{
    *ierr = 4;
    if (*n < 1) return;
    L[0] = a[0];
    if (*n < 2) {
        *ierr = 0;
        return;
    }
    double shift = 0.0;
    for (;;) {
        // A repeated attempt shrinks the off-diagonal entries and keeps the diagonal, which makes
        // positive pivots more likely.
        const double factor = 1.0 / (1.0 + shift);
        for (int32_t r = 2; r <= *n; ++r) {
            for (int32_t p = ia[r - 2]; p < ia[r - 1] - 1; ++p) L[p] = factor * a[p];
            L[ia[r - 1] - 1] = a[ia[r - 1] - 1];
        }
        bool failed = false;
        for (int32_t r = 2; r <= *n && !failed; ++r) {
            const int32_t diagonal = ia[r - 1] - 1;
            for (int32_t k = ia[r - 2]; k < diagonal; ++k) {
                const int32_t c = ja[k];
                L[k] /= L[ia[c - 1] - 1];
                for (int32_t later = k + 1; later <= diagonal; ++later) {
                    // Entry (r, j) loses L(r, c) * L(j, c); a position outside the pattern counts
                    // as zero. At the diagonal q is k itself, so the square comes off:
                    // off-diagonal 0.5 leaves the pivot 1 - 0.25 = 0.75.
                    const int32_t q = findInRow(ia, ja, ja[later], c);
                    if (q >= 0) L[later] -= L[k] * L[q];
                }
            }
            const double pivot = L[diagonal];
            if (pivot < 1.0e-6) failed = true;
            else L[diagonal] = std::sqrt(pivot);
        }
        if (!failed) {
            *ierr = 0;
            return;
        }
        // Shifts run 2.0e-6, 8.0e-6 and so on to about 0.52; the next exceeds 1 and ends the
        // search.
        shift = shift == 0.0 ? 2.0e-6 : 4.0 * shift;
        if (shift > 1.0) return;
        L[0] = a[0];
    }
}

void solchs_(const double* L, double* x, const double* r, const int32_t* ia, const int32_t* ja, const int32_t*,
             const int32_t* n)
{
    if (*n < 1) return;
    // x holds first y from L y = r, then the solution of L^T x = y, so no work array is needed.
    double* y = x;
    y[0] = r[0];
    for (int32_t i = 2; i <= *n; ++i) {
        double sum = r[i - 1];
        for (int32_t p = ia[i - 2]; p < ia[i - 1] - 1; ++p) sum -= L[p] * y[ja[p] - 1];
        y[i - 1] = sum / L[ia[i - 1] - 1];
    }
    for (int32_t i = *n; i >= 2; --i) {
        x[i - 1] = y[i - 1] / L[ia[i - 1] - 1];
        // L is stored by rows, so the transposed solve takes each finished x out of the earlier
        // equations.
        for (int32_t p = ia[i - 2]; p < ia[i - 1] - 1; ++p) y[ja[p] - 1] -= x[i - 1] * L[p];
    }
}

void pccgsy_(const double* a, double* x, const double* b, const int32_t* ia, const int32_t* ja, const int32_t* nnz,
             const int32_t* n, double* w, double* g, double* p, double* res, const double* tol, const int32_t* maxit,
             int32_t* ierr, const double* L, double* z)
{
    *ierr = 0;
    residual(a, x, b, ia, ja, *nnz, *n, g);
    const double g0 = dot(g, g, *n);
    *res = g0;
    // This test is absolute, the one in the loop relative to g0. ierr stays 0 and x is untouched.
    if (g0 == 0.0 || g0 < *tol * *tol) return;
    solchs_(L, z, g, ia, ja, nnz, n);
    double previous = 0.0;
    for (int32_t i = 0;;) {
        const double rho = dot(g, z, *n);
        // On the first pass p still has the caller's old contents and previous is 0, so neither is
        // used.
        for (int32_t k = 0; k < *n; ++k) p[k] = (i > 0 ? rho / previous * p[k] : 0.0) - z[k];
        matpro_(a, p, w, ia, ja, nnz, n);
        const double alpha = rho / dot(p, w, *n);
        for (int32_t k = 0; k < *n; ++k) {
            x[k] += alpha * p[k];
            g[k] += alpha * w[k];
        }
        *res = dot(g, g, *n) / g0;
        if (*res < *tol * *tol) {
            *ierr = -(i + 1);
            return;
        }
        if (++i >= *maxit) {
            *ierr = 1;
            return;
        }
        solchs_(L, z, g, ia, ja, nnz, n);
        previous = rho;
    }
}

// Factors ap into U^T U in place, the upper triangle packed by columns: (2, 3) lies at index 2 + 3
// - 1 = 4. ap = 4, 2, 5 becomes 2, 1, 2.
void dppfa_(double* ap, const int32_t* n, int32_t* info)
{
    auto at = [ap](int32_t i, int32_t j) -> double& { return ap[i + j * (j - 1) / 2 - 1]; };
    for (int32_t j = 1; j <= *n; ++j) {
        double s = 0.0;
        for (int32_t k = 1; k < j; ++k) {
            double t = at(k, j);
            for (int32_t l = 1; l < k; ++l) t -= at(l, k) * at(l, j);
            t /= at(k, k);
            at(k, j) = t;
            s += t * t;
        }
        s = at(j, j) - s;
        // A zero or negative pivot is replaced by a small positive number and the work goes on;
        // info is 0 either way.
        at(j, j) = s <= 0.0 ? 9.999999969612645e-05 : std::sqrt(s);
    }
    *info = 0;
}

// Solves U^T y = v and then U x = y, both within v, using the factor from dppfa_. For the factor
// 2, 1, 2 and v = 6, 7 the first pass gives 3, 2 and the second 1, 1.
void dppsl_(const double* ap, const int32_t* n, double* v)
{
    auto at = [ap](int32_t i, int32_t j) { return ap[i + j * (j - 1) / 2 - 1]; };
    for (int32_t k = 1; k <= *n; ++k) {
        double t = v[k - 1];
        for (int32_t l = 1; l < k; ++l) t -= at(l, k) * v[l - 1];
        v[k - 1] = t / at(k, k);
    }
    for (int32_t k = *n; k >= 1; --k) {
        v[k - 1] /= at(k, k);
        for (int32_t l = 1; l < k; ++l) v[l - 1] -= v[k - 1] * at(l, k);
    }
}

}  // extern "C"
