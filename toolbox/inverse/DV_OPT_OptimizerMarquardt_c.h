// Levenberg-Marquardt optimizer of the dipole fits. Every iteration takes the normal matrix
// JᵀJ and the gradient Jᵀr from the goal function's Jacobian, scales them to a unit
// diagonal, solves the damped equations for the damping λ and λ/ν, keeps the better step
// and adapts λ; when both steps fail it walks a damping ladder up and then down. It stops on
// small shift, small rotation, small descent, a negative goal value or an exhausted
// evaluation counter. Prints nothing. The same data in any unit (scaled by any factor)
// give the same steps.
//
// Settings (3): damping λ (0.01; the run writes every change back), a stored value (10),
// damping factor ν (2). Stop criteria (5): goodness of fit (80, stored only), minimal
// descent (0.001), evaluation budget (1000), minimum shift (0.001, length unit of the
// positions), minimum rotation (0.1 rad).
//
// Quality vector after a run (2T + 4 entries, T samples): explained percentage, data norm,
// relative change of the goal value in the last iteration, evaluation counter + 1, then the
// T per-sample percentages and the T per-sample data norms; all at the returned parameters.
#ifndef INVERSE_DV_OPT_OPTIMIZERMARQUARDT_C_H
#define INVERSE_DV_OPT_OPTIMIZERMARQUARDT_C_H

#include "toolbox/framework/DV_OPT_AbstractOptimizer_c.h"

class DV_OPT_OptimizerMarquardt_c : public DV_OPT_AbstractOptimizerContinuous_c {
public:
    explicit DV_OPT_OptimizerMarquardt_c(DV_GOA_AbstractGoalFunction_c& goalFunction);

    bool isValidOptimizer() override { return m_bValid; }
    /// "Optimizer_Marquardt".
    const std::string& getTypeName() const override;
    using DV_OPT_AbstractOptimizerContinuous_c::run;
    /// False, nothing changed, unless the vector has exactly 3 entries.
    bool setSettings(CON_Vector_t<double> settings) override;
    CON_Vector_t<double>& getSettings() override { return m_Settings; }
    /// False, nothing changed, unless the vector has exactly 5 entries.
    bool setStopCriteria(CON_Vector_t<double> criteria) override;
    CON_Vector_t<double>& getStopCriteria() override { return m_StopCriteria; }
    /// Optimises from start (unchanged) into result and fills the quality vector.
    void run(CON_Matrix_t<double>& start, CON_Matrix_t<double>& result) override;
    /// The goal function's moment estimate of the parameters.
    void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments) override;

    /// The mask of optimised parameters (true = optimised); used when it has the shape of
    /// the parameter matrix.
    void setUsedParametersDefinition(CON_Matrix_t<bool> used) { m_UsedParameters = used; }
    CON_Matrix_t<bool>& getUsedParametersDefinition() { return m_UsedParameters; }
    /// Keeps rows 0..2 (positions) fixed in later runs.
    void disablePositionOptimization() { m_bPositionOptimizationDisabled = true; }
    bool isPositionOptimizationDisabled() const { return m_bPositionOptimizationDisabled; }
    bool setDefaultSettings();
    bool setDefaultStopCriteria();

    /// False when positions are fixed and P has only the 3 position rows, or when the mask
    /// has P's shape and flags nothing (or P has no columns); true otherwise.
    bool isOptimizationNeeded(CON_Matrix_t<double>& P);
    /// For P of more than 2 rows: fixes the positions and optimises every further row.
    void prepareOptimizationWithoutPositions(CON_Matrix_t<double>& P);
    /// updated := current with y[k] added to the k-th optimised entry (row by row).
    void updateParameters(const CON_Matrix_t<double>& current, const CON_Vector_t<double>& y,
                          CON_Matrix_t<double>& updated);
    /// K := W with its diagonal multiplied by (1 + λ); K must have W's size.
    void CalcC(const CON_Matrix_t<double>& W, CON_Matrix_t<double>& K, double lambda);
    /// y := K⁺ b (singular values below 1e-6 of the largest dropped). Always true.
    bool Solve(CON_Matrix_t<double>& K, CON_Vector_t<double>& b, CON_Vector_t<double>& y);
    /// W := A scaled to a unit diagonal, g' := g scaled alike. Its thresholds (and those of
    /// Descale) are absolute: run() hands both the normal equations divided by
    /// INV_normalEquationScale, so that they act relative to the largest curvature.
    void Scale(const CON_Matrix_t<double>& A, const CON_Vector_t<double>& g, CON_Matrix_t<double>& W,
               CON_Vector_t<double>& gScaled);
    /// y := the scaled solution brought back to parameter units.
    void Descale(const CON_Matrix_t<double>& A, CON_Vector_t<double>& y);
    /// progress := (position shift, orientation change) between two parameter matrices.
    void computeProgress(const CON_Matrix_t<double>& before, const CON_Matrix_t<double>& after,
                         CON_Vector_t<double>& progress);

private:
    /// The trial parameters of one damping value.
    void step(const CON_Matrix_t<double>& W, const CON_Matrix_t<double>& A, const CON_Vector_t<double>& gScaled,
              double lambda, const CON_Matrix_t<double>& current, CON_Matrix_t<double>& trial);

    bool m_bValid;
    bool m_bSettingsSet;
    bool m_bStopCriteriaSet;
    CON_Vector_t<double> m_Settings;
    CON_Vector_t<double> m_StopCriteria;
    CON_Matrix_t<bool> m_UsedParameters;
    bool m_bPositionOptimizationDisabled;
    // Work storage of a run.
    CON_Matrix_t<double> m_K;
    CON_Vector_t<double> m_y;
};

#endif
