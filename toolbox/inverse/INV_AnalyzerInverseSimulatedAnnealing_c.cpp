/*
 * Searches for dipole nodes alone by simulated annealing, leaving the moves and the acceptance
 * loop to the base class. run() lets beginSearch() supply the node count, checks the data and
 * allocates the configurations before anneal() uses them; the print overrides supply the trace
 * lines.
 */
#include "toolbox/inverse/INV_AnalyzerInverseSimulatedAnnealing_c.h"


#include <cstdio>

inv_annealing::Ran2Shared INV_AnalyzerInverseSimulatedAnnealing_c::s_Shared;

INV_AnalyzerInverseSimulatedAnnealing_c::INV_AnalyzerInverseSimulatedAnnealing_c(
    const CON_Matrix_t<double>& referenceData, int numberOfDipoles, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction,
    float startTemperature, float decreasingFactor, int maximumSteps)
    : INV_AnnealingSearch_c(referenceData, numberOfDipoles, simulator, gridGenerator, goalFunction, startTemperature,
                            decreasingFactor, maximumSteps, s_Shared)
{
}

// A caller stepping by hand uses mode 0 first to set a start configuration, then another mode for
// single moves; run() does not come through here.
void INV_AnalyzerInverseSimulatedAnnealing_c::selectDipoleNode(int nodes, int mode)
{
    if (mode == 0) startAtFirstNodes();
    else moveOneDipole(nodes);
}

void INV_AnalyzerInverseSimulatedAnnealing_c::printImprovement(int step, double g) const
{
    std::printf("\nOptimum:  %d,  gf=%-15.10f\n", step, g);
}

void INV_AnalyzerInverseSimulatedAnnealing_c::printSolutionNode(long node, double best) const
{
    std::printf("  Node %ld: gf=%-15.10f\n", node, best);
}

void INV_AnalyzerInverseSimulatedAnnealing_c::run()
{
    long N = 0;
    if (!beginSearch(N)) return;
    if (m_ReferenceData.length() != 1) {
        std::printf("Simulated annealing needs the data of one time sample, not %u.   Program stopped !!!!\n",
                    m_ReferenceData.length());
        return;
    }
    allocateConfigurations();
    // A failed search returns before the execution state is set to true.
    if (!anneal(N, "Simulated annealing (steps)")) return;
    std::fflush(stdout);
    setExecutionState(true);
}
