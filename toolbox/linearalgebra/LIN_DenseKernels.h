// Small dense kernels used inside LIN_Auxil: a transposed copy, a plain product and a
// compact working copy for LAPACK calls. Internal helpers, not the container arithmetic
// (which callers outside linearalgebra/ use).
#ifndef LINEARALGEBRA_LIN_DENSEKERNELS_H
#define LINEARALGEBRA_LIN_DENSEKERNELS_H

#include "toolbox/container/CON_Matrix_t.h"

#include <cstring>

namespace lin_detail {

/// New columns x rows matrix with [c][r] = A[r][c]. Empty for an empty A.
template <class T>
CON_Matrix_t<T> transposed(const CON_Matrix_t<T>& A)
{
    const int r = static_cast<int>(A.height()), c = static_cast<int>(A.length());
    CON_Matrix_t<T> R;
    R.allocate_or_clear(c, r);
    for (int i = 0; i < r; ++i) {
        const T* a = A.rowdata(i);
        for (int j = 0; j < c; ++j) R.rowdata(j)[i] = a[j];
    }
    return R;
}

/// New matrix A·B; each element is summed in increasing inner index from 0.
/// The caller has checked that A's columns equal B's rows.
template <class T>
CON_Matrix_t<T> product(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B)
{
    const int m = static_cast<int>(A.height()), inner = static_cast<int>(A.length());
    const int n = static_cast<int>(B.length());
    CON_Matrix_t<T> R;
    R.allocate_or_clear(m, n);
    for (int i = 0; i < m; ++i) {
        T* r = R.rowdata(i);
        const T* a = A.rowdata(i);
        for (int k = 0; k < inner; ++k) {
            const T* b = B.rowdata(k);
            for (int j = 0; j < n; ++j) r[j] += a[k] * b[j];
        }
    }
    return R;
}

/// The rows of M one after another, as LAPACK needs them: M's own block when it is compact,
/// else a copy that write_back() returns into M's rows.
class CompactRows {
public:
    explicit CompactRows(CON_Matrix_t<double>& M) : m(M)
    {
        if (!M.is_compact() && M.height() > 0 && M.length() > 0) copy = M;
    }
    double* data() { return copy.exist() ? copy.getdata() : m.getdata(); }
    void write_back()
    {
        if (!copy.exist()) return;
        for (int i = 0; i < static_cast<int>(m.height()); ++i)
            std::memcpy(m.rowdata(i), copy.rowdata(i), sizeof(double) * m.length());
    }

private:
    CON_Matrix_t<double>& m;
    CON_Matrix_t<double> copy;
};

}  // namespace lin_detail

#endif
