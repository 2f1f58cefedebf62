/*
 * Holds the reference data as its own copy and works on a generator and simulator it only refers
 * to.
 */
#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

DV_INV_AbstractAnalyzerInverseDiscrete_c::DV_INV_AbstractAnalyzerInverseDiscrete_c(
    const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator)
    : m_GridGenerator(gridGenerator), m_Simulator(simulator), m_ReferenceData(referenceData)
{
}

void DV_INV_AbstractAnalyzerInverseDiscrete_c::setReferenceData(CON_Matrix_t<double>& data)
{
    m_ReferenceData = data;
}

void DV_INV_AbstractAnalyzerInverseDiscrete_c::getReferenceData(CON_Matrix_t<double>& data) const
{
    data = m_ReferenceData;
}

bool DV_INV_AbstractAnalyzerInverseDiscrete_c::setGridGenerator(DV_GRI_AbstractGridGenerator_c& other)
{
    // The members of the referenced generator itself are overwritten, so every other holder of
    // that generator sees the new grids too; the analyzer still refers to the same object
    // afterwards.
    m_GridGenerator.m_Grid = other.m_Grid;
    m_GridGenerator.m_SurfaceGrid = other.m_SurfaceGrid;
    m_GridGenerator.m_Grids = other.m_Grids;
    return true;
}
