// Tikhonov regularisation of the square system matrix A of a linear inverse: R = A + λI,
// or on request the pseudo-inverse of A + λI. λ is derived at every run from an estimated
// signal-to-noise ratio s and the measured data D the regulariser keeps a copy of.
#ifndef INVERSE_DV_REG_REGULARIZERTIKHONOV_C_H
#define INVERSE_DV_REG_REGULARIZERTIKHONOV_C_H

#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"

class DV_REG_RegularizerTikhonov_c : public DV_REG_AbstractRegularizer_c {
public:
    /// Copies the data (channels x samples). An SNR of 0 is taken as 1; a negative one
    /// enters with its absolute value.
    DV_REG_RegularizerTikhonov_c(const CON_Matrix_t<double>& data, double snr);
    /// As above, with an operator matrix O (at least as many rows as D) that selects the
    /// operator form of λ.
    DV_REG_RegularizerTikhonov_c(const CON_Matrix_t<double>& data, const CON_Matrix_t<double>& operatorMatrix,
                                 double snr);

    bool isValidRegularizer() override { return m_bValidRegularizer; }
    /// R = A + λI (invert flag off), or A = A + λI and R = its pseudo-inverse (flag on).
    /// Without an operator matrix, an A that is not square of the data's channel count is
    /// copied into R unchanged, whatever the flag.
    void run(CON_Matrix_t<double>& A, CON_Matrix_t<double>& R) override;
    /// Takes (s) with s >= 0 (0 taken as 1); anything else is refused with false.
    bool setSettings(const CON_Vector_t<double>& settings) override;
    void setInvertFlag(bool invert) override { m_bInvertFlag = invert; }

    /// The λ of the runs that regularised a matrix, for the run's report: how many runs,
    /// the smallest and the largest λ (both 0 before the first).
    struct UsedLambdas {
        long runs = 0;
        double lowest = 0.0, highest = 0.0;
    };
    const UsedLambdas& usedLambdas() const { return m_Used; }
    /// The SNR that λ is derived from (an SNR of 0 given as 1).
    double usedSnr() const { return snr(); }

private:
    /// λ of the data form: the noise power of the centred data over the data-weighted
    /// size of A.
    double lambdaFromData(const CON_Matrix_t<double>& A) const;
    /// λ of the operator form.
    double lambdaFromOperator() const;
    double snr() const { return m_SettingsVector[0]; }

    CON_Vector_t<double> m_SettingsVector;
    bool m_bValidRegularizer = true;
    CON_Matrix_t<double> m_ReferenceData;
    CON_Matrix_t<double> m_OperatorMatrix;
    bool m_bInvertFlag = false;
    UsedLambdas m_Used;
};

#endif
