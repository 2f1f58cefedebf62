// Singular value decompositions through LAPACK's dgesvd: svd_lapack works on the caller's
// storage, which LAPACK reads as Aᵀ; SVD_lapack hands LAPACK a transposed copy, so that it
// sees A itself. Both give descending values and the right singular vectors as rows.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_DenseKernels.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include <algorithm>
#include <vector>

namespace {

/// LAPACK's minimum work length for dgesvd: max(1, 3k + M, 5k).
int dgesvdMinimumWork(int k, int M)
{
    return std::max({1, 3 * k + M, 5 * k});
}

/// The storage LAPACK works on: A's own block when it is compact (destroyed by the call),
/// else a compact copy, so that A is left unchanged.
class SvdInput {
public:
    explicit SvdInput(CON_Matrix_t<double>& A) : a(A)
    {
        if (!A.is_compact()) copy = A;
    }
    double* data() { return copy.exist() ? copy.getdata() : a.getdata(); }

private:
    CON_Matrix_t<double>& a;
    CON_Matrix_t<double> copy;
};

/// The caller's work vector when it holds at least the minimum, else grown to twice the
/// minimum; without one a temporary of twice the minimum.
class SvdWork {
public:
    SvdWork(CON_Vector_t<double>* work, int minimum)
    {
        if (work) {
            if (work->length() < static_cast<unsigned>(minimum)) work->allocate_or_clear(2 * minimum);
            ptr = work->getdata();
            len = static_cast<int>(work->length());
        } else {
            own.assign(static_cast<size_t>(2 * minimum), 0.0);
            ptr = own.data();
            len = 2 * minimum;
        }
    }
    double* ptr;
    int len;

private:
    std::vector<double> own;
};

/// Reuses M when it already has the shape r x c over a compact block, else reallocates it.
void shapeOutput(CON_Matrix_t<double>& M, int r, int c)
{
    if (static_cast<int>(M.height()) == r && static_cast<int>(M.length()) == c && M.is_compact())
        return;
    M.clear();
    if (r >= 1 && c >= 1) M.allocate(r, c);
}

}  // namespace

int svd_lapack(CON_Matrix_t<double>& A, CON_Vector_t<double>& s, CON_Vector_t<double>* work)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    const int k = std::min(m, n), M = std::max(m, n);
    if (static_cast<int>(s.length()) != k) s.allocate_or_clear(k);
    if (k == 0) return 0;

    SvdInput input(A);
    SvdWork space(work, dgesvdMinimumWork(k, M));
    double dummyU = 0.0, dummyVT = 0.0;
    const int one = 1;
    int info = 0;
    // LAPACK sees the n x m matrix Aᵀ, which has the same singular values.
    lin_dgesvd("N", "N", &n, &m, input.data(), &n, s.getdata(), &dummyU, &one, &dummyVT, &one,
            space.ptr, &space.len, &info, 1, 1);
    return info;
}

int svd_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& U, CON_Vector_t<double>& s,
               CON_Matrix_t<double>& V, CON_Vector_t<double>* work)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    const int k = std::min(m, n), M = std::max(m, n);
    shapeOutput(U, m, k);
    shapeOutput(V, k, n);
    if (static_cast<int>(s.length()) != k) s.allocate_or_clear(k);
    if (k == 0) return 0;

    SvdInput input(A);
    SvdWork space(work, dgesvdMinimumWork(k, M));
    int info = 0;
    // Aᵀ = U'·Σ·V'ᵀ. U' (n x k, leading dimension n) read row-major is the k x n matrix of
    // A's right singular vectors as rows; V'ᵀ (k x m, leading dimension k) read row-major is
    // the m x k matrix of A's left singular vectors as columns. So A = U·diag(s)·V.
    lin_dgesvd("S", "S", &n, &m, input.data(), &n, s.getdata(), V.getdata(), &n, U.getdata(), &k,
            space.ptr, &space.len, &info, 1, 1);
    return info;
}

bool SVD_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& U, CON_Matrix_t<double>& S,
                CON_Matrix_t<double>& V)
{
    const int m = static_cast<int>(A.height()), n = static_cast<int>(A.length());
    const int k = std::min(m, n), M = std::max(m, n);
    // T (n x m, row-major) read column-major with leading dimension m is A itself.
    CON_Matrix_t<double> T = lin_detail::transposed(A);
    U.allocate(k, m);
    V.allocate(n, k);
    S.allocate(k, k);
    if (k == 0) return true;

    const int lwork = 2 * std::max(3 * k + M, 5 * k);
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<double> s(static_cast<size_t>(k));
    int info = 0;
    lin_dgesvd("S", "S", &m, &n, T.getdata(), &m, s.data(), U.getdata(), &m, V.getdata(), &k,
            work.data(), &lwork, &info, 1, 1);
    for (int i = 0; i < k; ++i) S[i][i] = s[static_cast<size_t>(i)];
    // LAPACK wrote U (m x k) and Vᵀ (k x n) column-major: transposing gives them row-major.
    U = lin_detail::transposed(U);
    V = lin_detail::transposed(V);
    return info == 0;
}
