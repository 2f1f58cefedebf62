#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleFixed_c.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

/// Unit orientation of the angles (φ, θ). The angle is brought into [0, π] first, which
/// changes the orientation only by rounding; a θ beyond ±1000 is taken as 0.
void orientationOf(double phi, double theta, double out[3])
{
    if (std::fabs(theta) > 1000.0) theta = 0.0;
    while (std::fabs(theta) > 2.0 * kPi) theta += theta > 0.0 ? -2.0 * kPi : 2.0 * kPi;
    if (theta < 0.0 && theta > -kPi) {
        phi += kPi;
        theta = -theta;
    }
    if (theta < -kPi) theta = 2.0 * kPi - std::fabs(theta);
    if (theta > kPi) {
        phi += kPi;
        theta = 2.0 * kPi - theta;
    }
    out[0] = std::sin(theta) * std::cos(phi);
    out[1] = std::sin(theta) * std::sin(phi);
    out[2] = std::cos(theta);
}

double norm3(const double v[3])
{
    const double sum = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return sum > 0.0 ? std::sqrt(sum) : 0.0;
}

}  // namespace

const std::string& DV_GOA_GoalFunctionDipoleFixed_c::getTypeName() const
{
    static const std::string name = "Goal_Function_Dipole_Fixed";
    return name;
}

CON_Matrix_t<double> DV_GOA_GoalFunctionDipoleFixed_c::orientations(const CON_Matrix_t<double>& parameters)
{
    const int n = static_cast<int>(parameters.length());
    CON_Matrix_t<double> O;
    O.allocate_or_clear(3, n);
    for (int j = 0; j < n; ++j) {
        double o[3];
        orientationOf(parameters[3][j], parameters[4][j], o);
        for (int k = 0; k < 3; ++k) O[k][j] = o[k];
    }
    return O;
}

void DV_GOA_GoalFunctionDipoleFixed_c::ProjectionMatrix(const CON_Matrix_t<double>& parameters,
                                                       CON_Matrix_t<double>& residual)
{
    const CON_Matrix_t<double> O = orientations(parameters);
    CON_Matrix_t<double> gain;
    m_Simulator.computeGainMatrix(static_cast<int>(parameters.length()), parameters, O, gain);
    residualOfGain(gain, residual);
}

double DV_GOA_GoalFunctionDipoleFixed_c::radialCosine(const CON_Matrix_t<double>& positions,
                                                     const CON_Matrix_t<double>& orientations, int j)
{
    CON_Vector_t<double> position(3, 0.0), radial;
    for (int k = 0; k < 3; ++k) position[k] = positions[k][j];
    RadialDirection(position, radial);
    double r[3] = {radial[0], radial[1], radial[2]};
    // Without a centre the radial direction's sign is that of a singular vector: it is
    // turned outward, away from the origin, so that the sign follows the orientation.
    if (r[0] * position[0] + r[1] * position[1] + r[2] * position[2] < 0.0)
        for (double& v : r) v = -v;
    const double o[3] = {orientations[0][j], orientations[1][j], orientations[2][j]};
    return (o[0] * r[0] + o[1] * r[1] + o[2] * r[2]) / (norm3(r) * norm3(o) + 1e-30);
}

CON_Matrix_t<double> DV_GOA_GoalFunctionDipoleFixed_c::positions(const CON_Matrix_t<double>& parameters)
{
    const int n = static_cast<int>(parameters.length());
    CON_Matrix_t<double> P;
    P.allocate_or_clear(3, n);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < n; ++j) P[k][j] = parameters[k][j];
    return P;
}

double DV_GOA_GoalFunctionDipoleFixed_c::computeGoalFunction(CON_Matrix_t<double>& parameters)
{
    double value = relativeResidualWithVolumePenalty(parameters);
    if (m_bPenaltyNotRadial) value += computePenalty_NotRadial(positions(parameters), orientations(parameters));
    return value;
}

double DV_GOA_GoalFunctionDipoleFixed_c::computePenalty_NotRadial(const CON_Matrix_t<double>& positions,
                                                                 const CON_Matrix_t<double>& orientations)
{
    double largest = 0.0;
    for (int j = 0; j < static_cast<int>(positions.length()); ++j)
        largest = std::max(largest, std::fabs(radialCosine(positions, orientations, j)));
    return 10.0 * largest;
}

void DV_GOA_GoalFunctionDipoleFixed_c::penaltyResiduals(const CON_Matrix_t<double>& parameters,
                                                        std::vector<double>& residuals)
{
    residuals.clear();
    if (!m_bPenaltyNotRadial) return;
    // One residual per dipole, √(10 S) times its radial cosine c (S the data's power): its
    // square over S, 10 c², agrees with the penalty 10 |c| for a tangential (0) and a
    // radial (10) dipole. Being linear in c, its model keeps every dipole tangential to
    // first order, and at this weight the data's directions keep a share of the scaled
    // normal matrix large enough for small dampings to take near Gauss-Newton steps (a
    // weight that grows as c vanishes would damp them into steps of a fraction of a mm).
    const double weight = std::sqrt(10.0 * penaltyScale());
    const CON_Matrix_t<double> P = positions(parameters), O = orientations(parameters);
    for (int j = 0; j < static_cast<int>(P.length()); ++j) residuals.push_back(weight * radialCosine(P, O, j));
}

void DV_GOA_GoalFunctionDipoleFixed_c::linearEstimation(CON_Matrix_t<double>& parameters,
                                                       CON_Matrix_t<double>& moments)
{
    const int n = static_cast<int>(parameters.length());
    CON_Matrix_t<double> estimate;
    const bool fits = estimateMoments(parameters, orientations(parameters), 1, estimate);

    const int samples = GetReferenceDataLength();
    moments.allocate_or_clear(1, static_cast<long>(n) * samples);
    for (int t = 0; t < samples; ++t)
        for (int i = 0; i < n; ++i)
            moments[0][i + n * t] = fits ? estimate[i][t] : std::numeric_limits<double>::quiet_NaN();
}
