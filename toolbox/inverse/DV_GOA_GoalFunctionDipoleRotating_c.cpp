/*
 * Evaluates dipoles by position alone: with no directions given, the gain has three Cartesian
 * columns per dipole, so every moment direction is fitted linearly instead of searched. The value,
 * the residual and the moments are all delegated to shared helpers.
 */
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"

const std::string& DV_GOA_GoalFunctionDipoleRotating_c::getTypeName() const
{
    static const std::string name = "Goal_Function_Dipole_Rotating";
    return name;
}

void DV_GOA_GoalFunctionDipoleRotating_c::ProjectionMatrix(const CON_Matrix_t<double>& parameters,
                                                          CON_Matrix_t<double>& residual)
{
    CON_Matrix_t<double> noDirections, gain;
    // The empty direction matrix requests the Cartesian gain, so n dipoles give 3n columns.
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
    // For n = 2, dipole 1 at sample 3 lands in column 3·2 + 1 = 7.
    rotatingMoments(estimate, fits, n, moments);
}
