// The forward-simulator roles: the general simulator and the EEG/MEG simulator that
// computes gain matrices for dipoles and keeps a list of named model parameters.
// Analyzers hold simulators by reference and never own them.
#ifndef SIMULATOR_BEM_DV_SIM_ABSTRACTSIMULATOREEGMEG_C_H
#define SIMULATOR_BEM_DV_SIM_ABSTRACTSIMULATOREEGMEG_C_H

#include "container/CON_Matrix_t.h"
#include "simulator/bem/DV_SIM_ParameterSimulator_c.h"

#include <vector>

class DV_INV_AbstractAnalyzerInverseDiscrete_c;

class DV_SIM_AbstractSimulator_c {
public:
    virtual ~DV_SIM_AbstractSimulator_c() = default;
    virtual bool isValidSimulator() = 0;
    virtual void computeGainMatrix(const CON_Vector_t<double>& parameters, CON_Matrix_t<double>& gain) = 0;
};

class DV_SIM_AbstractSimulatorEEGMEG_c : public DV_SIM_AbstractSimulator_c {
    // Re-targeting a discrete analyzer copies the parameter list into its simulator.
    friend class DV_INV_AbstractAnalyzerInverseDiscrete_c;

public:
    ~DV_SIM_AbstractSimulatorEEGMEG_c() override = default;

    /// Applies the current parameter values to the concrete model.
    virtual bool DoSetParameterValues() = 0;
    /// Gain of numberOfDipoles dipoles: one row per sensor, columns grouped by direction.
    virtual void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                   const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) = 0;
    virtual void setSystemMatrix(const CON_Matrix_t<double>& matrix) = 0;
    virtual void setSystemMatrix(const CON_Matrix_t<float>& matrix) = 0;
    using DV_SIM_AbstractSimulator_c::computeGainMatrix;

protected:
    /// The named parameters in the order the concrete simulator registered them.
    std::vector<DV_SIM_ParameterSimulator_c> m_Parameters;
};

#endif
