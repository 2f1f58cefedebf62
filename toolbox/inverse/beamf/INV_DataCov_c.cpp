/*
 * Builds the mean covariance in C from sample blocks and ready matrices and derives the other
 * results from it on demand. Samples gather in sumOfProducts and sum until end() turns them into
 * one covariance and folds it into C with weight 1; add_cov() folds in directly with its own
 * weight. Both call invalidate(), and the accessors rebuild what they need along the chain C,
 * Creg, Cinv, Cinv2, while the singular values come from C itself. Averaging maintains just the
 * row-major upper triangle, so users of a full matrix mirror it first.
 */
#include "toolbox/inverse/beamf/INV_DataCov_c.h"

#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const char* const sourceName = "toolbox/inverse/beamf/INV_DataCov_c.cpp";

/// Eigenvalues below this fraction of the largest are rounding, as in the sLORETA blocks:
/// the null direction of average-referenced data sits there, the noise of real data far above.
constexpr double kNumericalRange = 1e-8;
}

// Declared [[noreturn]]: callers carry on without a return path after it, and operator= has no
// return statement at all.
void INV_DataCov_c::fatal(const char* function, const char* message, int line)
{
    UTI_DebugFuncs_c::fatalError(function, message, sourceName, line);
}

// Creg starts as an alias of C and gets storage of its own only when a positive regularisation is
// applied.
INV_DataCov_c::INV_DataCov_c(covTypeT type) : covType(type), Creg(&C) {}

// A memberwise copy would take over the other object's Creg, which points either into that object
// or to a matrix that it deletes.
INV_DataCov_c::INV_DataCov_c(const INV_DataCov_c&) : covType(covariance), Creg(&C)
{
    fatal("INV_DataCov_c::INV_DataCov_c(const INV_DataCov_c &other)", "Copy constructor should not be called.",
          __LINE__);
}

INV_DataCov_c& INV_DataCov_c::operator=(const INV_DataCov_c&)
{
    fatal("INV_DataCov_c &INV_DataCov_c::operator=(const INV_DataCov_c &other)", "Assignment not allowed.",
          __LINE__);
}

INV_DataCov_c::~INV_DataCov_c()
{
    // Creg is owned only while it differs from &C; deleting the alias would free a member.
    if (Creg != &C) delete Creg;
}

// Must follow any change of C. A predetermined noise value survives it, since calc_noiseValue()
// then only sets the flag again.
void INV_DataCov_c::invalidate()
{
    C_isSymmetric = false;
    Creg_isUpToDate = false;
    Creg_isSymmetric = false;
    singularValues_isUpToDate = false;
    noiseValue_isUpToDate = false;
    Cinv_isUpToDate = false;
    Cinv2_isUpToDate = false;
}

void INV_DataCov_c::updateSampleRange(int minN, int maxN)
{
    // Negative counts mean unknown and leave the range alone. Blocks of 200 and then 50 samples
    // give a minimum of 50 and a maximum of 200.
    if (minN >= 0) minSamples = minSamples < 0 ? minN : std::min(minSamples, minN);
    if (maxN >= 0) maxSamples = maxSamples < 0 ? maxN : std::max(maxSamples, maxN);
}

void INV_DataCov_c::begin()
{
    // Samples of a block still open are folded in first and not lost. From here 0 marks an open
    // block without samples, while -1 means that none is open.
    end();
    nSamplesInBlock = 0;
}

void INV_DataCov_c::add_data(const CON_Matrix_t<double>& data)
{
    // Without begin() the call opens a block here and closes it at the bottom, so its samples
    // count as one dataset.
    const bool ownBlock = nSamplesInBlock < 0;
    if (ownBlock) nSamplesInBlock = 0;
    const int rows = static_cast<int>(data.height());
    // The first data fix the number of sensors for the life of the object; later blocks and
    // covariances must match it.
    if (nSensors == 0) {
        if (rows == 0) fatal("INV_DataCov_c::add_data()", "data is empty (data.height() == 0)", __LINE__);
        nSensors = rows;
        nElements = rows * rows;
    } else if (rows != nSensors) {
        fatal("INV_DataCov_c::add_data()", "incompatible number of sensors", __LINE__);
    }
    // end() empties both buffers, so an empty buffer marks the first data of a block and is filled
    // with zeros. Later calls add to it.
    if (sumOfProducts.empty()) sumOfProducts.assign(static_cast<size_t>(nElements), 0.0);
    if (covType == covariance && sum.empty()) sum.assign(static_cast<size_t>(nSensors), 0.0);
    const int T = static_cast<int>(data.length());
    if (T == 0) fatal("INV_DataCov_c::add_data()", "data is empty (data.length() == 0)", __LINE__);

    CON_Matrix_t<double> compact;
    const double* x = data.getdata();
    // dsyrk steps from sensor to sensor by exactly T values, so a matrix whose rows are not
    // contiguous is copied first.
    if (!data.is_compact()) {
        compact = data;
        x = compact.getdata();
    }
    // Column-major, the row-major sensors x samples block is samples x sensors: A^T A is
    // the sum of the sample products; 'L' is the row-major upper triangle.
    const double one = 1.0;
    lin_dsyrk("L", "T", &nSensors, &T, &one, x, &T, &one, sumOfProducts.data(), &nSensors, 1, 1);
    // The sums per sensor are needed only to remove the mean in end(); second moments keep the
    // mean in.
    if (covType == covariance) {
        for (int i = 0; i < nSensors; ++i) {
            const double* row = x + static_cast<size_t>(i) * T;
            for (int s = 0; s < T; ++s) sum[i] += row[s];
        }
    }
    nSamplesInBlock += T;
    if (ownBlock) end();
}

void INV_DataCov_c::end()
{
    const int N = nSamplesInBlock;
    // Covers both no block (-1) and an open block without samples (0), so calling end() at any
    // time is harmless to the mean.
    if (N <= 0) return;
    const int n = nSensors;
    double* P = sumOfProducts.data();
    if (covType == covariance) {
        if (N >= 2) {
            // Computes (sum of x x^T - s s^T / N) / (N - 1), with s the sums per sensor, so the
            // mean need not be known while samples arrive. One sensor with samples 1 and 3 has
            // products 10 and sum 4: 10 * 1 - 16 / 2 = 2, its variance.
            const double scale = 1.0 / (N - 1);
            for (double& v : sumOfProducts) v *= scale;
            const double alpha = -1.0 / (static_cast<double>(N - 1) * N);
            const int inc = 1;
            lin_dsyr("L", &n, &alpha, sum.data(), &inc, P, &n, 1);
        } else {
            // A single sample has no spread and N - 1 would divide by zero. The block enters the
            // mean as a zero covariance and still counts as a dataset.
            std::fill(sumOfProducts.begin(), sumOfProducts.end(), 0.0);
        }
    } else {
        for (double& v : sumOfProducts) v /= N;
    }
    if (!C.exist()) C.allocate_or_clear(n, n);
    invalidate();
    updateSampleRange(N, N);
    const int K = numberOfDatasets;
    if (K <= 0) {
        std::memcpy(C.getdata(), P, sizeof(double) * static_cast<size_t>(n) * n);
    } else {
        // Running mean over datasets: a block weighs 1 however many samples it has. With K = 2, an
        // old entry of 4 and a new one of 7 the result is (8 + 7) / 3 = 5. Entries below the
        // diagonal go stale here until the next mirroring.
        for (int i = 0; i < n; ++i) {
            double* c = C.rowdata(i);
            for (int j = i; j < n; ++j) c[j] = (c[j] * K + P[static_cast<size_t>(i) * n + j]) / (K + 1);
        }
    }
    numberOfDatasets = K + 1;
    sum.clear();
    sum.shrink_to_fit();
    sumOfProducts.clear();
    sumOfProducts.shrink_to_fit();
    nSamplesInBlock = -1;
}

void INV_DataCov_c::add_cov(const void* covmat, bool isMatrix, int w, int minNumberOfSamples,
                            int maxNumberOfSamples)
{
    // An open block is folded in before the weights are formed, so numberOfDatasets below already
    // includes it.
    end();
    if (w < 1) fatal("INV_DataCov_c::add_cov()", "numberOfDatasets must be greater than 0", __LINE__);
    const CON_Matrix_t<double>* M = nullptr;
    const CON_Vector_t<double>* packed = nullptr;
    int n = 0;
    if (isMatrix) {
        M = static_cast<const CON_Matrix_t<double>*>(covmat);
        n = static_cast<int>(M->height());
        if (nSensors == 0 && n == 0)
            fatal("INV_DataCov_c::add_cov()", "covmat is empty (covmat.height() == 0)", __LINE__);
        if (nSensors != 0 && n != nSensors)
            fatal("INV_DataCov_c::add_cov()", "incompatible number of sensors", __LINE__);
        if (static_cast<int>(M->length()) != n)
            fatal("INV_DataCov_c::add_cov()", "covmat is not a covariance matrix", __LINE__);
    } else {
        packed = static_cast<const CON_Vector_t<double>*>(covmat);
        const long L = packed->length();
        if (nSensors == 0 && L == 0)
            fatal("INV_DataCov_c::add_cov()", "covmat is empty (covmat.length() == 0)", __LINE__);
        // For L = n(n+1)/2 the root is exactly n + 0.5, so the floor has a wide margin against
        // rounding. L = 6 gives 3.5 and n = 3; L = 7 also gives n = 3, but 3 * 4 / 2 is not 7 and
        // the length is refused.
        n = static_cast<int>(std::floor(std::sqrt(2.0 * L + 0.25)));
        if (static_cast<long>(n) * (n + 1) / 2 != L)
            fatal("INV_DataCov_c::add_cov()", "covmat is not a packed covariance matrix (length != n(n+1)/2)",
                  __LINE__);
        if (nSensors != 0 && n != nSensors)
            fatal("INV_DataCov_c::add_cov()", "incompatible number of sensors", __LINE__);
    }
    if (nSensors == 0) {
        nSensors = n;
        nElements = n * n;
    }
    updateSampleRange(minNumberOfSamples, maxNumberOfSamples);
    // Entry [i][j] (j >= i) of the added covariance.
    const double* p = packed ? packed->getdata() : nullptr;
    // The packed form is read by the running index k, the matrix by i and j; the loop below must
    // therefore visit the upper triangle row by row.
    auto entry = [&](int i, int j, size_t k) { return M ? (*M)[i][j] : p[k]; };
    const int K = numberOfDatasets;
    // The lower triangle copied here has no effect: invalidate() clears the symmetry flag, and
    // mirroring overwrites it from the upper one.
    if (K <= 0 && M) {
        C = *M;
    } else {
        if (K <= 0 && (static_cast<int>(C.height()) != n || static_cast<int>(C.length()) != n))
            C.allocate_or_clear(n, n);
        size_t k = 0;
        for (int i = 0; i < n; ++i) {
            double* c = C.rowdata(i);
            for (int j = i; j < n; ++j, ++k)
                c[j] = K <= 0 ? entry(i, j, k) : (c[j] * K + entry(i, j, k) * w) / (K + w);
        }
    }
    numberOfDatasets = K + w;
    invalidate();
}

void INV_DataCov_c::set_regularization(double value)
{
    // All values up to 0 mean no regularisation, so going from -1 to 0 keeps the cached matrices.
    // The singular values stay too, as they belong to the unregularised C.
    if (value != regValue && !(value <= 0 && regValue <= 0)) {
        Creg_isUpToDate = false;
        Creg_isSymmetric = false;
        Cinv_isUpToDate = false;
        Cinv2_isUpToDate = false;
    }
    regValue = value;
}

void INV_DataCov_c::apply_regularization()
{
    // Without regularisation Creg shares the storage of C. Otherwise it is a copy with regValue
    // added on the diagonal, so C stays unregularised for averaging and cov0().
    if (regValue <= 0) {
        if (Creg != &C) delete Creg;
        Creg = &C;
    } else {
        if (Creg == &C) Creg = new CON_Matrix_t<double>();
        *Creg = C;
        for (unsigned i = 0; i < Creg->height() && i < Creg->length(); ++i) (*Creg)[i][i] += regValue;
    }
    Creg_isUpToDate = true;
    Creg_isSymmetric = C_isSymmetric;
}

void INV_DataCov_c::mirror(CON_Matrix_t<double>& M)
{
    // Row 0 has nothing left of the diagonal. The upper triangle is the source, so values written
    // below it are lost.
    for (unsigned i = 1; i < M.height(); ++i) {
        double* row = M.rowdata(static_cast<int>(i));
        for (unsigned j = 0; j < i; ++j) row[j] = M.rowdata(static_cast<int>(j))[i];
    }
}

void INV_DataCov_c::mirrorC()
{
    if (C_isSymmetric) return;
    mirror(C);
    C_isSymmetric = true;
    // With shared storage one mirroring serves both matrices, so both flags must follow;
    // mirrorCreg() does the same the other way round.
    if (Creg == &C) Creg_isSymmetric = true;
}

void INV_DataCov_c::mirrorCreg()
{
    if (Creg_isSymmetric) return;
    mirror(*Creg);
    Creg_isSymmetric = true;
    if (Creg == &C) C_isSymmetric = true;
}

CON_Matrix_t<double>& INV_DataCov_c::cov()
{
    // Regularise first, since this may replace Creg and takes over the symmetry state of C;
    // mirroring before it could work on an outdated matrix.
    if (!Creg_isUpToDate) apply_regularization();
    mirrorCreg();
    return *Creg;
}

CON_Matrix_t<double>& INV_DataCov_c::cov0()
{
    mirrorC();
    return C;
}

void INV_DataCov_c::calc_inverse()
{
    if (!C.exist()) return;
    // Average-referenced EEG has rank n - 1, and a Cholesky factorisation of such a matrix
    // succeeds or fails by rounding: the inverse is taken on the numerical range instead,
    // so that rank-deficient data give the same map on every run. A covariance without
    // range (all-zero data) or with a clearly negative eigenvalue (no covariance) has none.
    Cinv = cov();
    // The call replaces the copy of the covariance by its inverse. A failure is cached as well, as
    // zeros with the valid flag off, and is not tried again until the covariance or the
    // regularisation changes.
    Cinv_isValid = SymmetricInverseOnRange(Cinv, kNumericalRange, true) > 0;
    if (!Cinv_isValid) std::fill(Cinv.getdata(), Cinv.getdata() + Cinv.size_of_data(), 0.0);
    Cinv_isUpToDate = true;
}

CON_Matrix_t<double>& INV_DataCov_c::inv()
{
    if (!Cinv_isUpToDate) calc_inverse();
    return Cinv;
}

bool INV_DataCov_c::inv_valid()
{
    if (!Cinv_isUpToDate) calc_inverse();
    return Cinv_isValid;
}

void INV_DataCov_c::calc_inverse2()
{
    if (!C.exist()) return;
    if (!Cinv_isUpToDate) calc_inverse();
    const int n = nSensors;
    Cinv2.allocate_or_clear(n, n);
    if (Cinv_isValid && n > 0) {
        const double one = 1.0, zero = 0.0;
        // Cinv is symmetric, so Cinv times its transpose is its square, and dsyrk needs to form
        // only one triangle. After an invalid inverse this is skipped and Cinv2 stays cleared.
        lin_dsyrk("L", "N", &n, &n, &one, Cinv.getdata(), &n, &zero, Cinv2.getdata(), &n, 1, 1);
        mirror(Cinv2);
    }
    Cinv2_isUpToDate = true;
}

CON_Matrix_t<double>& INV_DataCov_c::inv2()
{
    if (!Cinv2_isUpToDate) calc_inverse2();
    return Cinv2;
}

void INV_DataCov_c::calc_singular_values()
{
    if (!C.exist()) return;
    mirrorC();
    // The decomposition works on a copy, because LAPACK overwrites its input and C is still needed
    // for averaging.
    CON_Matrix_t<double> A(C);
    CON_Vector_t<double> work(100 * nSensors, 0.0);
    svd_lapack(A, singularValues, &work);
    // LAPACK returns singular values in descending order, so the last one is the smallest.
    smallestSingularValue = singularValues.length() ? singularValues[singularValues.length() - 1] : 0.0;
    singularValues_isUpToDate = true;
}

CON_Vector_t<double>& INV_DataCov_c::singular_values()
{
    if (!singularValues_isUpToDate) calc_singular_values();
    return singularValues;
}

double INV_DataCov_c::get_smallest_singular_value()
{
    if (!singularValues_isUpToDate) calc_singular_values();
    return smallestSingularValue;
}

void INV_DataCov_c::set_noise_variance_type(noiseTypeT type, double noise_value)
{
    noiseType = type;
    if (type == predetermined_value) {
        if (noise_value < 0)
            fatal("INV_DataCov_c::set_noise_variance_type()", "noise_value < 0 is invalid.", __LINE__);
        noiseValue = noise_value;
        noiseValue_isUpToDate = true;
    } else {
        noiseValue_isUpToDate = false;
    }
}

void INV_DataCov_c::calc_noiseValue()
{
    switch (noiseType) {
    case smallest_singular_value: noiseValue = get_smallest_singular_value(); break;
    case smallest_singular_value_after_regularization:
        // Adding regValue to the diagonal raises each eigenvalue of a covariance by that amount,
        // so no second decomposition is needed: 2 with a regularisation of 0.5 gives 2.5.
        noiseValue = get_smallest_singular_value() + (regValue > 0 ? regValue : 0.0);
        break;
    case predetermined_value: noiseValue_isUpToDate = true; return;
    default: fatal("INV_DataCov_c::calc_noiseValue()", "Invalid value for noiseType", __LINE__);
    }
    // The noise value counts as current only if the singular values behind it do.
    noiseValue_isUpToDate = singularValues_isUpToDate;
}

double INV_DataCov_c::noise_variance()
{
    if (!noiseValue_isUpToDate) calc_noiseValue();
    return noiseValue;
}
