/*
 * Supplies the dipole goal functions with a penalised goal value for a parameter matrix and with
 * the normal equations for a step from it. Both start from the derived class's ProjectionMatrix,
 * which may use residualOfGain, and both measure against m_ReferenceData. Penalties enter by two
 * routes: the search-volume penalty is added to the goal value here, while the step sees only what
 * the derived penaltyResiduals returns, corrected for curvature at the end. The radial and
 * tangential directions depend on the centre kept by usePenalty_NotRadial, and fall back to a
 * singular value decomposition of the simulator's gain when there is none.
 */
#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/INV_OptimizerVectors.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The cast selects the protected constructor; without it, overload resolution would pick this same
// constructor again. Objects built this way hold a DV_INV_AnalyzerInverseLinear_c, which the
// downcast in getLinearEstimator relies on.
DV_GOA_AbstractGoalFunctionEEGMEG_c::DV_GOA_AbstractGoalFunctionEEGMEG_c(
    const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_BRE_AbstractCriteria_c& criteria, DV_SEA_AbstractSearchVolume_c& searchVolume,
    DV_INV_AnalyzerInverseLinear_c& linearEstimator)
    : DV_GOA_AbstractGoalFunctionEEGMEG_c(referenceData, simulator, criteria, searchVolume,
                                          static_cast<DV_INV_AbstractAnalyzerInverseDiscrete_c&>(linearEstimator))
{
}

DV_GOA_AbstractGoalFunctionEEGMEG_c::DV_GOA_AbstractGoalFunctionEEGMEG_c(
    const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_BRE_AbstractCriteria_c& criteria, DV_SEA_AbstractSearchVolume_c& searchVolume,
    DV_INV_AbstractAnalyzerInverseDiscrete_c& linearEstimator)
    : m_Simulator(simulator),
      m_Criteria(criteria),
      m_SearchVolume(searchVolume),
      m_LinearEstimator(linearEstimator),
      m_ReferenceData(referenceData),
      m_bPenaltyNotRadial(false),
      m_JacobiStepWidth(kDefaultJacobiStepWidth)
{
    // The members are initialised by now, so the estimator is handed this object's copy of the
    // data and not the caller's matrix.
    m_LinearEstimator.setReferenceData(m_ReferenceData);
    m_LinearEstimator.setSimulator(m_Simulator);
}

double DV_GOA_AbstractGoalFunctionEEGMEG_c::computePenaltySearchVolume(double& distance)
{
    // The two branches meet at the surface: both tend to 1 at distance 0, and the slope 2300 is
    // close to that of the exponential there, 1000 ln 10 = 2302.6. With distances in metres, 1 mm
    // outside costs 1 + 2.3 + 1 = 4.3, while 1 mm inside costs 0.1 and 5 mm inside only 1e-5.
    if (distance > 0.0) return 1.0 + 2300.0 * distance + 1e6 * distance * distance;
    return std::pow(10.0, 1000.0 * distance);
}

void DV_GOA_AbstractGoalFunctionEEGMEG_c::usePenalty_NotRadial(bool use, CON_Vector_t<double>& centre)
{
    // The flag and the centre are independent: a three-entry centre is kept even when `use` is
    // false, and RadialDirection and TangentialDirection look only at the centre's length. Passing
    // a centre therefore changes both directions whether or not the penalty is on.
    m_bPenaltyNotRadial = use;
    if (centre.length() == 3) m_NotRadialCenter = centre;
    else m_NotRadialCenter.clear();
}

bool DV_GOA_AbstractGoalFunctionEEGMEG_c::decomposeGainAt(const CON_Vector_t<double>& position,
                                                          CON_Vector_t<double>& values, CON_Matrix_t<double>& vectors)
{
    CON_Matrix_t<double> P(3, 1, 0.0), noDirections, gain;
    for (int k = 0; k < 3; ++k) P[k][0] = position[k];
    m_Simulator.computeGainMatrix(1, P, noDirections, gain);
    // The callers read three singular values and a 3 x 3 set of right vectors, so a gain with
    // fewer than three rows or without exactly three columns is refused before the decomposition.
    if (gain.height() < 3 || gain.length() != 3) return false;
    SVD(gain, values, vectors);
    return true;
}

void DV_GOA_AbstractGoalFunctionEEGMEG_c::RadialDirection(const CON_Vector_t<double>& position,
                                                          CON_Vector_t<double>& direction)
{
    direction.allocate(3);
    // Zeroed first because the early returns below leave it as it is, which is how callers learn
    // that no direction was found.
    direction = 0.0;
    if (m_NotRadialCenter.length() == 3) {
        for (int k = 0; k < 3; ++k) direction[k] = position[k] - m_NotRadialCenter[k];
        return;
    }
    CON_Vector_t<double> s;
    CON_Matrix_t<double> V;
    if (!decomposeGainAt(position, s, V)) return;

    // The smallest non-zero singular value; index 3 stands for "none yet".
    double picked = s[0];
    int index = 0;
    // An unusable first value (zero, not a number or huge) must not start the minimum search, so
    // the search begins from 1e35 with no index. The loop below then takes only non-zero smaller
    // values; comparisons with not-a-number are false, so such entries are passed over as well.
    if (s[0] == 0.0 || std::isnan(s[0]) || s[0] >= 1e35) {
        picked = 1e35;
        index = 3;
    }
    for (int k = 1; k < 3; ++k)
        if (s[k] != 0.0 && s[k] < picked) {
            picked = s[k];
            index = k;
        }
    // The maximum is searched for separately, so nothing here depends on the order of the singular
    // values. For values 5, 2, 0.3 the limit is about 0.5, and 0.3 passes, giving column 2 of V;
    // for 5, 2, 1 the weakest value is above the limit and the direction stays zero.
    double largest = s[0] > 0.0 ? s[0] : 0.0;
    for (int k = 1; k < 3; ++k)
        if (s[k] > largest) largest = s[k];

    // The weakest orientation counts only when it is clearly weaker than the best one.
    if (index == 3 || picked > static_cast<double>(0.1f) * largest) return;
    for (int k = 0; k < 3; ++k) direction[k] = V[k][index];
}

void DV_GOA_AbstractGoalFunctionEEGMEG_c::TangentialDirection(const CON_Vector_t<double>& position,
                                                              CON_Vector_t<double>& direction)
{
    direction.allocate(3);
    direction = 0.0;
    if (m_NotRadialCenter.length() == 3) {
        // This is the offset from the centre crossed with the z axis, hence perpendicular to the
        // radial direction: an offset of (0.03, 0.04, 0.05) gives (0.04, -0.03, 0), whose dot
        // product with it is 0.0012 - 0.0012 = 0. Positions on the z line through the centre give
        // the zero vector.
        direction[0] = position[1] - m_NotRadialCenter[1];
        direction[1] = -(position[0] - m_NotRadialCenter[0]);
        return;
    }
    CON_Vector_t<double> s;
    CON_Matrix_t<double> V;
    if (!decomposeGainAt(position, s, V)) return;

    // Only a value strictly above zero sets the index, so an all-zero or not-a-number
    // decomposition keeps -1 and leaves the direction zero.
    int index = -1;
    double largest = 0.0;
    for (int k = 0; k < 3; ++k)
        if (s[k] > largest) {
            largest = s[k];
            index = k;
        }
    if (index < 0) return;
    for (int k = 0; k < 3; ++k) direction[k] = V[k][index];
}

void DV_GOA_AbstractGoalFunctionEEGMEG_c::residualOfGain(CON_Matrix_t<double>& gain,
                                                         CON_Matrix_t<double>& residual) const
{
    CON_Matrix_t<double> inverse, moments, model;
    PseudoInverse(gain, inverse, 1e-6);
    // Applying the pseudo-inverse to the data first keeps the intermediate at gain columns x
    // samples; forming gain times inverse first would build a channels x channels matrix.
    CON_Matrix_t<double>::multiply(inverse, m_ReferenceData, moments);
    CON_Matrix_t<double>::multiply(gain, moments, model);
    residual = m_ReferenceData - model;
}

double DV_GOA_AbstractGoalFunctionEEGMEG_c::relativeResidualWithVolumePenalty(CON_Matrix_t<double>& parameters)
{
    CON_Matrix_t<double> residual;
    ProjectionMatrix(parameters, residual);
    // Comparing with an all-zero matrix turns the two-matrix criterion into a measure of the
    // residual's own size.
    const CON_Matrix_t<double> zero(m_ReferenceData.height(), m_ReferenceData.length(), 0.0);
    double value = m_Criteria.computeCriteria(residual, zero);

    // Per-sample powers of the data and of the residual.
    const int channels = static_cast<int>(m_ReferenceData.height());
    const int samples = static_cast<int>(m_ReferenceData.length());
    std::vector<double> dataPower(samples, 0.0), residualPower(samples, 0.0);
    const bool residualFits = residual.height() == m_ReferenceData.height() && residual.length() == m_ReferenceData.length();
    for (int c = 0; c < channels; ++c) {
        const double* d = m_ReferenceData.rowdata(c);
        const double* r = residualFits ? residual.rowdata(c) : nullptr;
        for (int t = 0; t < samples; ++t) {
            dataPower[t] += d[t] * d[t];
            if (r) residualPower[t] += r[t] * r[t];
        }
    }
    double total = 0.0;
    for (double p : dataPower) total += p;
    if (total > 0.0) value /= total;

    // The slots are laid out by sample count: with 3 samples there are 8 entries, the percentages
    // in 2..4 and the sample norms in 5..7. Clearing them first leaves 0 percent for samples
    // without power, where the division below is skipped.
    m_AdditionalGoalFunctionValues.allocate(2 * samples + 2);
    m_AdditionalGoalFunctionValues = 0.0;
    m_AdditionalGoalFunctionValues[0] = value;
    m_AdditionalGoalFunctionValues[1] = total > 0.0 ? std::sqrt(total) : 0.0;
    for (int t = 0; t < samples; ++t) {
        // A sample with data power 4 and residual power 1 is 75 percent explained.
        if (dataPower[t] > 0.0) m_AdditionalGoalFunctionValues[2 + t] = 100.0 * (1.0 - residualPower[t] / dataPower[t]);
        m_AdditionalGoalFunctionValues[samples + 2 + t] = std::sqrt(dataPower[t]);
    }

    // Entry 0 of the additional values was stored above, so it stays free of this penalty; only
    // the returned value includes it. The penalty adds up over dipoles, so two dipoles lying
    // exactly on the surface add 2.
    if (m_SearchVolume.isValidSearchVolume() && parameters.length() > 0) {
        CON_Vector_t<double> position(3, 0.0);
        for (int i = 0; i < static_cast<int>(parameters.length()); ++i) {
            for (int k = 0; k < 3; ++k) position[k] = parameters[k][i];
            double distance = m_SearchVolume.DistanceToSurface(position);
            value += computePenaltySearchVolume(distance);
        }
    }
    return value;
}

bool DV_GOA_AbstractGoalFunctionEEGMEG_c::estimateMoments(const CON_Matrix_t<double>& parameters,
                                                          const CON_Matrix_t<double>& directions,
                                                          int componentsPerDipole, CON_Matrix_t<double>& estimate)
{
    const int n = static_cast<int>(parameters.length());
    DV_GRI_GridGeneratorSingleDipoles_c dipoles;
    CON_Vector_t<double> position(3, 0.0), direction;
    // Without direction rows the vector stays empty, the copy loop below does nothing, and each
    // node is added with an empty direction.
    if (directions.height() > 0) direction.allocate(static_cast<int>(directions.height()));
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) position[k] = parameters[k][i];
        for (int k = 0; k < static_cast<int>(direction.length()); ++k) direction[k] = directions[k][i];
        dipoles.addSourceSpaceNode(position, direction);
    }
    m_LinearEstimator.setGridGenerator(dipoles);
    m_LinearEstimator.setReferenceData(m_ReferenceData);
    m_LinearEstimator.run();
    return m_LinearEstimator.getResult(estimate) &&
           estimate.height() == static_cast<unsigned>(componentsPerDipole * n) &&
           estimate.length() == m_ReferenceData.length();
}

bool DV_GOA_AbstractGoalFunctionEEGMEG_c::computeJacobiMatrix(CON_Matrix_t<double>& parameters,
                                                              CON_Matrix_t<double>& normal,
                                                              CON_Vector_t<double>& gradient, CON_Matrix_t<bool> used)
{
    const int rows = static_cast<int>(parameters.height()), columns = static_cast<int>(parameters.length());
    const bool masked = used.height() == parameters.height() && used.length() == parameters.length();

    std::vector<std::pair<int, int>> optimised;  // (row, column), row by row
    double largest = 0.0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!masked || used[r][c]) {
                optimised.emplace_back(r, c);
                largest = std::max(largest, std::fabs(parameters[r][c]));
            }
    const int n = static_cast<int>(optimised.size());
    // The step is absolute and shared: with the default width, entries up to 0.08 give h = 8e-7,
    // but an angle of 1.5 among the optimised entries raises it to 1.5e-5 for the positions too.
    // The fallback keeps the division by 2h defined when every optimised entry is zero.
    const double h = largest != 0.0 ? largest * m_JacobiStepWidth : 1e-8;

    const int channels = static_cast<int>(m_ReferenceData.height()), samples = static_cast<int>(m_ReferenceData.length());
    const long elements = static_cast<long>(channels) * samples;
    normal.allocate_or_clear(n, n);
    gradient.allocate_or_clear(n);
    if (elements == 0) return true;  // no data: J has no rows

    // Row k of Jt is column k of J, the flattened residual derivative: the data entries,
    // then the penalty residuals.
    std::vector<double> extra, extraPlus, extraMinus;
    // This call fixes the number of penalty rows. The loops below index the shifted results by
    // this count, so an override of penaltyResiduals must return the same number of entries for
    // the shifted parameters.
    penaltyResiduals(parameters, extra);
    const long rowsOfJ = elements + static_cast<long>(extra.size());
    CON_Matrix_t<double> Jt;
    Jt.allocate_or_clear(n, rowsOfJ);
    // The minus sign makes J the derivative of the model rather than of the residual, so solving
    // normal * step = gradient gives a step to be added to the parameters. The floor keeps a
    // parameter without any influence from producing an exactly zero diagonal entry in the normal
    // matrix.
    const auto derivative = [h](double plus, double minus) {
        const double value = -(plus - minus) / (2.0 * h);
        return std::fabs(value) < 1e-50 ? 1e-50 : value;
    };
    CON_Matrix_t<double> shifted(parameters), plus, minus;
    for (int k = 0; k < n; ++k) {
        const int r = optimised[k].first, c = optimised[k].second;
        const double original = parameters[r][c];
        shifted[r][c] = original + h;
        ProjectionMatrix(shifted, plus);
        penaltyResiduals(shifted, extraPlus);
        shifted[r][c] = original - h;
        ProjectionMatrix(shifted, minus);
        penaltyResiduals(shifted, extraMinus);
        // Restored from the saved value, since undoing the shift by arithmetic could leave a
        // rounding error that later columns would inherit.
        shifted[r][c] = original;
        double* column = Jt.rowdata(k);
        for (int i = 0; i < channels; ++i) {
            const double* p = plus.rowdata(i);
            const double* m = minus.rowdata(i);
            for (int j = 0; j < samples; ++j) column[static_cast<long>(i) * samples + j] = derivative(p[j], m[j]);
        }
        for (size_t e = 0; e < extra.size(); ++e) column[elements + static_cast<long>(e)] = derivative(extraPlus[e], extraMinus[e]);
    }

    // JᵀJ is symmetric, so only the upper triangle is summed and then mirrored. Storing J
    // transposed makes each sum run along two contiguous rows.
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) {
            const double* x = Jt.rowdata(a);
            const double* y = Jt.rowdata(b);
            double sum = 0.0;
            for (long e = 0; e < rowsOfJ; ++e) sum += x[e] * y[e];
            normal[a][b] = normal[b][a] = sum;
        }

    CON_Matrix_t<double> residual;
    ProjectionMatrix(parameters, residual);
    for (int k = 0; k < n; ++k) {
        const double* x = Jt.rowdata(k);
        double sum = 0.0;
        for (int i = 0; i < channels; ++i) {
            const double* res = residual.rowdata(i);
            for (int j = 0; j < samples; ++j) sum += x[static_cast<long>(i) * samples + j] * res[j];
        }
        for (size_t e = 0; e < extra.size(); ++e) sum += x[elements + static_cast<long>(e)] * extra[e];
        gradient[k] = sum;
    }
    // This must come last, as it needs the finished normal matrix and gradient to compute its
    // trial step. It changes only the gradient.
    if (!extra.empty()) correctPenaltyCurvature(parameters, optimised, Jt, elements, extra, normal, gradient);
    return true;
}

// A penalty residual that must stay zero (a tangential dipole) defines a curved set in the
// parameters: the radial direction turns with the position and the orientation is two
// angles. The Gauss-Newton step keeps the residuals' linear model at zero, so a long step
// leaves the set at second order, and an exact penalty such as 10 |c| then rejects it; the
// optimizer's damping settles where the steps are short enough, and the fit creeps toward
// the optimum by a fraction of its distance per iteration. Shifting the residuals' values
// by their model's error at the end of the undamped step (a second-order correction) lets
// that step land on the set to third order, so full steps are accepted near the optimum.
void DV_GOA_AbstractGoalFunctionEEGMEG_c::correctPenaltyCurvature(const CON_Matrix_t<double>& parameters,
                                                                  const std::vector<std::pair<int, int>>& optimised,
                                                                  const CON_Matrix_t<double>& Jt, long offset,
                                                                  const std::vector<double>& penalties,
                                                                  const CON_Matrix_t<double>& normal,
                                                                  CON_Vector_t<double>& gradient)
{
    // The undamped step, scaled as the optimizer scales its normal equations.
    const int n = static_cast<int>(optimised.size());
    // Parameters whose diagonal entry falls below this share of the matrix's scale get d = 0, and
    // with it a zero row, a zero right-hand side and no step, which avoids dividing by a vanishing
    // number.
    const double negligible = 1e-36 * INV_normalEquationScale(normal);
    std::vector<double> d(n, 0.0);
    for (int i = 0; i < n; ++i) d[i] = normal[i][i] > negligible ? std::sqrt(normal[i][i]) : 0.0;
    // Dividing by d on both sides gives the kept parameters a unit diagonal, so positions and
    // angles of very different magnitude face the singular value cutoff on equal terms. With
    // diagonal entries 1e4 and 1e-2, d is 100 and 0.1, and an off-diagonal 5 becomes 0.5.
    CON_Matrix_t<double> scaled(n, n, 0.0), b(n, 1, 0.0), y;
    for (int i = 0; i < n; ++i) {
        if (d[i] == 0.0) continue;
        for (int j = 0; j < n; ++j)
            if (d[j] != 0.0) scaled[i][j] = normal[i][j] / (d[i] * d[j]);
        b[i][0] = gradient[i] / d[i];
    }
    PseudoInverseAndSolve(n, n, 1, scaled, b, y);
    std::vector<double> step(n, 0.0);
    CON_Matrix_t<double> end(parameters);
    for (int k = 0; k < n; ++k) {
        // The solution is in scaled units, so a second division by d returns it to parameter
        // units.
        if (d[k] != 0.0) step[k] = y[k][0] / d[k];
        end[optimised[k].first][optimised[k].second] += step[k];
    }

    std::vector<double> atEnd;
    penaltyResiduals(end, atEnd);
    if (atEnd.size() != penalties.size()) return;
    // J is the negative derivative: the model at the end of the step is ρ - J_ρ y.
    std::vector<double> error(penalties.size());
    // Taking a lone penalty p² at p = 1: J = -2, the step is -0.5, the penalty at its end is 0.25
    // and the linear model predicts 0, so the error is 0.25. The gradient goes from -2 to -2.5,
    // and the step of -0.625 reaches a penalty of about 0.14 instead of 0.25.
    for (size_t e = 0; e < penalties.size(); ++e) {
        error[e] = atEnd[e] - penalties[e];
        for (int k = 0; k < n; ++k) error[e] += Jt.rowdata(k)[offset + static_cast<long>(e)] * step[k];
        // Checking every error before the gradient is touched means that a non-finite penalty
        // leaves the gradient wholly uncorrected, never partly changed.
        if (!std::isfinite(error[e])) return;
    }
    for (size_t e = 0; e < penalties.size(); ++e)
        for (int k = 0; k < n; ++k) gradient[k] += Jt.rowdata(k)[offset + static_cast<long>(e)] * error[e];
}

double DV_GOA_AbstractGoalFunctionEEGMEG_c::penaltyScale() const
{
    double power = 0.0;
    for (unsigned c = 0; c < m_ReferenceData.height(); ++c) {
        const double* d = m_ReferenceData.rowdata(static_cast<int>(c));
        for (unsigned t = 0; t < m_ReferenceData.length(); ++t) power += d[t] * d[t];
    }
    // A not-a-number power fails the comparison too and gives 1, so weights derived from this
    // scale stay positive.
    return power > 0.0 ? power : 1.0;
}

void DV_GOA_AbstractGoalFunctionEEGMEG_c::rotatingMoments(const CON_Matrix_t<double>& estimate, bool fits, int n,
                                                          CON_Matrix_t<double>& moments)
{
    const int samples = GetReferenceDataLength();
    CON_Matrix_t<double> orientation, magnitude;
    orientation.allocate_or_clear(3, static_cast<long>(n) * samples);
    magnitude.allocate_or_clear(1, static_cast<long>(n) * samples);
    for (int t = 0; t < samples; ++t)
        for (int i = 0; i < n; ++i) {
            // With 2 dipoles, sample 3 of dipole 1 goes to column 7 and is read from rows 1, 3 and
            // 5 of the estimate's column 3. When the estimate does not fit, it is not read at all.
            const int column = t * n + i;
            if (!fits) {
                for (int k = 0; k < 3; ++k) orientation[k][column] = std::numeric_limits<double>::quiet_NaN();
                magnitude[0][column] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            const double x = estimate[i][t], y = estimate[n + i][t], z = estimate[2 * n + i][t];
            const double m = std::sqrt(x * x + y * y + z * z);
            // A moment of (3, 0, 4) gives magnitude 5 and orientation (0.6, 0, 0.8); a zero moment
            // skips the division and keeps the cleared orientation.
            if (m > 0.0) {
                orientation[0][column] = x / m;
                orientation[1][column] = y / m;
                orientation[2][column] = z / m;
            }
            magnitude[0][column] = m;
        }
    moments = orientation & magnitude;
}
