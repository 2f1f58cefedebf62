/*
 * Rates each node of a source grid by how nearly its lead field avoids the noise subspace of the
 * reference data. run() scales a copy of the data, lets DecomposeData find ordered singular
 * vectors of its second-moment matrix, decides how many of the smallest count as noise and passes
 * those columns to ComputeMetric. That method walks the grid and calls ComputeMetricOnePoint per
 * node, which takes a gain matrix from the simulator, reduces it with ComputeProjectionMatrix and,
 * for free orientation, gets eigenvalues from Compute3dLambda. Mode settings take effect at the
 * next run().
 */
#include "toolbox/inverse/DV_INV_AnalyzerInverseMusic_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/INV_ScanGrid.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <algorithm>
#include <cmath>
#include <iostream>

DV_INV_AnalyzerInverseMusic_c::DV_INV_AnalyzerInverseMusic_c(const CON_Matrix_t<double>& referenceData,
                                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                             DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                             DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction)
    : DV_INV_AbstractAnalyzerInverseDiscreteScan_c(referenceData, simulator, gridGenerator), m_GoalFunction(goalFunction)
{
}

bool DV_INV_AnalyzerInverseMusic_c::setLimitForSingularValues(double limit)
{
    // The negated range test refuses NaN as well. Zero can be stored, but useLimit(true) then
    // refuses, and a limit-mode run with it ends up without noise vectors.
    if (!(limit >= 0.0 && limit <= 1.0)) return false;
    m_dLimit = limit;
    return true;
}

bool DV_INV_AnalyzerInverseMusic_c::setNumberOfComponents(int components)
{
    // Only the lower bound can be checked here; whether the number fits the channel count shows in
    // run().
    if (components < 1) return false;
    m_nComponents = components;
    return true;
}

bool DV_INV_AnalyzerInverseMusic_c::useLimit(bool limit)
{
    // Tests the stored value of the mode being switched to, so a zero limit has to be replaced
    // before limit mode can be chosen.
    if (limit ? !(m_dLimit > 0.0) : m_nComponents < 1) return false;
    m_bUseLimit = limit;
    return true;
}

void DV_INV_AnalyzerInverseMusic_c::run()
{
    // Failure is the starting state: the early returns below rely on it, and only a completed
    // ComputeMetric turns it to true.
    setExecutionState(false);
    const int m = static_cast<int>(m_ReferenceData.height()), T = static_cast<int>(m_ReferenceData.length());
    if (m == 0 || T == 0) return;
    double power = 0.0;
    for (int c = 0; c < m; ++c) {
        const double* row = m_ReferenceData.rowdata(c);
        for (int t = 0; t < T; ++t) power += row[t] * row[t];
    }
    // Negated so that a NaN sum also ends the run; past this point 1 / sqrt(power) is finite.
    if (!(power >= 1e-200)) return;

    // The copy is brought to a unit sum of squares while the member stays untouched. A common
    // factor changes neither the singular vectors nor the shares that the limit is compared with.
    CON_Matrix_t<double> D(m_ReferenceData);
    const double scale = 1.0 / std::sqrt(power);
    for (int c = 0; c < m; ++c) {
        double* row = D.rowdata(c);
        for (int t = 0; t < T; ++t) row[t] *= scale;
    }
    CON_Vector_t<double> w;
    CON_Vector_t<int> order;
    CON_Matrix_t<double> U;
    if (!DecomposeData(D, w, order, U)) return;

    // The noise subspace: a fixed complement of the signal components, or the smallest
    // singular values whose running sum stays below the limit's share of the total.
    int k = 0;
    if (!m_bUseLimit) {
        // With 32 channels and one component, k is 31. As many components as channels, or more,
        // give k <= 0, which the check below turns away.
        k = m - m_nComponents;
    } else {
        double total = 0.0;
        for (int i = 0; i < m; ++i) total += w[i];
        const double threshold = m_dLimit * total;
        double sum = 0.0;
        // Example: w = {0.01, 0.02, 0.17, 0.8} and limit 0.1 give the threshold 0.1; the sums 0.01
        // and 0.03 stay below it, 0.20 does not, so k = 2.
        for (int i = 0;; ++i) {
            // The largest singular value is never added, so at least one vector is left for the
            // signal even with a limit of 1.
            if (i + 1 == m) {
                k = i;
                break;
            }
            sum += w[i];
            if (sum >= threshold) {
                k = i;
                break;
            }
        }
    }
    if (k < 1 || k >= m) {
        std::cerr << "MUSIC: the noise subspace would hold " << k << " of the " << m
                  << " data components; it needs at least one and fewer than all. No scan." << std::endl;
        return;
    }

    // Column j of E is the singular vector of the j-th smallest value, fetched through order
    // because U itself stays unsorted.
    CON_Matrix_t<double> E(m, k, 0.0);
    for (int r = 0; r < m; ++r)
        for (int j = 0; j < k; ++j) E[r][j] = U[r][order[j]];
    setExecutionState(ComputeMetric(E, k));
}

// K is symmetric and has no negative eigenvalues, so its singular values are its eigenvalues and
// the left vectors its eigenvectors. The data needs at least one sample, as the sums are divided
// by T.
bool DV_INV_AnalyzerInverseMusic_c::DecomposeData(CON_Matrix_t<double>& data, CON_Vector_t<double>& values,
                                                  CON_Vector_t<int>& order, CON_Matrix_t<double>& basis)
{
    const int m = static_cast<int>(data.height()), T = static_cast<int>(data.length());
    basis.allocate_or_clear(m, m);
    for (int a = 0; a < m; ++a)
        for (int b = a; b < m; ++b) {
            const double* x = data.rowdata(a);
            const double* y = data.rowdata(b);
            double sum = 0.0;
            for (int t = 0; t < T; ++t) sum += x[t] * y[t];
            // Only the upper triangle is summed; mirroring it makes K exactly symmetric.
            basis[a][b] = basis[b][a] = sum / T;
        }
    CON_Matrix_t<double> V;
    SVD(basis, values, V);

    // Selection from the largest down; the first of equal values wins each step.
    CON_Vector_t<double> left(values);
    order.allocate_or_clear(m);
    // Fills order from its end. For values {0.2, 0.7, 0.1} the picks are 1, 0, 2, so order becomes
    // {2, 0, 1}. The mark -1e30 takes a picked entry out of play, which works because singular
    // values are not negative.
    for (int step = 0; step < m; ++step) {
        double largest = -1e30;
        int index = 0;
        for (int i = 0; i < m; ++i)
            if (left[i] > largest) {
                largest = left[i];
                index = i;
            }
        order[m - 1 - step] = index;
        left[index] = -1e30;
    }
    // The reordering writes into values, so it has to read from a copy.
    const CON_Vector_t<double> unsorted(values);
    for (int i = 0; i < m; ++i) values[i] = unsorted[order[i]];
    return true;
}

bool DV_INV_AnalyzerInverseMusic_c::ComputeMetric(CON_Matrix_t<double>& noiseBasis, int k)
{
    const Grid_c grid(m_GridGenerator.generateGrid());
    const bool oriented = m_GoalFunction.GetNumberOfParametersPerDip() == 5;
    // Refused before any node is computed, so the result and positions of an earlier run stay in
    // place.
    if (oriented && !inv_scan::hasThreeComponentDirections(grid)) {
        setExecutionState(false);
        return false;
    }
    const int N = static_cast<int>(grid.getNumberofGridNodes());
    CON_Matrix_t<double> result;
    result.allocate_or_clear(1, N);
    const CON_Vector_t<double> noDirection;
    UTI_ProgressLine_c progress("MUSIC scan (grid nodes)", N);
    // The empty vector tells ComputeMetricOnePoint to scan with free orientation.
    for (int i = 0; i < N; ++i, progress.advance())
        result[0][i] = ComputeMetricOnePoint(noiseBasis, k, grid.getNodePosition(i),
                                             oriented ? grid.getGridNodeSourceDirections(i) : noDirection);
    // Both are assigned after the whole loop, so that entry i of the result and column i of the
    // positions describe the same node.
    m_Result = result;
    m_ScannedPositions = inv_scan::nodePositions(grid);
    return true;
}

double DV_INV_AnalyzerInverseMusic_c::ComputeMetricOnePoint(CON_Matrix_t<double>& noiseBasis, int k,
                                                            CON_Vector_t<double> position, CON_Vector_t<double> direction)
{
    const bool oriented = direction.length() > 0;
    CON_Matrix_t<double> P(3, 1, 0.0), Q, L, projection;
    for (int c = 0; c < 3; ++c) P[c][0] = position[c];
    // Q stays empty for free orientation; a filled Q asks the simulator for the one column along
    // the given direction.
    if (oriented) {
        Q.allocate(3, 1);
        for (int c = 0; c < 3 && c < static_cast<int>(direction.length()); ++c) Q[c][0] = direction[c];
    }
    m_Simulator.computeGainMatrix(1, P, Q, L);
    const int m = static_cast<int>(noiseBasis.height());
    if (!ComputeProjectionMatrix(noiseBasis, m, k, L, m, static_cast<int>(L.length()), projection)) return 0.0;

    double lambda = 0.0;
    if (oriented) {
        // With one lead-field column the projection is a single number, already the squared
        // cosine.
        lambda = std::fabs(projection[0][0]);
    } else {
        const CON_Matrix_t<double> values = Compute3dLambda(projection, false);
        // The smallest eigenvalue belongs to the dipole orientation that fits the signal subspace
        // best. Rounding can push an eigenvalue near zero slightly negative, hence the absolute
        // values.
        lambda = std::min({std::fabs(values[0][0]), std::fabs(values[0][1]), std::fabs(values[0][2])});
    }
    // The small addend keeps the quotient finite at lambda = 0. A lambda of 0.01 gives about 100,
    // a lambda of 1 about 1.
    return 1.0 / (lambda + 1e-20);
}

bool DV_INV_AnalyzerInverseMusic_c::ComputeProjectionMatrix(CON_Matrix_t<double>& noiseBasis, int rows, int k,
                                                            CON_Matrix_t<double>& leadField, int /*channels*/, int n,
                                                            CON_Matrix_t<double>& projection)
{
    CON_Vector_t<double> w;
    CON_Matrix_t<double> V;
    // Only the orthonormal basis is used further, so the strength of the lead field drops out and
    // the angles alone count. The caller's lead field is overwritten.
    SVD(leadField, w, V);  // leadField becomes U_L
    const int c = static_cast<int>(leadField.length());

    // Cᵀ = U_Lᵀ E (c x k), so that Uᵀ E Eᵀ U = Cᵀ C. The rows of E are walked in storage
    // order and every row of Cᵀ is contiguous; each entry still sums over the rows of E in
    // ascending order.
    CON_Matrix_t<double> Ct(c, k, 0.0);
    for (int i = 0; i < rows; ++i) {
        const double* e = noiseBasis.rowdata(i);
        const double* u = leadField.rowdata(i);
        for (int b = 0; b < c; ++b) {
            const double ub = u[b];
            double* out = Ct.rowdata(b);
            for (int j = 0; j < k; ++j) out[j] += e[j] * ub;
        }
    }
    projection.allocate_or_clear(n, n);
    // The second bound on a and b keeps the reads within the rows of Ct when the basis has fewer
    // than n columns.
    for (int a = 0; a < n && a < c; ++a)
        for (int b = 0; b < n && b < c; ++b) {
            const double* x = Ct.rowdata(a);
            const double* y = Ct.rowdata(b);
            double sum = 0.0;
            for (int j = 0; j < k; ++j) sum += x[j] * y[j];
            projection[a][b] = sum;
        }
    return true;
}

namespace {

/// A unit vector spanning the null space of the 3 x 3 matrix A (the largest cross product
/// of two of its rows); zero when A has none of rank two.
void nullVector(const double A[3][3], double v[3])
{
    double best = 0.0;
    v[0] = v[1] = v[2] = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            // The cross product of two rows is perpendicular to both, so for a matrix of rank two
            // it spans the null space.
            const double c[3] = {A[a][1] * A[b][2] - A[a][2] * A[b][1], A[a][2] * A[b][0] - A[a][0] * A[b][2],
                                 A[a][0] * A[b][1] - A[a][1] * A[b][0]};
            const double norm = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            // The longest product comes from the rows least close to parallel and suffers least
            // from rounding. Starting at zero, the strict comparison also prevents a division by a
            // zero norm.
            if (norm > best) {
                best = norm;
                for (int i = 0; i < 3; ++i) v[i] = c[i] / norm;
            }
        }
}

}  // namespace

// Solves the characteristic cubic by the trigonometric and hyperbolic formulas. For diag(1, 2, 3):
// a = -6, b = 11, c = -6, hence p = -1, q = 0, t = 0 and phi = pi/6; the roots -1, 1, 0 shifted by
// 2 give 1, 3, 2, sorted to 1, 2, 3.
CON_Matrix_t<double> DV_INV_AnalyzerInverseMusic_c::Compute3dLambda(CON_Matrix_t<double>& M, bool withVectors)
{
    CON_Matrix_t<double> result(4, 3, 0.0);
    const double m00 = M[0][0], m01 = M[0][1], m02 = M[0][2], m10 = M[1][0], m11 = M[1][1], m12 = M[1][2],
                 m20 = M[2][0], m21 = M[2][1], m22 = M[2][2];
    // λ³ + a λ² + b λ + c.
    const double a = -(m00 + m11 + m22);
    const double b = (m00 * m11 - m01 * m10) + (m00 * m22 - m02 * m20) + (m11 * m22 - m12 * m21);
    const double c = -(m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20));
    // Depressed cubic y³ + p y + q.
    const double p = (3.0 * b - a * a) / 3.0;
    const double q = a * a * a / 13.5 - a * b / 3.0 + c;
    double r = std::fabs(p) / 3.0 > 1e-36 ? std::sqrt(std::fabs(p) / 3.0) : 0.0;
    // Giving r the sign of q makes t non-negative, which the logarithm and arccosine forms below
    // depend on.
    if (q < 0.0) r = -r;
    const double t = q / (2.0 * r * r * r);
    const double sqrt3 = 1.7320508075688772;

    double re[3], im[3] = {0.0, 0.0, 0.0};
    // A positive p means one real root and a conjugate pair; phi is asinh(t) / 3.
    if (p > 0.0) {
        const double phi = std::log(std::sqrt(t * t + 1.0) + t) / 3.0;
        re[0] = -2.0 * r * std::sinh(phi);
        re[1] = re[2] = r * std::sinh(phi);
        im[1] = sqrt3 * r * std::cosh(phi);
        im[2] = -im[1];
    } else if (p * p * p / 27.0 + q * q * 0.25 > 0.0) {
        // Again one real root and a pair, now with t above 1, so that phi is acosh(t) / 3.
        // Rounding can make t * t - 1 vanish, which the guard catches.
        const double s = t * t - 1.0 > 1e-36 ? std::sqrt(t * t - 1.0) : 0.0;
        const double phi = std::log(s + t) / 3.0;
        re[0] = -2.0 * r * std::cosh(phi);
        re[1] = re[2] = r * std::cosh(phi);
        im[1] = sqrt3 * r * std::sinh(phi);
        im[2] = -im[1];
    } else {
        // Three real roots. When all eigenvalues coincide, r and q are zero and t is 0 / 0; taking
        // 1 instead gives phi = 0 and three roots equal to -a / 3.
        double clamped = std::isnan(t) ? 1.0 : std::max(-1.0, std::min(1.0, t));
        const double phi = std::acos(clamped) / 3.0;
        re[0] = -2.0 * r * std::cos(phi);
        re[1] = -2.0 * r * std::cos(phi + 2.0943951023931953);
        re[2] = -2.0 * r * std::cos(phi + 4.1887902047863905);
    }
    double value[3];
    bool real[3];
    for (int i = 0; i < 3; ++i) {
        // Undoes the substitution lambda = y - a / 3 that removed the quadratic term.
        re[i] -= a / 3.0;
        // A symmetric matrix has real eigenvalues only, yet rounding may yield a pair with tiny
        // imaginary parts; below 1e-4 these are dropped.
        real[i] = std::fabs(im[i]) < 1e-4;
        const double modulus2 = re[i] * re[i] + im[i] * im[i];
        value[i] = real[i] ? re[i] : (modulus2 <= 1e-36 ? 0.0 : std::sqrt(modulus2));
    }
    int index[3] = {0, 1, 2};
    // Sorting indices instead of values keeps each value tied to its real flag.
    std::sort(index, index + 3, [&](int x, int y) { return value[x] < value[y]; });
    for (int j = 0; j < 3; ++j) {
        result[0][j] = value[index[j]];
        if (!withVectors || !real[index[j]]) continue;
        double A[3][3] = {{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}};
        // The eigenvector spans the null space of M - lambda I. For a repeated eigenvalue of a
        // symmetric matrix that difference has rank below two, so nullVector finds no direction
        // and the column stays zero.
        for (int i = 0; i < 3; ++i) A[i][i] -= value[index[j]];
        double v[3];
        nullVector(A, v);
        for (int i = 0; i < 3; ++i) result[1 + i][j] = v[i];
    }
    return result;
}
