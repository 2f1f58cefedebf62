/*
 * Evaluates rotating dipoles against stacked lead fields and estimates their moments. The
 * parameter matrix carries positions together with node indices and a configuration, and
 * linearEstimation() moves the latter two into the shared estimator before asking for moments.
 */
#include "toolbox/inverse/GOA_GoalFunctionDipoleRotatingCondFit_c.h"

#include "toolbox/utilities/Error.h"

const std::string& GOA_GoalFunctionDipoleRotatingCondFit_c::getTypeName() const
{
    static const std::string name = "Goal_Function_Dipole_Rotating";
    return name;
}

void GOA_GoalFunctionDipoleRotatingCondFit_c::ProjectionMatrix(const CON_Matrix_t<double>& parameters,
                                                               CON_Matrix_t<double>& residual)
{
    CON_Matrix_t<double> noDirections, gain;
    m_Simulator.computeGainMatrix(static_cast<int>(parameters.length()), parameters, noDirections, gain);
    residualOfGain(gain, residual);
}

double GOA_GoalFunctionDipoleRotatingCondFit_c::computeGoalFunction(CON_Matrix_t<double>& parameters)
{
    return relativeResidualWithVolumePenalty(parameters);
}

void GOA_GoalFunctionDipoleRotatingCondFit_c::linearEstimation(CON_Matrix_t<double>& parameters,
                                                               CON_Matrix_t<double>& moments)
{
    const int n = static_cast<int>(parameters.length());
    // Rows 3 and 4 and column 0 are read below, so a smaller matrix has to be stopped here.
    if (parameters.height() < 5 || n < 1)
        throw Error("GOA_GoalFunctionDipoleRotatingCondFit_c::linearEstimation()", "Wrong index!", 3);
    CON_Vector_t<int> nodes(n, 0);
    for (int j = 0; j < n; ++j) nodes[j] = static_cast<int>(parameters[3][j]);
    // Both values stay set on the estimator after the call, so they must be renewed before each
    // estimate or it would use the previous dipoles' nodes. Column 0 alone supplies the
    // configuration for all dipoles.
    m_CondFitEstimator.setNodeNumbers(nodes);
    m_CondFitEstimator.setConductConfig(static_cast<int>(parameters[4][0]));
    CON_Matrix_t<double> estimate;
    const bool fits = estimateMoments(parameters, CON_Matrix_t<double>(), 3, estimate);
    rotatingMoments(estimate, fits, n, moments);
}
