// Rotating-dipole goal function of conductivity fitting: the rotating-dipole goal function
// over the stacked lead fields. Every evaluation and moment estimate uses the node indices
// of row 3 and the configuration of entry (4, 0) of its parameter matrix.
//
// Units: moments in the data's unit over the stacked lead fields' (A·m for fields per A·m).
#ifndef INVERSE_GOA_GOALFUNCTIONDIPOLEROTATINGCONDFIT_C_H
#define INVERSE_GOA_GOALFUNCTIONDIPOLEROTATINGCONDFIT_C_H

#include "toolbox/inverse/GOA_AbstractGoalfunctionEEGMEGCondFit_c.h"

class GOA_GoalFunctionDipoleRotatingCondFit_c : public GOA_AbstractGoalfunctionEEGMEGCondFit_c {
public:
    using GOA_AbstractGoalfunctionEEGMEGCondFit_c::GOA_AbstractGoalfunctionEEGMEGCondFit_c;

    bool isValidGoalFunction() override { return true; }
    /// "Goal_Function_Dipole_Rotating", as the rotating dipole fit.
    const std::string& getTypeName() const override;
    /// Relative residual plus search-volume penalties (rows 0..2); refreshes the
    /// additional values.
    double computeGoalFunction(CON_Matrix_t<double>& parameters) override;
    /// Sets the node indices (row 3) and configuration (4, 0) on the estimator, then
    /// estimates as the rotating goal function: 4 x nT (unit orientation, magnitude).
    /// Throws Error code 3 for fewer than 5 rows.
    void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments) override;
    int GetNumberOfParametersPerDip() override { return 3; }
    bool isValidGoalFunctionEEGMEG() override { return true; }
    /// data - G G⁺ data, G the stacked gain of the parameters.
    void ProjectionMatrix(const CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& residual) override;
    double computePenalty_NotRadial(const CON_Matrix_t<double>&, const CON_Matrix_t<double>&) override { return 0.0; }
};

#endif
