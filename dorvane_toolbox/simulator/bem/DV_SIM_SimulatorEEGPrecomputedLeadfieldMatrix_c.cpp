/*
 * Answers gain requests with a stored lead field instead of computing one. The short form of
 * computeGainMatrix assigns it as it stands, while the form with dipoles first compares the number
 * of columns requested and throws on a mismatch. Positions are ignored in both.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "toolbox/utilities/Error.h"

#include <string>

bool DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c::isValidSimulator()
{
    return m_LeadfieldMatrix.height() > 0 && m_LeadfieldMatrix.length() > 0 && m_LeadfieldMatrix.exist();
}

void DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c::computeGainMatrix(const CON_Vector_t<double>&,
                                                                        CON_Matrix_t<double>& gain)
{
    gain = m_LeadfieldMatrix;
}

void DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c::computeGainMatrix(int numberOfDipoles,
                                                                        const CON_Matrix_t<double>&,
                                                                        const CON_Matrix_t<double>& directions,
                                                                        CON_Matrix_t<double>& gain)
{
    // One column per dipole and direction: 1000 dipoles with 3 directions need 3000 columns. The
    // cast comes before the product, so it is formed in long.
    const long expected = static_cast<long>(DV_SIM_directionCount(directions)) * numberOfDipoles;
    if (expected == static_cast<long>(m_LeadfieldMatrix.length())) {
        gain = m_LeadfieldMatrix;
        return;
    }
    // A lead field of another source space: serving any matrix would be silently wrong.
    gain.clear();
    throw Error("DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c::computeGainMatrix()",
                "The stored lead field has " + std::to_string(m_LeadfieldMatrix.length()) +
                    " columns, the request needs " + std::to_string(expected) + ".",
                wq_error_wrongmodel);
}
