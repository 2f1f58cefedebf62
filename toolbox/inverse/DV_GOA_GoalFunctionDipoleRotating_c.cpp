#include "inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"

#include <cmath>
#include <limits>

const std::string& DV_GOA_GoalFunctionDipoleRotating_c::getTypeName() const
{
    static const std::string name = "Goal_Function_Dipole_Rotating";
    return name;
}

void DV_GOA_GoalFunctionDipoleRotating_c::ProjectionMatrix(const CON_Matrix_t<double>& parameters,
                                                          CON_Matrix_t<double>& residual)
{
    CON_Matrix_t<double> noDirections, gain;
    m_Simulator.computeGainMatrix(static_cast<int>(parameters.length()), parameters, noDirections, gain);
    residualOfGain(gain, residual);
}

double DV_GOA_GoalFunctionDipoleRotating_c::computeGoalFunction(CON_Matrix_t<double>& parameters)
{
    return relativeResidualWithVolumePenalty(parameters);
}

void DV_GOA_GoalFunctionDipoleRotating_c::linearEstimation(CON_Matrix_t<double>& parameters,
                                                          CON_Matrix_t<double>& moments)
{
    const int n = static_cast<int>(parameters.length());
    CON_Matrix_t<double> estimate;
    const bool fits = estimateMoments(parameters, CON_Matrix_t<double>(), 3, estimate);

    const int samples = GetReferenceDataLength();
    CON_Matrix_t<double> orientation, magnitude;
    orientation.allocate_or_clear(3, static_cast<long>(n) * samples);
    magnitude.allocate_or_clear(1, static_cast<long>(n) * samples);
    for (int t = 0; t < samples; ++t)
        for (int i = 0; i < n; ++i) {
            const int column = t * n + i;
            if (!fits) {
                for (int k = 0; k < 3; ++k) orientation[k][column] = std::numeric_limits<double>::quiet_NaN();
                magnitude[0][column] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            const double x = estimate[i][t], y = estimate[n + i][t], z = estimate[2 * n + i][t];
            const double m = std::sqrt(x * x + y * y + z * z);
            if (m > 0.0) {
                orientation[0][column] = x / m;
                orientation[1][column] = y / m;
                orientation[2][column] = z / m;
            }
            magnitude[0][column] = m;
        }
    moments = orientation & magnitude;
}
