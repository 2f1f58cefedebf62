// The forward-simulator roles. DV_SIM_AbstractSimulator_c is the general simulator;
// DV_SIM_AbstractSimulatorEEGMEG_c adds the gain of a set of dipoles, the hand-over of a
// system matrix and a list of named model parameters, read and changed by index or name.
//
// Gain layout of the dipole form: one row per sensor in sensor-set order and one column per
// dipole and direction, column k * numberOfDipoles + j for direction k of dipole j. The row
// count of `directions` gives the number of directions (0 -> 3 axes, 3 -> 1, 6 -> 2, 9 -> 3,
// other -> none); see DV_SIM_GainLayout.h.
//
// Units and frame: positions (3 x n) in the length unit and frame that the sensor set and the
// head model share (metres as dorvane's readers hold them; the sphere and BEM simulators
// convert nothing, the FEM simulator takes metres and works in mm); a direction is the
// moment per unit amplitude (a unit vector for the usual gains); the gain is then per A·m:
// EEG in V, MEG in T, for lengths in m and conductivities in S/m (the FEM simulator's MEG
// columns are its kernel flux x 1e-15). Model parameters carry their own unit (ParameterNgetUnit).
#ifndef SIMULATOR_BEM_DV_SIM_ABSTRACTSIMULATOREEGMEG_C_H
#define SIMULATOR_BEM_DV_SIM_ABSTRACTSIMULATOREEGMEG_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_ParameterSimulator_c.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <string>
#include <vector>

class DV_SIM_AbstractSimulator_c {
public:
    virtual ~DV_SIM_AbstractSimulator_c() = default;
    /// True when the simulator can compute gains.
    virtual bool isValidSimulator() = 0;
    /// Vector form of the gain; unused by the sphere and BEM models.
    virtual void computeGainMatrix(const CON_Vector_t<double>& parameters, CON_Matrix_t<double>& gain) = 0;
};

class DV_SIM_AbstractSimulatorEEGMEG_c : public DV_SIM_AbstractSimulator_c {
public:
    using DV_SIM_AbstractSimulator_c::computeGainMatrix;

    /// Applies the current parameter values to the model.
    virtual bool DoSetParameterValues() = 0;
    /// The gain of numberOfDipoles dipoles (positions 3 x n, directions see above).
    virtual void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                   const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) = 0;
    virtual void setSystemMatrix(const CON_Matrix_t<double>& matrix) = 0;
    virtual void setSystemMatrix(const CON_Matrix_t<float>& matrix) = 0;

    /// Number of active parameters.
    int getNumberofParameters() const;
    bool ParameterNactivateAll();
    bool ParameterNdeactivateAll();

    // By index (0 <= index < all records); false, with nothing changed, for a bad index.
    // The three value setters then apply the values and answer DoSetParameterValues().
    bool ParameterNsetValue(int index, double value);
    bool ParameterNsetToStandard(int index);
    bool ParameterNsetToDeviant(int index);
    bool ParameterNsetStandard(int index, double value);
    bool ParameterNsetDeviant(int index, double value);
    bool ParameterNgetValue(int index, double& out) const;
    bool ParameterNgetStandard(int index, double& out) const;
    bool ParameterNgetDeviant(int index, double& out) const;
    bool ParameterNgetMinimum(int index, double& out) const;
    bool ParameterNgetMaximum(int index, double& out) const;
    bool ParameterNgetName(int index, std::string& out) const;
    bool ParameterNgetUnit(int index, std::string& out) const;

    // By name: act on the first record of that exact name; false when none matches. Only
    // ParameterNsetValue applies the values to the model.
    bool ParameterNsetValue(std::string& name, double value);
    bool ParameterNsetToStandard(std::string& name);
    bool ParameterNsetToDeviant(std::string& name);
    bool ParameterNsetStandard(std::string& name, double value);
    bool ParameterNsetDeviant(std::string& name, double value);
    bool ParameterNactivate(std::string& name);
    bool ParameterNdeactivate(std::string& name);

    std::vector<DV_SIM_ParameterSimulator_c> m_Parameters;

private:
    DV_SIM_ParameterSimulator_c* at(int index);
    const DV_SIM_ParameterSimulator_c* at(int index) const;
    DV_SIM_ParameterSimulator_c* named(const std::string& name);
};

#endif
