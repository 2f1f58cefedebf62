// The part that the simulated-annealing searches over grid nodes share: their settings, the
// node configurations (current, trial, best: one grid-node index per dipole, from 0), the
// grid of the running search, the generator draws, and the start of every run. The search
// loops themselves are the derived analyzers'.
//
// Units: none of its own (node indices; the temperature is in goal-function units).
#ifndef INVERSE_INV_ANNEALINGSEARCH_C_H
#define INVERSE_INV_ANNEALINGSEARCH_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "toolbox/inverse/INV_Annealing.h"

class INV_AnnealingSearch_c : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    /// shared: the generator tables of the derived analyzer's kind (not owned, outlives it).
    INV_AnnealingSearch_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                          DV_SIM_AbstractSimulatorEEGMEG_c& simulator, DV_GRI_AbstractGridGenerator_c& gridGenerator,
                          float startTemperature, float decreasingFactor, int maximumSteps,
                          inv_annealing::Ran2Shared& shared);

    float ran2() { return inv_annealing::ran2(m_Seed, m_Shared); }
    bool metropolis(double newValue, double oldValue, double temperature)
    {
        return inv_annealing::metropolis(newValue, oldValue, temperature, m_Seed, m_Shared);
    }

    const CON_Vector_t<long>& getCurrentConfiguration() const { return m_Current; }
    const CON_Vector_t<long>& getTrialConfiguration() const { return m_Trial; }

protected:
    /// The start of run(): the execution state false, the grid generated, the result cleared
    /// to 1 x nodes, the settings checked and corrected (inv_annealing::checkSearch, which
    /// prints them) and the seed word reset to -1. False when the settings are refused.
    bool beginSearch(long& nodes);
    /// Current, trial and best configuration of m_NumberOfDipoles entries.
    void allocateConfigurations();

    float m_StartTemperature;
    float m_DecreasingFactor;
    int m_MaximumSteps;
    int m_NumberOfDipoles;
    long m_Seed = -1;
    CON_Vector_t<long> m_Current, m_Trial, m_Best;
    Grid_c m_Grid;  // the grid of the running search

private:
    inv_annealing::Ran2Shared& m_Shared;
};

#endif
