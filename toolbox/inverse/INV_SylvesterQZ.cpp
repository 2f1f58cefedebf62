// QZ reduction of a real pencil (A, B) with both transformations accumulated: the QZ
// iteration from Hessenberg–triangular form (INV_SylvesterHessenberg.cpp) to quasi-
// triangular form and the standardisation of the 2×2 blocks, after the EISPACK routines QZIT
// and QZVAL. Left transformations act on rows of A and B and are accumulated as Q := Q·P,
// right ones on columns and Z := Z·P. The solvers run the iteration itself by LAPACK (the
// multishift dlaqz0, or dhgeqz with less work; the QR iteration dhseqr when B is the
// identity), whose deflation criteria are its own; qzitg_ is the EISPACK iteration.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterLapack.h"

#include <algorithm>
#include <climits>
#include <cmath>

using sylvester::ColumnMajor;

namespace {

/// Two-element reflection in the EISPACK form: applied to (x, y) as
/// t = x + u2·y; x += t·v1; y += t·v2. Built from (u1, u2) scaled by their sum of magnitudes.
struct Reflection2 {
    double u2, v1, v2;
    // Neither constructor checks for a1 = a2 = 0, where s = 0 would give NaN, so the vector must
    // have a nonzero component. Giving r the sign of u1 avoids cancellation in u1 + r and keeps v1
    // between −2 and −1, which makes the division for u2 harmless.
    Reflection2(double a1, double a2)
    {
        const double s = std::fabs(a1) + std::fabs(a2);
        const double u1 = a1 / s, w2 = a2 / s;
        const double r = std::copysign(std::sqrt(u1 * u1 + w2 * w2), u1);
        v1 = -(u1 + r) / r;
        v2 = -w2 / r;
        u2 = v2 / v1;
    }
    // Applied to the vector it was built from, it leaves (−r·s, 0). For (3, 4): s = 7, r = 5/7, v1
    // = −1.6, v2 = −0.8, u2 = 0.5, hence t = 5 and the pair becomes (−5, 0). Callers still store
    // an exact zero, since rounding may leave a residue.
    void apply(double& x, double& y) const
    {
        const double t = x + u2 * y;
        x += t * v1;
        y += t * v2;
    }
};

/// Three-element reflection in the same form.
struct Reflection3 {
    double u2, u3, v1, v2, v3;
    // As for two elements, a zero vector must be excluded by the caller. For (1, 2, 2): s = 5, r =
    // 3/5, v1 = −4/3, v2 = v3 = −2/3, u2 = u3 = 1/2, so t = 3 and the vector becomes (−3, 0, 0).
    Reflection3(double a1, double a2, double a3)
    {
        const double s = std::fabs(a1) + std::fabs(a2) + std::fabs(a3);
        const double u1 = a1 / s, w2 = a2 / s, w3 = a3 / s;
        const double r = std::copysign(std::sqrt(u1 * u1 + w2 * w2 + w3 * w3), u1);
        v1 = -(u1 + r) / r;
        v2 = -w2 / r;
        v3 = -w3 / r;
        u2 = v2 / v1;
        u3 = v3 / v1;
    }
    void apply(double& x, double& y, double& z) const
    {
        const double t = x + u2 * y + u3 * z;
        x += t * v1;
        y += t * v2;
        z += t * v3;
    }
};

/// The complex rotation (c real, s = sr + i·si) that the 2×2 evaluation of a complex pair
/// would apply, from the vector (x1 + i·x1i, x2 + i·x2i); s = 1 when x1 is zero.
struct ComplexRotation {
    double c, sr = 1.0, si = 0.0;
    ComplexRotation(double x1, double x1i, double x2, double x2i) : c(std::sqrt(x1 * x1 + x1i * x1i))
    {
        // Returning here keeps the defaults s = 1, c = 0 and avoids dividing by a zero modulus
        // below.
        if (c == 0.0) return;
        // sr + i·si is conj(x1)·x2 / |x1|: the phase of x1 is moved into s, which is what lets c
        // stay real. The real vector (3, 4) gives c = 3, sr = 4 and, after scaling by r = 5, the
        // rotation (0.6, 0.8).
        sr = (x1 * x2 + x1i * x2i) / c;
        si = (x1 * x2i - x1i * x2) / c;
        const double r = std::sqrt(c * c + sr * sr + si * si);
        c /= r;
        sr /= r;
        si /= r;
    }
};

/// Rows r1, r2 of A and B from column first to last, and columns r1, r2 of Q.
void rowReflection(const Reflection2& p, ColumnMajor& A, ColumnMajor& B, ColumnMajor* Q, int n, int r1, int r2,
                   int first, int last)
{
    // The two rows are combined in this column range alone, so entries to the left of first must
    // be zero already or be handled by the caller.
    for (int j = first; j <= last; ++j) {
        p.apply(A(r1, j), A(r2, j));
        p.apply(B(r1, j), B(r2, j));
    }
    // Q takes the reflection on its columns over its full height, whatever the column range was,
    // so that Q·A·Zᵀ keeps its value; a null Q skips the accumulation.
    if (Q)
        for (int i = 1; i <= n; ++i) p.apply((*Q)(i, r1), (*Q)(i, r2));
}

// The job code is read by decimal digits, tens for Q and units for Z; 22 accumulates both.
bool accumulatesQ(int job) { return (job / 10) % 10 == 2; }
bool accumulatesZ(int job) { return job % 10 == 2; }

}  // namespace

namespace {

/// EPSB of qzitg_: 2⁻⁵² times the largest row sum of |B| over its upper triangle (1 for B = 0).
double triangularTolerance(const ColumnMajor& B, int n)
{
    double bnorm = 0.0;
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int j = i; j <= n; ++j) sum += std::fabs(B(i, j));
        // fmax starts from 0, so an order of 0 or a zero triangle gives bnorm = 0, which the
        // return replaces by 1 to keep the tolerance positive.
        bnorm = std::fmax(bnorm, sum);
    }
    static const int epsilonSelector = 4;
    return d1mach_(&epsilonSelector) * (bnorm == 0.0 ? 1.0 : bnorm);
}

// The minimum is taken before narrowing: a length of 3000000000 is passed on as 2147483647 instead
// of wrapping to a negative int.
int clampedLength(long lwork) { return static_cast<int>(std::min<long>(lwork, INT_MAX)); }

/// (A, I) with A upper Hessenberg to real Schur form by LAPACK's QR iteration (dhseqr),
/// accumulated into Z (which holds the transformation so far) and copied into Q; B stays
/// the identity. -1, with nothing changed, when the work is shorter than n.
int schurOfHessenberg(int n, const ColumnMajor& A, int lda, const ColumnMajor& Q, const ColumnMajor& Z, int ldq,
                      double* wr, double* wi, double* work, long lwork)
{
    // Refusing before the call leaves A and Z as they were, which the fallback in generalizedSchur
    // relies on.
    if (lwork < n) return -1;
    static const int first = 1;
    const int lw = clampedLength(lwork);
    int info = 0;
    dhseqr_("S", "V", &n, &first, &n, A.column(1), &lda, wr, wi, Z.column(1), &ldq, work, &lw, &info, 1, 1);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) Q(i, j) = Z(i, j);
    return info;
}

/// The QZ iteration on a Hessenberg–triangular pair by LAPACK: dlaqz0 when the work holds
/// what it asks for (it refuses less), dhgeqz with at least n. -1, with nothing changed,
/// when the work is shorter than that.
int lapackQZ(int n, double* a, int lda, double* b, double* q, double* z, int ldq, double* alfr, double* alfi,
             double* beta, double* work, long lwork)
{
    static const int first = 1, direct = 0;
    // A work length of −1 is LAPACK's workspace query: the first dlaqz0 call computes the size
    // into wanted and leaves the matrices alone.
    int info = 0, query = -1;
    double wanted = 0.0;
    dlaqz0_("S", "V", "V", &n, &first, &n, a, &lda, b, &lda, alfr, alfi, beta, q, &ldq, z, &ldq, &wanted, &query,
            &direct, &info, 1, 1, 1);
    const int lw = clampedLength(lwork);
    // The comparison uses the unclamped lwork; a failed query or too little work falls through to
    // dhgeqz.
    if (info == 0 && wanted <= lwork) {
        dlaqz0_("S", "V", "V", &n, &first, &n, a, &lda, b, &lda, alfr, alfi, beta, q, &ldq, z, &ldq, work, &lw,
                &direct, &info, 1, 1, 1);
        return info;
    }
    if (lwork < std::max(n, 1)) return -1;
    // The query may have left a nonzero info, which must not be mistaken for the result of dhgeqz.
    info = 0;
    dhgeqz_("S", "V", "V", &n, &first, &n, a, &lda, b, &lda, alfr, alfi, beta, q, &ldq, z, &ldq, work, &lw, &info, 1,
            1, 1);
    return info;
}

}  // namespace

// Reduces the pair to Hessenberg–triangular form, iterates to quasi-triangular form, then lets
// qzvalg_ split the real 2×2 blocks and fill alfr, alfi and beta. Returns 0 on success; otherwise
// it returns the iteration's error code and skips the standardisation, so the eigenvalue arrays
// must not be used.
int sylvester::generalizedSchur(const int* nm, const int* ldqz, const int* np, double* a, double* b, double* q,
                                double* z, double* alfr, double* alfi, double* beta, double* work, long lwork)
{
    static const int job = 22, first = 1;
    // Zero is not a tolerance here: qzitg_ replaces a value that is not positive by its own 2⁻⁵².
    static const double machinePrecision = 0.0;
    const int n = *np, lda = *nm, ldq = *ldqz;
    hessenbergTriangular(nm, ldqz, np, a, b, q, z, &first, np, &job, work, lwork);
    const ColumnMajor A(a, lda), B(b, lda), Q(q, ldq), Z(z, ldq);
    // An order below 2 needs no iteration, and B(n, 1) would not lie below the diagonal, so no
    // tolerance is stored there.
    if (n < 2) {
        qzvalg_(nm, ldqz, np, a, b, q, z, alfr, alfi, beta, &job);
        return 0;
    }
    // Taken now because the iteration overwrites B.
    const double epsb = triangularTolerance(B, n);
    int ierr = isIdentity(B, n) ? schurOfHessenberg(n, A, lda, Q, Z, ldq, alfr, alfi, work, lwork)
                                : lapackQZ(n, a, lda, b, q, z, ldq, alfr, alfi, beta, work, lwork);
    // The wrappers return −1 for short work before changing anything, so qzitg_, which takes no
    // work array, starts from the same Hessenberg–triangular pair.
    if (ierr < 0) {
        qzitg_(nm, ldqz, np, a, b, q, z, &first, np, &machinePrecision, &job, &ierr);
    } else {
        // The form the block solver reads: exact zeros below A's subdiagonal and B's diagonal.
        for (int j = 1; j <= n; ++j)
            for (int i = j + 1; i <= n; ++i) {
                // The subdiagonal of A is kept, since a nonzero entry there marks a 2×2 block for
                // qzvalg_.
                if (i > j + 1) A(i, j) = 0.0;
                B(i, j) = 0.0;
            }
        // qzvalg_ reads its tolerance from B(n, 1). It has to be stored after the loop above,
        // which would clear it; qzitg_ stores it itself on the other branch.
        B(n, 1) = epsb;
    }
    if (ierr == 0) qzvalg_(nm, ldqz, np, a, b, q, z, alfr, alfi, beta, &job);
    return ierr;
}

extern "C" {

// Constants of IEEE double arithmetic by selector: smallest normal number, largest finite number,
// 2⁻⁵³, 2⁻⁵² and log10(2). Callers pass the address of the selector, as Fortran does.
double d1mach_(const int* selector)
{
    switch (*selector) {
    case 1: return 2.2250738585072014e-308;
    case 2: return 1.7976931348623157e308;
    case 3: return 1.1102230246251565e-16;
    case 4: return 2.220446049250313e-16;
    case 5: return 0.30102999566398120;
    default: sylvester::invalidMachineSelector(*selector);
    }
}

// Works on rows lo to hi of a Hessenberg A and a triangular B as a state machine: Convergence
// looks for a negligible subdiagonal entry, Isolate splits there, SmallTop deals with a tiny
// leading entry of B, Shift picks the start vector, and Sweep chases the bulge and returns to
// Convergence. On failure ierr is the row en at which it stalled, otherwise 0.
void qzitg_(const int* nm, const int* ldqz, const int* np, double* a, double* b, double* q, double* z,
            const int* ilo, const int* ihi, const double* eps1, const int* job, int* ierr)
{
    const int n = *np, lo = *ilo, hi = *ihi;
    ColumnMajor A(a, *nm), B(b, *nm), Qm(q, *ldqz), Zm(z, *ldqz);
    ColumnMajor* Q = accumulatesQ(*job) ? &Qm : nullptr;
    const bool wantZ = accumulatesZ(*job);
    // With a units digit of 0 the transformations touch just the active block, enough for
    // eigenvalues but not for the quasi-triangular form of the whole pair.
    const bool wholeRows = (*job % 10) > 0;
    *ierr = 0;

    double anorm = 0.0, bnorm = 0.0;
    for (int i = lo; i <= hi; ++i) {
        // The subdiagonal entry belongs to the row sum of a Hessenberg matrix; row lo has none
        // inside the range.
        double ani = i != lo ? std::fabs(A(i, i - 1)) : 0.0, bni = 0.0;
        for (int j = i; j <= hi; ++j) {
            ani += std::fabs(A(i, j));
            bni += std::fabs(B(i, j));
        }
        anorm = std::fmax(anorm, ani);
        bnorm = std::fmax(bnorm, bni);
    }
    // A zero matrix would give zero tolerances, so its norm counts as 1.
    if (anorm == 0.0) anorm = 1.0;
    if (bnorm == 0.0) bnorm = 1.0;
    static const int epsilonSelector = 4;
    const double ep = *eps1 > 0.0 ? *eps1 : d1mach_(&epsilonSelector);
    const double epsa = ep * anorm, epsb = ep * bnorm;

    // Column operations start at row lor1 and row operations end at column enorn; for eigenvalues
    // alone both follow the active block.
    int lor1 = wholeRows ? 1 : lo;
    int enorn = wholeRows ? n : hi;
    int en = hi;
    // l is the top row of the current sweep and lm1 the row above it, ld the top of the isolated
    // block, en its last row; ish is 2 for a double shift and 1 for a single one, and its counts
    // the sweeps since en last changed.
    int its = 0, l = 0, lm1 = 0, ld = 0, ish = 0;
    double a1 = 0, a2 = 0, a3 = 0, sh = 0;

    enum Step { NewBlock, Convergence, Isolate, SmallTop, Shift, Sweep } step = NewBlock;
    while (true) {
        switch (step) {
        case NewBlock:
            // One or two remaining rows need no further sweep; a 2×2 block is left to qzvalg_.
            if (en <= lo + 1) goto done;
            if (!wholeRows) enorn = en;
            its = 0;
            step = Convergence;
            break;
        case Convergence: {
            ish = 2;
            l = en;
            for (; l > lo; --l) {
                lm1 = l - 1;
                if (std::fabs(A(l, lm1)) <= epsa) break;
            }
            // At the top row there is no subdiagonal entry to clear, so Isolate is bypassed; for
            // lo = 1 it would write to column 0.
            if (l == lo) {
                ld = l;
                step = SmallTop;
                break;
            }
            step = Isolate;
            break;
        }
        case Isolate:
            A(l, lm1) = 0.0;
            // Three or more rows go on iterating. Otherwise one or two rows split off at the
            // bottom: with en = 6, l = 5 leaves the block 5–6 and continues with en = 4, and l = 6
            // continues with en = 5.
            if (l < en - 1) {
                ld = l;
                step = SmallTop;
            } else {
                en = lm1;
                step = NewBlock;
            }
            break;
        case SmallTop: {
            const int l1 = l + 1;
            // Shift divides by B(l, l), so a negligible value must be dealt with first.
            if (std::fabs(B(l, l)) > epsb) {
                step = Shift;
                break;
            }
            // A negligible leading entry of B: deflate an infinite eigenvalue at the top.
            B(l, l) = 0.0;
            const Reflection2 p(A(l, l), A(l1, l));
            rowReflection(p, A, B, Q, n, l, l1, l, enorn);
            // Column l − 1 lies outside the reflection's range, so its entry in row l is given the
            // sign change by hand. It is nonzero only when the search in Shift has moved l into
            // the block.
            if (l != lo) A(l, lm1) = -A(l, lm1);
            lm1 = l;
            l = l1;
            step = Isolate;
            break;
        }
        case Shift: {
            const int na = en - 1, l1 = l + 1;
            const double b11 = B(l, l);
            const double a11 = A(l, l) / b11, a21 = A(l1, l) / b11;
            // ish is already 1 when the search below has moved l and passed through SmallTop; the
            // shift sh is then chosen and just the start vector remains to be computed.
            if (ish != 1) {
                if (its == 50) {
                    *ierr = en;
                    goto done;
                }
                // After ten sweeps at the same en a fixed start vector replaces the computed shift
                // for one double sweep, to break a cycle that does not converge.
                if (its == 10) {
                    a1 = 0.0;
                    a2 = 1.0;
                    a3 = 1.1605;
                    step = Sweep;
                    break;
                }
                double b22 = B(l1, l1), b33 = B(na, na), b44 = B(en, en);
                // Negligible diagonal entries of B are raised to the tolerance, so that the
                // quotients below stay finite.
                if (std::fabs(b22) < epsb) b22 = epsb;
                if (std::fabs(b33) < epsb) b33 = epsb;
                if (std::fabs(b44) < epsb) b44 = epsb;
                const double a33 = A(na, na) / b33, a34 = A(na, en) / b44, a43 = A(en, na) / b33,
                             a44 = A(en, en) / b44, b34 = B(na, en) / b44;
                // −t ± √r are the eigenvalues of the trailing 2×2 block of A·B⁻¹. With a33 = 4,
                // a34 = 2, a43 = 1, a44 = 3 and b34 = 0: t = −3.5, r = 2.25, the roots are 5 and
                // 2, and 2 is taken as the one nearer a44.
                const double t = 0.5 * (a43 * b34 - a33 - a44);
                double r = t * t + a34 * a43 - a33 * a44;
                if (r < 0.0) {
                    // Complex shifts: the implicit double shift.
                    const double a12 = A(l, l1) / b22, a22 = A(l1, l1) / b22, b12 = B(l, l1) / b22;
                    // (a1, a2, a3) is the first column of (M − s1)(M − s2) for M = A·B⁻¹, divided
                    // by a21. The two shifts enter through their sum and product, so the
                    // arithmetic stays real. Convergence has found a21 above the tolerance, so the
                    // division is defined.
                    a1 = ((a33 - a11) * (a44 - a11) - a34 * a43 + a43 * b34 * a11) / a21 + a12 - a11 * b12;
                    a2 = (a22 - a11) - a21 * b12 - (a33 - a11) - (a44 - a11) + a43 * b34;
                    a3 = A(l1 + 1, l1) / b22;
                    step = Sweep;
                    break;
                }
                // Real shifts: a single shift, the one nearer a44, and a search for two
                // consecutive small subdiagonal entries that start the sweep lower.
                ish = 1;
                r = std::sqrt(r);
                sh = -t + r;
                const double s = -t - r;
                if (std::fabs(s - a44) < std::fabs(sh - a44)) sh = s;
                bool moved = false;
                for (int cand = en - 2; cand > ld; --cand) {
                    const int cm1 = cand - 1, c1 = cand + 1;
                    double tt = A(cand, cand);
                    if (std::fabs(B(cand, cand)) > epsb) tt -= sh * B(cand, cand);
                    // This asks that the product of two neighbouring subdiagonal entries be small
                    // against the shifted diagonal; starting the sweep at cand then disturbs
                    // column cand − 1 negligibly.
                    if (std::fabs(A(cand, cm1)) <= std::fabs(tt / A(c1, cand)) * epsa) {
                        l = cand;
                        lm1 = cm1;
                        moved = true;
                        break;
                    }
                }
                if (moved) {
                    // The new top row has another B(l, l), which must pass the test in SmallTop
                    // before Shift divides by it.
                    step = SmallTop;
                    break;
                }
                l = ld;
            }
            // Single shift from the (possibly moved) top row l.
            {
                const double b11n = B(l, l);
                // The vector is column l of A − sh·B, divided by B(l, l); a reflection depends on
                // its direction, not its length.
                a1 = A(l, l) / b11n - sh;
                a2 = A(l + 1, l) / b11n;
                if (l != ld) A(l, lm1) = -A(l, lm1);
            }
            step = Sweep;
            break;
        }
        case Sweep: {
            ++its;
            if (!wholeRows) lor1 = ld;
            const int na = en - 1;
            bool restart = false;
            for (int k = l; k <= na; ++k) {
                // A double sweep uses three-row reflections until its last step, where two rows
                // remain; a single sweep uses two-row ones throughout.
                const bool notlas = k != na && ish == 2;
                const int k1 = k + 1, k2 = k + 2;
                // At k = l there is no bulge column yet, so the row operations begin at column l
                // itself.
                const int km1 = k - 1 > l ? k - 1 : l;
                // Rows below ll are still zero in the columns combined. With en = 10 and ish = 2,
                // k = 3 stops at row 6 and k = 8 at row 10.
                const int ll = en < k1 + ish ? en : k1 + ish;
                if (!notlas) {
                    // Zero A(k+1, k-1).
                    if (k != l) {
                        // Past the first step the vector to eliminate is the bulge the previous
                        // step left in column k − 1.
                        a1 = A(k, km1);
                        a2 = A(k1, km1);
                    }
                    // Nothing is left to chase, and the reflection would divide by zero; the sweep
                    // ends and the subdiagonal is tested again.
                    if (std::fabs(a1) + std::fabs(a2) == 0.0) {
                        restart = true;
                        break;
                    }
                    const Reflection2 p(a1, a2);
                    rowReflection(p, A, B, Q, n, k, k1, km1, enorn);
                    if (k != l) A(k1, km1) = 0.0;
                } else {
                    // Zero A(k+1, k-1) and A(k+2, k-1).
                    if (k != l) {
                        a1 = A(k, km1);
                        a2 = A(k1, km1);
                        a3 = A(k2, km1);
                    }
                    if (std::fabs(a1) + std::fabs(a2) + std::fabs(a3) == 0.0) continue;
                    const Reflection3 p(a1, a2, a3);
                    for (int j = km1; j <= enorn; ++j) {
                        p.apply(A(k, j), A(k1, j), A(k2, j));
                        p.apply(B(k, j), B(k1, j), B(k2, j));
                    }
                    if (Q)
                        for (int i = 1; i <= n; ++i) p.apply((*Q)(i, k), (*Q)(i, k1), (*Q)(i, k2));
                    if (k != l) {
                        A(k1, km1) = 0.0;
                        A(k2, km1) = 0.0;
                    }
                    // Zero B(k+2, k+1) and B(k+2, k).
                    if (std::fabs(B(k2, k2)) + std::fabs(B(k2, k1)) + std::fabs(B(k2, k)) != 0.0) {
                        // The arguments run from column k + 2 backwards because the first
                        // component is the one kept: row k + 2 of B retains its diagonal entry and
                        // loses the two to its left.
                        const Reflection3 c(B(k2, k2), B(k2, k1), B(k2, k));
                        for (int i = lor1; i <= ll; ++i) {
                            c.apply(A(i, k2), A(i, k1), A(i, k));
                            c.apply(B(i, k2), B(i, k1), B(i, k));
                        }
                        B(k2, k) = 0.0;
                        B(k2, k1) = 0.0;
                        if (wantZ)
                            for (int i = 1; i <= n; ++i) c.apply(Zm(i, k2), Zm(i, k1), Zm(i, k));
                    }
                }
                // Zero B(k+1, k).
                if (std::fabs(B(k1, k1)) + std::fabs(B(k1, k)) == 0.0) continue;
                const Reflection2 c(B(k1, k1), B(k1, k));
                for (int i = lor1; i <= ll; ++i) {
                    c.apply(A(i, k1), A(i, k));
                    c.apply(B(i, k1), B(i, k));
                }
                B(k1, k) = 0.0;
                if (wantZ)
                    for (int i = 1; i <= n; ++i) c.apply(Zm(i, k1), Zm(i, k));
            }
            (void)restart;
            step = Convergence;
            break;
        }
        }
    }
done:
    // Reached after a failure too; qzvalg_ expects its tolerance here.
    if (n > 1) B(n, 1) = epsb;
}

// Walks up from the last row. A single row gives a real eigenvalue, a 2×2 block with real roots is
// made triangular, and one with a complex pair is left in place with its two eigenvalues computed.
// Eigenvalue i is (alfr + i·alfi)/beta with beta ≥ 0, and beta = 0 stands for an infinite one.
// B(n, 1) must hold the tolerance on entry.
void qzvalg_(const int* nm, const int* ldqz, const int* np, double* a, double* b, double* q, double* z,
             double* alfr, double* alfi, double* beta, const int* job)
{
    const int n = *np;
    ColumnMajor A(a, *nm), B(b, *nm), Q(q, *ldqz), Z(z, *ldqz);
    const bool wantQ = accumulatesQ(*job), wantZ = accumulatesZ(*job);
    const double epsb = n > 1 ? B(n, 1) : 0.0;
    auto al = [&](int i) -> double& { return alfr[i - 1]; };
    auto ai = [&](int i) -> double& { return alfi[i - 1]; };
    auto be = [&](int i) -> double& { return beta[i - 1]; };
    auto realRoot = [&](int en) {
        // The sign of B's diagonal moves to the numerator: −6 over −2 is stored as 6 and 2. The
        // matrices themselves keep their signs.
        al(en) = B(en, en) < 0.0 ? -A(en, en) : A(en, en);
        be(en) = std::fabs(B(en, en));
        ai(en) = 0.0;
    };

    for (int en = n; en >= 1; --en) {
        const int na = en - 1;
        // The test is for an exact zero, so the iteration must have cleared negligible subdiagonal
        // entries.
        if (en == 1 || A(en, na) == 0.0) {
            realRoot(en);
            continue;
        }
        // A 2×2 block at rows na, en.
        double an = 0, bn = 0, e = 0, a11 = 0, a12 = 0, a21 = 0, a22 = 0, b11 = 0, b12 = 0, b22 = 0;
        double r1 = 0, r2 = 0;  // the column reflection's vector
        bool rowFromA = true;   // the row reflection is built from A(na, na), A(en, na)
        bool columnStep = true, rowStep = true;
        // With B(na, na) negligible, a row reflection that clears A(en, na) creates no significant
        // B(en, na), so no column step is needed.
        if (std::fabs(B(na, na)) <= epsb) {
            columnStep = false;
        } else if (std::fabs(B(en, en)) <= epsb) {
            // With row en of B negligible, a column reflection alone clears A(en, na) and leaves B
            // triangular.
            r1 = A(en, en);
            r2 = A(en, na);
            bn = 0.0;
            rowStep = false;
        } else {
            an = std::fabs(A(na, na)) + std::fabs(A(na, en)) + std::fabs(A(en, na)) + std::fabs(A(en, en));
            bn = std::fabs(B(na, na)) + std::fabs(B(na, en)) + std::fabs(B(en, en));
            a11 = A(na, na) / an;
            a12 = A(na, en) / an;
            a21 = A(en, na) / an;
            a22 = A(en, en) / an;
            b11 = B(na, na) / bn;
            b12 = B(na, en) / bn;
            b22 = B(en, en) / bn;
            // The smaller of the two diagonal quotients becomes the origin, and the roots are e +
            // c ± √d. For A = [4 2; 1 3] and B = I: an = 10, bn = 2, e = 0.6, c = 0.1, d = 0.09,
            // so the chosen root is 1.0, which an/bn scales back to 5.
            e = a11 / b11;
            double ei = a22 / b22;
            const double s = a21 / (b11 * b22);
            double t = (a22 - e * b22) / b22;
            if (std::fabs(e) > std::fabs(ei)) {
                e = ei;
                t = (a11 - e * b11) / b11;
            }
            const double c = 0.5 * (t - s * b12);
            const double d = c * c + s * (a12 - e * b12);
            if (d < 0.0) {
                // Complex pair: the block stays; both members from the scaled block.
                e += c;
                ei = std::sqrt(-d);
                const double a11r = a11 - e * b11, a11i = ei * b11, a12r = a12 - e * b12, a12i = ei * b12;
                const double a22r = a22 - e * b22, a22i = ei * b22;
                double c1, c1i, c2, c2i;
                // (c1, c2) is a null vector of the block of A − λ·B, taken from its larger row to
                // limit rounding errors.
                if (std::fabs(a11r) + std::fabs(a11i) + std::fabs(a12r) + std::fabs(a12i) <
                    std::fabs(a21) + std::fabs(a22r) + std::fabs(a22i)) {
                    c1 = a22r;
                    c1i = a22i;
                    c2 = -a21;
                    c2i = 0.0;
                } else {
                    c1 = a12r;
                    c1i = a12i;
                    c2 = -a11r;
                    c2i = -a11i;
                }
                const ComplexRotation Zr(c1, c1i, c2, c2i);
                const double cz = Zr.c, szr = Zr.sr, szi = Zr.si;
                double d1, d1i, d2, d2i;
                // The left rotation is built from whichever of A and B carries more weight at this
                // eigenvalue, compared in unscaled terms.
                if (an < (std::fabs(e) + ei) * bn) {
                    d1 = cz * a11 + szr * a12;
                    d1i = szi * a12;
                    d2 = cz * a21 + szr * a22;
                    d2i = szi * a22;
                } else {
                    d1 = cz * b11 + szr * b12;
                    d1i = szi * b12;
                    d2 = szr * b22;
                    d2i = szi * b22;
                }
                const ComplexRotation Qr(d1, d1i, d2, d2i);
                const double cq = Qr.c, sqr = Qr.sr, sqi = Qr.si;
                const double ssr = sqr * szr + sqi * szi, ssi = sqr * szi - sqi * szr;
                // The two passes form the diagonal entries tr + i·ti of A and dr + i·di of B that
                // the rotations would produce; A and B are not changed.
                for (int member = 1; member <= 2; ++member) {
                    double tr, ti, dr, di;
                    if (member == 1) {
                        tr = cq * cz * a11 + cq * szr * a12 + sqr * cz * a21 + ssr * a22;
                        ti = cq * szi * a12 - sqi * cz * a21 + ssi * a22;
                        dr = cq * cz * b11 + cq * szr * b12 + ssr * b22;
                        di = cq * szi * b12 + ssi * b22;
                    } else {
                        tr = ssr * a11 - sqr * cz * a12 - cq * szr * a21 + cq * cz * a22;
                        ti = -ssi * a11 - sqi * cz * a12 + cq * szi * a21;
                        dr = ssr * b11 - sqr * cz * b12 + cq * cz * b22;
                        di = -ssi * b11 - sqi * cz * b12;
                    }
                    const double tt = ti * dr - tr * di;
                    // The member with the positive imaginary part goes to na and its conjugate to
                    // en.
                    const int j = tt < 0.0 ? en : na;
                    const double r = std::sqrt(dr * dr + di * di);
                    be(j) = bn * r;
                    // Multiplying by the conjugate denominator and dividing by r makes beta real,
                    // with an and bn restoring the scale.
                    al(j) = an * (tr * dr + ti * di) / r;
                    ai(j) = an * tt / r;
                }
                // Together with the loop's own decrement this passes both rows of the block.
                --en;
                continue;
            }
            // Two real roots: zero A(en, na) and B(en, na).
            e += c + std::copysign(std::sqrt(d), c);
            // A − e·B is singular now, so either row gives the vector; the larger one is used
            // below.
            a11 -= e * b11;
            a12 -= e * b12;
            a22 -= e * b22;
            if (std::fabs(a11) + std::fabs(a12) < std::fabs(a21) + std::fabs(a22)) {
                r1 = a22;
                r2 = a21;
            } else {
                r1 = a12;
                r2 = a11;
            }
        }
        if (columnStep && std::fabs(r1) + std::fabs(r2) != 0.0) {
            const Reflection2 c(r1, r2);
            // Rows below en are zero in these two columns, so they need no update; Z has no such
            // zeros and is updated over its full height.
            for (int i = 1; i <= en; ++i) {
                c.apply(A(i, en), A(i, na));
                c.apply(B(i, en), B(i, na));
            }
            if (wantZ)
                for (int i = 1; i <= n; ++i) c.apply(Z(i, en), Z(i, na));
        }
        if (columnStep) {
            // After the column step column na of A − e·B vanishes, so columns na of A and B are
            // parallel and one row reflection clears both subdiagonal entries. It is built from B
            // unless A is the smaller matrix relative to |e|·B.
            if (bn != 0.0 && an >= std::fabs(e) * bn) rowFromA = false;
            if (bn == 0.0) rowStep = false;
        }
        if (rowStep) {
            const double s1 = rowFromA ? A(na, na) : B(na, na), s2 = rowFromA ? A(en, na) : B(en, na);
            if (std::fabs(s1) + std::fabs(s2) != 0.0) {
                const Reflection2 p(s1, s2);
                rowReflection(p, A, B, wantQ ? &Q : nullptr, n, na, en, na, n);
            }
        }
        // Exact zeros replace the rounding residue before the diagonal entries are read as
        // eigenvalues.
        A(en, na) = 0.0;
        B(en, na) = 0.0;
        realRoot(na);
        realRoot(en);
        --en;
    }
    // For n = 2 the block step has just cleared this entry, so the tolerance is put back last.
    if (n > 1) B(n, 1) = epsb;
}

}  // extern "C"
