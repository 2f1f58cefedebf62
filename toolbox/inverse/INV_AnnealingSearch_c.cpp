#include "toolbox/inverse/INV_AnnealingSearch_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

INV_AnnealingSearch_c::INV_AnnealingSearch_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             DV_GRI_AbstractGridGenerator_c& gridGenerator, float startTemperature,
                                             float decreasingFactor, int maximumSteps,
                                             inv_annealing::Ran2Shared& shared)
    : DV_INV_AbstractAnalyzerInverseDiscreteScan_c(referenceData, simulator, gridGenerator),
      m_StartTemperature(startTemperature),
      m_DecreasingFactor(decreasingFactor),
      m_MaximumSteps(maximumSteps),
      m_NumberOfDipoles(numberOfDipoles),
      m_Shared(shared)
{
}

bool INV_AnnealingSearch_c::beginSearch(long& nodes)
{
    setExecutionState(false);
    m_Grid = m_GridGenerator.generateGrid();
    nodes = m_Grid.getNumberofGridNodes();
    m_Result.allocate_or_clear(1, nodes);
    if (!inv_annealing::checkSearch(m_StartTemperature, m_DecreasingFactor, m_MaximumSteps, m_NumberOfDipoles, nodes))
        return false;
    m_Seed = -1;
    return true;
}

void INV_AnnealingSearch_c::allocateConfigurations()
{
    m_Current.allocate(m_NumberOfDipoles);
    m_Trial.allocate(m_NumberOfDipoles);
    m_Best.allocate(m_NumberOfDipoles);
}
