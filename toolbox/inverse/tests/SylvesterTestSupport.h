// Dense column-major matrices for the tests of the Sylvester package, the reference file
// of data/make_sylvester_references.py, and small dense algebra to check results with.
#ifndef INVERSE_TESTS_SYLVESTERTESTSUPPORT_H
#define INVERSE_TESTS_SYLVESTERTESTSUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace syltest {

/// A rows x cols matrix stored column-major, leading dimension rows.
struct Dense {
    int rows = 0, cols = 0;
    std::vector<double> v;
    Dense() = default;
    // The entry order is column by column: in a 3 x 2 matrix, (1, 1) lands at v[1 * 3 + 1] = v[4].
    // Widening `r` to size_t before the product keeps the size from overflowing int.
    Dense(int r, int c, double fill = 0.0) : rows(r), cols(c), v(static_cast<size_t>(r) * c, fill) {}
    double& operator()(int i, int j) { return v[static_cast<size_t>(j) * rows + i]; }
    double operator()(int i, int j) const { return v[static_cast<size_t>(j) * rows + i]; }
    double* data() { return v.data(); }
    static Dense identity(int n)
    {
        Dense I(n, n);
        for (int i = 0; i < n; ++i) I(i, i) = 1.0;
        return I;
    }
};

// Matrix product, which needs a.cols == b.rows and does not check it. The j, k, i loop order runs
// down the columns of both `c` and `a`, so memory is read in storage order.
inline Dense operator*(const Dense& a, const Dense& b)
{
    Dense c(a.rows, b.cols);
    for (int j = 0; j < b.cols; ++j)
        for (int k = 0; k < a.cols; ++k)
            for (int i = 0; i < a.rows; ++i) c(i, j) += a(i, k) * b(k, j);
    return c;
}

// `a` is taken by value and returned as the result. Both operands must have the same shape, since
// the entries are paired by storage position alone.
inline Dense operator+(Dense a, const Dense& b)
{
    for (size_t i = 0; i < a.v.size(); ++i) a.v[i] += b.v[i];
    return a;
}

inline Dense operator-(Dense a, const Dense& b)
{
    for (size_t i = 0; i < a.v.size(); ++i) a.v[i] -= b.v[i];
    return a;
}

inline Dense transposed(const Dense& a)
{
    Dense t(a.cols, a.rows);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) t(j, i) = a(i, j);
    return t;
}

/// Frobenius norm.
inline double norm(const Dense& a)
{
    double s = 0.0;
    for (double x : a.v) s += x * x;
    return std::sqrt(s);
}

/// Largest column sum of absolute values.
inline double norm1(const Dense& a)
{
    double best = 0.0;
    for (int j = 0; j < a.cols; ++j) {
        double s = 0.0;
        for (int i = 0; i < a.rows; ++i) s += std::fabs(a(i, j));
        best = std::max(best, s);
    }
    return best;
}

inline Dense randomDense(int rows, int cols, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    Dense a(rows, cols);
    // The draws fill the storage order, column by column, so the same seed with another shape puts
    // the same numbers at other (i, j).
    for (double& x : a.v) x = normal(generator);
    return a;
}

/// Inverse by Gauss–Jordan elimination with partial pivoting (small test matrices only).
inline Dense inverse(Dense a)
{
    const int n = a.rows;
    Dense inv = Dense::identity(n);
    for (int c = 0; c < n; ++c) {
        // Row `p` gets the largest remaining entry of column `c`. Rows above `c` are finished
        // pivot rows and stay out of the search.
        int p = c;
        for (int i = c + 1; i < n; ++i)
            if (std::fabs(a(i, c)) > std::fabs(a(p, c))) p = i;
        for (int j = 0; j < n; ++j) {
            std::swap(a(c, j), a(p, j));
            std::swap(inv(c, j), inv(p, j));
        }
        // The pivot is copied first because the loop overwrites a(c, c) with 1 while later columns
        // still need the old value.
        const double d = a(c, c);
        for (int j = 0; j < n; ++j) {
            a(c, j) /= d;
            inv(c, j) /= d;
        }
        // Rows above the pivot are cleared as well as those below, so `a` ends as the identity and
        // no back substitution is needed.
        for (int i = 0; i < n; ++i) {
            if (i == c) continue;
            // Saved before the inner loop, which sets a(i, c) to zero at j == c.
            const double f = a(i, c);
            for (int j = 0; j < n; ++j) {
                a(i, j) -= f * a(c, j);
                inv(i, j) -= f * inv(c, j);
            }
        }
    }
    return inv;
}

/// kron(B, A).
inline Dense kron(const Dense& b, const Dense& a)
{
    // Block (bi, bj) is b(bi, bj) times `a`. With column-major vec this gives kron(B, A) vec(X) =
    // vec(A X Bᵀ), which turns a matrix equation into an ordinary linear system.
    Dense k(a.rows * b.rows, a.cols * b.cols);
    for (int bi = 0; bi < b.rows; ++bi)
        for (int bj = 0; bj < b.cols; ++bj)
            for (int ai = 0; ai < a.rows; ++ai)
                for (int aj = 0; aj < a.cols; ++aj) k(bi * a.rows + ai, bj * a.cols + aj) = b(bi, bj) * a(ai, aj);
    return k;
}

/// The matrices of data/sylvester_references.txt by name.
inline const Dense& reference(const std::string& name)
{
    // Read once, on the first call. The path is relative, so the tests must run from the directory
    // that holds data/.
    static const std::map<std::string, Dense> all = [] {
        std::map<std::string, Dense> result;
        std::ifstream in("data/sylvester_references.txt");
        EXPECT_TRUE(in.good());
        std::string key, word;
        int rows = 0, cols = 0;
        while (in >> key >> rows >> cols) {
            Dense m(rows, cols);
            // The file lists entries row by row, although Dense stores them by column. Each entry
            // is read as a word first because stream extraction into a double does not accept
            // "inf".
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j) {
                    in >> word;
                    m(i, j) = word == "inf" ? std::numeric_limits<double>::infinity() : std::stod(word);
                }
            result[key] = m;
        }
        return result;
    }();
    const auto found = all.find(name);
    if (found == all.end()) {
        ADD_FAILURE() << "no reference " << name;
        static const Dense empty;
        return empty;
    }
    return found->second;
}

}  // namespace syltest

#endif
