/*
 * Looks for the grid nodes whose dipoles give the lowest goal value. beginSearch must come first,
 * as it makes the grid and corrects the settings, then allocateConfigurations, because anneal
 * writes into the node lists by index. In each step anneal proposes a trial, evaluates it, keeps
 * it as best if it is the lowest so far, and lets the Metropolis test decide whether it becomes
 * current. The current configuration may therefore get worse while the best does not.
 */
#include "toolbox/inverse/INV_AnnealingSearch_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"
#include <cstdio>
#include <optional>

INV_AnnealingSearch_c::INV_AnnealingSearch_c(const CON_Matrix_t<double>& referenceData, int numberOfDipoles,
                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                             DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction, float startTemperature,
                                             float decreasingFactor, int maximumSteps,
                                             inv_annealing::Ran2Shared& shared)
    : DV_INV_AbstractAnalyzerInverseDiscreteScan_c(referenceData, simulator, gridGenerator),
      m_StartTemperature(startTemperature),
      m_DecreasingFactor(decreasingFactor),
      m_MaximumSteps(maximumSteps),
      m_NumberOfDipoles(numberOfDipoles),
      m_GoalFunction(goalFunction),
      m_Shared(shared)
{
}

bool INV_AnnealingSearch_c::beginSearch(long& nodes)
{
    setExecutionState(false);
    m_Grid = m_GridGenerator.generateGrid();
    nodes = m_Grid.getNumberofGridNodes();
    // Cleared before the checks, so a refused run leaves zeros here and not the result of an
    // earlier run.
    m_Result.allocate_or_clear(1, nodes);
    if (!inv_annealing::checkSearch(m_StartTemperature, m_DecreasingFactor, m_MaximumSteps, m_NumberOfDipoles, nodes))
        return false;
    // A negative word makes the first draw reseed the shared tables, so the run does not carry on
    // the sequence that another object of the same kind left there.
    m_Seed = -1;
    return true;
}

void INV_AnnealingSearch_c::allocateConfigurations()
{
    m_Current.allocate(m_NumberOfDipoles);
    m_Trial.allocate(m_NumberOfDipoles);
    m_Best.allocate(m_NumberOfDipoles);
}

void INV_AnnealingSearch_c::startAtFirstNodes()
{
    // The start nodes are distinct, and they exist because checkSearch demands fewer dipoles than
    // nodes.
    for (int j = 0; j < m_NumberOfDipoles; ++j) m_Current[j] = j;
}

void INV_AnnealingSearch_c::moveOneDipole(int nodes)
{
    m_Trial = m_Current;
    const float chooser = ran2();
    // Cutting to an integer picks the dipole: with 3 dipoles a draw of 0.7 gives 2.1, hence index
    // 2.
    moveDipoleToFreeNode(static_cast<int>(static_cast<double>(m_NumberOfDipoles) * chooser), nodes);
}

void INV_AnnealingSearch_c::moveDipoleToFreeNode(int k, int nodes)
{
    long candidate = 0;
    for (bool occupied = true; occupied;) {
        candidate = static_cast<long>(static_cast<double>(ran2()) * nodes);
        occupied = false;
        // The test includes the node dipole k holds now, so a move really changes its node. It
        // looks at the current configuration, not at the trial.
        for (int j = 0; j < m_NumberOfDipoles; ++j) occupied = occupied || m_Current[j] == candidate;
    }
    m_Trial[k] = candidate;
}

CON_Matrix_t<double> INV_AnnealingSearch_c::positionsOf(const CON_Vector_t<long>& configuration) const
{
    CON_Matrix_t<double> positions(3, m_NumberOfDipoles, 0.0);
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        const CON_Vector_t<double> p = m_Grid.getNodePosition(static_cast<int>(configuration[j]));
        for (int k = 0; k < 3; ++k) positions[k][j] = p[k];
    }
    return positions;
}

const CON_Vector_t<long>& INV_AnnealingSearch_c::nodesOf(Configuration which) const
{
    switch (which) {
    case Configuration::Current: return m_Current;
    case Configuration::Trial: return m_Trial;
    case Configuration::Best: break;
    }
    return m_Best;
}

CON_Matrix_t<double> INV_AnnealingSearch_c::goalParameters(Configuration which) const
{
    return positionsOf(nodesOf(which));
}

bool INV_AnnealingSearch_c::anneal(long nodes, const char* progressName)
{
    inv_annealing::Schedule schedule(m_StartTemperature, m_DecreasingFactor, nodes);
    startAtFirstNodes();
    CON_Matrix_t<double> parameters = goalParameters(Configuration::Current);
    const double initial = m_GoalFunction.computeGoalFunction(parameters);
    for (int j = 0; j < m_NumberOfDipoles; ++j)
        std::printf("Dp#%d Node%ld: gf=%15.10f,  pos: x=%f y=%f z=%f\n", j + 1, m_Current[j] + 1, initial,
                    parameters[0][j], parameters[1][j], parameters[2][j]);

    // Both start at a huge value, so the first trial below 1e100 is accepted without a draw and
    // becomes the best. The goal value of the start nodes is only printed and does not compete.
    double current = 1e100, best = 1e100;
    bool improved = false;
    int step = 0;
    CON_Matrix_t<double> moments;
    std::optional<UTI_ProgressLine_c> progress;
    if (progressName) progress.emplace(progressName, m_MaximumSteps + 1.0);
    // The limit is inclusive: 1000 allows 1001 proposals. current cannot become NaN, since
    // metropolis rejects such a value.
    while (step <= m_MaximumSteps && current >= 1e-7) {
        if (progress) progress->reach(step);
        proposeMove(static_cast<int>(nodes));
        parameters = goalParameters(Configuration::Trial);
        const double g = m_GoalFunction.computeGoalFunction(parameters);
        ++step;
        // This comes before settleTrial, which in a derived search may undo what the trial
        // changed. best is never above current, so a trial that improves on best also passes the
        // acceptance test.
        if (g < best) {
            improved = true;
            recordImprovement(step, g, moments);
            best = g;
        }
        const bool accepted = metropolis(g, current, schedule.temperature());
        settleTrial(accepted);
        if (accepted) current = g;
        // Rejected moves count too: the schedule needs the share of accepted moves and may change
        // the temperature for the next step.
        schedule.record(accepted);
    }
    // Reached when each goal value was NaN or at least 1e100. No best configuration exists then,
    // and m_Result keeps its cleared form from beginSearch.
    if (!improved) {
        std::printf("\nNo configuration gave a usable goal value in %d steps: no solution.\n", step);
        return false;
    }
    finishSearch(step, best, moments);
    return true;
}

void INV_AnnealingSearch_c::recordImprovement(int step, double g, CON_Matrix_t<double>& moments)
{
    keepTrialAsBest();
    std::printf("\n");
    printImprovement(step, g);
    CON_Matrix_t<double> bestParameters = goalParameters(Configuration::Best);
    for (int j = 0; j < m_NumberOfDipoles; ++j)
        std::printf("   Node %ld:  x=%-9.6f y=%-9.6f z=%-9.6f\n", m_Best[j] + 1, bestParameters[0][j],
                    bestParameters[1][j], bestParameters[2][j]);
    // moments has one column per dipole: rows 0 to 2 hold the direction, row 3 the magnitude.
    m_GoalFunction.linearEstimation(bestParameters, moments);
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        std::printf("      dir: dx=%f dy=%f dz=%f\n", moments[0][j], moments[1][j], moments[2][j]);
        std::printf("      mag: %-15.10f\n", moments[3][j]);
    }
}

void INV_AnnealingSearch_c::finishSearch(int steps, double best, CON_Matrix_t<double>& moments)
{
    CON_Matrix_t<double> bestParameters = goalParameters(Configuration::Best);
    // Taken separately from goalParameters, which a derived search may override to return more
    // than positions; the result needs exactly three position rows.
    const CON_Matrix_t<double> positions = positionsOf(m_Best);
    m_GoalFunction.linearEstimation(bestParameters, moments);
    // The moments are stacked below the positions, so moment row 0 becomes result row 3 and the
    // magnitude in row 3 becomes row 6.
    m_Result = positions & moments;
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        std::printf("\nOptimal Solution(%d itr)\n", steps);
        printSolutionNode(m_Best[j] + 1, best);
        std::printf("      pos:  x=%-9.6f  y=%-9.6f  z=%-9.6f\n", positions[0][j], positions[1][j], positions[2][j]);
        std::printf("      dir: dx=%f dy=%f dz=%f\n", m_Result[3][j], m_Result[4][j], m_Result[5][j]);
        std::printf("      mag: %-15.10f\n", m_Result[6][j]);
    }
}
