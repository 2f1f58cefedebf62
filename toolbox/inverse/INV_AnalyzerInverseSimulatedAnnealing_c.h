// Simulated-annealing search for the grid nodes of a given number of rotating dipoles that
// best explain one time sample. A configuration is a list of distinct node indices; a move
// relocates one dipole to a free node; the search loop is INV_AnnealingSearch_c's. Parameters, every improvement and the final solution are printed on
// standard output (1-based node numbers); the generator is reseeded (-1) by every run, so
// identical inputs print identical traces.
//
// Result (one sample): rows 0..2 the best nodes' positions, rows 3..5 the unit moment
// directions, row 6 the magnitudes; one column per dipole.
//
// Units and frame: positions those of the grid nodes (unit and frame of the grid, metres in
// dorvane's runs); magnitudes in the data's unit over the gain's (A·m for a gain per A·m).
#ifndef INVERSE_INV_ANALYZERINVERSESIMULATEDANNEALING_C_H
#define INVERSE_INV_ANALYZERINVERSESIMULATEDANNEALING_C_H

#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"
#include "toolbox/inverse/INV_AnnealingSearch_c.h"

class INV_AnalyzerInverseSimulatedAnnealing_c : public INV_AnnealingSearch_c {
public:
    /// The goal function (three parameters per dipole, over the same data) is not owned.
    INV_AnalyzerInverseSimulatedAnnealing_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                                            DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                            DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                            DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction, float startTemperature,
                                            float decreasingFactor, int maximumSteps);

    /// Fails (state false, a message) for a negative step limit, a dipole count outside
    /// 1 .. nodes - 1, data of other than one sample, and when no proposal gave a goal value below 1e100.
    void run() override;

    /// mode 0: the configuration (0, 1, ..., dipoles - 1); otherwise the trial becomes the
    /// current configuration with one dipole moved to a node none of them occupies.
    void selectDipoleNode(int nodes, int mode);

    float getStartTemperature() const { return m_StartTemperature; }
    float getDecreasingFactor() const { return m_DecreasingFactor; }
    int getMaximumSteps() const { return m_MaximumSteps; }

private:
    void proposeMove(int nodes) override { moveOneDipole(nodes); }
    void printImprovement(int step, double g) const override;
    void printSolutionNode(long node, double best) const override;

    static inv_annealing::Ran2Shared s_Shared;
};

#endif
