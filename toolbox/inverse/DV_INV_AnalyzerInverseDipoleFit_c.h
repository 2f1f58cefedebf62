// One dipole fit: start parameters from the initial guess, the optimizer's run on its goal
// function, the moments of the fitted parameters and the optimizer's quality values, packed
// into one result matrix of n·T columns (n dipoles, T samples):
//   p rows          fitted parameters in columns 0..n-1, 1e30 elsewhere;
//   moment rows     the goal function's moment estimate of the fitted parameters;
//   q rows          the quality values before the per-sample ones, in column 0, -1 elsewhere;
//   1 row           the per-sample explained percentages in columns 0..T-1, -1 elsewhere;
//   1 row           the per-sample data norms in columns 0..T-1, -1 elsewhere.
// Settings: the optimizer's stop criteria followed by its settings.
//
// Units: fitted positions those of the goal function (metres in dorvane's runs); moments
// in the data's unit over the gain's (A·m for a gain per A·m); percentages in %; data norms
// in the data's unit.
#ifndef INVERSE_DV_INV_ANALYZERINVERSEDIPOLEFIT_C_H
#define INVERSE_DV_INV_ANALYZERINVERSEDIPOLEFIT_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseContinuous_c.h"

class DV_INV_AnalyzerInverseDipoleFit_c : public DV_INV_AbstractAnalyzerInverseContinuous_c {
public:
    /// Keeps the caller's dipole count (read at every run) and copies the optimizer's stop
    /// criteria and settings.
    DV_INV_AnalyzerInverseDipoleFit_c(int& numberOfDipoles, DV_INI_AbstractInitialGuess_c& initialGuess,
                                      DV_OPT_AbstractOptimizerContinuous_c& optimizer);

    /// The fit; ends with the execution state true. Without a dipole (count below 1), or
    /// when the optimizer leaves fewer quality values than two per sample, there is no
    /// result and the state is false.
    void run() override;

    /// False, nothing changed, below 1; else writes the caller's variable.
    bool setNumDip(int numberOfDipoles);
    int getNumDip() const { return m_NumberOfDipoles; }
    CON_Vector_t<double>& getSettings() { return m_Settings; }
    /// Keeps a copy and hands the leading entries to the optimizer as stop criteria and the
    /// following ones as settings (as many as each takes).
    void setSettings(const CON_Vector_t<double>& settings);

private:
    int& m_NumberOfDipoles;
    CON_Vector_t<double> m_Settings;
    int m_NumberOfStopCriteria;
    int m_NumberOfOptimizerSettings;
};

#endif
