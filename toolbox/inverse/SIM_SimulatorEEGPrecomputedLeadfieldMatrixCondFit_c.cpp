/*
 * Answers gain requests by copying from a stack of lead fields held by reference, either whole or
 * cut down to one configuration's rows and the chosen nodes' columns. The cutting form checks its
 * parameters first, works out the list of source columns once and then applies it to each sensor
 * row. A refused request throws before the gain is touched.
 */
#include "toolbox/inverse/SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c.h"

#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"

#include <vector>

namespace {

[[noreturn]] void refuse(const char* what)
{
    throw Error(std::string("SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::computeGainMatrix(): ") + what,
                "Wrong index!", 3);
}

}  // namespace

SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c(
    const CON_Matrix_t<double>& leadfieldMatrix, int numberOfSensors)
    : m_leadfieldMatrix(leadfieldMatrix), m_numberOfSensors(numberOfSensors)
{
}

bool SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::isValidSimulator()
{
    return m_leadfieldMatrix.height() > 0 && m_leadfieldMatrix.length() > 0;
}

int SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::getNumberOfConfigurations() const
{
    // An incomplete last block is not counted: 130 rows at 64 sensors give 2.
    return m_numberOfSensors < 1 ? 0 : static_cast<int>(m_leadfieldMatrix.height() / m_numberOfSensors);
}

void SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::computeGainMatrix(const CON_Vector_t<double>&,
                                                                           CON_Matrix_t<double>& gain)
{
    gain = m_leadfieldMatrix;
}

void SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c::computeGainMatrix(int numberOfDipoles,
                                                                           const CON_Matrix_t<double>& positions,
                                                                           const CON_Matrix_t<double>& directions,
                                                                           CON_Matrix_t<double>& gain)
{
    const int d = numberOfDipoles, s = m_numberOfSensors;
    if (d < 1 || positions.height() < 5 || positions.length() < static_cast<unsigned>(d))
        refuse("the parameters need 5 rows and one column per dipole");
    const int b = DV_SIM_directionCount(directions);
    if (b == 0) refuse("direction rows must number 0, 3, 6 or 9");
    const long configuration = static_cast<long>(positions[4][0]);
    // The block's end must fit as well as its start. With 128 rows and s = 64, configuration 1
    // needs exactly 128 rows and passes, while configuration 2 would need 192.
    if (s < 1 || configuration < 0 || (configuration + 1) * s > static_cast<long>(m_leadfieldMatrix.height()))
        refuse("no such configuration block");
    const long e = static_cast<long>(m_leadfieldMatrix.length()) / b;
    std::vector<long> columns(static_cast<size_t>(b) * d);
    for (int j = 0; j < d; ++j) {
        const long node = static_cast<long>(positions[3][j]);
        // Keeping node below e also keeps node + k * e below b * e, so a node cannot spill into
        // the next component's columns.
        if (node < 0 || node >= e) refuse("node index outside the stack");
        // With e = 100 and d = 2, component 2 of node 7 is source column 207; for dipole 1 it goes
        // to gain column 5.
        for (int k = 0; k < b; ++k) columns[static_cast<size_t>(j + k * d)] = node + k * e;
    }
    DV_SIM_resetGain(gain, s, b * d);
    for (int r = 0; r < s; ++r) {
        const double* source = m_leadfieldMatrix.rowdata(static_cast<int>(r + s * configuration));
        double* target = gain.rowdata(r);
        for (size_t c = 0; c < columns.size(); ++c) target[c] = source[columns[c]];
    }
}
