// The weighted, regularised linear inverse on a discrete source grid: the engine of the
// distributed estimates (minimum norm, LORETA, sLORETA) and, over a grid of one or a few
// dipoles, the moment estimator of the dipole fits.
//
// With D the reference data (m channels x samples), L the lead field of the grid (m x c,
// columns component-major), W the weighting of the weighter (a full matrix, or the diagonal
// of its weight vector) and reg() the regularizer:
//   - fewer channels than source components (the distributed case): the minimum-norm
//     estimate W Lᵀ reg⁻¹(L W Lᵀ) D, whose general inverse G = W Lᵀ reg⁻¹(L W Lᵀ) is kept;
//     in covariance mode (D a channel covariance) the source covariance G D Gᵀ;
//   - otherwise: the weighted least-squares estimate W reg(Lᵀ L W)⁺ Lᵀ D, with
//     G = W reg(Lᵀ L W)⁺ Lᵀ (without regularisation the plain least-squares solution).
// Source components count nodes: N for a grid with source directions, 3N without.
//
// Units: source amplitudes in the data's unit over the lead field's (A·m for data in V or T
// and a gain per A·m); positions are the grid's and are not converted.
#ifndef INVERSE_DV_INV_ANALYZERINVERSELINEAR_C_H
#define INVERSE_DV_INV_ANALYZERINVERSELINEAR_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"
#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"

class DV_INV_AnalyzerInverseLinear_c : public DV_INV_AbstractAnalyzerInverseDiscrete_c {
public:
    /// Copies the data; the four collaborators are not owned and must outlive the analyzer.
    DV_INV_AnalyzerInverseLinear_c(const CON_Matrix_t<double>& referenceData,
                                   DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                   DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_WEI_AbstractWeighter_c& weighter,
                                   DV_REG_AbstractRegularizer_c& regularizer);

    /// Computes the estimate for the generator's current grid. Success is the execution
    /// state, which only a complete run sets; a run the weighter stops (false, or weights
    /// that do not fit the lead field) leaves the state and the result of an earlier run.
    /// Matrices that do not fit (data rows other than lead-field rows) throw Error code 4.
    void run() override;

    void setCovMode(bool covarianceMode) { m_bCovMode = covarianceMode; }
    const CON_Matrix_t<double>& getLeadfieldMatrix() const { return m_LeadfieldMatrix; }
    const CON_Matrix_t<double>& getGeneralInverse() const { return m_InverseOperator; }
    /// The estimate of the last run, read in place (getResult copies it); meaningful only
    /// while the execution state is true.
    const CON_Matrix_t<double>& getEstimate() const { return m_Result; }
    /// G·L (symmetric: the upper triangle mirrored), or an empty matrix when G does not
    /// have one row per lead-field column and one column per lead-field row.
    CON_Matrix_t<double> getResolutionKernel() const;

protected:
    /// The lead field of the grid's nodes (channels x source components); by default the
    /// simulator's gain of the node positions and source directions.
    virtual void computeLeadField(Grid_c& grid, CON_Matrix_t<double>& leadField);

private:
    /// The weighter's answer, applied from either side.
    struct Weighting;
    void runMinimumNorm(const Weighting& W);
    void runLeastSquares(const Weighting& W);

    DV_WEI_AbstractWeighter_c& m_Weighter;
    DV_REG_AbstractRegularizer_c& m_Regularizer;
    bool m_bCovMode = false;
    /// The lead field of the last run (as the weighter left it).
    CON_Matrix_t<double> m_LeadfieldMatrix;
};

#endif
