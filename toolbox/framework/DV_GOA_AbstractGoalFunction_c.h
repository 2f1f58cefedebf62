// The goal function that an optimizer minimises. Derived goal functions answer a fixed
// type name, evaluate parameter sets and may keep further values of their last evaluation.
//
// Units: parameters in the unit of the derived goal function's model (positions in metres
// in dorvane's runs); values in the goal function's own measure.
#ifndef FRAMEWORK_DV_GOA_ABSTRACTGOALFUNCTION_C_H
#define FRAMEWORK_DV_GOA_ABSTRACTGOALFUNCTION_C_H

#include "toolbox/container/CON_Matrix_t.h"

#include <string>

class DV_GOA_AbstractGoalFunction_c {
public:
    DV_GOA_AbstractGoalFunction_c() = default;
    virtual ~DV_GOA_AbstractGoalFunction_c() = default;

    virtual bool isValidGoalFunction() = 0;
    /// A name that lives as long as the program, e.g. "Goal_Function_Dipole_Fixed".
    virtual const std::string& getTypeName() const = 0;
    virtual double computeGoalFunction(CON_Matrix_t<double>& parameters) = 0;
    virtual void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& estimate) = 0;
    virtual bool hasJacobiMatrix() = 0;
    virtual bool computeJacobiMatrix(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& jacobi,
                                     CON_Vector_t<double>& residual, CON_Matrix_t<bool> active) = 0;
    virtual void setReferenceData(CON_Matrix_t<double>& data) = 0;
    virtual int GetReferenceDataLength() = 0;
    virtual int GetNumberOfParametersPerDip() = 0;

    /// False, with values untouched, when no further values were stored; else a copy.
    bool getAdditionalGoalFunctionValues(CON_Vector_t<double>& values) const
    {
        if (m_AdditionalGoalFunctionValues.length() == 0) return false;
        values = m_AdditionalGoalFunctionValues;
        return true;
    }

protected:
    CON_Vector_t<double> m_AdditionalGoalFunctionValues;
};

#endif
