// First stage of sLORETA for EEG: a minimum-norm estimate with unit source weights. The
// estimate is standardised afterwards by the resolution kernel's diagonal blocks
// (WEI_WeighterResolutionKernelPartial_c).
//
// Units: the weights are dimensionless (1); the standardised values are dimensionless.
#ifndef INVERSE_WEI_WEIGHTERSLORETAEEG_C_H
#define INVERSE_WEI_WEIGHTERSLORETAEEG_C_H

#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class WEI_WeighterSLoretaEEG_c : public DV_WEI_AbstractWeighter_c {
public:
    explicit WEI_WeighterSLoretaEEG_c(DV_SIM_AbstractSimulatorEEGMEG_c& simulator) : DV_WEI_AbstractWeighter_c(simulator)
    {
    }

    bool isValidWeighter() override { return m_bIsValid; }
    /// weights: 1.0 per lead-field column; the weighting matrix and the lead field are not
    /// touched. Always true.
    bool computeWeights(Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& weightingMatrix,
                        CON_Matrix_t<double>& leadfield) override;
    virtual bool isEEGWeighter() { return true; }
    /// Without effect.
    void produce_identity_matrix(int, int, CON_Matrix_t<double>&) {}
    void calcLeadfieldMatrix(int, Grid_c&, DV_SIM_AbstractSimulatorEEGMEG_c&, CON_Matrix_t<double>&) {}

private:
    bool m_bIsValid = true;
};

/// weights = one 1.0 per column of the lead field.
void unitColumnWeights(const CON_Matrix_t<double>& leadfield, CON_Vector_t<double>& weights);

#endif
