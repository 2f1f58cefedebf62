// LAPACK- and BLAS-based matrix functions: in-place inverse (dgetrf/dgetri), real Schur
// form (dgees) and the products through dgemm and dgemv. Each hands LAPACK the row-major
// storage, which it reads as the transpose, and says below how that is accounted for.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_DenseKernels.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

void requireSquare(const CON_Matrix_t<double>& A, const char* where)
{
    if (A.height() != A.length()) throw Error(where, "Dimension mismatch!", wq_error_array_dimmatch);
}

}  // namespace

bool Matrixinversion_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>&)
{
    requireSquare(A, "Matrixinversion_lapack(...)");
    const int n = static_cast<int>(A.height());
    if (n == 0) return true;
    lin_detail::CompactRows storage(A);
    std::vector<int> pivots(static_cast<size_t>(n));
    int info = 0;
    // LAPACK inverts the transpose it sees; (Aᵀ)⁻¹ = (A⁻¹)ᵀ, so read row-major the storage
    // then holds A⁻¹.
    lin_dgetrf(&n, &n, storage.data(), &n, pivots.data(), &info);
    if (info == 0) {
        const int lwork = 3 * n;
        std::vector<double> work(static_cast<size_t>(lwork));
        lin_dgetri(&n, storage.data(), &n, pivots.data(), work.data(), &lwork, &info);
    }
    if (info != 0) {
        // An exactly zero pivot: what LAPACK left are LU factors, not an inverse. Leave
        // nothing that a caller who does not check the result could take for one.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < n; ++i) std::fill(A.rowdata(i), A.rowdata(i) + n, nan);
        return false;
    }
    storage.write_back();
    return true;
}

bool schur_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& Z)
{
    requireSquare(A, "schur_lapack(...)");
    const int n = static_cast<int>(A.height());
    if (n == 0) return true;
    Z.allocate(n, n);  // reused when already n x n
    lin_detail::CompactRows storage(A);
    std::vector<double> wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n));
    int sdim = 0, info = 0;

    // Ask LAPACK for its optimal work length rather than guessing one.
    int lwork = -1;
    double optimal = 0.0;
    lin_dgees("V", "N", nullptr, &n, storage.data(), &n, &sdim, wr.data(), wi.data(), Z.getdata(), &n,
           &optimal, &lwork, nullptr, &info, 1, 1);
    lwork = std::max(static_cast<int>(optimal), 3 * n);
    std::vector<double> work(static_cast<size_t>(lwork));
    // LAPACK factors the transpose it sees, Aᵀ = Q·T·Qᵀ: read row-major, A then holds Tᵀ
    // (lower quasi-triangular) and Z holds Qᵀ (Schur vectors as rows), and the input equals
    // Zᵀ·A·Z.
    lin_dgees("V", "N", nullptr, &n, storage.data(), &n, &sdim, wr.data(), wi.data(), Z.getdata(), &n,
           work.data(), &lwork, nullptr, &info, 1, 1);
    storage.write_back();
    return info == 0;
}

CON_Matrix_t<double> Multiply_Matrix_lapack(CON_Matrix_t<double>& A, CON_Matrix_t<double>& B)
{
    return Multiply_Matrix_lapack(A, false, B, false);
}

CON_Matrix_t<double> Multiply_Matrix_lapack(const CON_Matrix_t<double>& A, bool transposeA,
                                            const CON_Matrix_t<double>& B, bool transposeB)
{
    CON_Matrix_t<double> P;
    Multiply_Matrix_lapack(A, transposeA, B, transposeB, P);
    return P;
}

void Multiply_Matrix_lapack(const CON_Matrix_t<double>& A, bool transposeA, const CON_Matrix_t<double>& B,
                            bool transposeB, CON_Matrix_t<double>& P)
{
    const int M = static_cast<int>(transposeA ? A.length() : A.height());
    const int K = static_cast<int>(transposeA ? A.height() : A.length());
    const int N = static_cast<int>(transposeB ? B.height() : B.length());
    if (K != static_cast<int>(transposeB ? B.length() : B.height()))
        throw Error("Multiply_Matrix_lapack(...)", "Dimension mismatch!", wq_error_array_dimmatch);
    WQ_CHECK(&P != &A && &P != &B);
    // A target of the product's shape keeps its storage: BLAS overwrites every element.
    const bool reuse = P.height() == static_cast<unsigned>(M) && P.length() == static_cast<unsigned>(N) &&
                       P.owns_storage() && P.is_compact();
    if (!reuse) {
        P.clear();
        P.allocate_or_clear(M, N);
    }
    // With an empty inner size the product is the zero matrix; BLAS would reject the
    // leading dimension 0.
    if (M == 0 || N == 0) return;
    if (K == 0) {
        if (reuse) P.allocate_or_clear(M, N);
        return;
    }
    // BLAS reads the storage only: a matrix with compact rows is handed over as it is.
    CON_Matrix_t<double> copyA, copyB;
    if (!A.is_compact()) copyA = A;
    if (!B.is_compact()) copyB = B;
    const double* a = copyA.exist() ? copyA.getdata() : A.getdata();
    const double* b = copyB.exist() ? copyB.getdata() : B.getdata();
    const int lda = static_cast<int>(A.length()), ldb = static_cast<int>(B.length());
    const double one = 1.0, zero = 0.0;
    // To BLAS the row-major A, B and P are Aᵀ, Bᵀ and Pᵀ: Pᵀ = op(B)ᵀ·op(A)ᵀ, where op(X)ᵀ
    // is the storage as BLAS sees it ("N") or its transpose ("T") when op transposes X.
    lin_dgemm(transposeB ? "T" : "N", transposeA ? "T" : "N", &N, &M, &K, &one, b, &ldb, a, &lda, &zero, P.getdata(),
           &N, 1, 1);
}

CON_Vector_t<double> Multiply_Vector_Matrix(CON_Matrix_t<double>& M, CON_Vector_t<double>& x)
{
    const int r = static_cast<int>(M.height()), c = static_cast<int>(M.length());
    if (x.length() < static_cast<unsigned>(c))
        throw Error("Multiply_Vector_Matrix(...)", "Dimension mismatch!", wq_error_array_dimmatch);
    CON_Vector_t<double> y;
    y.allocate_or_clear(r);
    if (r == 0 || c == 0) return y;
    lin_detail::CompactRows m(M);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    // BLAS sees the c x r matrix Mᵀ; (Mᵀ)ᵀ·x = M·x.
    lin_dgemv("T", &c, &r, &one, m.data(), &c, x.getdata(), &inc, &zero, y.getdata(), &inc, 1);
    return y;
}
