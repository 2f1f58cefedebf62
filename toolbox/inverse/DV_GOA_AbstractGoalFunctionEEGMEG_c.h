// Base of the EEG/MEG dipole goal functions. It binds the forward simulator, the misfit
// criterion, the search volume and the linear analyzer that estimates dipole moments, keeps
// its own copy of the measured data (channels x samples) and supplies what every dipole goal
// function shares: the search-volume penalty, the not-radial penalty switch and centre, the
// radial and tangential direction of a source position, and the finite-difference Jacobian
// of the residual.
//
// Parameter matrices hold one column per dipole and one row per parameter; rows 0..2 are the
// position x, y, z. Flattened parameter vectors (Jacobian columns, gradients, steps) run row
// by row over the matrix: all x, then all y, ..., dipole by dipole within a row.
//
// Units and frame: positions in the simulator's length unit and frame (metres in the frame
// that the sensors and the head model share, in dorvane's runs), and the search volume's
// centre and radius with them; directions are unit vectors; moments in the data's unit over
// the gain's (A·m for data in V or T and a gain per A·m); goal values are relative
// residuals (no unit) plus the penalties.
#ifndef INVERSE_DV_GOA_ABSTRACTGOALFUNCTIONEEGMEG_C_H
#define INVERSE_DV_GOA_ABSTRACTGOALFUNCTIONEEGMEG_C_H

#include "toolbox/framework/DV_BRE_AbstractCriteria_c.h"
#include "toolbox/framework/DV_GOA_AbstractGoalFunction_c.h"
#include "toolbox/framework/DV_SEA_AbstractSearchVolume_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <utility>
#include <vector>

class DV_GOA_AbstractGoalFunctionEEGMEG_c : public DV_GOA_AbstractGoalFunction_c {
public:
    /// Copies the data, hands data and simulator parameters to the linear estimator; the
    /// four collaborators are not owned and must outlive every evaluation.
    DV_GOA_AbstractGoalFunctionEEGMEG_c(const CON_Matrix_t<double>& referenceData,
                                        DV_SIM_AbstractSimulatorEEGMEG_c& simulator, DV_BRE_AbstractCriteria_c& criteria,
                                        DV_SEA_AbstractSearchVolume_c& searchVolume,
                                        DV_INV_AnalyzerInverseLinear_c& linearEstimator);

    bool hasJacobiMatrix() override { return true; }
    /// normal := JᵀJ and gradient := Jᵀr(P), J the negative central-difference derivative of
    /// the flattened residual r(P) (entry (i, j) is element i x samples + j, followed by the
    /// penalty residuals) with respect to the optimised parameters: those flagged true in
    /// `used` when it has P's shape, else all. One step for every parameter: largest
    /// |optimised entry| x step width, or 1e-8 when that is 0. Entries of J below 1e-50 in
    /// magnitude become +1e-50. With penalty residuals, their values in r carry the
    /// second-order correction (see correctPenaltyCurvature). Always true.
    bool computeJacobiMatrix(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& normal,
                             CON_Vector_t<double>& gradient, CON_Matrix_t<bool> used) override;
    /// Replaces the own copy of the data; the linear estimator gets it at each estimation.
    void setReferenceData(CON_Matrix_t<double>& data) override { m_ReferenceData = data; }
    /// Number of samples (columns) of the data.
    int GetReferenceDataLength() override { return static_cast<int>(m_ReferenceData.length()); }

    virtual bool isValidGoalFunctionEEGMEG() = 0;
    /// residual := the data minus the best-fitting model data of the parameters (the
    /// data's shape). The Jacobian differentiates exactly this.
    virtual void ProjectionMatrix(const CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& residual) = 0;
    /// Penalty of dipoles (positions 3 x n, unit orientations 3 x n) that are not tangential.
    virtual double computePenalty_NotRadial(const CON_Matrix_t<double>& positions,
                                            const CON_Matrix_t<double>& directions) = 0;
    /// Residuals that the optimizer's steps minimise beside the data residual, scaled like
    /// it (in units of the data), at `parameters`: the penalties of the goal value as the
    /// optimizer's linear model sees them. None by default.
    virtual void penaltyResiduals(const CON_Matrix_t<double>& parameters, std::vector<double>& residuals)
    {
        (void)parameters;
        residuals.clear();
    }

    DV_SIM_AbstractSimulatorEEGMEG_c& getSimulator() { return m_Simulator; }
    DV_BRE_AbstractCriteria_c& getCriteria() { return m_Criteria; }
    DV_SEA_AbstractSearchVolume_c& getSearchVolume() { return m_SearchVolume; }
    DV_INV_AnalyzerInverseLinear_c& getLinearEstimator() { return static_cast<DV_INV_AnalyzerInverseLinear_c&>(m_LinearEstimator); }
    void getReferenceData(CON_Matrix_t<double>& out) const { out = m_ReferenceData; }

    /// The relative step of the finite differences: 1e-5 by default.
    void setDefaultJacobiStepWidth() { m_JacobiStepWidth = kDefaultJacobiStepWidth; }
    void setJacobiStepWidth(double width) { m_JacobiStepWidth = width; }
    double getJacobiStepWidth() const { return m_JacobiStepWidth; }

    /// Penalty of a signed distance d to the search-volume surface (positive outside):
    /// 1 + 2300 d + 1e6 d² outside, 10^(1000 d) on and inside the surface.
    double computePenaltySearchVolume(double& distance);

    /// Switches the not-radial penalty; a centre of exactly three entries is kept (and then
    /// defines the radial and tangential directions), anything else leaves no centre.
    void usePenalty_NotRadial(bool use, CON_Vector_t<double>& centre);
    bool isPenalty_NotRadialUsed() const { return m_bPenaltyNotRadial; }
    const CON_Vector_t<double>& getPenalty_NotRadialCenter() const { return m_NotRadialCenter; }

    /// The radial direction at a position: position - centre (not normalised) with a centre,
    /// else the orientation the sensors are clearly least sensitive to (the right singular
    /// vector of the smallest non-zero singular value of the position's 3-column gain, when
    /// that value is at most 0.1f of the largest); (0, 0, 0) when there is none.
    void RadialDirection(const CON_Vector_t<double>& position, CON_Vector_t<double>& direction);
    /// The tangential direction at a position: (p_y - c_y, -(p_x - c_x), 0) with a centre,
    /// else the orientation the sensors see best; (0, 0, 0) when no singular value is positive.
    void TangentialDirection(const CON_Vector_t<double>& position, CON_Vector_t<double>& direction);

    static constexpr double kDefaultJacobiStepWidth = 1e-5;

protected:
    /// The same over another linear moment estimator (the conductivity-fit goal functions,
    /// which hide getLinearEstimator with their own).
    DV_GOA_AbstractGoalFunctionEEGMEG_c(const CON_Matrix_t<double>& referenceData,
                                        DV_SIM_AbstractSimulatorEEGMEG_c& simulator, DV_BRE_AbstractCriteria_c& criteria,
                                        DV_SEA_AbstractSearchVolume_c& searchVolume,
                                        DV_INV_AbstractAnalyzerInverseDiscrete_c& momentEstimator);

    /// The data's power (sum of the squared entries), 1 when it is 0: the scale of the
    /// penalty residuals.
    double penaltyScale() const;
    /// Second-order correction of the penalty residuals ρ (values at P in `penalties`, their
    /// Jacobian rows J_ρ at column offset `offset` of the rows of Jt): y := the undamped,
    /// Jacobi-scaled step normal⁻¹ gradient (singular values below 1e-6 of the largest
    /// dropped); e := ρ(P + y) - (ρ(P) - J_ρ y), the error of their linear model at the end
    /// of that step; gradient += J_ρᵀ e, as if ρ(P) + e had been measured.
    void correctPenaltyCurvature(const CON_Matrix_t<double>& parameters,
                                 const std::vector<std::pair<int, int>>& optimised, const CON_Matrix_t<double>& Jt,
                                 long offset, const std::vector<double>& penalties, const CON_Matrix_t<double>& normal,
                                 CON_Vector_t<double>& gradient);
    /// residual := D - G G⁺ D, with G⁺ the pseudo-inverse that drops singular values below
    /// 1e-6 of their sum. G is not changed.
    void residualOfGain(CON_Matrix_t<double>& gain, CON_Matrix_t<double>& residual) const;
    /// The goal value shared by the dipole goal functions: the criterion of the residual
    /// (through ProjectionMatrix) against zero, relative to the data's power when that is
    /// positive; refreshes the additional values (2T + 2 entries: relative residual, data
    /// norm, T per-sample explained percentages, T per-sample data norms); then adds the
    /// search-volume penalty of every dipole when the volume is valid.
    double relativeResidualWithVolumePenalty(CON_Matrix_t<double>& parameters);
    /// Runs the linear estimator on the current data over one single-dipole node per
    /// column of the parameters (position from rows 0..2, source direction the matching
    /// column of `directions`, none when it has no rows); estimate := its result. False when
    /// there is no result of componentsPerDipole x n rows and one column per sample.
    bool estimateMoments(const CON_Matrix_t<double>& parameters, const CON_Matrix_t<double>& directions,
                         int componentsPerDipole, CON_Matrix_t<double>& estimate);
    /// The moments of n rotating dipoles (4 x nT, column t·n + i: rows 0..2 the unit
    /// orientation, (0, 0, 0) for a zero moment, row 3 the magnitude) from a component-major
    /// estimate (3n x T); not-a-number entries when the estimate does not fit.
    void rotatingMoments(const CON_Matrix_t<double>& estimate, bool fits, int n, CON_Matrix_t<double>& moments);

    DV_SIM_AbstractSimulatorEEGMEG_c& m_Simulator;
    DV_BRE_AbstractCriteria_c& m_Criteria;
    DV_SEA_AbstractSearchVolume_c& m_SearchVolume;
    DV_INV_AbstractAnalyzerInverseDiscrete_c& m_LinearEstimator;
    CON_Matrix_t<double> m_ReferenceData;
    bool m_bPenaltyNotRadial;
    CON_Vector_t<double> m_NotRadialCenter;
    double m_JacobiStepWidth;

private:
    /// Singular values and right vectors of the 3-column gain of one dipole at position;
    /// false when the simulator gives fewer than three channels.
    bool decomposeGainAt(const CON_Vector_t<double>& position, CON_Vector_t<double>& values,
                         CON_Matrix_t<double>& vectors);
};

#endif
