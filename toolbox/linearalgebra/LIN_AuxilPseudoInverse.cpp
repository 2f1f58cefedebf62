// Moore–Penrose pseudo-inverses and least-squares solutions from an SVD. The functions
// differ in the decomposition and, above all, in the rule that decides which singular
// values count as zero; callers depend on each rule as it is, so none is unified.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_DenseKernels.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// P = V·(U·diag(w)⁺)ᵀ with the cut-off cut on the sum of the values (double or float).
template <class T>
void pseudoInverseBySum(CON_Matrix_t<T>& A, CON_Matrix_t<T>& P, double threshold)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    CON_Matrix_t<T> U(A);
    CON_Vector_t<T> w;
    CON_Matrix_t<T> V;
    SVD(U, w, V);

    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += w[i];
    const double cut = threshold * sum;
    for (int i = 0; i < n; ++i)
        if (w[i] < cut) w[i] = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) U[i][j] = (w[j] != 0) ? U[i][j] / w[j] : T(0);

    CON_Matrix_t<T> R = lin_detail::product(V, lin_detail::transposed(U));
    P = R;
}

/// R = Vᵀ·S⁺·Uᵀ over the first `kept` components of SVD_lapack's factors (U m x k, V k x n);
/// S already holds the reciprocals. An n x m zero matrix when nothing is kept.
CON_Matrix_t<double> recombine(const CON_Matrix_t<double>& U, const CON_Matrix_t<double>& S,
                               const CON_Matrix_t<double>& V, int m, int n, int kept)
{
    CON_Matrix_t<double> R;
    R.allocate_or_clear(n, m);
    for (int i = 0; i < n; ++i) {
        double* r = R.rowdata(i);
        for (int c = 0; c < kept; ++c) {
            const double vs = V[c][i] * S[c][c];
            for (int j = 0; j < m; ++j) r[j] += vs * U[j][c];
        }
    }
    return R;
}

}  // namespace

void PseudoInverse(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P, double threshold)
{
    pseudoInverseBySum(A, P, threshold);
}

void PseudoInverse(CON_Matrix_t<float>& A, CON_Matrix_t<float>& P, float threshold)
{
    // The sum and the cut are double; the comparison widens each single-precision value.
    pseudoInverseBySum(A, P, static_cast<double>(threshold));
}

void PseudoInverseAndSolve(int m, int n, int k, CON_Matrix_t<double>& A,
                           const CON_Matrix_t<double>& B, CON_Matrix_t<double>& X)
{
    CON_Matrix_t<double> V(n, n, 0.0), U(m, n, 0.0), T(n, k, 0.0), Y(n, k, 0.0);
    CON_Vector_t<double> w(n, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) U[i][j] = A[i][j];
    SVD(U, w, V);

    double wmax = 0.0;
    for (int i = 0; i < n; ++i) wmax = std::max(wmax, w[i]);
    const double bound = 1e-6 * wmax;  // a value equal to the bound is kept
    for (int i = 0; i < n; ++i)
        if (w[i] < bound) w[i] = 0.0;

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) {
            double sum = 0.0;
            for (int r = 0; r < m; ++r) sum += U[r][i] * B[r][j];
            T[i][j] = (w[i] != 0.0) ? sum / w[i] : 0.0;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) {
            double sum = 0.0;
            for (int r = 0; r < n; ++r) sum += V[i][r] * T[r][j];
            Y[i][j] = sum;
        }
    X = Y;
}

bool PseudoInverse_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    const int k = std::min(m, n);
    CON_Matrix_t<double> U, S, V;
    SVD_lapack(A, U, S, V);

    double smax = -1e100;
    for (int i = 0; i < k; ++i) smax = std::max(smax, S[i][i]);
    // The decimal constant, not 2^-52: results near the cut depend on it.
    const double tol = std::max(m, n) * smax * 2.2204e-16;
    for (int i = 0; i < k; ++i) S[i][i] = (S[i][i] > tol) ? 1.0 / S[i][i] : 0.0;

    CON_Matrix_t<double> R = recombine(U, S, V, m, n, k);
    P = R;
    return true;
}

bool PseudoInverse_lapack2(CON_Matrix_t<double>& A, CON_Matrix_t<double>& P)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    const int k = std::min(m, n);
    CON_Matrix_t<double> U, S, V;
    SVD_lapack(A, U, S, V);

    const double tol = std::max(m, n) * epsi(S[0][0]);
    int kept = 0;
    for (int i = 0; i < k; ++i) {
        if (S[i][i] > tol) {
            S[i][i] = 1.0 / S[i][i];
            ++kept;
        } else {
            S[i][i] = 0.0;
        }
    }
    // The values descend, so the dropped components are the trailing ones: they are left
    // out of the product. With every value dropped the result is the n x m zero matrix.
    CON_Matrix_t<double> R = recombine(U, S, V, m, n, kept);
    P = R;
    return true;
}

int SymmetricInverseOnRange(CON_Matrix_t<double>& A, double relativeRange, bool semidefinite)
{
    if (A.height() != A.length())
        throw Error("SymmetricInverseOnRange(...)", "Dimension mismatch!", wq_error_array_dimmatch);
    const int n = static_cast<int>(A.height());
    if (n == 0) return 0;
    // A column-major copy of A for dsyev, which reads its upper triangle.
    std::vector<double> a(static_cast<size_t>(n) * n), w(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const double* row = A.rowdata(r);
        for (int c = 0; c < n; ++c) {
            if (!std::isfinite(row[c])) return 0;
            a[static_cast<size_t>(c) * n + r] = row[c];
        }
    }
    const int lwork = std::max(1, 34 * n);
    std::vector<double> work(static_cast<size_t>(lwork));
    int info = 0;
    lin_dsyev("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    const double largest = w[static_cast<size_t>(n - 1)];  // ascending
    if (info != 0 || !(largest > 0.0) || !std::isfinite(largest)) return 0;
    if (semidefinite && w[0] < -relativeRange * largest) return 0;
    std::vector<int> range;  // the eigenvectors kept, ascending (column j of a)
    for (int j = 0; j < n; ++j)
        if (w[static_cast<size_t>(j)] > relativeRange * largest) range.push_back(j);
    for (int r = 0; r < n; ++r) {
        double* row = A.rowdata(r);
        for (int c = 0; c < n; ++c) {
            double sum = 0.0;
            for (int j : range)
                sum += a[static_cast<size_t>(j) * n + r] * a[static_cast<size_t>(j) * n + c] / w[static_cast<size_t>(j)];
            row[c] = sum;
        }
    }
    return static_cast<int>(range.size());
}
