/*
 * Runs one dipole fit and packs everything it yields into a single matrix. The initial guess
 * supplies the start parameters, the optimizer refines them, and the same optimizer then provides
 * the moments and quality values, so both are requested only after its run. The blocks are stacked
 * by rows and therefore share a width of dipoles times samples. The execution state tells whether
 * a result exists.
 */
#include "toolbox/inverse/DV_INV_AnalyzerInverseDipoleFit_c.h"

#include <algorithm>

DV_INV_AnalyzerInverseDipoleFit_c::DV_INV_AnalyzerInverseDipoleFit_c(int& numberOfDipoles,
                                                                     DV_INI_AbstractInitialGuess_c& initialGuess,
                                                                     DV_OPT_AbstractOptimizerContinuous_c& optimizer)
    : DV_INV_AbstractAnalyzerInverseContinuous_c(initialGuess, optimizer),
      m_NumberOfDipoles(numberOfDipoles),
      m_NumberOfStopCriteria(static_cast<int>(optimizer.getStopCriteria().length())),
      m_NumberOfOptimizerSettings(static_cast<int>(optimizer.getSettings().length()))
{
    // The two counts taken above fix where this joined vector is split later: with 3 stop criteria
    // and 2 settings, entries 0..2 are criteria and 3..4 settings.
    m_Settings = optimizer.getStopCriteria() | optimizer.getSettings();
}

bool DV_INV_AnalyzerInverseDipoleFit_c::setNumDip(int numberOfDipoles)
{
    if (numberOfDipoles < 1) return false;
    m_NumberOfDipoles = numberOfDipoles;
    return true;
}

void DV_INV_AnalyzerInverseDipoleFit_c::setSettings(const CON_Vector_t<double>& settings)
{
    m_Settings = settings;
    const int length = static_cast<int>(settings.length());
    CON_Vector_t<double>& stop = m_Optimizer.getStopCriteria();
    const int stopCount = std::min(m_NumberOfStopCriteria, length);
    for (int i = 0; i < stopCount && i < static_cast<int>(stop.length()); ++i) stop[i] = settings[i];
    m_Optimizer.setStopCriteria(stop);
    CON_Vector_t<double>& own = m_Optimizer.getSettings();
    for (int i = 0; i < m_NumberOfOptimizerSettings && stopCount + i < length && i < static_cast<int>(own.length()); ++i)
        own[i] = settings[stopCount + i];
    m_Optimizer.setSettings(own);
}

void DV_INV_AnalyzerInverseDipoleFit_c::run()
{
    DV_GOA_AbstractGoalFunction_c& goal = goalFunction();
    const int p = goal.GetNumberOfParametersPerDip();
    const int n = m_NumberOfDipoles;
    if (n < 1) {
        // Nothing to fit: no result rather than a result without columns.
        m_Result.clear();
        setExecutionState(false);
        return;
    }
    CON_Matrix_t<double> start = m_InitialGuess.getInitialGuessParameters(p, n);

    // Values edited through getSettings() after the stop criteria reach the optimizer here, so
    // this must precede its run.
    if (static_cast<int>(m_Settings.length()) > m_NumberOfStopCriteria) {
        CON_Vector_t<double> settings(m_NumberOfOptimizerSettings, 0.0);
        for (int i = 0; i < m_NumberOfOptimizerSettings && m_NumberOfStopCriteria + i < static_cast<int>(m_Settings.length());
             ++i)
            settings[i] = m_Settings[m_NumberOfStopCriteria + i];
        m_Optimizer.setSettings(settings);
    }

    CON_Matrix_t<double> fitted;
    m_Optimizer.run(start, fitted);

    const int samples = goal.GetReferenceDataLength();
    const int columns = samples * n;
    // With 2 dipoles and 5 samples there are 10 columns: the fit fills columns 0 and 1, and 1e30
    // marks the other eight as unused.
    CON_Matrix_t<double> A(fitted.height(), columns, 1e30);
    for (int r = 0; r < static_cast<int>(fitted.height()); ++r)
        for (int c = 0; c < std::min(n, static_cast<int>(fitted.length())) && c < columns; ++c) A[r][c] = fitted[r][c];

    CON_Matrix_t<double> moments;
    m_Optimizer.linearEstimation(fitted, moments);
    // Stacks the moments below the parameters, which needs one moment column per dipole and
    // sample; three parameter rows and four moment rows give seven.
    A = A & moments;

    CON_Vector_t<double> Q;
    m_Optimizer.getOptimizeQuality(Q);
    // The last 2T entries of Q are per-sample: T explained percentages, then T data norms. For 23
    // values and T = 10, q is 3, the percentages start at Q[3] and the norms at Q[13].
    const int q = static_cast<int>(Q.length()) - 2 * samples;
    if (q < 0) {
        // Without the per-sample quality values the result has no defined layout.
        m_Result.clear();
        setExecutionState(false);
        return;
    }
    CON_Matrix_t<double> B(q + 2, columns, -1.0);
    for (int i = 0; i < q && columns > 0; ++i) B[i][0] = Q[i];
    for (int t = 0; t < samples && t < columns; ++t) {
        B[q][t] = Q[q + t];
        B[q + 1][t] = Q[q + samples + t];
    }
    m_Result = A & B;
    setExecutionState(true);
}
