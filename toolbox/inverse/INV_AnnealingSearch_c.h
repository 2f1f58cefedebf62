// The part that the simulated-annealing searches over grid nodes share: their settings, the
// node configurations (current, trial, best: one grid-node index per dipole, from 0), the
// grid of the running search, the generator draws, the start of every run and the search
// loop itself (proposal, goal value, printed improvements, Metropolis acceptance under the
// schedule of INV_Annealing.h, the stop rule and the printed solution). A derived search
// gives what a move changes, the parameters its goal function reads and the lines that name
// what else it fits.
//
// Units: none of its own (node indices; the temperature is in goal-function units).
// Positions are those of the grid nodes, in the grid's unit and frame (metres in dorvane's
// runs); magnitudes in the data's unit over the gain's (A·m for a gain per A·m).
#ifndef INVERSE_INV_ANNEALINGSEARCH_C_H
#define INVERSE_INV_ANNEALINGSEARCH_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "toolbox/inverse/INV_Annealing.h"
#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

class INV_AnnealingSearch_c : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    /// shared: the generator tables of the derived analyzer's kind (not owned, outlives it).
    /// goalFunction: rotating dipoles over the same data (not owned).
    INV_AnnealingSearch_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                          DV_SIM_AbstractSimulatorEEGMEG_c& simulator, DV_GRI_AbstractGridGenerator_c& gridGenerator,
                          DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction, float startTemperature,
                          float decreasingFactor, int maximumSteps, inv_annealing::Ran2Shared& shared);

    float ran2() { return inv_annealing::ran2(m_Seed, m_Shared); }
    bool metropolis(double newValue, double oldValue, double temperature)
    {
        return inv_annealing::metropolis(newValue, oldValue, temperature, m_Seed, m_Shared);
    }

    const CON_Vector_t<long>& getCurrentConfiguration() const { return m_Current; }
    const CON_Vector_t<long>& getTrialConfiguration() const { return m_Trial; }

protected:
    enum class Configuration { Current, Trial, Best };

    /// The start of run(): the execution state false, the grid generated, the result cleared
    /// to 1 x nodes, the settings checked and corrected (inv_annealing::checkSearch, which
    /// prints them) and the seed word reset to -1. False when the settings are refused.
    bool beginSearch(long& nodes);
    /// Current, trial and best configuration of m_NumberOfDipoles entries.
    void allocateConfigurations();
    /// The current configuration := (0, 1, ..., dipoles - 1).
    void startAtFirstNodes();
    /// Trial := current with one dipole moved: a first draw picks the dipole, then
    /// moveDipoleToFreeNode.
    void moveOneDipole(int nodes);
    /// Trial dipole k := a uniform draw over the `nodes` nodes, repeated while a dipole of the
    /// current configuration occupies it.
    void moveDipoleToFreeNode(int k, int nodes);
    const CON_Vector_t<long>& nodesOf(Configuration which) const;
    /// 3 x dipoles positions of the nodes of a configuration.
    CON_Matrix_t<double> positionsOf(const CON_Vector_t<long>& configuration) const;

    /// The search from the first nodes over a grid of `nodes` nodes: the initial goal value
    /// printed for each dipole, then up to m_MaximumSteps + 1 proposals while the current
    /// value is at least 1e-7, each improvement printed with its nodes and moments; at the
    /// end m_Result (rows 0..2 the best positions, 3..5 the unit moment directions, 6 the
    /// magnitudes) and the solution printed. With a progress name the steps show on a
    /// progress line. False, with a message, when no proposal gave a goal value below 1e100.
    bool anneal(long nodes, const char* progressName);

    /// What a move changes: the trial (and whatever else the search fits) from the current.
    virtual void proposeMove(int nodes) = 0;
    /// The parameters the goal function reads for a configuration: by default its positions.
    virtual CON_Matrix_t<double> goalParameters(Configuration which) const;
    /// Best := trial; a search that fits more keeps that too.
    virtual void keepTrialAsBest() { m_Best = m_Trial; }
    /// After the acceptance test: current := trial when accepted; a search that fits more
    /// keeps or undoes that too.
    virtual void settleTrial(bool accepted)
    {
        if (accepted) m_Current = m_Trial;
    }
    /// The heading of an improvement at `step` with goal value g.
    virtual void printImprovement(int step, double g) const = 0;
    /// The line of the solution that names a best node (1-based) and the best goal value.
    virtual void printSolutionNode(long node, double best) const = 0;

    float m_StartTemperature;
    float m_DecreasingFactor;
    int m_MaximumSteps;
    int m_NumberOfDipoles;
    long m_Seed = -1;
    CON_Vector_t<long> m_Current, m_Trial, m_Best;
    Grid_c m_Grid;  // the grid of the running search

private:
    /// One improvement: best := trial, its heading, nodes, directions and magnitudes.
    void recordImprovement(int step, double g, CON_Matrix_t<double>& moments);
    /// m_Result from the best configuration, and the solution printed.
    void finishSearch(int steps, double best, CON_Matrix_t<double>& moments);

    DV_GOA_AbstractGoalFunctionEEGMEG_c& m_GoalFunction;
    inv_annealing::Ran2Shared& m_Shared;
};

#endif
