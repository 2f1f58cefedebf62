/*
 * Computes minimum-variance beamformer results for one grid node at a time from a covariance
 * inverse and the node's lead field. The vector and scalar objects hold a pointer to the same
 * lead-field holder and pull from it the field and, where they fit their covariance, products
 * worked out beforehand. For a new node, first give the holder its lead field, then any products,
 * then call set_leadField on the coefficient objects, because their caches do not notice a change
 * inside the holder. The orientation estimate reads Q and Q2 of the vector object, and its result
 * goes to the scalar object through set_dipoleDir before power, noise or weights are requested.
 * Wrong use ends the process, while an unusable inverse or a zero divisor only raises a flag that
 * lasts until the caches are dropped.
 */
#include "toolbox/inverse/beamf/INV_BeamfCoeffs.h"

#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <cmath>
#include <cstring>
#include <string>

void INV_BeamfFatalError(const char* function, const char* message)
{
    UTI_DebugFuncs_c::fatalError(function, message, "", -1, "\t");
}

// ---- lead-field holder ------------------------------------------------------------

INV_SingleLeadFieldManager_c::INV_SingleLeadFieldManager_c(const INV_SingleLeadFieldManager_c&)
{
    fatalError("INV_SingleLeadFieldManager_c::INV_SingleLeadFieldManager_c(const INV_SingleLeadFieldManager_c &other)",
               "Copy constructor should not be called.");
}

INV_SingleLeadFieldManager_c& INV_SingleLeadFieldManager_c::operator=(const INV_SingleLeadFieldManager_c&)
{
    // fatalError is declared noreturn, so this body needs no return statement.
    fatalError(
        "INV_SingleLeadFieldManager_c &INV_SingleLeadFieldManager_c::operator=(const INV_SingleLeadFieldManager_c &other)",
        "Assignment not allowed.");
}

// Only the address is stored, so lf must outlive its use here and keep its size. At least 3 rows
// are needed so that the SVD yields three orientation vectors, and the single block is needed
// because calc_svd copies the data with one memcpy.
void INV_SingleLeadFieldManager_c::set(const CON_Matrix_t<double>& lf)
{
    const char* function = "INV_SingleLeadFieldManager_c::set()";
    if (lf.length() != 3) fatalError(function, "lf must have exactly 3 columns");
    if (lf.height() < 3) fatalError(function, "lf must have at least 3 rows");
    if (!lf.is_compact()) fatalError(function, "linear memory management expected for lf");
    nSensors = static_cast<int>(lf.height());
    lfUsed = lfGiven = &lf;
    // Products belong to the previous lead field, so they are dropped here; set_products therefore
    // has to come after set.
    productCov = nullptr;
    productInv = productInv2 = nullptr;
    svd_isUpToDate = false;
    // A negative threshold turns the rank test off: the given field counts as ready and lf() runs
    // no SVD.
    lfUsed_isUpToDate = rankThreshold < 0;
}

void INV_SingleLeadFieldManager_c::set_products(const INV_DataCov_c* cov, const CON_Matrix_t<double>* CinvL,
                                                const CON_Matrix_t<double>* Cinv2L)
{
    productCov = cov;
    productInv = CinvL;
    productInv2 = Cinv2L;
}

// Null tells the caller to form the quadratic form from the covariance inverse itself. The
// covariance is compared by address, so an object bound to a different covariance, such as one for
// another time window, never picks up these products.
const CON_Matrix_t<double>* INV_SingleLeadFieldManager_c::product(const INV_DataCov_c* cov, int power) const
{
    // Products belong to the given lead field, not to a rank-2 projection of it.
    if (!cov || cov != productCov || lfUsed != lfGiven) return nullptr;
    return power == 1 ? productInv : productInv2;
}

// With a threshold of zero or more, the smallest singular value decides: above the threshold the
// given field is used, otherwise it is multiplied by the two strongest orientation vectors, giving
// one column for each. The choice is cached until the next set.
const CON_Matrix_t<double>& INV_SingleLeadFieldManager_c::lf()
{
    if (!lfUsed_isUpToDate) {
        if (!svd_isUpToDate) calc_svd();
        if (rankThreshold < singularValues[2]) {
            lfUsed = lfGiven;
        } else {
            lfReduced.allocate(nSensors, 2);
            for (int r = 0; r < nSensors; ++r)
                for (int c = 0; c < 2; ++c) {
                    double s = 0.0;
                    for (int j = 0; j < 3; ++j) s += (*lfGiven)[r][j] * svdBuffer[c][j];
                    lfReduced[r][c] = s;
                }
            lfUsed = &lfReduced;
        }
        lfUsed_isUpToDate = true;
    }
    return *lfUsed;
}

// LAPACK reads matrices column by column, so the row-wise sensors x 3 block appears to it as 3 x
// sensors. Option O writes the left singular vectors over the input, which places each orientation
// vector in a row of svdBuffer, strongest first. The copy keeps the caller's lead field intact.
void INV_SingleLeadFieldManager_c::calc_svd()
{
    const char* function = "INV_SingleLeadFieldManager_c::calc_svd()";
    if (!lfGiven) fatalError(function, "no lead field specified");
    if (!singularValues.length()) singularValues.allocate(3);
    if (static_cast<int>(svdBuffer.height()) != nSensors) svdBuffer.allocate(nSensors, 3);
    std::memcpy(svdBuffer.getdata(), lfGiven->getdata(), sizeof(double) * 3 * static_cast<size_t>(nSensors));
    svdWorkSize = std::max(2 * nSensors + 18, 201);
    // After a call, LAPACK leaves its preferred workspace size in the first element, so a later
    // call can grow the buffer to it. The minimum of 2n + 18 or 201 already covers what dgesvd
    // requires for three rows.
    if (svdWork.length() && svdWork[0] > svdWorkSize) svdWorkSize = static_cast<int>(svdWork[0]) + 1;
    if (static_cast<int>(svdWork.length()) != svdWorkSize) svdWork.allocate(svdWorkSize);
    const int m = 3, one = 1;
    int info = 0;
    double unused = 0.0;
    lin_dgesvd("O", "N", &m, &nSensors, svdBuffer.getdata(), &m, singularValues.getdata(), &unused, &one, &unused, &one,
            svdWork.getdata(), &svdWorkSize, &info, 1, 1);
    if (info != 0) fatalError(function, "calculation of SVD of lead field failed.");
    svd_isUpToDate = true;
}

// ---- vector beamformer ------------------------------------------------------------

INV_VecBeamfCoeffs_c::INV_VecBeamfCoeffs_c(const INV_VecBeamfCoeffs_c&) : dataCov(nullptr)
{
    fatalError("INV_VecBeamfCoeffs_c::INV_VecBeamfCoeffs_c(const INV_VecBeamfCoeffs_c &other)",
               "Copy constructor should not be called.");
}

INV_VecBeamfCoeffs_c& INV_VecBeamfCoeffs_c::operator=(const INV_VecBeamfCoeffs_c&)
{
    fatalError("INV_VecBeamfCoeffs_c &INV_VecBeamfCoeffs_c::operator=(const INV_VecBeamfCoeffs_c &other)",
               "Assignment not allowed.");
}

// Call this again whenever the holder receives another lead field, even if it is the same holder
// object; otherwise Q, Q2 and the inverse of the earlier node are returned.
void INV_VecBeamfCoeffs_c::set_leadField(INV_SingleLeadFieldManager_c& lfm)
{
    lfManager = &lfm;
    Q_isUpToDate = invQ_isUpToDate = invQ_isValid = Q2_isUpToDate = traceInvQ_isUpToDate = false;
    numericError = false;
}

void INV_VecBeamfCoeffs_c::checkBound(const char* function) const
{
    if (!dataCov) fatalError(function, "covariance matrix not set");
    if (!lfManager) fatalError(function, "lead field not set");
    // The lead field needs one row per sensor of the covariance.
    if (lfManager->number_of_sensors() != dataCov->number_of_sensors())
        fatalError(function, "H and C are incompatible.");
}

void INV_VecBeamfCoeffs_c::quadraticForm(const CON_Matrix_t<double>& M, int power, CON_Matrix_t<double>& R)
{
    // lf() has to run before product(), since it settles which field is in use and product()
    // refuses its matrices when that is not the given one.
    const CON_Matrix_t<double>& L = lfManager->lf();
    const int n = static_cast<int>(L.height()), k = static_cast<int>(L.length());
    if (static_cast<int>(R.height()) != k || static_cast<int>(R.length()) != k) R.allocate(k, k);
    // With the product M L at hand, each entry is a plain sum over n sensors instead of a double
    // sum over n x n elements of M.
    if (const CON_Matrix_t<double>* P = lfManager->product(dataCov, power)) {
        for (int i = 0; i < k; ++i)
            for (int j = i; j < k; ++j) {
                double q = 0.0;
                for (int r = 0; r < n; ++r) q += L[r][i] * (*P)[r][j];
                R[i][j] = q;
            }
    } else {
        quadraticFormLoop(L, M, R);
    }
    // Both paths fill only the diagonal and upper triangle; the result is symmetric, so the rest
    // is mirrored.
    for (int i = 1; i < k; ++i)
        for (int j = 0; j < i; ++j) R[i][j] = R[j][i];
}

// Each off-diagonal element of M is read once and counted for both of its positions, hence the two
// products in the inner sum. For one column L = (1, 2) and M = (2, 1; 1, 3), the last row gives
// 2*2*3 = 12 and row 0 gives 2 + (2 + 2)*1 = 6, together 18. The last row is handled first because
// it has no elements to the right of its diagonal.
void INV_VecBeamfCoeffs_c::quadraticFormLoop(const CON_Matrix_t<double>& L, const CON_Matrix_t<double>& M,
                                             CON_Matrix_t<double>& R)
{
    const int n = static_cast<int>(L.height()), k = static_cast<int>(L.length());
    for (int i = 0; i < k; ++i)
        for (int j = i; j < k; ++j) {
            double q = L[n - 1][i] * L[n - 1][j] * M[n - 1][n - 1];
            for (int r = 0; r < n - 1; ++r) {
                const double* m = M.rowdata(r);
                const double Lri = L[r][i], Lrj = L[r][j];
                double s = Lri * Lrj * m[r];
                for (int c = r + 1; c < n; ++c) s += (Lri * L[c][j] + L[c][i] * Lrj) * m[c];
                q += s;
            }
            R[i][j] = q;
        }
}

// With an invalid inverse the matrix still gets its k x k shape and is marked as current, so the
// failure is not retried for this node. Callers have to look at numeric_error() before using the
// numbers.
void INV_VecBeamfCoeffs_c::calc_Q()
{
    checkBound("INV_VecBeamfCoeffs_c::calc_Q()");
    const CON_Matrix_t<double>& Cinv = dataCov->inv();
    const int k = static_cast<int>(lfManager->lf().length());
    if (!dataCov->inv_valid()) {
        Q_matrix.allocate(k, k);
        numericError = true;
    } else {
        quadraticForm(Cinv, 1, Q_matrix);
    }
    Q_isUpToDate = true;
}

const CON_Matrix_t<double>& INV_VecBeamfCoeffs_c::Q()
{
    if (!Q_isUpToDate) calc_Q();
    return Q_matrix;
}

const CON_Matrix_t<double>& INV_VecBeamfCoeffs_c::Q2()
{
    if (!Q2_isUpToDate) {
        checkBound("INV_VecBeamfCoeffs_c::calc_Q2()");
        const int k = static_cast<int>(lfManager->lf().length());
        if (!dataCov->inv_valid()) {
            Q2_matrix.allocate(k, k);
            numericError = true;
        } else {
            quadraticForm(dataCov->inv2(), 2, Q2_matrix);
        }
        Q2_isUpToDate = true;
    }
    return Q2_matrix;
}

// Inverts Q in closed form, as the adjugate over the determinant; k is 2 or 3, the column count of
// the lead field in use. For k = 2, Q = (2, 1; 1, 3) has determinant 5 and inverse (0.6, -0.2;
// -0.2, 0.4). Only a determinant of exactly zero is reported, so a nearly singular Q passes and
// yields very large entries.
void INV_VecBeamfCoeffs_c::calc_invQ()
{
    if (!Q_isUpToDate) calc_Q();
    const int k = static_cast<int>(Q_matrix.height());
    invQ_matrix.allocate(k, k);
    invQ_isUpToDate = true;
    invQ_isValid = false;
    if (!dataCov->inv_valid()) {
        numericError = true;
        return;
    }
    const CON_Matrix_t<double>& q = Q_matrix;
    CON_Matrix_t<double>& r = invQ_matrix;
    if (k == 2) {
        const double det = q[0][0] * q[1][1] - q[0][1] * q[1][0];
        if (det == 0) {
            numericError = true;
            return;
        }
        r[0][0] = q[1][1] / det;
        r[0][1] = -q[0][1] / det;
        r[1][0] = -q[1][0] / det;
        r[1][1] = q[0][0] / det;
    } else {
        const double a0 = q[0][0], a1 = q[0][1], a2 = q[0][2];
        const double b0 = q[1][0], b1 = q[1][1], b2 = q[1][2];
        const double c0 = q[2][0], c1 = q[2][1], c2 = q[2][2];
        const double det = a0 * b1 * c2 - a0 * b2 * c1 - b0 * a1 * c2 + b0 * a2 * c1 + a1 * c0 * b2 - c0 * a2 * b1;
        if (det == 0) {
            numericError = true;
            return;
        }
        const double adj[3][3] = {{b1 * c2 - b2 * c1, a2 * c1 - a1 * c2, a1 * b2 - a2 * b1},
                                  {b2 * c0 - b0 * c2, a0 * c2 - a2 * c0, a2 * b0 - a0 * b2},
                                  {b0 * c1 - b1 * c0, a1 * c0 - a0 * c1, a0 * b1 - a1 * b0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = adj[i][j] / det;
    }
    invQ_isValid = true;
}

const CON_Matrix_t<double>& INV_VecBeamfCoeffs_c::invQ()
{
    if (!invQ_isUpToDate) calc_invQ();
    return invQ_matrix;
}

// The trace is the source power of the vector beamformer summed over the orthogonal orientations,
// so it does not depend on how those axes are chosen.
double INV_VecBeamfCoeffs_c::trace_invQ()
{
    if (!traceInvQ_isUpToDate) {
        const CON_Matrix_t<double>& r = invQ();
        traceInvQ = 0.0;
        for (unsigned i = 0; i < r.height(); ++i) traceInvQ += r[i][i];
        traceInvQ_isUpToDate = true;
    }
    return traceInvQ;
}

// ---- scalar beamformer ------------------------------------------------------------

INV_ScalarBeamfCoeffs_c::INV_ScalarBeamfCoeffs_c(INV_DataCov_c& cov)
    : dataCov(&cov), nSensors(cov.number_of_sensors()), nSensorBytes(8 * nSensors), dipDir(3, 0.0)
{
    // The x axis serves as orientation until set_dipoleDir is called.
    dipDir[0] = 1.0;
    // work stays all zero between calls: calc_W clears it after use and copies it into W when no
    // weights can be formed.
    work.allocate_or_clear(nSensors);
    W.allocate_or_clear(nSensors);
}

INV_ScalarBeamfCoeffs_c::INV_ScalarBeamfCoeffs_c(const INV_ScalarBeamfCoeffs_c&) : dataCov(nullptr), nSensors(0), nSensorBytes(0)
{
    fatalError("INV_ScalarBeamfCoeffs_c::INV_ScalarBeamfCoeffs_c(const INV_ScalarBeamfCoeffs_c &other)",
               "Copy constructor should not be called.");
}

INV_ScalarBeamfCoeffs_c& INV_ScalarBeamfCoeffs_c::operator=(const INV_ScalarBeamfCoeffs_c&)
{
    fatalError("INV_ScalarBeamfCoeffs_c &INV_ScalarBeamfCoeffs_c::operator=(const INV_ScalarBeamfCoeffs_c &other)",
               "Assignment not allowed.");
}

void INV_ScalarBeamfCoeffs_c::clearFlags()
{
    h_isUpToDate = Q_isUpToDate = invQ_isUpToDate = hC2h_isUpToDate = Q2_isUpToDate = W_isUpToDate = false;
    Cinvh_isUpToDate = false;
    numericError = false;
}

void INV_ScalarBeamfCoeffs_c::set_leadField(INV_SingleLeadFieldManager_c& lfm)
{
    lfManager = &lfm;
    clearFlags();
}

// The length of d matters: doubling it doubles h, makes Q four times as large, halves the weights
// and quarters both power and projected noise. The ratio of power to noise stays the same.
void INV_ScalarBeamfCoeffs_c::set_dipoleDir(const CON_Vector_t<double>& d)
{
    if (d.length() != 3) fatalError("INV_ScalarBeamfCoeffs_c::set_dipoleDir()", "dipDir.length() must be 3.");
    for (int k = 0; k < 3; ++k) dipDir[k] = d[k];
    clearFlags();
}

void INV_ScalarBeamfCoeffs_c::calc_h()
{
    if (!lfManager) fatalError("INV_ScalarBeamfCoeffs_c::calc_h()", "Lead field not set.");
    // Takes the given field rather than lf(), because dipDir has three components and a reduced
    // field has only two columns.
    const CON_Matrix_t<double>& L = lfManager->given();
    const int n = static_cast<int>(L.height());
    if (static_cast<int>(h.length()) != n) h.allocate_or_clear(n);
    for (int r = 0; r < n; ++r) h[r] = L[r][0] * dipDir[0] + L[r][1] * dipDir[1] + L[r][2] * dipDir[2];
    h_isUpToDate = true;
}

// Expects h to be current. Only the product path writes y; the loop over M leaves it untouched,
// which is why calc_Q records separately whether Cinvh was filled.
double INV_ScalarBeamfCoeffs_c::quadraticForm(const CON_Matrix_t<double>& M, int power, CON_Vector_t<double>* y)
{
    if (const CON_Matrix_t<double>* P = lfManager->product(dataCov, power)) {
        // (M L) eta = M h, then h^T M h.
        const int n = static_cast<int>(P->height());
        CON_Vector_t<double> local;
        CON_Vector_t<double>& Mh = y ? *y : local;
        if (static_cast<int>(Mh.length()) != n) Mh.allocate(n);
        double q = 0.0;
        for (int r = 0; r < n; ++r) {
            const double* p = P->rowdata(r);
            Mh[r] = p[0] * dipDir[0] + p[1] * dipDir[1] + p[2] * dipDir[2];
            q += h[r] * Mh[r];
        }
        return q;
    }
    const int n = static_cast<int>(M.length());
    const double* x = h.getdata();
    double q = x[n - 1] * x[n - 1] * M[n - 1][n - 1];
    for (int r = 0; r < n - 1; ++r) {
        const double* m = M.rowdata(r);
        double s = x[r] * x[r] * m[r];
        // The factor 2 stands for the mirrored element below the diagonal, which is not read.
        for (int c = r + 1; c < n; ++c) s += 2.0 * x[r] * x[c] * m[c];
        q += s;
    }
    return q;
}

void INV_ScalarBeamfCoeffs_c::calc_Q()
{
    const char* function = "INV_ScalarBeamfCoeffs_c::calc_Q()";
    if (!dataCov) fatalError(function, "Covariance matrix not set.");
    // calc_h also checks that a holder is bound, so it has to come before the holder is used in
    // the next check.
    if (!h_isUpToDate) calc_h();
    if (lfManager->number_of_sensors() != nSensors) fatalError(function, "H and C are incompatible.");
    if (!dataCov->inv_valid()) {
        Q_value = 0.0;
        numericError = true;
    } else {
        Q_value = quadraticForm(dataCov->inv(), 1, &Cinvh);
        Cinvh_isUpToDate = lfManager->product(dataCov, 1) != nullptr;
    }
    Q_isUpToDate = true;
}

// The reciprocal of h^T C^-1 h is the estimated source power along the orientation. A zero Q gives
// zero power and raises the flag instead of dividing.
void INV_ScalarBeamfCoeffs_c::calc_invQ()
{
    if (!Q_isUpToDate) calc_Q();
    if (Q_value == 0) {
        invQ_value = 0.0;
        numericError = true;
    } else {
        invQ_value = 1.0 / Q_value;
    }
    invQ_isUpToDate = true;
}

double INV_ScalarBeamfCoeffs_c::invQ()
{
    if (!invQ_isUpToDate) calc_invQ();
    return invQ_value;
}

double INV_ScalarBeamfCoeffs_c::get_Q()
{
    if (!Q_isUpToDate) calc_Q();
    return Q_value;
}

// Projected noise is the noise variance times the squared length of the weights. If W is already
// known, that sum is used directly; otherwise the same value comes from h^T C^-2 h / Q^2 without
// forming W. With noise variance 0.5, h^T C^-2 h = 8 and Q = 4, the result is 0.5*8/16 = 0.25.
const double& INV_ScalarBeamfCoeffs_c::calc_Q2()
{
    if (Q2_isUpToDate) return Q2_value;
    if (!hC2h_isUpToDate && W_isUpToDate) {
        double s = 0.0;
        for (int i = 0; i < nSensors; ++i) s += W[i] * W[i];
        Q2_value = dataCov->noise_variance() * s;
    } else {
        // This also brings Q_value up to date, which the division below relies on.
        if (!invQ_isUpToDate) calc_invQ();
        if (!hC2h_isUpToDate) {
            const char* function = "INV_ScalarBeamfCoeffs_c::calc_Q2()";
            if (!dataCov) fatalError(function, "Covariance matrix not set.");
            if (!h_isUpToDate) calc_h();
            if (lfManager->number_of_sensors() != nSensors) fatalError(function, "H and C are incompatible.");
            if (!dataCov->inv_valid()) {
                hC2h = 0.0;
                numericError = true;
            } else {
                hC2h = quadraticForm(dataCov->inv2(), 2, nullptr);
            }
            hC2h_isUpToDate = true;
        }
        if (Q_value != 0) {
            Q2_value = dataCov->noise_variance() * hC2h / (Q_value * Q_value);
        } else {
            Q2_value = 0.0;
            numericError = true;
        }
    }
    Q2_isUpToDate = true;
    return Q2_value;
}

// The weights are C^-1 h / (h^T C^-1 h), so W applied to h gives 1: a source at the node with this
// orientation passes with unit gain. A stored C^-1 h only needs scaling; otherwise dsymv
// multiplies by the inverse and scales in one call.
void INV_ScalarBeamfCoeffs_c::calc_W()
{
    if (!invQ_isUpToDate) calc_invQ();
    if (invQ_value != 0 && dataCov->inv_valid() && Cinvh_isUpToDate) {
        for (int i = 0; i < nSensors; ++i) W[i] = invQ_value * Cinvh[i];
    } else if (invQ_value != 0 && dataCov->inv_valid()) {
        const int inc = 1;
        const double zero = 0.0;
        // "L" in column order is the upper triangle of the row-wise matrix, the same half that the
        // quadratic form reads.
        lin_dsymv("L", &nSensors, &invQ_value, dataCov->inv().getdata(), &nSensors, h.getdata(), &inc, &zero,
               work.getdata(), &inc, 1);
        std::memcpy(W.getdata(), work.getdata(), static_cast<size_t>(nSensorBytes));
        std::memset(work.getdata(), 0, static_cast<size_t>(nSensorBytes));
    } else {
        W = work;
        numericError = true;
    }
    W_isUpToDate = true;
}

const CON_Vector_t<double>& INV_ScalarBeamfCoeffs_c::get_W()
{
    if (!W_isUpToDate) calc_W();
    return W;
}

const CON_Vector_t<double>& INV_ScalarBeamfCoeffs_c::get_h()
{
    if (!h_isUpToDate) calc_h();
    return h;
}

// Despite the name, nothing accumulates: the zero factor passed to dgemv makes each call overwrite
// out. The row-wise sensors x T matrix looks like T x sensors to BLAS, so "N" already yields one
// value per sample.
void INV_ScalarBeamfCoeffs_c::mapAccu(const CON_Matrix_t<double>& sensorData, CON_Vector_t<double>& out)
{
    if (!W_isUpToDate) calc_W();
    if (static_cast<int>(sensorData.height()) != nSensors || sensorData.length() < 1)
        fatalError("INV_ScalarBeamfCoeffs_c::mapAccu()", "Invalid size: sensorData.");
    const int T = static_cast<int>(sensorData.length());
    CON_Matrix_t<double> compact;
    const double* A = sensorData.getdata();
    // The leading dimension T is right only when rows follow each other without gaps, so other
    // matrices are copied first.
    if (!sensorData.is_compact()) {
        compact = sensorData;
        A = compact.getdata();
    }
    if (static_cast<int>(out.length()) != T) out.allocate(T);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    lin_dgemv("N", &T, &nSensors, &one, A, &T, W.getdata(), &inc, &zero, out.getdata(), &inc, 1);
}

// ---- orientation estimate ---------------------------------------------------------

INV_BeamfEstimateDipDir_c::INV_BeamfEstimateDipDir_c() : direction(3, 0.0) {}

// For an orientation v, power over projected noise is v^T Q v / (v^T Q2 v) up to the constant
// noise variance, so the best v is the eigenvector of Q v = lambda Q2 v with the largest lambda.
// For diagonal Q = (4, 2, 1) and Q2 = (2, 0.5, 1) the ratios are 2, 4 and 1, and the y axis wins.
bool INV_BeamfEstimateDipDir_c::estimate(INV_VecBeamfCoeffs_c& coeffs)
{
    if (!coeffs.covariance().inv_valid()) {
        isValid = false;
        direction = 0.0;
        return false;
    }
    const CON_Matrix_t<double>& Q = coeffs.Q();
    const int k = static_cast<int>(Q.height());
    // dsygv overwrites both matrices, so it works on copies and the cached Q and Q2 survive.
    eigenvectors = Q;
    rightMatrix = coeffs.Q2();
    if (static_cast<int>(eigenvalues.length()) != k) eigenvalues.allocate(k);
    if (!eigWork.length()) {
        eigWorkSize = 100;
        eigWork.allocate(100);
    } else {
        const int m = static_cast<int>(eigWork[0]);
        eigWorkSize = m > 100 ? m + 1 : 100;
        if (static_cast<int>(eigWork.length()) < eigWorkSize) eigWork.allocate(eigWorkSize);
    }
    const int itype = 1;
    int info = 0;
    lin_dsygv(&itype, "V", "L", &k, eigenvectors.getdata(), &k, rightMatrix.getdata(), &k, eigenvalues.getdata(),
           eigWork.getdata(), &eigWorkSize, &info, 1, 1);
    // A nonzero info also covers a Q2 that is not positive definite, which dsygv cannot factor.
    isValid = info == 0;
    if (!isValid) {
        direction = 0.0;
        return false;
    }
    if (k == 3) {
        // Eigenvalues come in ascending order and each eigenvector fills one row here, so the last
        // row belongs to the largest ratio.
        for (int j = 0; j < 3; ++j) direction[j] = eigenvectors[2][j];
    } else {
        INV_SingleLeadFieldManager_c& lfm = *coeffs.leadFieldManager();
        lfm.calc_svd();
        const CON_Matrix_t<double>& u = lfm.orientations();
        // The two components refer to the reduced columns; weighting the first two orientation
        // vectors with them leads back to x, y, z.
        for (int j = 0; j < 3; ++j) direction[j] = eigenvectors[1][0] * u[0][j] + eigenvectors[1][1] * u[1][j];
    }
    // dsygv scales eigenvectors so that v^T Q2 v = 1, not to unit length, hence this step. The
    // sign stays arbitrary: it leaves power and noise unchanged but flips the weights and the
    // source time course.
    const double norm = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    for (int j = 0; j < 3; ++j) direction[j] /= norm;
    return true;
}
