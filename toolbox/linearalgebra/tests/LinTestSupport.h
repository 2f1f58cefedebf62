// Helpers of the linear-algebra tests: matrices from literals, plain products and
// transposes (independent of the code under test), the largest difference, and the reader
// of the scipy fixture file data/reference.txt.
#ifndef LINEARALGEBRA_TESTS_LINTESTSUPPORT_H
#define LINEARALGEBRA_TESTS_LINTESTSUPPORT_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// The first row fixes the column count, so the list needs at least one row and no row may be
// longer than the first. Shorter rows keep zeros at their end.
template <class T = double>
CON_Matrix_t<T> mat(std::initializer_list<std::initializer_list<double>> rows)
{
    const int r = static_cast<int>(rows.size()), c = static_cast<int>(rows.begin()->size());
    CON_Matrix_t<T> M(r, c, T(0));
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (double v : row) M[i][j++] = static_cast<T>(v);
        ++i;
    }
    return M;
}

template <class T>
CON_Matrix_t<T> diagOf(const CON_Vector_t<T>& w)
{
    const int n = static_cast<int>(w.length());
    CON_Matrix_t<T> D(n, n, T(0));
    for (int i = 0; i < n; ++i) D[i][i] = w[i];
    return D;
}

/// A·B in long double, rounded to T.
template <class T>
CON_Matrix_t<T> mul(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B)
{
    const int m = static_cast<int>(A.height()), k = static_cast<int>(A.length());
    const int n = static_cast<int>(B.length());
    // A mismatch throws instead of returning, so a badly set up test stops here and never indexes
    // outside B.
    if (static_cast<int>(B.height()) != k) throw std::logic_error("mul: shapes");
    CON_Matrix_t<T> R(m, n, T(0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            long double s = 0;
            // The cast must come before the product; applied afterwards, each product would
            // already have been rounded to T.
            for (int l = 0; l < k; ++l) s += static_cast<long double>(A[i][l]) * B[l][j];
            R[i][j] = static_cast<T>(s);
        }
    return R;
}

template <class T>
CON_Matrix_t<T> trans(const CON_Matrix_t<T>& A)
{
    // Height and length swap here: a 2 x 3 input needs a 3 x 2 result before R[j][i] can be
    // written.
    CON_Matrix_t<T> R(A.length(), A.height(), T(0));
    for (unsigned i = 0; i < A.height(); ++i)
        for (unsigned j = 0; j < A.length(); ++j) R[j][i] = A[i][j];
    return R;
}

template <class T>
CON_Matrix_t<T> eye(int n)
{
    CON_Matrix_t<T> I(n, n, T(0));
    for (int i = 0; i < n; ++i) I[i][i] = T(1);
    return I;
}

/// Largest |A - B|; infinity when the shapes differ.
template <class T>
double maxDiff(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B)
{
    // Infinity exceeds every finite tolerance, so a wrong shape fails the same comparison as a
    // wrong value and no entry is read out of range.
    if (A.height() != B.height() || A.length() != B.length()) return INFINITY;
    double d = 0;
    for (unsigned i = 0; i < A.height(); ++i)
        for (unsigned j = 0; j < A.length(); ++j)
            d = std::fmax(d, std::fabs(static_cast<double>(A[i][j]) - static_cast<double>(B[i][j])));
    return d;
}

/// The named blocks of data/reference.txt (tests run in the source folder of the tests).
inline const std::map<std::string, CON_Matrix_t<double>>& reference()
{
    // The file is read on the first call and shared afterwards. If reading throws, the static
    // stays uninitialised and the next call tries again.
    static const std::map<std::string, CON_Matrix_t<double>> blocks = [] {
        std::map<std::string, CON_Matrix_t<double>> out;
        std::ifstream in("data/reference.txt");
        if (!in) throw std::runtime_error("data/reference.txt not found");
        std::string name;
        int r, c;
        // Each block is a name, its row and column counts, then the values row by row. The loop
        // ends when no further header can be read, and a repeated name replaces the earlier block.
        while (in >> name >> r >> c) {
            CON_Matrix_t<double> M(r, c, 0.0);
            for (int i = 0; i < r; ++i)
                for (int j = 0; j < c; ++j) in >> M[i][j];
            out[name] = M;
        }
        return out;
    }();
    return blocks;
}

// An unknown name throws std::out_of_range through at(), so a misspelt fixture cannot pass as an
// empty matrix.
inline CON_Matrix_t<double> fixture(const std::string& name)
{
    return reference().at(name);
}

#endif
