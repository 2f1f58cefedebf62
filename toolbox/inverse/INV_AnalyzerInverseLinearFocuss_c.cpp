/*
 * Performs one re-weighting pass in which the previous estimate of each sample acts as the source
 * weights for its new estimate. The caller supplies the lead field and the start estimate through
 * the setters before run(); neither is computed here from the simulator or grid. run() solves a
 * system of the smaller order, channels or source components, and stores the outcome both as the
 * result and as the next start estimate.
 */
#include "toolbox/inverse/INV_AnalyzerInverseLinearFocuss_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cstdio>
#include <string>

INV_AnalyzerInverseLinearFocuss_c::INV_AnalyzerInverseLinearFocuss_c(const CON_Matrix_t<double>& referenceData,
                                                                     DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                                     DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                                     DV_WEI_AbstractWeighter_c& weighter,
                                                                     DV_REG_AbstractRegularizer_c& regularizer)
    : DV_INV_AbstractAnalyzerInverseDiscrete_c(referenceData, simulator, gridGenerator), m_Weighter(weighter),
      m_Regularizer(regularizer)
{
}

void INV_AnalyzerInverseLinearFocuss_c::run()
{
    const CON_Matrix_t<double>& L = m_LeadfieldMatrix;
    const unsigned n = L.length(), m = L.height();
    if (n == 0) {
        std::fputs("error: no weights \n", stdout);
        return;
    }
    const unsigned samples = m_ReferenceData.length();
    // The start estimate may have more columns than the data; the surplus columns pass into the
    // result unchanged. With zero samples the data height is not tested and the result is the
    // start estimate itself.
    if ((samples > 0 && m_ReferenceData.height() != m) || m_Estimate.height() != n || m_Estimate.length() < samples)
        throw Error("INV_AnalyzerInverseLinearFocuss_c::run()",
                    "the start estimate (" + std::to_string(m_Estimate.height()) + " x " +
                        std::to_string(m_Estimate.length()) + ") or the data (" + std::to_string(m_ReferenceData.height()) +
                        " x " + std::to_string(samples) + ") does not fit the lead field (" + std::to_string(m) + " x " +
                        std::to_string(n) + ")",
                    wq_error_array_dimmatch);

    CON_Matrix_t<double> Lt(L);
    Lt.transpose();
    CON_Matrix_t<double> X(m_Estimate);
    CON_Vector_t<double> w;
    w.allocate_or_clear(static_cast<int>(n));
    for (unsigned t = 0; t < samples; ++t) {
        // The weights are taken from column t before the end of the loop overwrites it. A source
        // whose weight is 0 stays at 0 for finite v, so a pass cannot revive it.
        for (unsigned i = 0; i < n; ++i) w[int(i)] = X[int(i)][int(t)];
        CON_Matrix_t<double> d(static_cast<long>(m), 1, 0.0);
        for (unsigned r = 0; r < m; ++r) d[int(r)][0] = m_ReferenceData[int(r)][int(t)];

        CON_Matrix_t<double> v;  // the sample's estimate before the weights are applied again
        // Fewer channels than components: M = L diag(w) Lᵀ has the order of the channels. For L =
        // (1, 2), w = (1, 0.5), d = 6 and a plain inverse, M = 3, Rd = 2, v = (2, 4) and x = (2,
        // 2), which reproduces d.
        if (m < n) {
            CON_Matrix_t<double> WLt, M, R, Rd;
            Lt.multiplyleftdiagonal(w, WLt);
            CON_Matrix_t<double>::multiply(L, WLt, M);
            m_Regularizer.setInvertFlag(true);
            m_Regularizer.run(M, R);
            CON_Matrix_t<double>::multiply(R, d, Rd);
            CON_Matrix_t<double>::multiply(Lt, Rd, v);
        } else {
            // Least squares with x = diag(w) y: solve reg(Lᵀ L diag(w)) y = Lᵀ d.
            CON_Matrix_t<double> LW, A, R, b;
            L.multiplyrightdiagonal(w, LW);
            CON_Matrix_t<double>::multiply(Lt, LW, A);
            // Here the regularized matrix itself is needed, since the solve follows below. For L =
            // (1, 2)ᵀ, w = 3, d = (2, 4)ᵀ and no regularization, A = 15, b = 10, v = 2/3 and x =
            // 2.
            m_Regularizer.setInvertFlag(false);
            m_Regularizer.run(A, R);
            CON_Matrix_t<double>::multiply(Lt, d, b);
            PseudoInverseAndSolve(static_cast<int>(R.height()), static_cast<int>(R.length()), 1, R, b, v);
        }
        for (unsigned i = 0; i < n; ++i) X[int(i)][int(t)] = w[int(i)] * v[int(i)][0];
    }
    // Copied before X is moved from. A further run() therefore continues from this pass, which is
    // how a caller can iterate.
    m_Estimate = X;
    m_Result = std::move(X);
    setExecutionState(true);
}
