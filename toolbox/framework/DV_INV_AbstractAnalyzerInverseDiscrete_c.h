// Inverse over the discrete source positions of a grid generator, computed with a forward
// simulator. Both collaborators are held by reference for the analyzer's lifetime;
// re-targeting copies state into them instead of re-binding. The simulator belongs to a
// higher library, which also defines setSimulator (it copies the simulator's parameter
// list); here both collaborators are only named.
//
// Units: the reference data in V (EEG) or T (MEG) as the trial readers deliver them; node
// positions in the grid's unit (see Grid_c.h); nothing is converted here.
#ifndef FRAMEWORK_DV_INV_ABSTRACTANALYZERINVERSEDISCRETE_C_H
#define FRAMEWORK_DV_INV_ABSTRACTANALYZERINVERSEDISCRETE_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"

class DV_GRI_AbstractGridGenerator_c;
class DV_SIM_AbstractSimulatorEEGMEG_c;

class DV_INV_AbstractAnalyzerInverseDiscrete_c : public DV_INV_AbstractAnalyzerInverse_c {
public:
    /// Keeps both references and a deep copy of the reference data (channels x time steps).
    DV_INV_AbstractAnalyzerInverseDiscrete_c(const CON_Matrix_t<double>& referenceData,
                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             DV_GRI_AbstractGridGenerator_c& gridGenerator);

    void run() override = 0;
    void setReferenceData(CON_Matrix_t<double>& data) override;

    void getReferenceData(CON_Matrix_t<double>& data) const;
    DV_SIM_AbstractSimulatorEEGMEG_c& getSimulator() { return m_Simulator; }
    DV_GRI_AbstractGridGenerator_c& getGridGenerator() { return m_GridGenerator; }

    /// The referenced simulator's parameter list becomes a copy of other's; nothing else
    /// of either simulator changes. Always true.
    bool setSimulator(DV_SIM_AbstractSimulatorEEGMEG_c& other);
    /// The referenced generator's main grid, surface grid and grid list become deep copies
    /// of other's; members that derived generators add are left alone. Always true.
    bool setGridGenerator(DV_GRI_AbstractGridGenerator_c& other);

protected:
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;
    DV_SIM_AbstractSimulatorEEGMEG_c& m_Simulator;
    CON_Matrix_t<double> m_ReferenceData;
};

/// Base of the analyzers that scan the grid; adds nothing.
class DV_INV_AbstractAnalyzerInverseDiscreteScan_c : public DV_INV_AbstractAnalyzerInverseDiscrete_c {
public:
    using DV_INV_AbstractAnalyzerInverseDiscrete_c::DV_INV_AbstractAnalyzerInverseDiscrete_c;
    void run() override = 0;
};

#endif
