#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <algorithm>
#include <cmath>

namespace {

/// An SNR of 0 would make the noise power infinite: it stands for 1.
double storedSnr(double snr) { return snr == 0.0 ? 1.0 : snr; }

/// Largest |D(i, j) - offset|; 0 for an empty matrix.
double largestDeviation(const CON_Matrix_t<double>& D, double offset)
{
    double largest = 0.0;
    for (unsigned i = 0; i < D.height(); ++i) {
        const double* row = D.rowdata(static_cast<int>(i));
        for (unsigned j = 0; j < D.length(); ++j) largest = std::max(largest, std::fabs(row[j] - offset));
    }
    return largest;
}

/// X·Xᵀ of the leading `rows` rows of X: the dot products of every pair of those rows.
CON_Matrix_t<double> rowGram(const CON_Matrix_t<double>& X, unsigned rows)
{
    CON_Matrix_t<double> top(rows, X.length(), 0.0);
    for (unsigned i = 0; i < rows; ++i)
        std::copy(X.rowdata(static_cast<int>(i)), X.rowdata(static_cast<int>(i)) + X.length(),
                  top.rowdata(static_cast<int>(i)));
    CON_Matrix_t<double> topT(top);
    topT.transpose();
    CON_Matrix_t<double> gram;
    CON_Matrix_t<double>::multiply(top, topT, gram);
    return gram;
}

}  // namespace

DV_REG_RegularizerTikhonov_c::DV_REG_RegularizerTikhonov_c(const CON_Matrix_t<double>& data, double snr)
    : m_SettingsVector(1, storedSnr(snr)), m_ReferenceData(data)
{
}

DV_REG_RegularizerTikhonov_c::DV_REG_RegularizerTikhonov_c(const CON_Matrix_t<double>& data,
                                                           const CON_Matrix_t<double>& operatorMatrix, double snr)
    : m_SettingsVector(1, storedSnr(snr)), m_ReferenceData(data), m_OperatorMatrix(operatorMatrix)
{
}

bool DV_REG_RegularizerTikhonov_c::setSettings(const CON_Vector_t<double>& settings)
{
    if (settings.length() != 1 || !(settings[0] >= 0.0)) return false;
    m_SettingsVector[0] = storedSnr(settings[0]);
    return true;
}

double DV_REG_RegularizerTikhonov_c::lambdaFromData(const CON_Matrix_t<double>& A) const
{
    const CON_Matrix_t<double>& D = m_ReferenceData;
    const unsigned m = D.height(), p = D.length();

    double mean = 0.0;
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < p; ++j) mean += D[static_cast<int>(i)][static_cast<int>(j)];
    if (m * p > 0) mean /= static_cast<double>(m) * p;

    const double M = largestDeviation(D, mean);
    const double noise = M * M / std::fabs(snr());

    CON_Matrix_t<double> centred(D);
    for (unsigned i = 0; i < m; ++i) {
        double* row = centred.rowdata(static_cast<int>(i));
        for (unsigned j = 0; j < p; ++j) row[j] -= mean;
    }
    const CON_Matrix_t<double> crossProducts = rowGram(centred, m);

    double weighted = 0.0, sum = 0.0, sumOfSquares = 0.0;
    for (unsigned i = 0; i < m; ++i)
        for (unsigned k = 0; k < m; ++k) {
            const double a = A[static_cast<int>(i)][static_cast<int>(k)];
            weighted += a * crossProducts[static_cast<int>(i)][static_cast<int>(k)];
            sum += a;
            sumOfSquares += a * a;
        }
    // An all-zero A has no size to measure the noise against: it is left unregularised.
    if (sumOfSquares == 0.0) return 0.0;
    const double q = (weighted + noise * sum) / sumOfSquares;
    return q == 0.0 ? 0.0 : noise / q;
}

double DV_REG_RegularizerTikhonov_c::lambdaFromOperator() const
{
    const CON_Matrix_t<double>& D = m_ReferenceData;
    const CON_Matrix_t<double>& O = m_OperatorMatrix;
    const unsigned m = D.height();
    if (O.height() < m)
        throw Error("DV_REG_RegularizerTikhonov_c::run()", "Dimension mismatch!", wq_error_array_dimmatch);

    const double M = largestDeviation(D, 0.0);
    const double K = M * M * snr() * snr();
    const CON_Matrix_t<double> dataGram = rowGram(D, m);
    const CON_Matrix_t<double> operatorGram = rowGram(O, m);
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < m; ++j) {
            const double o = operatorGram[static_cast<int>(i)][static_cast<int>(j)];
            s1 += dataGram[static_cast<int>(i)][static_cast<int>(j)] * o;
            s2 += o;
            s3 += o * o;
        }
    const double denominator = K * s2 + s1;
    return denominator == 0.0 ? 0.0 : K * s3 / denominator;
}

void DV_REG_RegularizerTikhonov_c::run(CON_Matrix_t<double>& A, CON_Matrix_t<double>& R)
{
    const bool operatorForm = m_OperatorMatrix.height() > 0 && m_OperatorMatrix.length() > 0;
    const bool fitsData = A.height() == A.length() && A.height() == m_ReferenceData.height();
    // A matrix that does not fit the data has no λ. Without inversion it is handed back
    // unregularised (the least-squares branch of the linear analyzer relies on that); an
    // inverse of it cannot be given, and handing A back as its own inverse would be a
    // silently wrong estimate, so that request fails.
    if ((!operatorForm && !fitsData) || A.height() == 0 || A.length() == 0) {
        if (m_bInvertFlag && A.height() > 0 && A.length() > 0)
            throw Error("DV_REG_RegularizerTikhonov_c::run()", "Dimension mismatch!", wq_error_array_dimmatch);
        R = A;
        return;
    }

    const double lambda = operatorForm ? lambdaFromOperator() : lambdaFromData(A);
    m_Used.lowest = m_Used.runs == 0 ? lambda : std::min(m_Used.lowest, lambda);
    m_Used.highest = m_Used.runs == 0 ? lambda : std::max(m_Used.highest, lambda);
    ++m_Used.runs;
    CON_Matrix_t<double> regularised(A);
    const unsigned diagonal = std::min(regularised.height(), regularised.length());
    for (unsigned i = 0; i < diagonal; ++i) regularised[static_cast<int>(i)][static_cast<int>(i)] += lambda;

    if (!m_bInvertFlag) {
        R = regularised;
        return;
    }
    A = regularised;
    CON_Matrix_t<double> inverse;
    PseudoInverse_lapack(A, inverse);
    R = inverse;
}
