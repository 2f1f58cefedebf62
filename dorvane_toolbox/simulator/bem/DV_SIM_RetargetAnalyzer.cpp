// Re-targeting a discrete analyzer to another simulator copies that simulator's parameter
// list, which this library owns; the framework's analyzer only names the simulator type.
#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

bool DV_INV_AbstractAnalyzerInverseDiscrete_c::setSimulator(DV_SIM_AbstractSimulatorEEGMEG_c& other)
{
    m_Simulator.m_Parameters = other.m_Parameters;
    return true;
}
