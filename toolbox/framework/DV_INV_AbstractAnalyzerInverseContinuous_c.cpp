/*
 * Passes reference data through to the goal function the optimizer is bound to, and looks up the
 * type names of both on first request.
 */
#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseContinuous_c.h"

void DV_INV_AbstractAnalyzerInverseContinuous_c::setReferenceData(CON_Matrix_t<double>& data)
{
    m_Optimizer.m_GoalFunction.setReferenceData(data);
}

const std::string& DV_INV_AbstractAnalyzerInverseContinuous_c::getGoalFunctionTypeName() const
{
    // An empty cache means not asked yet; later calls answer the stored copy.
    if (m_goalFunctionTypeName.empty()) m_goalFunctionTypeName = m_Optimizer.getGoalFunctionTypeName();
    return m_goalFunctionTypeName;
}

const std::string& DV_INV_AbstractAnalyzerInverseContinuous_c::getOptimizerTypeName() const
{
    if (m_optimizerTypeName.empty()) m_optimizerTypeName = m_Optimizer.getTypeName();
    return m_optimizerTypeName;
}
