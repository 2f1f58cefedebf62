// Downhill simplex (Nelder-Mead) optimizer of the dipole fits; needs no derivatives. A
// converged simplex whose goodness of fit stays below the threshold is rebuilt around its
// best vertex and run again, until the evaluation count passes the budget.
//
// The p x m parameter matrix is searched as the vector of its n = p·m entries column by
// column (entry j is (j mod p, j div p)).
//
// Settings (4): reflection factor (-1), expansion factor (2), contraction factor (0.5),
// step added to one parameter per vertex when a simplex is built (0.1). Stop criteria (3):
// goodness of fit in percent below which a converged simplex restarts (99), evaluation
// budget (5000), largest spread of the vertex values that counts as converged (1e-14).
//
// Quality vector after a run (2T + 4 entries): explained percentage and data norm at the
// returned parameters, relative change since the last restart (|f - f_prev| / f, f_prev
// 1e36 without a restart), evaluation count, then the T per-sample percentages and the T
// per-sample data norms at the returned parameters.
#ifndef INVERSE_OPT_OPTIMIZERSIMPLEX_C_H
#define INVERSE_OPT_OPTIMIZERSIMPLEX_C_H

#include "toolbox/framework/DV_OPT_AbstractOptimizer_c.h"

class OPT_OptimizerSimplex_c : public DV_OPT_AbstractOptimizerContinuous_c {
public:
    explicit OPT_OptimizerSimplex_c(DV_GOA_AbstractGoalFunction_c& goalFunction);

    bool isValidOptimizer() override { return m_bValid; }
    /// "Optimizer_Simplex".
    const std::string& getTypeName() const override;
    using DV_OPT_AbstractOptimizerContinuous_c::run;
    /// False, nothing changed, unless the vector has exactly 4 entries.
    bool setSettings(CON_Vector_t<double> settings) override;
    CON_Vector_t<double>& getSettings() override { return m_Settings; }
    /// False, nothing changed, unless the vector has exactly 3 entries.
    bool setStopCriteria(CON_Vector_t<double> criteria) override;
    CON_Vector_t<double>& getStopCriteria() override { return m_StopCriteria; }
    /// Minimises from start (unchanged) into result (p x m) and fills the quality vector. A
    /// goal value of 1e36 or more (or not a number) at the end leaves result untouched.
    void run(CON_Matrix_t<double>& start, CON_Matrix_t<double>& result) override;
    /// The goal function's moment estimate of the parameters.
    void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments) override;

    bool setDefaultSettings();
    bool setDefaultStopCriteria();

    /// simplex := (n + 1) x n: row 0 the start flattened column by column, row i row 0 with
    /// settings[3] added to entry i - 1. True.
    bool initializeSimplex(CON_Matrix_t<double>& start, CON_Matrix_t<double>& simplex);
    /// Tries centroid + factor·(vertex ihi - centroid), the centroid over the other vertices;
    /// a better trial replaces vertex ihi (and its value and psum). Returns the trial value.
    double extrapolate(CON_Matrix_t<double>& simplex, CON_Vector_t<double>& y, CON_Vector_t<double>& psum, int n,
                       int ihi, double factor, int p, int m);

private:
    /// The p x m matrix of row `row` of the simplex (or of a flat vector).
    static void toMatrix(const double* flat, int p, int m, CON_Matrix_t<double>& out);
    double valueOfRow(CON_Matrix_t<double>& simplex, int row, int p, int m);

    bool m_bValid;
    bool m_bSettingsSet;
    bool m_bStopCriteriaSet;
    CON_Vector_t<double> m_Settings;
    CON_Vector_t<double> m_StopCriteria;
    // Work storage of a run.
    CON_Matrix_t<double> m_Trial;
    CON_Vector_t<double> m_TrialVector;
};

#endif
