/*
 * Factors a copy of A into singular values and vectors, sorts them, zeroes the values below the
 * cut-off and multiplies the factors back together. For an inverse the kept values are replaced by
 * their reciprocals and U and V trade places in the product. The cut-offs and the invert flag are
 * read when run() is called, so changing them affects later runs only.
 */
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"

#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

/// Sorts w descending by adjacent exchanges (equal values keep their order) and puts the
/// columns of U and V in the same order.
void sortDescending(CON_Vector_t<double>& w, CON_Matrix_t<double>& U, CON_Matrix_t<double>& V)
{
    const int n = static_cast<int>(w.length());
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<size_t>(k)] = k;
    for (int pass = 0; pass + 1 < n; ++pass)
        for (int k = 0; k + 1 < n - pass; ++k)
            if (w[k] < w[k + 1]) {
                std::swap(w[k], w[k + 1]);
                std::swap(order[static_cast<size_t>(k)], order[static_cast<size_t>(k) + 1]);
            }
    // After the sort, order[k] is the old index of the column that belongs at k: w = (2, 5, 3)
    // becomes (5, 3, 2) with order (1, 2, 0). Each row goes through a buffer because writing in
    // place would overwrite entries still to be read.
    const auto permuteColumns = [&](CON_Matrix_t<double>& M) {
        std::vector<double> row(static_cast<size_t>(n));
        for (unsigned r = 0; r < M.height(); ++r) {
            double* data = M.rowdata(static_cast<int>(r));
            for (int k = 0; k < n; ++k) row[static_cast<size_t>(k)] = data[order[static_cast<size_t>(k)]];
            for (int k = 0; k < n; ++k) data[k] = row[static_cast<size_t>(k)];
        }
    };
    permuteColumns(U);
    permuteColumns(V);
}

/// left·diag(w)·rightᵀ.
CON_Matrix_t<double> scaledProduct(const CON_Matrix_t<double>& left, const CON_Vector_t<double>& w,
                                   const CON_Matrix_t<double>& right)
{
    CON_Matrix_t<double> scaled, rightT(right), product;
    left.multiplyrightdiagonal(w, scaled);
    rightT.transpose();
    CON_Matrix_t<double>::multiply(scaled, rightT, product);
    return product;
}

}  // namespace

double DV_REG_RegularizerTruncSVD_c::Pythag(double a, double b)
{
    a = std::fabs(a);
    b = std::fabs(b);
    // Dividing by the larger magnitude keeps the squared ratio at or below 1. For 3 and 4 this
    // gives 4 * sqrt(1 + 0.75²) = 5.
    if (a > b) return a * std::sqrt(1.0 + (b / a) * (b / a));
    if (b == 0.0) return 0.0;
    return b * std::sqrt(1.0 + (a / b) * (a / b));
}

bool DV_REG_RegularizerTruncSVD_c::setSettings(const CON_Vector_t<double>& settings)
{
    if (settings.length() != 3) return false;
    // The negated comparisons also refuse NaN, which a plain "< 0" test would let through.
    if (!(settings[1] >= 0.0) || !(settings[2] >= 0.0)) return false;
    if (settings[0] != 1.0 && settings[0] != 2.0) return false;
    m_CutoffMode = static_cast<int32_t>(settings[0]);
    m_AbsCutoff = settings[1];
    m_RelCutoff = settings[2];
    return true;
}

void DV_REG_RegularizerTruncSVD_c::run(CON_Matrix_t<double>& A, CON_Matrix_t<double>& R)
{
    if (A.height() == 0 || A.length() == 0) {
        R.clear();
        return;
    }
    CON_Matrix_t<double> U(A), V;
    CON_Vector_t<double> w;
    SVD(U, w, V);
    // The relative cut-off below takes w[0] as the largest value, so the sort has to come first.
    sortDescending(w, U, V);

    // In mode 2, w = (4, 1, 1e-7) with a relative cut-off of 1e-6 gives a threshold of 4e-6: 4 and
    // 1 stay, 1e-7 is dropped. A non-zero value equal to the threshold is kept.
    const double threshold = m_CutoffMode == 1 ? m_AbsCutoff : w[0] * m_RelCutoff;
    for (unsigned k = 0; k < w.length(); ++k) {
        double& value = w[static_cast<int>(k)];
        // A zero value is dropped even at a zero threshold: it has no inverse.
        if (threshold > value || value == 0.0) value = 0.0;
        else if (m_bInvertFlag) value = 1.0 / value;
    }
    R = m_bInvertFlag ? scaledProduct(V, w, U) : scaledProduct(U, w, V);
}
