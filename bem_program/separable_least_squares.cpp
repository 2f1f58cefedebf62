// Variable projection: for given p the linear parameters are eliminated through the
// truncated pseudo-inverse of A(p); the search runs over p alone.
#include "bem_program/separable_least_squares.h"

#include "bem_program/bem_lu.h"
#include "bem_program/householder_least_squares.h"
#include "bem_program/linear_inverse.h"
#include "bem_program/svd_decomposition.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tesdak {

namespace {

// Above this LU condition number decouple gives up the plain LU solve and stays with the
// Householder solver for the rest of the call.
constexpr float kLuConditionLimit = 1000.0f;
constexpr float kCovarianceConditionLimit = 1e10f;
constexpr float kHouseholderTolerance = 0.001f;
// Doubles as the "inverse" of a zero singular value when svtol is 0, so an undetermined linear
// parameter ends up with a huge variance instead of a division by zero.
constexpr float kLargeVariance = static_cast<float>(kUndeterminedVariance);

// Process-wide: the rank last reported and the explanatory notes printed once each.
int g_reportedRank = -1;
bool g_noteBound = false, g_noteChange = false, g_noteIncrease = false, g_noteGradient = false;

// Pseudo-rank of the sorted singular values w[1..nl]; replaces them by their inverses.
int get_nlpar1(float* w, int nl, int report, float svtol)
{
    float wmax = 0.0f;
    for (int j = 1; j <= nl; ++j)
        if (w[j] > wmax) wmax = w[j];
    // The cut is relative to the largest value: with w = 10, 1, 0.05 and svtol = 0.01 the
    // threshold is 0.1, w becomes 0.1, 1, 0 and the rank is 2. For an all-zero matrix the
    // threshold is 0 and the strict comparison below keeps zeros from being inverted.
    const float threshold = wmax == 0.0f ? 0.0f : wmax * svtol;
    int rank = nl;
    for (int j = 1; j <= nl; ++j) {
        if (w[j] > threshold) {
            w[j] = 1.0f / w[j];
        } else if (svtol == 0.0f) {
            // With svtol 0 nothing is truncated: the rank stays nl and the zero value gets a large
            // finite inverse. blockCovariance relies on this.
            w[j] = kLargeVariance;
        } else {
            w[j] = 0.0f;
            --rank;
        }
    }
    // The rank is remembered even when it is full, so a later drop is reported again, while a
    // deficient rank that stays the same is reported once.
    if (report) {
        if (rank != g_reportedRank && rank != nl) std::printf("Decouple: A not full ranked; %d instead of %d\n", rank, nl);
        g_reportedRank = rank;
    }
    // The callers sum over the triplets 1..rank, so the truncated values must all be at the end.
    // Unsorted values such as 1, 0.001, 1 with svtol 0.01 give rank 2 but leave a nonzero third
    // entry, which would be dropped silently; the process ends instead.
    for (int j = rank + 1; j <= nl; ++j)
        if (w[j] != 0.0f) {
            std::printf("Decouple: You should use a SVD that returns sorted singular values");
            terminate_process(1);
        }
    return rank;
}

// The data, callbacks and work arrays of one decouple call, all indexed from 1. The methods depend
// on each other's results: residual sets a, u, w, v, rank and res for one p; pseudoInverse turns
// them into pinv; normalEquations needs all of these for the same p. y belongs to the caller, the
// work arrays to this struct.
struct Problem {
    int m, nl, nn, ncol;
    float** y;
    model_function model;
    dmodel_function dmodel;
    int report;
    // work arrays
    float **a, **u, *w, **v, **pinv, ***da, **jac, **gtg, *g, *h, *res, *ptry, **rhs, *vm, *vl, *vm2;
    int rank;

    // False when any array is missing; those obtained stay in place for release to free. This
    // needs the struct to start zeroed, as decouple's P{} does.
    bool allocate()
    {
        const int len = m > nl ? m : nl;
        a = matrix(1, m, 1, nl);
        u = matrix(1, m, 1, nl);
        w = vector(1, len);
        v = matrix(1, nl, 1, nl);
        pinv = matrix(1, nl, 1, m);
        da = matrix3d(1, nn, 1, m, 1, nl);
        jac = matrix(1, m * ncol, 1, nn);
        gtg = matrix(1, nn, 1, nn);
        g = vector(1, nn);
        h = vector(1, nn);
        res = vector(1, m * ncol);
        ptry = vector(1, nn);
        rhs = matrix(1, nn, 1, 1);
        vm = vector(1, m);
        vl = vector(1, nl);
        vm2 = vector(1, m);
        return a && u && w && v && pinv && da && jac && gtg && g && h && res && ptry && rhs && vm && vl && vm2;
    }

    // Skips null pointers, so it also cleans up after a partial allocate. The pointers are not
    // reset, so call it once.
    void release()
    {
        if (a) free_matrix(a, 1, m, 1);
        if (u) free_matrix(u, 1, m, 1);
        if (w) free_vector(w, 1);
        if (v) free_matrix(v, 1, nl, 1);
        if (pinv) free_matrix(pinv, 1, nl, 1);
        if (da) free_3dmatrix(da, 1, nn, 1, m, 1);
        if (jac) free_matrix(jac, 1, m * ncol, 1);
        if (gtg) free_matrix(gtg, 1, nn, 1);
        if (g) free_vector(g, 1);
        if (h) free_vector(h, 1);
        if (res) free_vector(res, 1);
        if (ptry) free_vector(ptry, 1);
        if (rhs) free_matrix(rhs, 1, nn, 1);
        if (vm) free_vector(vm, 1);
        if (vl) free_vector(vl, 1);
        if (vm2) free_vector(vm2, 1);
    }

    // Model, decomposition, pseudo-rank and projected residual at p; returns ||res||.
    float residual(float* p, float svtol)
    {
        model(m, nl, nn, p, a);
        // svdcmp works in place on u, while a must survive as the model matrix for the final fit
        // and the full covariance.
        for (int i = 1; i <= m; ++i) std::memcpy(&u[i][1], &a[i][1], sizeof(float) * static_cast<size_t>(nl));
        std::memset(&w[1], 0, sizeof(float) * static_cast<size_t>(m > nl ? m : nl));
        for (int i = 1; i <= nl; ++i) std::memset(&v[i][1], 0, sizeof(float) * static_cast<size_t>(nl));
        svdcmp(u, m, nl, w, v);
        // From here on w holds inverses, not singular values; later code multiplies by w where the
        // formulas divide.
        rank = get_nlpar1(w, nl, report, svtol);
        float sum = 0.0f;
        for (int t = 1; t <= ncol; ++t) {
            // The fit is U U^T y over the first rank columns, so the residual needs neither the
            // linear parameters nor pinv.
            for (int l = 1; l <= rank; ++l) {
                float z = 0.0f;
                for (int k = 1; k <= m; ++k) z += u[k][l] * y[k][t];
                vl[l] = z;
            }
            for (int k = 1; k <= m; ++k) {
                float fit = 0.0f;
                for (int l = 1; l <= rank; ++l) fit += u[k][l] * vl[l];
                const float r = y[k][t] - fit;
                // The columns of y are stacked in one vector: with m = 3, row 1 of column 2 is
                // entry 4. jac uses the same row numbering.
                res[(t - 1) * m + k] = r;
                sum += r * r;
            }
        }
        return std::sqrt(sum);
    }

    // P = V diag(w) U^T over the first `rank` triplets.
    void pseudoInverse()
    {
        for (int j = 1; j <= nl; ++j)
            for (int k = 1; k <= m; ++k) {
                float s = 0.0f;
                for (int l = 1; l <= rank; ++l) s += v[j][l] * w[l] * u[k][l];
                pinv[j][k] = s;
            }
    }

    // Jacobian of the projected model, G = J^T J and g = J^T res.
    void normalEquations(float* p)
    {
        // da[q][k][j] is the derivative of a[k][j] with respect to p[q]. The Jacobian built from
        // it is that of the projected fit, the negative of the residual's, so g = J^T res points
        // downhill and decouple adds the step.
        dmodel(m, nl, nn, p, da);
        for (int t = 1; t <= ncol; ++t) {
            // Borrows vl for the linear parameters c_t = pinv y_t of this column; residual's use
            // of it is over by now.
            float* ct = vl;
            for (int j = 1; j <= nl; ++j) {
                float s = 0.0f;
                for (int k = 1; k <= m; ++k) s += pinv[j][k] * y[k][t];
                ct[j] = s;
            }
            const float* rt = &res[(t - 1) * m];  // rt[k], k = 1..m
            for (int q = 1; q <= nn; ++q) {
                for (int k = 1; k <= m; ++k) {  // dA_q c_t
                    float s = 0.0f;
                    for (int j = 1; j <= nl; ++j) s += da[q][k][j] * ct[j];
                    vm[k] = s;
                }
                // Changing p also changes the best linear parameters, which absorb whatever part
                // of dA_q c_t lies in the range of A. The columns of u are orthonormal, so the
                // parts can be subtracted one after another.
                for (int l = 1; l <= rank; ++l) {  // remove its part in the range of A
                    float z = 0.0f;
                    for (int k = 1; k <= m; ++k) z += u[k][l] * vm[k];
                    for (int k = 1; k <= m; ++k) vm[k] -= u[k][l] * z;
                }
                for (int k = 1; k <= m; ++k) vm2[k] = 0.0f;
                // The second term of the Jacobian comes from the pseudo-inverse itself changing
                // with p; it vanishes when the residual is zero.
                for (int j = 1; j <= nl; ++j) {  // P^T (dA_q^T r_t)
                    float s = 0.0f;
                    for (int k = 1; k <= m; ++k) s += da[q][k][j] * rt[k];
                    for (int k = 1; k <= m; ++k) vm2[k] += pinv[j][k] * s;
                }
                for (int k = 1; k <= m; ++k) jac[(t - 1) * m + k][q] = vm[k] + vm2[k];
            }
        }
        const int rows = m * ncol;
        for (int q = 1; q <= nn; ++q) {
            for (int r = 1; r <= nn; ++r) {
                float s = 0.0f;
                for (int i = 1; i <= rows; ++i) s += jac[i][q] * jac[i][r];
                gtg[q][r] = s;
            }
            float s = 0.0f;
            for (int i = 1; i <= rows; ++i) s += jac[i][q] * res[i];
            g[q] = s;
        }
    }
};

// Prints an explanation once per process. A call with report off leaves the flag unset, so a later
// reporting call still shows it.
void note(bool& printed, int report, const char* first, const char* second)
{
    if (!report || printed) return;
    printed = true;
    std::printf("%s\n%s\n", first, second);
}

// Fills the whole square block from..to, off-diagonal entries included, and leaves the rest of cov
// alone.
void fillLarge(float** cov, int from, int to, int report, float condition)
{
    for (int i = from; i <= to; ++i)
        for (int j = from; j <= to; ++j) cov[i][j] = kLargeVariance;
    if (report) {
        std::printf("Condition of inverse covariance matrix too bad: %g\n", condition);
        std::printf("Covariance matrix set to arbitrary, large values");
    }
}

// cov[offset + i][offset + j] = inverse of the factored n x n matrix, or large values.
void invertInto(float** factors, int n, float condition, float** cov, int offset, int report)
{
    // The factors are not inverted when the condition is beyond the limit; a lack of memory or a
    // failed invertlu below ends in the same large values, so this block of cov is always filled.
    if (condition > kCovarianceConditionLimit) {
        fillLarge(cov, offset + 1, offset + n, report, condition);
        return;
    }
    float** inverse = matrix(1, n, 1, n);
    if (!inverse || !invertlu(factors, n, inverse)) {
        if (inverse) free_matrix(inverse, 1, n, 1);
        fillLarge(cov, offset + 1, offset + n, report, condition);
        return;
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) cov[offset + i][offset + j] = inverse[i][j];
    free_matrix(inverse, 1, n, 1);
}

// Full covariance of all linear parameters of every column and the nonlinear ones.
void fullCovariance(Problem& P, float** c, float** cov)
{
    // Order of the parameters: the nl linear ones of column 1, of column 2 and so on, then the nn
    // nonlinear ones. With nl = 3, ncol = 2, nn = 2, n is 8 and the nonlinear block starts after o
    // = 6. P.a and P.da must belong to the accepted parameters, and c must be final.
    const int m = P.m, nl = P.nl, nn = P.nn, ncol = P.ncol, n = nl * ncol + nn;
    // f is not cleared here: the += sums below and the blocks between different columns, which are
    // never assigned, count on matrix() handing out zeros.
    float** f = matrix(1, n, 1, n);
    float* d = vector(1, nn);
    if (!f || !d) {
        std::printf("Decomp: Sorry; not enough memory to compute true covariance matrix");
        if (f) free_matrix(f, 1, n, 1);
        if (d) free_vector(d, 1);
        return;
    }
    const int o = nl * ncol;
    for (int t = 1; t <= ncol; ++t) {
        const int b = (t - 1) * nl;
        for (int i = 1; i <= nl; ++i)
            for (int j = 1; j <= nl; ++j) {
                float s = 0.0f;
                for (int k = 1; k <= m; ++k) s += P.a[k][i] * P.a[k][j];
                f[b + i][b + j] = s;
            }
        // d is the derivative of the fitted value in row k, column t with respect to each p[q], at
        // fixed linear parameters. The nonlinear block sums over every column because all columns
        // share p; the mixed block belongs to column t alone.
        for (int k = 1; k <= m; ++k) {
            for (int q = 1; q <= nn; ++q) {
                float s = 0.0f;
                for (int j = 1; j <= nl; ++j) s += c[j][t] * P.da[q][k][j];
                d[q] = s;
            }
            for (int q = 1; q <= nn; ++q) {
                for (int r = 1; r <= nn; ++r) f[o + q][o + r] += d[q] * d[r];
                for (int j = 1; j <= nl; ++j) f[b + j][o + q] += P.a[k][j] * d[q];
            }
        }
        for (int j = 1; j <= nl; ++j)
            for (int q = 1; q <= nn; ++q) f[o + q][b + j] = f[b + j][o + q];
    }
    float condition = 0.0f;
    ludec(f, n, &condition);
    invertInto(f, n, condition, cov, 0, P.report);
    free_matrix(f, 1, n, 1);
    free_vector(d, 1);
}

// Block covariance: (A^T A)^-1 through the singular values and (J^T J)^-1 at p.
void blockCovariance(Problem& P, float* p, float** cov)
{
    // Overwrites the work arrays of P with an untruncated decomposition, so c and yfit must have
    // been computed before. The blocks between linear and nonlinear parameters are not written.
    const int nl = P.nl, nn = P.nn;
    P.residual(p, 0.0f);  // every singular value counts
    P.rank = nl;
    P.pseudoInverse();
    P.normalEquations(p);
    float condition = 0.0f;
    ludec(P.gtg, nn, &condition);
    invertInto(P.gtg, nn, condition, cov, nl, P.report);
    // V W^2 V^T with w already inverted: a singular value of 2 is stored as 0.5 and contributes
    // 0.25. No residual variance is multiplied in.
    for (int i = 1; i <= nl; ++i)
        for (int j = 1; j <= nl; ++j) {
            float s = 0.0f;
            for (int l = 1; l <= nl; ++l) s += P.v[i][l] * P.w[l] * P.w[l] * P.v[j][l];
            cov[i][j] = s;
        }
}

}  // namespace

// Gauss-Newton search over p: each iteration solves the normal equations for a step, then an inner
// loop shortens it or turns it towards the gradient until the residual does not grow. The linear
// parameters c and the fit are computed once, at the end. p is changed in place and receives
// accepted trials only. Returns 0 when memory runs out, else 1.
int decouple(int m, int nl, int nn, int ncol, float** y, float** yfit, float* p, float** c, bound_function bound,
             float* relres, model_function model, dmodel_function dmodel, int maxit, float tol, float* cond,
             int report, float* rms, float** cov, int fullcov, float svtol)
{
    Problem P{};
    P.m = m;
    P.nl = nl;
    P.nn = nn;
    P.ncol = ncol;
    P.y = y;
    P.model = model;
    P.dmodel = dmodel;
    P.report = report;
    if (!P.allocate()) {
        std::fprintf(stderr, "\n Sorry, out of memory in decouple\n\n\a\a");
        P.release();
        return 0;
    }

    double ynorm = 0.0;
    for (int k = 1; k <= m; ++k)
        for (int t = 1; t <= ncol; ++t) ynorm += double(y[k][t]) * y[k][t];
    ynorm = std::sqrt(ynorm);
    if (ynorm == 0.0) {
        if (report) std::printf("Decouple: RMS of measurement zero; residual connot be scaled properly.");
        ynorm = 1.0;
    }
    float best = 1e20f;
    double lambda = 1.0;
    float gamma = 0.0001f;
    bool householder = false;
    int iteration = 0;
    float rho = static_cast<float>(P.residual(p, svtol) / ynorm);
    bool trialEvaluated = false;  // the latest evaluation was of a rejected trial

    for (;;) {
        if (report) std::printf("At step %d the relative residual is %.3f\n", iteration, rho);
        // Goes on only while the last step gained more than the fraction tol: with tol = 0.01 and
        // best = 0.200, rho must be below 0.198. The start value 1e20 of best lets the first
        // iteration through. A NaN residual fails the comparisons and ends the search.
        if (!(iteration < maxit && rho < best * (1 - tol) && rho > 0.001f)) break;
        ++iteration;
        best = rho;
        P.pseudoInverse();
        P.normalEquations(p);
        // The gradient scaled by the diagonal of G, used as fallback direction. It must be taken
        // before ludec overwrites gtg with its factors.
        for (int i = 1; i <= nn; ++i) P.h[i] = P.g[i] / P.gtg[i][i];
        if (!householder) {
            ludec(P.gtg, nn, cond);
            if (*cond <= kLuConditionLimit) {
                if (report) std::printf("LU: condition = %f\n", *cond);
                solvelu(P.gtg, nn, P.g);
            } else {
                if (report) std::printf("Condition too bad (%g); turned to HFTI\n", *cond);
                householder = true;
                // ludec has destroyed gtg, so G and g are built afresh for hfti.
                P.normalEquations(p);
            }
        }
        if (householder) {
            for (int i = 1; i <= nn; ++i) P.rhs[i][1] = P.g[i];
            int k = 0;
            hfti(P.gtg, nn, nn, P.rhs, 1, kHouseholderTolerance, &k);
            if (k >= 1) {
                for (int i = 1; i <= nn; ++i) P.g[i] = P.rhs[i][1];
                // The rank and this ratio are packed into cond: k = 3 and ratio 0.01 give -3.005.
                // A negative cond thus tells the caller that the Householder solver was used.
                const float ratio = std::fabs(P.gtg[k][k] / P.gtg[1][1]);
                *cond = -k - 0.5f * ratio;
                if (report) std::printf("HFTI: rank = %d, condition = %f\n", k, 1.0f / ratio);
            } else if (k == 0) {
                // Rank 0 gives no Newton step; the gradient part gamma * h is all that moves p.
                for (int i = 1; i <= nn; ++i) P.g[i] = 0.0f;
                *cond = 0.0f;
            } else {
                *cond = -1.0f;
            }
        }

        // changed is not reset between trials: once one trial has moved a parameter noticeably,
        // later shortened steps are not mistaken for a lack of change.
        bool changed = false, stop = false;
        int failures = 0;
        // Equals the square of the starting gamma, as omega does after each failure. For large
        // gamma the step tends to lambda * h / gamma: gamma = 100 gives about 0.01 * lambda * h,
        // so raising gamma both turns and shortens it.
        float omega = 1e-8f;
        for (;;) {
            for (int i = 1; i <= nn; ++i) {
                P.ptry[i] = static_cast<float>(p[i] + lambda / (1 + omega) * (P.g[i] + gamma * P.h[i]));
                if (std::fabs(P.ptry[i] - p[i]) > 0.0001f * std::fabs(p[i])) changed = true;
            }
            if (!bound(nn, P.ptry)) {
                lambda /= 2;
                if (report) {
                    std::printf("      Parameters out of bound; step decreased. New value: %f\n", lambda);
                    note(g_noteBound, report,
                         "    (The proposed step would yield parameters out of the acceptable range;",
                         "     the size of the step is reduced to prevent this.)");
                }
                // A trial out of bounds is never evaluated and does not count as a failure.
                // Starting from lambda = 1, the 34th halving gives about 5.8e-11 and ends the
                // search.
                if (lambda >= 1e-10) continue;
                stop = true;
                break;
            }
            if (!changed) {
                lambda *= 2;
                if (report) {
                    std::printf("      Lack of change; step increased.          New value: %f\n", lambda);
                    if (!g_noteChange) {
                        g_noteChange = true;
                        std::printf("    (The proposed step would not change the parameters significantly\n");
                        std::printf("     (i.e. more than %.2f %%); the step size is increased.)\n", 0.01);
                    }
                }
                if (lambda > 1e20) {
                    stop = true;
                    break;
                }
            }
            // Replaces a, u, w, v, rank and res by those of the trial. After acceptance they are
            // what the next iteration needs; after rejection they no longer match p, which
            // trialEvaluated records. g and h are untouched and serve the next trial.
            const float trial = static_cast<float>(P.residual(P.ptry, svtol) / ynorm);
            trialEvaluated = true;
            // Reached after 24 quadruplings from 0.0001; this last trial is discarded whatever its
            // residual.
            if (gamma > 1e10f) {
                stop = true;
                break;
            }
            // Equality is accepted, and the outer test then stops for lack of gain. A NaN trial
            // counts as a failure.
            if (trial <= best) {
                std::memcpy(&p[1], &P.ptry[1], sizeof(float) * static_cast<size_t>(nn));
                gamma = 0.0001f;
                lambda = 1.0;
                rho = trial;
                trialEvaluated = false;
                break;
            }
            ++failures;
            if (failures <= 4) {
                lambda /= 2;
                if (report) {
                    std::printf("      No improvement; step decreased.          New value: %f\n", lambda);
                    note(g_noteIncrease, report,
                         "    (The proposed step would increase instead of decrease the residual error;",
                         "     the step size is decreased.)");
                }
            } else {
                // The fifth failure undoes the four halvings (1/16 back to 1); from then on only
                // gamma shortens the step.
                if (failures == 5) lambda *= 16;
                gamma *= 4;
                if (report) {
                    std::printf("      No improvement; step decreased.          New value: %f\n", lambda);
                    std::printf("      No improvement; more gradient.          New weight: %f\n", gamma);
                    note(g_noteGradient, report,
                         "    (The pseudo Newton method does not succeed in decreasing the residual error;",
                         "     the relative weight of the gradient method is increased.)");
                }
            }
            omega = gamma * gamma;
        }
        if (stop) {
            rho = best;
            break;
        }
    }

    *relres = rho;
    if (rho <= 0.001f && report) std::printf("Dat fit as 'n beer! %f\n", rho);
    // The final parameters and fit need the decomposition at the accepted p, not at the last
    // rejected trial.
    if (trialEvaluated) P.residual(p, svtol);
    long double sum = 0.0L;
    for (int t = 1; t <= ncol; ++t) {
        // Applies V diag(w) U^T directly, because pinv still dates from before the last accepted
        // step. Truncated triplets have w = 0 and drop out, so the sums may run to nl.
        for (int l = 1; l <= nl; ++l) {
            float s = 0.0f;
            for (int k = 1; k <= m; ++k) s += P.u[k][l] * y[k][t];
            P.vl[l] = P.w[l] * s;
        }
        for (int j = 1; j <= nl; ++j) {
            float s = 0.0f;
            for (int l = 1; l <= nl; ++l) s += P.v[j][l] * P.vl[l];
            c[j][t] = s;
        }
        for (int k = 1; k <= m; ++k) {
            float s = 0.0f;
            for (int j = 1; j <= nl; ++j) s += P.a[k][j] * c[j][t];
            yfit[k][t] = s;
            const long double r = static_cast<long double>(y[k][t]) - s;
            sum += r * r;
        }
    }
    *rms = static_cast<float>(std::sqrt(sum / (static_cast<long double>(m) * ncol)));
    *relres = static_cast<float>(std::sqrt(sum) / ynorm);

    // The size cov needs depends on fullcov: nl * ncol + nn rows and columns for the full matrix,
    // nl + nn for the block form.
    if (cov) {
        if (fullcov) {
            P.dmodel(m, nl, nn, p, P.da);  // the derivatives at the accepted parameters
            fullCovariance(P, c, cov);
        } else {
            blockCovariance(P, p, cov);
        }
    }
    P.release();
    return 1;
}

}  // namespace tesdak
