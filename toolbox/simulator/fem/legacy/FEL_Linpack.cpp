// LINPACK routines of the older FEM program (double precision, general, band, packed and
// tridiagonal matrices) over the level-1 BLAS. Matrices are column-major with leading
// dimension lda; a(i, j) is element (j - 1) * lda + i - 1.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" {
double ddot_(const int32_t* n, const double* x, const int32_t* incx, const double* y, const int32_t* incy);
void daxpy_(const int32_t* n, const double* a, const double* x, const int32_t* incx, double* y, const int32_t* incy);
void dscal_(const int32_t* n, const double* a, double* x, const int32_t* incx);
void dswap_(const int32_t* n, double* x, const int32_t* incx, double* y, const int32_t* incy);
double dasum_(const int32_t* n, const double* x, const int32_t* incx);
int32_t idamax_(const int32_t* n, const double* x, const int32_t* incx);
}

namespace {

const int32_t one = 1;

// Unit-stride forms of the BLAS calls; nothing happens for n < 1.
double dot(int32_t n, const double* x, const double* y) { return n > 0 ? ddot_(&n, x, &one, y, &one) : 0.0; }
void axpy(int32_t n, double a, const double* x, double* y)
{
    if (n > 0) daxpy_(&n, &a, x, &one, y, &one);
}
void scal(int32_t n, double a, double* x)
{
    if (n > 0) dscal_(&n, &a, x, &one);
}
double asum(int32_t n, const double* x) { return n > 0 ? dasum_(&n, x, &one) : 0.0; }
int32_t iamax(int32_t n, const double* x) { return n > 0 ? idamax_(&n, x, &one) : 0; }

// 1-based column-major view.
struct Matrix {
    double* data;
    int64_t ld;
    // The 64-bit indices keep (j - 1) * ld from overflowing for large matrices. With ld = 4,
    // element (2, 3) is data[9].
    double& operator()(int64_t i, int64_t j) const { return data[(j - 1) * ld + i - 1]; }
    double* at(int64_t i, int64_t j) const { return &(*this)(i, j); }
};

// Scales z to unit 1-norm and returns the factor.
double normalise(int32_t n, double* z)
{
    // The factor is returned so that a caller can apply the same scaling to its running norm.
    const double s = 1.0 / asum(n, z);
    scal(n, s, z);
    return s;
}

// The condition estimates' guard against overflow: when |z_k| exceeds bound, z and the
// running norm are scaled so that |z_k| becomes bound.
void capComponent(int32_t n, double* z, int32_t k, double bound, double& ynorm)
{
    // The negated test also returns for a NaN component. With z_k = 4 and bound = 1, z and ynorm
    // are both multiplied by 0.25.
    if (!(std::fabs(z[k - 1]) > bound)) return;
    const double s = bound / std::fabs(z[k - 1]);
    scal(n, s, z);
    ynorm *= s;
}

// det(1) * 10^det(2) with 1 <= |det(1)| < 10.
void scaleDeterminant(double* det)
{
    const double ten = 10.0;
    // The caller must have ruled out zero, which no multiplication brings up to 1. For example
    // 0.05 becomes 5.0 with exponent -2, and 250 becomes 2.5 with exponent 2.
    while (std::fabs(det[0]) < 1.0) {
        det[0] *= ten;
        det[1] -= 1.0;
    }
    while (std::fabs(det[0]) >= ten) {
        det[0] /= ten;
        det[1] += 1.0;
    }
}

/// A part of a column of a factor: count entries from row first on.
struct ColumnPart {
    // The count may be 0, which the unit-stride helpers accept. The entries point into the
    // factor's own storage, and first is a 1-based row.
    int32_t count;
    const double* entries;
    int32_t first;
};

/// The LU factors of a general matrix in its own storage, as dgefa_ leaves them.
struct DenseFactors {
    Matrix A;
    int32_t order;
    double diagonal(int32_t k) const { return A(k, k); }
    /// U(k, j) for k < j <= reach(k).
    double upper(int32_t k, int32_t j) const { return A(k, j); }
    /// The last column that rows 1 to k of U reach.
    int32_t reach(int32_t) const { return order; }
    /// The multipliers of column k below the diagonal (k < order).
    ColumnPart lower(int32_t k) const { return {order - k, A.at(k + 1, k), k + 1}; }
    /// Column k of U above the diagonal.
    ColumnPart above(int32_t k) const { return {k - 1, A.at(1, k), 1}; }
};

/// The LU factors of a band matrix in band storage (row m = ml + mu + 1 the diagonal), as
/// dgbfa_ leaves them: U has ml + mu bands above the diagonal where pivoting widened it.
struct BandFactors {
    Matrix B;
    int32_t order, lowerBands, upperBands, m;
    const int32_t* ipvt;
    double diagonal(int32_t k) const { return B(m, k); }
    // Along a matrix row the band row falls by one per column: with m = 4, U(2, 3) is B(3, 3).
    double upper(int32_t k, int32_t j) const { return B(m + k - j, j); }
    // The interchange at step k brought up row ipvt(k), whose entries extend to column ipvt(k) +
    // upperBands. With one upper band and ipvt(2) = 3, the reach is column 4.
    int32_t reach(int32_t k) const { return std::min(upperBands + ipvt[k - 1], order); }
    ColumnPart lower(int32_t k) const { return {std::min(lowerBands, order - k), B.at(m + 1, k), k + 1}; }
    ColumnPart above(int32_t k) const
    {
        // Near the left edge there are fewer than m - 1 rows above the diagonal. For m = 4 and k =
        // 2 one entry remains, in band row 3 and matrix row 1.
        const int32_t count = std::min(k, m) - 1;
        return {count, B.at(m - count, k), k - count};
    }
};

/// LINPACK's estimate of the reciprocal 1-norm condition number from the LU factors (with
/// the pivots ipvt) and the 1-norm anorm of the matrix: Uᵀ w = e with the signs of e chosen
/// to make w large, Lᵀ y = w, L v = y, U z = v; rcond = ‖z‖₁ / (anorm ‖y‖₁). z is work of
/// `order` entries. One body for every storage of the factors.
template <class Factors>
double conditionEstimate(const Factors& F, int32_t order, const int32_t* ipvt, double anorm, double* z)
{
    // solve trans(U) w = e, choosing e to make w large
    double ek = 1.0;
    for (int32_t j = 0; j < order; ++j) z[j] = 0.0;
    int32_t reach = 0;
    for (int32_t k = 1; k <= order; ++k) {
        const double ukk = F.diagonal(k);
        // Giving ek the sign opposite to z_k makes |ek - z_k| the sum of both magnitudes, which
        // favours growth.
        if (z[k - 1] != 0.0) ek = std::copysign(std::fabs(ek), -z[k - 1]);
        // Scaling z and ek together limits |ek - z_k| to |u_kk|, so the division below gives a
        // quotient of at most about 1.
        if (std::fabs(ek - z[k - 1]) > std::fabs(ukk)) {
            const double s = std::fabs(ukk) / std::fabs(ek - z[k - 1]);
            scal(order, s, z);
            ek *= s;
        }
        // wk and wkm are the two candidates for component k, from +ek and -ek. s and sm gather the
        // size of the remaining components under each choice.
        double wk = ek - z[k - 1], wkm = -ek - z[k - 1];
        double s = std::fabs(wk), sm = std::fabs(wkm);
        if (ukk != 0.0) {
            wk /= ukk;
            wkm /= ukk;
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        // The running maximum is needed for band factors, where a later row may reach less far
        // than an earlier one. For dense factors it is the order from the start.
        reach = std::max(reach, F.reach(k));
        if (k + 1 <= reach) {
            for (int32_t j = k + 1; j <= reach; ++j) {
                sm += std::fabs(z[j - 1] + wkm * F.upper(k, j));
                z[j - 1] += wk * F.upper(k, j);
                s += std::fabs(z[j - 1]);
            }
            // z already holds the update with wk. If the other sign grew more, adding (wkm - wk) *
            // U(k, j) turns it into the update with wkm without starting again.
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                for (int32_t j = k + 1; j <= reach; ++j) z[j - 1] += t * F.upper(k, j);
            }
        }
        z[k - 1] = wk;
    }
    normalise(order, z);
    // solve trans(L) y = w
    for (int32_t k = order; k >= 1; --k) {
        if (k < order) {
            const ColumnPart l = F.lower(k);
            // The product is added, not subtracted, because the factorisations store the
            // multipliers with their sign reversed.
            z[k - 1] += dot(l.count, l.entries, z + l.first - 1);
        }
        if (std::fabs(z[k - 1]) > 1.0) scal(order, 1.0 / std::fabs(z[k - 1]), z);
        const int32_t p = ipvt[k - 1];
        // In the transposed solve the interchange follows the product, and the steps run
        // backwards, undoing the order of the factorisation.
        std::swap(z[p - 1], z[k - 1]);
    }
    normalise(order, z);
    // y has just been scaled to unit norm, so ynorm starts at 1. From here each scaling of z must
    // also be applied to ynorm.
    double ynorm = 1.0;
    // solve L v = y
    for (int32_t k = 1; k <= order; ++k) {
        // The forward solve repeats the factorisation's order: interchange for step k first, then
        // elimination with column k.
        const int32_t p = ipvt[k - 1];
        const double t = z[p - 1];
        z[p - 1] = z[k - 1];
        z[k - 1] = t;
        if (k < order) {
            const ColumnPart l = F.lower(k);
            axpy(l.count, t, l.entries, z + l.first - 1);
        }
        capComponent(order, z, k, 1.0, ynorm);
    }
    ynorm *= normalise(order, z);
    // solve U z = v
    for (int32_t k = order; k >= 1; --k) {
        const double ukk = F.diagonal(k);
        // For a zero pivot the bound is 0, so a nonzero z_k scales z and ynorm to 0. z_k then
        // becomes 1 and rcond ends as 0.
        capComponent(order, z, k, std::fabs(ukk), ynorm);
        if (ukk != 0.0) z[k - 1] /= ukk;
        else z[k - 1] = 1.0;
        const ColumnPart u = F.above(k);
        axpy(u.count, -z[k - 1], u.entries, z + u.first - 1);
    }
    ynorm *= normalise(order, z);
    // z now has unit 1-norm and ynorm is the norm of y after the same scalings, so their ratio
    // needs no further division. A zero matrix gives 0.
    return anorm != 0.0 ? ynorm / anorm : 0.0;
}

}  // namespace

extern "C" {

// Gaussian elimination with partial pivoting; U and the negated multipliers overwrite a. For rows
// (1, 2) and (3, 4) the storage becomes 3, -1/3, 4, 2/3 with ipvt = (2, 2) and info = 0.
void dgefa_(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, int32_t* info)
{
    const Matrix A{a, *lda};
    const int32_t order = *n;
    *info = 0;
    for (int32_t k = 1; k <= order - 1; ++k) {
        // iamax counts from row k, so k - 1 is added: position 2 at k = 3 means row 4.
        const int32_t l = iamax(order - k + 1, A.at(k, k)) + k - 1;
        ipvt[k - 1] = l;
        // A zero maximum means the column is already zero from row k down, so there is nothing to
        // eliminate. The loop goes on, and info keeps the last such k.
        if (A(l, k) == 0.0) {
            *info = k;
            continue;
        }
        // Only column k is interchanged here; the columns to its right follow in the loop below.
        // Earlier multiplier columns stay as they are, which the solvers must allow for.
        if (l != k) std::swap(A(l, k), A(k, k));
        scal(order - k, -1.0 / A(k, k), A.at(k + 1, k));
        for (int32_t j = k + 1; j <= order; ++j) {
            const double t = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = t;
            }
            axpy(order - k, t, A.at(k + 1, k), A.at(k + 1, j));
        }
    }
    if (order >= 1) {
        // The last step has no choice of pivot, but its entry must be set because the determinant
        // and the condition estimate read ipvt for the full order.
        ipvt[order - 1] = order;
        if (A(order, order) == 0.0) *info = order;
    }
}

// Solves A x = b for job 0 and trans(A) x = b otherwise, with x replacing b. The diagonal of U is
// divided by without a test, so info from dgefa_ must have been 0.
void dgesl_(const double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* b, const int32_t* job)
{
    const Matrix A{const_cast<double*>(a), *lda};
    const int32_t order = *n;
    if (*job == 0) {
        for (int32_t k = 1; k <= order - 1; ++k) {
            const int32_t l = ipvt[k - 1];
            // Interchanges alternate with elimination because the stored multipliers were not
            // permuted by later pivots. With the factors of rows (1, 2) and (3, 4), b = (5, 11)
            // becomes (11, 4/3), then x = (1, 2).
            const double t = b[l - 1];
            if (l != k) {
                b[l - 1] = b[k - 1];
                b[k - 1] = t;
            }
            axpy(order - k, t, A.at(k + 1, k), b + k);
        }
        for (int32_t k = order; k >= 1; --k) {
            b[k - 1] /= A(k, k);
            axpy(k - 1, -b[k - 1], A.at(1, k), b);
        }
    } else {
        // trans(A) reverses the factors: trans(U) is solved forwards first, then trans(L)
        // backwards with each interchange after its product.
        for (int32_t k = 1; k <= order; ++k) b[k - 1] = (b[k - 1] - dot(k - 1, A.at(1, k), b)) / A(k, k);
        for (int32_t k = order - 1; k >= 1; --k) {
            b[k - 1] += dot(order - k, A.at(k + 1, k), b + k);
            const int32_t l = ipvt[k - 1];
            if (l != k) std::swap(b[l - 1], b[k - 1]);
        }
    }
}

// The tens digit of job asks for the determinant and the units digit for the inverse, so 11 gives
// both. The input must be the factors from dgefa_, and the inverse replaces them.
void dgedi_(double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* det, double* work,
            const int32_t* job)
{
    const Matrix A{a, *lda};
    const int32_t order = *n;
    if (*job / 10 != 0) {
        det[0] = 1.0;
        det[1] = 0.0;
        for (int32_t i = 1; i <= order; ++i) {
            // Each real row interchange reverses the sign of the determinant.
            if (ipvt[i - 1] != i) det[0] = -det[0];
            det[0] *= A(i, i);
            if (det[0] == 0.0) break;
            scaleDeterminant(det);
        }
    }
    if (*job % 10 == 0) return;
    // Inverts U in place, column by column. A(k, j) is saved in t and cleared first, because the
    // update over k entries builds its new value there.
    for (int32_t k = 1; k <= order; ++k) {
        A(k, k) = 1.0 / A(k, k);
        scal(k - 1, -A(k, k), A.at(1, k));
        for (int32_t j = k + 1; j <= order; ++j) {
            const double t = A(k, j);
            A(k, j) = 0.0;
            axpy(k, t, A.at(1, k), A.at(1, j));
        }
    }
    // Forms inverse(U) * inverse(L) from right to left. The multipliers of column k move to work
    // first, since the product overwrites their places.
    for (int32_t k = order - 1; k >= 1; --k) {
        for (int32_t i = k + 1; i <= order; ++i) {
            work[i - 1] = A(i, k);
            A(i, k) = 0.0;
        }
        for (int32_t j = k + 1; j <= order; ++j) axpy(order, work[j - 1], A.at(1, j), A.at(1, k));
        const int32_t l = ipvt[k - 1];
        // Row interchanges of the matrix become column interchanges of its inverse, applied in
        // reverse order.
        if (l != k) dswap_(&order, A.at(1, k), &one, A.at(1, l), &one);
    }
}

void dgec0_(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, double* rcond, double* z)
{
    const Matrix A{a, *lda};
    const int32_t order = *n;
    double anorm = 0.0;
    // The norm must be taken before dgefa_ overwrites the matrix with its factors.
    for (int32_t j = 1; j <= order; ++j) anorm = std::max(anorm, asum(order, A.at(1, j)));
    int32_t info = 0;
    dgefa_(a, lda, n, ipvt, &info);
    *rcond = conditionEstimate(DenseFactors{A, order}, order, ipvt, anorm, z);
}

// Band LU with partial pivoting. a(i, j) lies in band row i - j + m, and the top ml rows are room
// for fill-in, so lda must be at least 2 ml + mu + 1. With ml = mu = 1, a(3, 2) is in band row 4.
void dgbfa_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu, int32_t* ipvt,
            int32_t* info)
{
    const Matrix B{abd, *lda};
    const int32_t order = *n, lower = *ml, upper = *mu;
    const int32_t m = lower + upper + 1;
    *info = 0;
    // zero the initial fill-in columns
    const int32_t j0 = upper + 2, j1 = std::min(order, m) - 1;
    // Clears the fill-in places of the early columns, which are cut off by the top of the matrix.
    // For order 5, ml = 2 and mu = 1 this is B(2, 3), the place of a(1, 3).
    for (int32_t jz = j0; jz <= j1; ++jz)
        for (int32_t i = m + 1 - jz; i <= lower; ++i) B(i, jz) = 0.0;
    int32_t jz = j1, ju = 0;
    for (int32_t k = 1; k <= order - 1; ++k) {
        // Each step can spread fill-in one column further, so that column's top rows are cleared
        // just before they are used.
        ++jz;
        if (jz <= order)
            for (int32_t i = 1; i <= lower; ++i) B(i, jz) = 0.0;
        const int32_t lm = std::min(lower, order - k);
        int32_t l = iamax(lm + 1, B.at(m, k)) + m - 1;
        // Turns the band row into a matrix row: with m = 3, band row 4 in column 2 is row 3.
        ipvt[k - 1] = l + k - m;
        if (B(l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) std::swap(B(l, k), B(m, k));
        scal(lm, -1.0 / B(m, k), B.at(m + 1, k));
        // ju is the last column the pivot rows reach so far. It must not shrink, because an
        // earlier interchange may have widened rows still to be eliminated.
        ju = std::min(std::max(ju, upper + ipvt[k - 1]), order);
        int32_t mm = m;
        for (int32_t j = k + 1; j <= ju; ++j) {
            // The same matrix row lies one band row higher in the next column, so both row
            // positions move up with j.
            --l;
            --mm;
            const double t = B(l, j);
            if (l != mm) {
                B(l, j) = B(mm, j);
                B(mm, j) = t;
            }
            axpy(lm, t, B.at(m + 1, k), B.at(mm + 1, j));
        }
    }
    if (order >= 1) {
        ipvt[order - 1] = order;
        if (B(m, order) == 0.0) *info = order;
    }
}

void dgbsl_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu,
            const int32_t* ipvt, double* b, const int32_t* job)
{
    const Matrix B{const_cast<double*>(abd), *lda};
    const int32_t order = *n, lower = *ml;
    const int32_t m = *mu + lower + 1;
    if (*job == 0) {
        // Without lower bands the pivot search sees the diagonal alone, so there are no
        // multipliers or interchanges and L is skipped.
        if (lower != 0)
            for (int32_t k = 1; k <= order - 1; ++k) {
                const int32_t lm = std::min(lower, order - k);
                const int32_t l = ipvt[k - 1];
                const double t = b[l - 1];
                if (l != k) {
                    b[l - 1] = b[k - 1];
                    b[k - 1] = t;
                }
                axpy(lm, t, B.at(m + 1, k), b + k);
            }
        for (int32_t k = order; k >= 1; --k) {
            b[k - 1] /= B(m, k);
            // lm is the number of entries above the diagonal, la their first band row and lb their
            // first matrix row. For m = 3 and k = 5 these are 2, 1 and 3.
            const int32_t lm = std::min(k, m) - 1, la = m - lm, lb = k - lm;
            axpy(lm, -b[k - 1], B.at(la, k), b + lb - 1);
        }
    } else {
        for (int32_t k = 1; k <= order; ++k) {
            const int32_t lm = std::min(k, m) - 1, la = m - lm, lb = k - lm;
            b[k - 1] = (b[k - 1] - dot(lm, B.at(la, k), b + lb - 1)) / B(m, k);
        }
        if (lower != 0)
            for (int32_t k = order - 1; k >= 1; --k) {
                const int32_t lm = std::min(lower, order - k);
                b[k - 1] += dot(lm, B.at(m + 1, k), b + k);
                const int32_t l = ipvt[k - 1];
                if (l != k) std::swap(b[l - 1], b[k - 1]);
            }
    }
}

// Multiplies the diagonal of U, held in band row m, as left by dgbfa_. There is no inverse here,
// since that of a band matrix is in general full.
void dgbdi_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu,
            const int32_t* ipvt, double* det)
{
    const Matrix B{const_cast<double*>(abd), *lda};
    const int32_t m = *ml + *mu + 1;
    det[0] = 1.0;
    det[1] = 0.0;
    for (int32_t i = 1; i <= *n; ++i) {
        if (ipvt[i - 1] != i) det[0] = -det[0];
        det[0] *= B(m, i);
        if (det[0] == 0.0) break;
        scaleDeterminant(det);
    }
}

void dgbc0_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu, int32_t* ipvt,
            double* rcond, double* z)
{
    const Matrix B{abd, *lda};
    const int32_t order = *n, lower = *ml, upper = *mu;
    // 1-norm of the band columns
    double anorm = 0.0;
    // l is the length of the column inside the band and is its first band row. With order 5 and ml
    // = mu = 1 the lengths are 2, 3, 3, 3, 2 and the start moves from row 3 to row 2.
    int32_t l = lower + 1, is = l + upper;
    for (int32_t j = 1; j <= order; ++j) {
        anorm = std::max(anorm, asum(l, B.at(is, j)));
        if (is > lower + 1) --is;
        if (j <= upper) ++l;
        if (j >= order - lower) --l;
    }
    int32_t info = 0;
    dgbfa_(abd, lda, n, ml, mu, ipvt, &info);
    const BandFactors factors{B, order, lower, upper, lower + upper + 1, ipvt};
    *rcond = conditionEstimate(factors, order, ipvt, anorm, z);
}

// Cholesky factorisation trans(R) R of a symmetric band matrix whose diagonal is in band row m +
// 1. info is 0 on success, otherwise the first column whose reduced diagonal is not positive.
void dpbfa_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* m, int32_t* info)
{
    const Matrix B{abd, *lda};
    const int32_t bands = *m;
    for (int32_t j = 1; j <= *n; ++j) {
        *info = j;
        double s = 0.0;
        // mu is the first band row in use in column j, and (ik, jk) starts the matching part of an
        // earlier column. For m = 2 and j = 2 they are 2 and (3, 1).
        int32_t ik = bands + 1, jk = std::max(j - bands, 1);
        const int32_t mu = std::max(bands + 2 - j, 1);
        for (int32_t k = mu; k <= bands; ++k) {
            double t = B(k, j) - dot(k - mu, B.at(ik, jk), B.at(mu, j));
            t /= B(bands + 1, jk);
            B(k, j) = t;
            s += t * t;
            --ik;
            ++jk;
        }
        s = B(bands + 1, j) - s;
        // Leaves with info still equal to j; the columns before j already hold their part of R.
        if (s <= 0.0) return;
        B(bands + 1, j) = std::sqrt(s);
    }
    *info = 0;
}

// Solves trans(R) y = b forwards and R x = y backwards with the factor of dpbfa_, whose info must
// have been 0. x replaces b.
void dpbsl_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* m, double* b)
{
    const Matrix B{const_cast<double*>(abd), *lda};
    const int32_t bands = *m;
    for (int32_t k = 1; k <= *n; ++k) {
        const int32_t lm = std::min(k - 1, bands), la = bands + 1 - lm, lb = k - lm;
        b[k - 1] = (b[k - 1] - dot(lm, B.at(la, k), b + lb - 1)) / B(bands + 1, k);
    }
    for (int32_t k = *n; k >= 1; --k) {
        const int32_t lm = std::min(k - 1, bands), la = bands + 1 - lm, lb = k - lm;
        b[k - 1] /= B(bands + 1, k);
        axpy(lm, -b[k - 1], B.at(la, k), b + lb - 1);
    }
}

void dppco_(double* ap, const int32_t* n, double* rcond, double* z, int32_t* info)
{
    const int32_t order = *n;
    // 1-norm of the symmetric matrix from its packed upper triangle
    int64_t j1 = 1;
    for (int32_t j = 1; j <= order; ++j) {
        z[j - 1] = asum(j, ap + j1 - 1);
        // Only the upper triangle is stored, so each off-diagonal entry also counts in the column
        // sum of its mirror image. Packed values 4, 1, 3 give the sums 5 and 4.
        for (int32_t i = 1; i <= j - 1; ++i) z[i - 1] += std::fabs(ap[j1 + i - 2]);
        j1 += j;
    }
    double anorm = 0.0;
    for (int32_t j = 0; j < order; ++j) anorm = std::max(anorm, z[j]);
    // the kernel's factorisation replaces non-positive pivots and always reports 0
    dppfa_(ap, n, info);
    // On this return rcond is not set.
    if (*info != 0) return;
    // solve trans(R) w = e, choosing e to make w large
    double ek = 1.0;
    for (int32_t j = 0; j < order; ++j) z[j] = 0.0;
    int64_t kk = 0;
    for (int32_t k = 1; k <= order; ++k) {
        kk += k;
        const double rkk = ap[kk - 1];
        if (z[k - 1] != 0.0) ek = std::copysign(std::fabs(ek), -z[k - 1]);
        // rkk is used without an absolute value or a zero test, unlike in the LU estimate, because
        // the diagonal of R is taken to be positive.
        if (std::fabs(ek - z[k - 1]) > rkk) {
            const double s = rkk / std::fabs(ek - z[k - 1]);
            scal(order, s, z);
            ek *= s;
        }
        double wk = ek - z[k - 1], wkm = -ek - z[k - 1];
        double s = std::fabs(wk), sm = std::fabs(wkm);
        wk /= rkk;
        wkm /= rkk;
        if (k + 1 <= order) {
            // Walks along row k of the packed triangle, where the step from column j to the next
            // is j. For k = 1 the positions are 2, 4, 7.
            int64_t kj = kk + k;
            for (int32_t j = k + 1; j <= order; ++j) {
                sm += std::fabs(z[j - 1] + wkm * ap[kj - 1]);
                z[j - 1] += wk * ap[kj - 1];
                s += std::fabs(z[j - 1]);
                kj += j;
            }
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                kj = kk + k;
                for (int32_t j = k + 1; j <= order; ++j) {
                    z[j - 1] += t * ap[kj - 1];
                    kj += j;
                }
            }
        }
        z[k - 1] = wk;
    }
    normalise(order, z);
    // solve R y = w
    for (int32_t k = order; k >= 1; --k) {
        if (std::fabs(z[k - 1]) > ap[kk - 1]) scal(order, ap[kk - 1] / std::fabs(z[k - 1]), z);
        z[k - 1] /= ap[kk - 1];
        // After this step kk is both the diagonal position of column k - 1 and the offset of
        // column k, which the update reads.
        kk -= k;
        axpy(k - 1, -z[k - 1], ap + kk, z);
    }
    normalise(order, z);
    double ynorm = 1.0;
    // solve trans(R) v = y
    for (int32_t k = 1; k <= order; ++k) {
        // The backward loop has brought kk to 0, so it serves here as the offset of column k
        // before moving on to its diagonal.
        z[k - 1] -= dot(k - 1, ap + kk, z);
        kk += k;
        capComponent(order, z, k, ap[kk - 1], ynorm);
        z[k - 1] /= ap[kk - 1];
    }
    ynorm *= normalise(order, z);
    // solve R z = v
    for (int32_t k = order; k >= 1; --k) {
        capComponent(order, z, k, ap[kk - 1], ynorm);
        z[k - 1] /= ap[kk - 1];
        kk -= k;
        axpy(k - 1, -z[k - 1], ap + kk, z);
    }
    ynorm *= normalise(order, z);
    *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
}

void dppdi_(double* ap, const int32_t* n, double* det, const int32_t* job)
{
    const int32_t order = *n;
    if (*job / 10 != 0) {
        det[0] = 1.0;
        det[1] = 0.0;
        int64_t ii = 0;
        for (int32_t i = 1; i <= order; ++i) {
            ii += i;
            // The matrix is trans(R) R, so each diagonal entry of R enters squared and no
            // interchange changes the sign.
            det[0] *= ap[ii - 1] * ap[ii - 1];
            if (det[0] == 0.0) break;
            scaleDeterminant(det);
        }
    }
    if (*job % 10 == 0) return;
    // inverse of the factor R
    int64_t kk = 0;
    for (int32_t k = 1; k <= order; ++k) {
        const int64_t k1 = kk + 1;
        kk += k;
        ap[kk - 1] = 1.0 / ap[kk - 1];
        scal(k - 1, -ap[kk - 1], ap + k1 - 1);
        // j1 is the start of column j and kj the position of entry (k, j); both advance by the
        // length of the column just passed.
        int64_t j1 = kk + 1, kj = kk + k;
        for (int32_t j = k + 1; j <= order; ++j) {
            const double t = ap[kj - 1];
            ap[kj - 1] = 0.0;
            axpy(k, t, ap + k1 - 1, ap + j1 - 1);
            j1 += j;
            kj += j;
        }
    }
    // inverse(R) * trans(inverse(R))
    int64_t jj = 0;
    for (int32_t j = 1; j <= order; ++j) {
        const int64_t j1 = jj + 1;
        jj += j;
        int64_t k1 = 1, kj = j1;
        // Column j of inverse(R) adds to the columns before it and is scaled last. Taking j
        // upwards means an overwritten column is not needed again.
        for (int32_t k = 1; k <= j - 1; ++k) {
            axpy(k, ap[kj - 1], ap + j1 - 1, ap + k1 - 1);
            k1 += k;
            ++kj;
        }
        scal(j, ap[jj - 1], ap + j1 - 1);
    }
}

// Solves a symmetric tridiagonal system by eliminating from both ends towards the middle, without
// pivoting. The solution replaces b, d is overwritten and e is kept.
void dptsl_(const int32_t* n, double* d, double* e, double* b)
{
    const int32_t order = *n;
    if (order == 1) {
        b[0] /= d[0];
        return;
    }
    if (order < 1) return;
    // 1-based views
    double* D = d - 1;
    double* E = e - 1;
    double* Bv = b - 1;
    // Number of paired steps: order 5 takes two and leaves row 3, order 6 takes two and leaves
    // rows 3 and 4.
    const int32_t nm1d2 = (order - 1) / 2;
    if (order != 2) {
        int32_t kbm1 = order - 1;
        for (int32_t k = 1; k <= nm1d2; ++k) {
            const double t1 = E[k] / D[k];
            D[k + 1] -= t1 * E[k];
            Bv[k + 1] -= t1 * Bv[k];
            const double t2 = E[kbm1] / D[kbm1 + 1];
            D[kbm1] -= t2 * E[kbm1];
            Bv[kbm1] -= t2 * Bv[kbm1 + 1];
            --kbm1;
        }
    }
    int32_t kp1 = nm1d2 + 1;
    // An even order leaves two middle rows, so one more step from the top makes the lower one
    // solvable alone.
    if (order % 2 == 0) {
        const double t1 = E[kp1] / D[kp1];
        D[kp1 + 1] -= t1 * E[kp1];
        Bv[kp1 + 1] -= t1 * Bv[kp1];
        ++kp1;
    }
    Bv[kp1] /= D[kp1];
    if (order != 2) {
        // Substitutes outwards from the solved middle row, k upwards and kf + 1 downwards.
        int32_t k = kp1 - 1;
        const int32_t ke = kp1 + nm1d2 - 1;
        for (int32_t kf = kp1; kf <= ke; ++kf) {
            Bv[k] = (Bv[k] - E[k] * Bv[k + 1]) / D[k];
            Bv[kf + 1] = (Bv[kf + 1] - E[kf] * Bv[kf]) / D[kf + 1];
            --k;
        }
    }
    // The downward half is one row shorter above the middle for an even order, so row 1 is still
    // open here.
    if (order % 2 == 0) Bv[1] = (Bv[1] - E[1] * Bv[2]) / D[1];
}
}
