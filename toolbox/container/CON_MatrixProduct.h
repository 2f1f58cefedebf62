// The dense matrix product `multiply` and the in-place Cholesky inverse. For double and
// float the work is done by the compiled kernels of CON_DenseKernels.cpp and
// CON_CholeskyKernel.cpp (blocked, vectorised, threaded over rows); other element types
// use the plain loops here. Every kernel gives the same results as the plain loops:
// each entry is built from the same operations in the same order.
#ifndef CONTAINER_CON_MATRIXPRODUCT_H
#define CONTAINER_CON_MATRIXPRODUCT_H

#include "toolbox/utilities/Error.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <cmath>
#include <type_traits>

/// R (m x n, compact, zero-filled) = A (m x k) * B (k x n), where row i of A starts at
/// a + aOffsets[i] and row p of B at b + bOffsets[p]. Per entry: terms in increasing k,
/// a factor 0 skips the term, a factor +-1 adds or subtracts the other factor unmultiplied.
void con_multiply_kernel(unsigned m, unsigned n, unsigned k, const double* a, const unsigned* aOffsets,
                         const double* b, const unsigned* bOffsets, double* r);
void con_multiply_kernel(unsigned m, unsigned n, unsigned k, const float* a, const unsigned* aOffsets,
                         const float* b, const unsigned* bOffsets, float* r);

/// In-place inverse of the n x n symmetric positive definite matrix whose row i starts at
/// a + offsets[i]. Same contract as CON_Matrix_t<double>::invertCholesky for a non-empty
/// square matrix.
bool con_invert_cholesky_kernel(unsigned n, double* a, const unsigned* offsets);

/// Upper bound on the threads a kernel may use (0: uti_usable_threads(), the processors
/// the process may run on). Results do not depend on it; tests and benchmarks set it.
void con_set_kernel_threads(unsigned threads);
unsigned con_kernel_threads();

namespace con_detail {

/// One term of an entry of the product, with the skipping rules of multiply.
template <class T>
inline void accumulateTerm(T& sum, T a, T b)
{
    if (a == T(0) || b == T(0)) return;
    if (a == T(1)) sum = static_cast<T>(sum + b);
    else if (b == T(1)) sum = static_cast<T>(sum + a);
    else if (a == static_cast<T>(-1)) sum = static_cast<T>(sum - b);
    else if (b == static_cast<T>(-1)) sum = static_cast<T>(sum - a);
    else sum = static_cast<T>(sum + a * b);
}

template <>
inline void accumulateTerm<bool>(bool& sum, bool a, bool b)
{
    // For bool, 1 is true and -1 converts to true: every rule reduces to "or".
    if (a && b) sum = true;
}

template <class T>
void multiplyPlain(unsigned m, unsigned n, unsigned k, const T* a, const unsigned* aOffsets, const T* b,
                   const unsigned* bOffsets, T* r)
{
    for (unsigned i = 0; i < m; ++i) {
        const T* arow = a + aOffsets[i];
        for (unsigned j = 0; j < n; ++j) {
            T sum = T(0);
            for (unsigned p = 0; p < k; ++p) accumulateTerm(sum, arow[p], b[bOffsets[p] + j]);
            r[static_cast<size_t>(i) * n + j] = sum;
        }
    }
}

/// The Cholesky inverse in its plain form, for the element types without a kernel.
template <class T>
bool invertCholeskyPlain(unsigned n, T* a, const unsigned* off)
{
    auto at = [&](unsigned i, unsigned j) -> T& { return a[off[i] + j]; };
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = i; j < n; ++j) {
            T s = at(i, j);
            for (unsigned k = i; k-- > 0;) s = static_cast<T>(s - at(i, k) * at(j, k));
            if (j == i) {
                if (!(s > T(0))) return false;
                at(i, i) = static_cast<T>(std::sqrt(static_cast<double>(s)));
            } else {
                at(j, i) = static_cast<T>(s / at(i, i));
            }
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        at(i, i) = static_cast<T>(T(1) / at(i, i));
        for (unsigned j = i + 1; j < n; ++j) {
            T s = T(0);
            for (unsigned k = i; k < j; ++k) s = static_cast<T>(s - at(j, k) * at(i, k));
            s = static_cast<T>(s / at(j, j));
            at(j, i) = s;
            at(i, j) = s;
        }
    }
    for (unsigned r = 0; r < n; ++r) {
        for (unsigned c = r; c < n; ++c) {
            T s = T(0);
            for (unsigned k = c; k < n; ++k) s = static_cast<T>(s + at(r, k) * at(c, k));
            at(r, c) = s;
            at(c, r) = s;
        }
    }
    return true;
}

}  // namespace con_detail

template <class T>
void CON_Matrix_t<T>::multiply(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B, CON_Matrix_t<T>& R)
{
    if (A.columns != B.rows) throw Error("CON_Matrix_t::multiply(...)", "Dimension mismatch!", wq_error_array_dimmatch);
    // R is zeroed before A and B are read: an alias would silently give a wrong product.
    WQ_CHECK(&R != &A && &R != &B);
    R.allocate(A.rows, B.columns);
    if (A.rows == 0 || B.columns == 0) return;
    if (A.columns == 0) return;  // no terms: R stays zero
    const unsigned* aOff = A.hashtable.data;
    const unsigned* bOff = B.hashtable.data;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>)
        con_multiply_kernel(A.rows, B.columns, A.columns, A.data, aOff, B.data, bOff, R.data);
    else
        con_detail::multiplyPlain<T>(A.rows, B.columns, A.columns, A.data, aOff, B.data, bOff, R.data);
}

template <class T>
bool CON_Matrix_t<T>::invertCholesky()
{
    if (rows == 0 || columns == 0 || data == nullptr || datarows == nullptr || rows != columns) return false;
    if constexpr (std::is_same_v<T, double>)
        return con_invert_cholesky_kernel(rows, data, hashtable.data);
    else
        return con_detail::invertCholeskyPlain<T>(rows, data, hashtable.data);
}

#endif
