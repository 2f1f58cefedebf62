// Conductivity fitting: simulated annealing over the grid nodes of a given number of
// rotating dipoles together with the tissue conductivities of the head model, for one time
// sample. The forward model is a stack of lead fields, one per conductivity configuration;
// configuration = Σ state[i] · place[i] over the tissues (tissue 0 the most significant
// digit, place[i] the product of the candidate counts of the later tissues). A move either
// relocates one dipole to a free node or draws another candidate for one tissue.
// The search loop (acceptance, schedule, stop rule) is INV_AnnealingSearch_c's; a rejected
// conductivity move is undone, so every proposal starts from the accepted state.
//
// Result: rows 0..2 the best nodes' positions, rows 3..5 the unit moment directions, row 6
// the magnitudes, one column per dipole; the best configuration is printed (1-based).
//
// Units: positions in the grid's unit (metres in dorvane's runs), magnitudes in the data's
// unit over the lead fields'; conductivities are chosen by configuration index only.
#ifndef INVERSE_INV_ANALYZERINVERSECONDUCTIVITYFITTING_C_H
#define INVERSE_INV_ANALYZERINVERSECONDUCTIVITYFITTING_C_H

#include "toolbox/inverse/GOA_AbstractGoalfunctionEEGMEGCondFit_c.h"
#include "toolbox/inverse/INV_AnnealingSearch_c.h"

class INV_AnalyzerInverseConductivityFitting_c : public INV_AnnealingSearch_c {
public:
    /// Grid node i is node index i of the stacked lead fields. Nothing is owned.
    INV_AnalyzerInverseConductivityFitting_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                             GOA_AbstractGoalfunctionEEGMEGCondFit_c& goalFunction,
                                             float startTemperature, float decreasingFactor, int maximumSteps,
                                             int numberOfTissues, CON_Vector_t<int> conductivitiesPerTissue,
                                             int numberOfConfigurations);

    /// Fails (state false, a message) for a negative step limit, a dipole count outside
    /// 1 .. nodes - 1, data of other than one sample, a tissue count below 0 or other than
    /// the length of the candidate counts, a candidate count below 1, more configurations
    /// than the stack holds or than numberOfConfigurations, more grid nodes than the stack
    /// holds, and when no proposal gave a goal value below 1e100.
    void run() override;

    /// The move of run(): one draw picks a dipole or a tissue uniformly.
    void selectConfiguration(int nodes);
    /// A dipole move only (a first draw picks the dipole); the configuration is kept.
    void selectDipoleNode(int nodes);
    /// Trial configuration := a uniform draw over all configurations, and counted.
    void selectConductivityConfiguration();

    int getTrialConductivityConfiguration() const { return m_TrialConfig; }
    int getCurrentConductivityConfiguration() const { return m_CurrentConfig; }
    int getBestConductivityConfiguration() const { return m_BestConfig; }
    const CON_Vector_t<long>& getTissueState() const { return m_TissueState; }
    const CON_Vector_t<long>& getPlaceValues() const { return m_Place; }
    const CON_Vector_t<long>& getConfigurationCounts() const { return m_ConfigCounts; }

private:
    /// Checks the settings against each other, the grid and the stack; prints why not.
    bool checkConductivitySettings(long nodes);
    /// Prints the tissues' candidate counts and sets the tissue state to 0 and the place values.
    void startTissues();
    void proposeMove(int nodes) override { selectConfiguration(nodes); }
    /// The 5 x dipoles parameters of a configuration: positions, node index, (4, 0) its
    /// conductivity configuration.
    CON_Matrix_t<double> goalParameters(Configuration which) const override;
    void keepTrialAsBest() override;
    /// A rejected move's tissue state is undone.
    void settleTrial(bool accepted) override;
    void printImprovement(int step, double g) const override;
    void printSolutionNode(long node, double best) const override;
    int configurationOfState() const;

    int m_NumberOfConfigurations;
    int m_NumberOfTissues;
    CON_Vector_t<int> m_ConductivitiesPerTissue;
    CON_Vector_t<long> m_TissueState;
    CON_Vector_t<long> m_AcceptedTissueState;
    int m_CurrentConfig = 0, m_TrialConfig = 0, m_BestConfig = 0;
    CON_Vector_t<long> m_ConfigCounts;
    CON_Vector_t<long> m_Place;

    static inv_annealing::Ran2Shared s_Shared;
};

#endif
