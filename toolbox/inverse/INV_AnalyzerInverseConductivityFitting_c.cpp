/*
 * Runs a simulated annealing search in which dipole nodes and a single index of tissue
 * conductivities vary together. run() validates the settings, builds the place values that turn
 * tissue choices into that index, and hands over to anneal() of the base class, whose search works
 * through the overrides here to propose, describe, keep and settle a trial. Node lists and
 * configuration indices exist as separate trial, current and best copies. The tissue choices are
 * edited in place instead, so a second copy holds the accepted ones for going back after a
 * rejection.
 */
#include "toolbox/inverse/INV_AnalyzerInverseConductivityFitting_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c.h"

#include <cstdio>

// One object for the whole class, handed to the base by the constructor, so instances do not each
// define their own; INV_AnalyzerInverseSimulatedAnnealing_c has a separate one.
inv_annealing::Ran2Shared INV_AnalyzerInverseConductivityFitting_c::s_Shared;

INV_AnalyzerInverseConductivityFitting_c::INV_AnalyzerInverseConductivityFitting_c(
    const CON_Matrix_t<double>& referenceData, int numberOfDipoles, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator, GOA_AbstractGoalfunctionEEGMEGCondFit_c& goalFunction,
    float startTemperature, float decreasingFactor, int maximumSteps, int numberOfTissues,
    CON_Vector_t<int> conductivitiesPerTissue, int numberOfConfigurations)
    : INV_AnnealingSearch_c(referenceData, numberOfDipoles, simulator, gridGenerator, goalFunction, startTemperature,
                            decreasingFactor, maximumSteps, s_Shared),
      m_NumberOfConfigurations(numberOfConfigurations),
      m_NumberOfTissues(numberOfTissues),
      m_ConductivitiesPerTissue(conductivitiesPerTissue)
{
}

// Encodes the tissue state as a mixed-radix number, which needs m_Place from startTissues(). With
// candidate counts 3, 4, 2 the place values are 8, 2, 1, so state (2, 1, 0) gives 16 + 2 + 0 = 18,
// and the largest state (2, 3, 1) gives 23, one less than the product 24.
int INV_AnalyzerInverseConductivityFitting_c::configurationOfState() const
{
    long configuration = 0;
    for (int i = 0; i < m_NumberOfTissues; ++i) configuration += m_TissueState[i] * m_Place[i];
    return static_cast<int>(configuration);
}

void INV_AnalyzerInverseConductivityFitting_c::selectConfiguration(int nodes)
{
    // The trial is rebuilt from the current configuration, so whatever a rejected trial left in
    // these two members is overwritten here.
    m_Trial = m_Current;
    m_TrialConfig = m_CurrentConfig;
    // Dipoles take the low values of k and tissues the rest. With 2 dipoles and 3 tissues, a draw
    // of 0.3 gives k = 1, the second dipole, and 0.5 gives k = 2, which is tissue 0.
    const int k = static_cast<int>(static_cast<double>(ran2()) * (m_NumberOfDipoles + m_NumberOfTissues));
    if (k < m_NumberOfDipoles) {
        moveDipoleToFreeNode(k, nodes);
        return;
    }
    const int t = k - m_NumberOfDipoles;
    const int count = m_ConductivitiesPerTissue[t];
    // Redrawing until the value differs makes this a real change of candidate. With 3 candidates
    // and state 1, a draw of 0.5 gives 1 and is repeated, while 0.9 gives 2 and is taken.
    long v = static_cast<long>(static_cast<double>(count) * ran2());
    // A tissue with one candidate has nothing else to draw.
    while (count > 1 && v == m_TissueState[t]) v = static_cast<long>(static_cast<double>(count) * ran2());
    m_TissueState[t] = v;
    m_TrialConfig = configurationOfState();
    // The index needs no range test after run() has prepared the search:
    // checkConductivitySettings() bounds the product of the counts by m_NumberOfConfigurations,
    // the size of this table.
    ++m_ConfigCounts[m_TrialConfig];
}

void INV_AnalyzerInverseConductivityFitting_c::selectDipoleNode(int nodes)
{
    moveOneDipole(nodes);
}

// Draws the index directly and leaves m_TissueState as it is; proposeMove() goes through
// selectConfiguration() instead. The length test covers a call made before run() has sized the
// count table.
void INV_AnalyzerInverseConductivityFitting_c::selectConductivityConfiguration()
{
    m_TrialConfig = static_cast<int>(static_cast<double>(ran2()) * m_NumberOfConfigurations);
    if (m_TrialConfig < static_cast<int>(m_ConfigCounts.length())) ++m_ConfigCounts[m_TrialConfig];
}

CON_Matrix_t<double> INV_AnalyzerInverseConductivityFitting_c::goalParameters(Configuration which) const
{
    const CON_Vector_t<long>& nodes = nodesOf(which);
    const CON_Matrix_t<double> positions = positionsOf(nodes);
    CON_Matrix_t<double> parameters(5, m_NumberOfDipoles, 0.0);
    for (int j = 0; j < m_NumberOfDipoles; ++j) {
        for (int k = 0; k < 3; ++k) parameters[k][j] = positions[k][j];
        parameters[3][j] = static_cast<double>(nodes[j]);
    }
    const int configuration = which == Configuration::Trial  ? m_TrialConfig
                              : which == Configuration::Best ? m_BestConfig
                                                             : m_CurrentConfig;
    // The configuration belongs to the whole set of dipoles, so it is stored once, in column 0;
    // the other columns of row 4 keep the initial 0.
    parameters[4][0] = static_cast<double>(configuration);
    return parameters;
}

// Nodes and index must be copied together, since goalParameters() and the printed lines combine
// them. The tissue digits need no best copy because the index encodes them.
void INV_AnalyzerInverseConductivityFitting_c::keepTrialAsBest()
{
    m_Best = m_Trial;
    m_BestConfig = m_TrialConfig;
}

void INV_AnalyzerInverseConductivityFitting_c::settleTrial(bool accepted)
{
    if (accepted) {
        m_Current = m_Trial;
        m_CurrentConfig = m_TrialConfig;
        m_AcceptedTissueState = m_TissueState;
    } else {
        // Without this, the next tissue move would compute its index from a digit that was
        // rejected, and the index would no longer differ from m_CurrentConfig in one tissue only.
        m_TissueState = m_AcceptedTissueState;
    }
}

// Prints m_BestConfig, so keepTrialAsBest() has to come first for the line to show the
// configuration that belongs to g.
void INV_AnalyzerInverseConductivityFitting_c::printImprovement(int step, double g) const
{
    std::printf("\nCurrent Optimum:  %d,  gf=%-15.10f,  condconfig=%d\n", step, g, m_BestConfig + 1);
}

void INV_AnalyzerInverseConductivityFitting_c::printSolutionNode(long node, double best) const
{
    std::printf("  Node %ld: gf=%-15.10f, condconfig=%d\n", node, best, m_BestConfig + 1);
}

bool INV_AnalyzerInverseConductivityFitting_c::checkConductivitySettings(long nodes)
{
    if (m_ReferenceData.length() != 1) {
        std::printf("Conductivity fitting needs the data of one time sample, not %u.   Program stopped !!!!\n",
                    m_ReferenceData.length());
        return false;
    }
    // Counts beyond the tissues are not used: with no tissue every move is a dipole move.
    if (m_NumberOfTissues < 0 || static_cast<int>(m_ConductivitiesPerTissue.length()) < m_NumberOfTissues) {
        std::printf("Number of tissues %d needs as many conductivity counts, %u are given.   Program stopped !!!!\n",
                    m_NumberOfTissues, m_ConductivitiesPerTissue.length());
        return false;
    }
    long configurations = 1;
    for (int i = 0; i < m_NumberOfTissues; ++i) {
        if (m_ConductivitiesPerTissue[i] < 1) {
            std::printf("Tissue %d has %d candidate conductivities; it needs at least 1.   Program stopped !!!!\n", i,
                        m_ConductivitiesPerTissue[i]);
            return false;
        }
        configurations *= m_ConductivitiesPerTissue[i];
        // Stopping at the first excess keeps the product from growing further: with a limit of 10
        // and counts 4, 3, 5 it ends at 12. With no tissue the product stays 1, so a limit of 0 is
        // refused below.
        if (configurations > m_NumberOfConfigurations) break;
    }
    if (configurations > m_NumberOfConfigurations) {
        std::printf("The conductivity candidates make more configurations than the %d lead fields.   Program "
                    "stopped !!!!\n",
                    m_NumberOfConfigurations);
        return false;
    }
    // These sizes can be compared for this simulator type only; another simulator passes without
    // the test. Spare configurations and nodes are accepted, but the sensor count must match
    // exactly.
    if (auto* stack = dynamic_cast<SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c*>(&m_Simulator)) {
        if (stack->getNumberOfConfigurations() < m_NumberOfConfigurations || stack->getNumberOfNodes() < nodes ||
            stack->getNumberOfSensors() != static_cast<int>(m_ReferenceData.height())) {
            std::printf("The stacked lead fields (%d configurations of %d sensors, %d nodes) do not cover %d "
                        "configurations of %u sensors and %ld grid nodes.   Program stopped !!!!\n",
                        stack->getNumberOfConfigurations(), stack->getNumberOfSensors(), stack->getNumberOfNodes(),
                        m_NumberOfConfigurations, m_ReferenceData.height(), nodes);
            return false;
        }
    }
    return true;
}

void INV_AnalyzerInverseConductivityFitting_c::startTissues()
{
    std::printf("\nConductivity Estimation Parameter\n");
    std::printf("  Number of Tissues to be Estimated: %d\n", m_NumberOfTissues);
    m_TissueState.allocate(m_NumberOfTissues);
    for (int i = 0; i < m_NumberOfTissues; ++i) {
        std::printf("  Number of conductivity%d= %d\n", i, m_ConductivitiesPerTissue[i]);
        m_TissueState[i] = 0;
    }
    m_Place.allocate(m_NumberOfTissues);
    // Runs from the last tissue backwards because each place value is built from the one after it.
    for (int i = m_NumberOfTissues - 1; i >= 0; --i)
        m_Place[i] = i + 1 < m_NumberOfTissues ? m_Place[i + 1] * m_ConductivitiesPerTissue[i + 1] : 1;
    for (int i = 0; i < m_NumberOfTissues; ++i) std::printf("    factor[%d]=%ld\n", i, m_Place[i]);
    // The accepted copy must exist before the first move, as a rejection copies it back.
    m_AcceptedTissueState = m_TissueState;
}

void INV_AnalyzerInverseConductivityFitting_c::run()
{
    long N = 0;
    if (!beginSearch(N)) return;
    if (!checkConductivitySettings(N)) return;
    startTissues();

    allocateConfigurations();
    m_ConfigCounts.allocate(m_NumberOfConfigurations);
    std::printf("\nNumber of Conductivity Configuration: %d\n", m_NumberOfConfigurations);
    std::printf("\nNumber of Influence Node: %ld\n\n", N);

    // Index 0 matches the all-zero tissue state set by startTissues().
    m_CurrentConfig = m_TrialConfig = m_BestConfig = 0;
    if (!anneal(N, nullptr)) return;
    // The counts cover tissue draws when they are proposed, including those rejected later; dipole
    // moves do not add to them.
    for (int k = 0; k < m_NumberOfConfigurations; ++k) std::printf("infcond(%d)= %ld\n", k + 1, m_ConfigCounts[k]);
    std::fflush(stdout);
    setExecutionState(true);
}
