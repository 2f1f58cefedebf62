// Jacobi and incomplete LDL^T preconditioners built from a sparse matrix, and the
// eigenvalue estimates with the symmetry test.
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace RS_AMG {

namespace {
// Bound of the two eigenvalue iterations of IsSymmetric.
constexpr int kEigenSteps = 10000;
}  // namespace

// Fills this matrix with the inverted diagonal of m, one entry per row, so that multiplying by it
// divides by the diagonal: 4 becomes 0.25. m must be a different matrix, because the rows here are
// emptied before m is read. It may have more rows than this one; the extra rows are ignored.
void SparseMatrix::JAC(const Matrix& m)
{
    if (SHOW_DISPLAY > 1) {
        // Called for the estimates it prints; the symmetry result is not used.
        if (const auto* sparse = dynamic_cast<const SparseMatrix*>(&m)) sparse->IsSymmetric();
    }
    if (m.GetSize() < size) FatalRange("matrix size", m.GetSize(), size, size, "RS_AMG::SparseMatrix::JAC");
    for (Integer i = 1; i <= size; ++i) SetRowSize(i, 1);
    for (Integer j = 1; j <= size; ++j) {
        const Integer dp = m.GetDiagPos(j);
        const Double d = dp > 0 ? m.Get(j, dp) : 0.0;
        // Written as a negated comparison so that a NaN is rejected along with small, negative and
        // absent diagonals.
        if (!(d >= EPS))
            Fatal({"... jacobi preconditioner not applicable", "... exit in RS_AMG:: SparseMatrix::Jacobi"});
        SetValue(j, j, 1 / d);
    }
}

// Computes an incomplete factor L D L^T on the pattern of m, with D in diag_ and L in the rows.
// Row j finds its entries left of the diagonal already filled, because earlier rows stored each
// value in mirrored form. This needs a symmetric pattern with ascending columns, so that position
// k here matches position k in m.
void SparseMatrix::ILU(const Matrix& m)
{
    if (m.GetSize() != size) FatalRange("matrix size", m.GetSize(), size, size, "RS_AMG::SparseMatrix::ILU");
    for (Integer i = 1; i <= size; ++i) SetRowSize(i, m.GetRowSize(i));
    for (Integer j = 1; j <= size; ++j) {
        const Integer dp = m.GetDiagPos(j);
        const Integer rs = m.GetRowSize(j);
        if (dp < 1 || dp > rs)
            Fatal({"... row without diagonal entry in ILDLt", "### exit in RS_AMG::SparseMatrix::ILU"});
        Row& row = rows_[static_cast<size_t>(j)];
        if (row.acts < dp - 1)
            Fatal({"... pattern is not symmetric or not sorted in ILDLt", "### exit in RS_AMG::SparseMatrix::ILU"});
        // The diagonal is enlarged by a thousandth, which gives a positive pivot more margin. For
        // rows (4, 2) and (2, 3) the first pivot is 4.004 and l is 2 / 4.004, about 0.4995; the
        // second pivot is 3.003 - 0.999, about 2.004.
        const Double alpha = 1.001 * m.Get(j, dp);
        Double sigma = 0;
        for (Integer k = 1; k < dp; ++k) {
            const Integer c = m.Pos(j, k);
            if (c < 1 || c > size) FatalRange("column", c, 1, size, "RS_AMG::SparseMatrix::ILU");
            const Double l = row.val[k];
            sigma += diag_[static_cast<size_t>(c)] * l * l;
        }
        if (alpha < sigma) {
            errfile << "### NEGATIVE DIAGONAL ENTRY in ILDLt " << alpha - sigma << " " << j << "\n";
            Fatal({"### Preconditioner is INDEFINITE", "### exit in RS_AMG::SparseMatrix::ILU"});
        }
        const Double dj = alpha - sigma;
        // The diagonal is not stored in the row, so dpos marks the split: L values of earlier
        // columns lie before dp, and the mirrored ones of later columns start at dp.
        row.dpos = dp;
        diag_[static_cast<size_t>(j)] = dj;
        for (Integer p = dp + 1; p <= rs; ++p) {
            const Integer c = m.Pos(j, p);
            if (c < 1 || c > size) FatalRange("column", c, 1, size, "RS_AMG::SparseMatrix::ILU");
            Double tau = 0;
            for (Integer k = 1; k < dp; ++k) {
                const Integer e = m.Pos(j, k);
                // Fetch gives 0 when row c has no entry in column e, so such a term drops out of
                // the sum.
                tau += rows_[static_cast<size_t>(j)].val[k] * *Fetch(c, e) *
                       diag_[static_cast<size_t>(e)];
            }
            const Double l = (*m.Fetch(j, c) - tau) / dj;
            SetValue(j, c, l);
            SetValue(c, j, l);
        }
    }
}

// Prints two eigenvalue estimates and then tests the entries; the estimates have no influence on
// the result. Both loops stop when the relative change is at most 1e-14 or after kEigenSteps
// steps.
Boolean SparseMatrix::IsSymmetric() const
{
    std::vector<Double> z(static_cast<size_t>(size) + 1, 1.0), u(static_cast<size_t>(size) + 1, 0.0);
    std::cout << "$$$ calculating the largest eigenvalue" << std::endl;
    Double oldValue = 0, newValue = 1;
    int counter = 1;
    // With oldValue 0 the first quotient is infinite, which lets the loop start. Each step
    // multiplies by the matrix and rescales z to length 1, so the norm of the product approaches
    // the largest eigenvalue in magnitude.
    for (int step = 0; step < kEigenSteps && std::fabs((oldValue - newValue) / oldValue) > 1e-14; ++step) {
        Mult(z.data(), u.data(), 0);
        oldValue = newValue;
        Double norm = 0;
        for (Integer i = 1; i <= size; ++i) norm += u[static_cast<size_t>(i)] * u[static_cast<size_t>(i)];
        newValue = std::sqrt(norm);
        for (Integer i = 1; i <= size; ++i) z[static_cast<size_t>(i)] = u[static_cast<size_t>(i)] / newValue;
        ++counter;
    }
    std::cout << "lambda " << counter << " " << newValue << std::endl;

    std::cout << "calculating the smallest eigenvalue" << std::endl;
    for (Integer i = 1; i <= size; ++i) z[static_cast<size_t>(i)] = 1;
    oldValue = 0;
    newValue = 1;
    counter = 0;
    for (int step = 0; step < kEigenSteps && std::fabs((newValue - oldValue) / oldValue) > 1e-14; ++step) {
        Mult(z.data(), u.data(), 0);
        Double zu = 0, zz = 0;
        for (Integer i = 1; i <= size; ++i) {
            zu += z[static_cast<size_t>(i)] * u[static_cast<size_t>(i)];
            zz += z[static_cast<size_t>(i)] * z[static_cast<size_t>(i)];
        }
        // rho is the Rayleigh quotient of z. The update then moves z against the residual u - rho
        // z, scaled by 0.1 and the inverse diagonal, which lowers the quotient towards the
        // smallest eigenvalue.
        const Double rho = zu / zz;
        for (Integer i = 1; i <= size; ++i)
            z[static_cast<size_t>(i)] += -0.1 * (u[static_cast<size_t>(i)] - rho * z[static_cast<size_t>(i)]) / *Fetch(i, i);
        oldValue = newValue;
        newValue = rho;
        ++counter;
    }
    std::cout << "lambda " << counter << " " << newValue << std::endl;

    for (Integer i = 1; i <= size; ++i) {
        const Row& r = rows_[static_cast<size_t>(i)];
        for (Integer p = 1; p <= r.acts; ++p) {
            const Integer j = r.pos[p];
            if (j == i) continue;
            // Must come before the Fetch below, which uses j as a row index without a range check.
            if (j < 1 || j > size) return 0;
            // An absent counterpart counts as 0, so a lone entry of 1e-7 still passes while one of
            // 1e-5 does not.
            if (std::fabs(r.val[p] - *Fetch(j, i)) > 1e-6) return 0;
        }
    }
    return 1;
}

}  // namespace RS_AMG
