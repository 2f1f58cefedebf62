#include "toolbox/inverse/INV_AnalyzerInverseSimulatedAnnealing_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <cstdio>

inv_annealing::Ran2Shared INV_AnalyzerInverseSimulatedAnnealing_c::s_Shared;

INV_AnalyzerInverseSimulatedAnnealing_c::INV_AnalyzerInverseSimulatedAnnealing_c(
    const CON_Matrix_t<double>& referenceData, int numberOfDipoles, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction,
    float startTemperature, float decreasingFactor, int maximumSteps)
    : INV_AnnealingSearch_c(referenceData, numberOfDipoles, simulator, gridGenerator, startTemperature,
                            decreasingFactor, maximumSteps, s_Shared),
      m_GoalFunction(goalFunction)
{
}

void INV_AnalyzerInverseSimulatedAnnealing_c::selectDipoleNode(int nodes, int mode)
{
    if (mode == 0) {
        for (int j = 0; j < m_NumberOfDipoles; ++j) m_Current[j] = j;
        return;
    }
    m_Trial = m_Current;
    const float chooser = ran2();
    long candidate = 0;
    for (bool occupied = true; occupied;) {
        candidate = static_cast<long>(static_cast<double>(ran2()) * nodes);
        occupied = false;
        for (int j = 0; j < m_NumberOfDipoles; ++j) occupied = occupied || m_Current[j] == candidate;
    }
    m_Trial[static_cast<int>(static_cast<double>(m_NumberOfDipoles) * chooser)] = candidate;
}

CON_Matrix_t<double> INV_AnalyzerInverseSimulatedAnnealing_c::positionsOf(const CON_Vector_t<long>& configuration) const
{
    CON_Matrix_t<double> positions(3, m_NumberOfDipoles, 0.0);
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        const CON_Vector_t<double> p = m_Grid.getNodePosition(static_cast<int>(configuration[j]));
        for (int k = 0; k < 3; ++k) positions[k][j] = p[k];
    }
    return positions;
}

void INV_AnalyzerInverseSimulatedAnnealing_c::run()
{
    long N = 0;
    if (!beginSearch(N)) return;
    inv_annealing::Schedule schedule(m_StartTemperature, m_DecreasingFactor, N);
    if (m_ReferenceData.length() != 1) {
        std::printf("Simulated annealing needs the data of one time sample, not %u.   Program stopped !!!!\n",
                    m_ReferenceData.length());
        return;
    }

    allocateConfigurations();
    selectDipoleNode(static_cast<int>(N), 0);

    CON_Matrix_t<double> positions = positionsOf(m_Current);
    const double initial = m_GoalFunction.computeGoalFunction(positions);
    for (int j = 0; j < m_NumberOfDipoles; ++j)
        std::printf("Dp#%d Node%ld: gf=%15.10f,  pos: x=%f y=%f z=%f\n", j + 1, m_Current[j] + 1, initial,
                    positions[0][j], positions[1][j], positions[2][j]);

    double current = 1e100, best = 1e100;
    bool improved = false;
    int iteration = 0;
    CON_Matrix_t<double> moments;
    UTI_ProgressLine_c progress("Simulated annealing (steps)", m_MaximumSteps + 1.0);
    while (iteration <= m_MaximumSteps && current >= 1e-7) {
        progress.reach(iteration);
        selectDipoleNode(static_cast<int>(N), 1);
        positions = positionsOf(m_Trial);
        const double g = m_GoalFunction.computeGoalFunction(positions);
        ++iteration;
        if (g < best) {
            improved = true;
            m_Best = m_Trial;
            std::printf("\n");
            std::printf("\nOptimum:  %d,  gf=%-15.10f\n", iteration, g);
            CON_Matrix_t<double> bestPositions = positionsOf(m_Best);
            for (int j = 0; j < m_NumberOfDipoles; ++j)
                std::printf("   Node %ld:  x=%-9.6f y=%-9.6f z=%-9.6f\n", m_Best[j] + 1, bestPositions[0][j],
                            bestPositions[1][j], bestPositions[2][j]);
            m_GoalFunction.linearEstimation(bestPositions, moments);
            for (int j = 0; j < m_NumberOfDipoles; ++j) {
                std::printf("      dir: dx=%f dy=%f dz=%f\n", moments[0][j], moments[1][j], moments[2][j]);
                std::printf("      mag: %-15.10f\n", moments[3][j]);
            }
            best = g;
        }
        const bool accepted = metropolis(g, current, schedule.temperature());
        if (accepted) {
            m_Current = m_Trial;
            current = g;
        }
        schedule.record(accepted);
    }
    if (!improved) {
        std::printf("\nNo configuration gave a usable goal value in %d steps: no solution.\n", iteration);
        return;
    }

    CON_Matrix_t<double> bestPositions = positionsOf(m_Best);
    m_GoalFunction.linearEstimation(bestPositions, moments);
    m_Result = bestPositions & moments;
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        std::printf("\nOptimal Solution(%d itr)\n", iteration);
        std::printf("  Node %ld: gf=%-15.10f\n", m_Best[j] + 1, best);
        std::printf("      pos:  x=%-9.6f  y=%-9.6f  z=%-9.6f\n", bestPositions[0][j], bestPositions[1][j],
                    bestPositions[2][j]);
        std::printf("      dir: dx=%f dy=%f dz=%f\n", m_Result[3][j], m_Result[4][j], m_Result[5][j]);
        std::printf("      mag: %-15.10f\n", m_Result[6][j]);
    }
    std::fflush(stdout);
    setExecutionState(true);
}
