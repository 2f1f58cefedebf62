#include "inverse/DV_GOA_GoalFunctionDipoleFixed_c.h"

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

double DV_GOA_GoalFunctionDipoleFixed_c::computeGoalFunction(CON_Matrix_t<double>& parameters)
{
    double value = relativeResidualWithVolumePenalty(parameters);
    if (m_bPenaltyNotRadial) {
        const int n = static_cast<int>(parameters.length());
        CON_Matrix_t<double> positions;
        positions.allocate_or_clear(3, n);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < n; ++j) positions[k][j] = parameters[k][j];
        value += computePenalty_NotRadial(positions, orientations(parameters));
    }
    return value;
}

double DV_GOA_GoalFunctionDipoleFixed_c::computePenalty_NotRadial(const CON_Matrix_t<double>& positions,
                                                                 const CON_Matrix_t<double>& orientations)
{
    double largest = 0.0;
    CON_Vector_t<double> position(3, 0.0), radial;
    for (int j = 0; j < static_cast<int>(positions.length()); ++j) {
        for (int k = 0; k < 3; ++k) position[k] = positions[k][j];
        RadialDirection(position, radial);
        const double r[3] = {radial[0], radial[1], radial[2]};
        const double o[3] = {orientations[0][j], orientations[1][j], orientations[2][j]};
        const double cosine = std::fabs(o[0] * r[0] + o[1] * r[1] + o[2] * r[2]) / (norm3(r) * norm3(o) + 1e-30);
        largest = std::max(largest, cosine);
    }
    return 10.0 * largest;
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
