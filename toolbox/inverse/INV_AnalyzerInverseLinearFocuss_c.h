// One FOCUSS re-weighting pass (the last step of sLORETA-FOCUSS): for every data sample t
// a new minimum-norm estimate whose source weights are the previous estimate's values at
// that sample, x_t = w ∘ Lᵀ reg⁻¹(L diag(w) Lᵀ) d_t with w = column t of the previous
// estimate (signs included). There is no convergence loop; the regularizer derives its
// parameter anew for every sample.
//
// Units: as DV_INV_AnalyzerInverseLinear_c (amplitudes in the data's unit over the lead field's).
#ifndef INVERSE_INV_ANALYZERINVERSELINEARFOCUSS_C_H
#define INVERSE_INV_ANALYZERINVERSELINEARFOCUSS_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"
#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class INV_AnalyzerInverseLinearFocuss_c : public DV_INV_AbstractAnalyzerInverseDiscrete_c {
public:
    /// Copies the data; the collaborators are not owned (the weighter is not used).
    INV_AnalyzerInverseLinearFocuss_c(const CON_Matrix_t<double>& referenceData,
                                      DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                      DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_WEI_AbstractWeighter_c& weighter,
                                      DV_REG_AbstractRegularizer_c& regularizer);

    /// The pass over all samples. An empty lead field prints "error: no weights \n" and
    /// changes nothing. With at least as many channels as source components, each sample
    /// gets the least-squares estimate w ∘ reg(Lᵀ L diag(w))⁺ Lᵀ d_t. A start estimate
    /// without one row per lead-field column and a column per sample, or data without one
    /// row per lead-field row, throws Error code 4 with nothing changed.
    void run() override;
    /// The start estimate (source components x samples).
    void setResult(CON_Matrix_t<double>& start) { m_Estimate = start; }
    void setLeadfieldMatrix(CON_Matrix_t<double>& leadfield) { m_LeadfieldMatrix = leadfield; }

private:
    DV_WEI_AbstractWeighter_c& m_Weighter;
    DV_REG_AbstractRegularizer_c& m_Regularizer;
    CON_Matrix_t<double> m_Estimate;
    CON_Matrix_t<double> m_LeadfieldMatrix;
};

#endif
