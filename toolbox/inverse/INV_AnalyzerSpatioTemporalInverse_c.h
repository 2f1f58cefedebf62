// The spatio-temporal regularised (STR) estimate: a distributed source estimate of all
// samples at once, regularised in space by a weighted Tikhonov term (λ) and in time by a
// penalty on finite differences of order p of the source time courses (μ). With L the
// lead field (M channels x K components), W the weighting, Φ the data (M x T) and Δ the
// (T − p) x T difference operator, one generalized Sylvester equation is solved:
//   normal mode (K x T):  (λI + W LᵀL)·X + μ·W·X·ΔᵀΔ = W Lᵀ Φ,            J = X;
//   fast mode   (M x T):  (λI + L W Lᵀ)·Y + μ·Y·ΔᵀΔ = Φ,                   J = W Lᵀ Y.
// For μ = 0 both are the weighted minimum-norm estimate of every sample.
#ifndef INVERSE_INV_ANALYZERSPATIOTEMPORALINVERSE_C_H
#define INVERSE_INV_ANALYZERSPATIOTEMPORALINVERSE_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class INV_AnalyzerSpatioTemporalInverse_c : public DV_INV_AbstractAnalyzerInverseDiscrete_c {
public:
    /// Copies the data; the collaborators are not owned and must outlive the analyzer.
    /// fast: nonzero selects the sensor-space (fast) formulation.
    INV_AnalyzerSpatioTemporalInverse_c(const CON_Matrix_t<double>& referenceData,
                                        DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                        DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                        DV_WEI_AbstractWeighter_c& weighter, double lambda, double mue, int degree,
                                        int fast);

    /// Computes the estimate (K rows, T columns). Success is the execution state, set only
    /// by a complete run. A run ends without a result when the grid has no nodes, the weighter refuses, the
    /// degree is not in 1 … T − 1, the weighting does not fit the lead field, the data do
    /// not fit (fast mode) or the equation cannot be solved or is
    /// ill-conditioned. Data that do not fit in normal mode throw Error code 4.
    void run() override;

private:
    DV_WEI_AbstractWeighter_c& m_Weighter;
    double m_lambda;
    double m_mue;
    int m_degree;
    int m_fastModus;
};

/// Solves A·X·Bᵀ + C·X·Dᵀ = E (A, C n x n; B, D m x m; E n x m) and overwrites E with X.
/// False, with E untouched, when the shapes do not fit, the solver fails or the equation
/// is ill-conditioned to working precision.
bool SylvesterSolver(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B, const CON_Matrix_t<double>& C,
                     const CON_Matrix_t<double>& D, CON_Matrix_t<double>& E);

/// Sets the square matrix m to the identity.
void setupUnityMatrix(CON_Matrix_t<double>& m);

/// The (samples − degree) x samples temporal difference operator: row r holds the stencil
/// of the degree in columns r … r + degree (2: −1, 2, −1; 3: 1, −3, 3, −1; 1 and 4 or more:
/// 1, −1 followed by zeros). Empty unless 1 ≤ degree < samples.
CON_Matrix_t<double> temporalDifferenceOperator(int samples, int degree);

#endif
