// Base of the goal functions of conductivity fitting: an EEG/MEG dipole goal function whose
// moment estimator is an INV_LinearEstimationCondFit_c and whose parameter matrices carry
// two more rows: row 3 the node index of each dipole in the stacked lead fields, entry
// (4, 0) the conductivity configuration (both truncated toward zero).
//
// Units: positions in the grid's unit (metres in dorvane's runs); conductivity configurations
// are indices, not conductivities.
#ifndef INVERSE_GOA_ABSTRACTGOALFUNCTIONEEGMEGCONDFIT_C_H
#define INVERSE_GOA_ABSTRACTGOALFUNCTIONEEGMEGCONDFIT_C_H

#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"
#include "toolbox/inverse/INV_LinearEstimationCondFit_c.h"

class GOA_AbstractGoalfunctionEEGMEGCondFit_c : public DV_GOA_AbstractGoalFunctionEEGMEG_c {
public:
    /// As the dipole goal functions: data copied, the estimator given the data and the
    /// simulator's parameters; nothing is owned.
    GOA_AbstractGoalfunctionEEGMEGCondFit_c(const CON_Matrix_t<double>& referenceData,
                                            DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                            DV_BRE_AbstractCriteria_c& criteria,
                                            DV_SEA_AbstractSearchVolume_c& searchVolume,
                                            INV_LinearEstimationCondFit_c& linearEstimator)
        : DV_GOA_AbstractGoalFunctionEEGMEG_c(referenceData, simulator, criteria, searchVolume,
                                              static_cast<DV_INV_AbstractAnalyzerInverseDiscrete_c&>(linearEstimator)),
          m_CondFitEstimator(linearEstimator)
    {
    }

    INV_LinearEstimationCondFit_c* getLinearEstimator() { return &m_CondFitEstimator; }

protected:
    INV_LinearEstimationCondFit_c& m_CondFitEstimator;
};

#endif
