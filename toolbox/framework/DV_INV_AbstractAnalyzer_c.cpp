/*
 * Gates access to an analyzer's result on its execution flag.
 */
#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"

bool DV_INV_AbstractAnalyzerInverse_c::getResult(CON_Matrix_t<double>& result) const
{
    if (m_bExecutionState) result = m_Result;
    return m_bExecutionState;
}
