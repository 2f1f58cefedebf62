// Builds library matrices and vectors from Eigen ones, for comparisons with dense
// references.
#ifndef KAVRINT_TESTS_AMG_MATRICES_H
#define KAVRINT_TESTS_AMG_MATRICES_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <Eigen/Dense>

#include <memory>

/// A sparse matrix with the non-zero entries of m, rows sorted by column, the diagonal
/// positions and the diagonal cache set; `blocks` smoothing block records.
inline std::unique_ptr<RS_AMG::SparseMatrix> sparseFrom(const Eigen::MatrixXd& m, RS_AMG::Integer blocks = 0)
{
    const int n = static_cast<int>(m.rows());
    auto a = std::make_unique<RS_AMG::SparseMatrix>(n, blocks);
    for (int i = 0; i < n; ++i) {
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (m(i, j) != 0 || i == j) ++count;
        a->SetRowSize(i + 1, count);
        for (int j = 0; j < n; ++j)
            if (m(i, j) != 0 || i == j) a->SetValue(i + 1, j + 1, m(i, j));
        a->SetDiag(i + 1, m(i, i));
    }
    return a;
}

template <class V>
void copyInto(const Eigen::VectorXd& x, V& v)
{
    for (int i = 0; i < x.size(); ++i) v.Elem(i + 1) = x(i);
}

template <class V>
Eigen::VectorXd toEigen(const V& v)
{
    Eigen::VectorXd x(v.Count());
    for (int i = 0; i < x.size(); ++i) x(i) = v.Get(i + 1);
    return x;
}

/// A sparse symmetric positive definite n x n matrix: a perturbed 1-D Laplacian with a
/// few long-range couplings.
inline Eigen::MatrixXd spdMatrix(int n, unsigned seed)
{
    std::srand(seed);
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        m(i, i) = 4 + (std::rand() % 100) / 100.0;
        if (i + 1 < n) m(i, i + 1) = m(i + 1, i) = -1 - (std::rand() % 100) / 200.0;
        if (i + 5 < n && i % 3 == 0) m(i, i + 5) = m(i + 5, i) = -0.5 + (std::rand() % 100) / 400.0;
    }
    return m;
}

#endif
