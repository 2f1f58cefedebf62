// Goal function of dipoles with fixed orientation: five parameters per dipole, the position
// x, y, z and the orientation angles φ (row 3, azimuth in the x-y plane from the x axis) and
// θ (row 4, polar angle from the z axis): orientation (sin θ cos φ, sin θ sin φ, cos θ). The
// amplitudes follow from the data by linear least squares; the value is the relative
// residual plus the search-volume penalty per dipole and, while switched on, the
// not-radial penalty.
//
// Units and frame: positions in the unit and frame of the simulator's sensors (metres in
// dorvane's runs), angles in radians; amplitudes in A·m when the gain is per A·m.
#ifndef INVERSE_DV_GOA_GOALFUNCTIONDIPOLEFIXED_C_H
#define INVERSE_DV_GOA_GOALFUNCTIONDIPOLEFIXED_C_H

#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

class DV_GOA_GoalFunctionDipoleFixed_c : public DV_GOA_AbstractGoalFunctionEEGMEG_c {
public:
    using DV_GOA_AbstractGoalFunctionEEGMEG_c::DV_GOA_AbstractGoalFunctionEEGMEG_c;

    bool isValidGoalFunction() override { return true; }
    /// "Goal_Function_Dipole_Fixed".
    const std::string& getTypeName() const override;
    /// Relative residual of the parameters (5 x n), plus the search-volume penalties and,
    /// while switched on, the not-radial penalty; refreshes the additional values.
    double computeGoalFunction(CON_Matrix_t<double>& parameters) override;
    /// Amplitudes from the linear estimator on a single-dipole grid with the dipoles'
    /// orientations: 1 x nT, entry i + n·t for dipole i at sample t. Not-a-number entries
    /// when the estimator yields no estimate of the expected shape.
    void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments) override;
    int GetNumberOfParametersPerDip() override { return 5; }
    bool isValidGoalFunctionEEGMEG() override { return true; }
    /// data - G G⁺ data for the gain G (channels x n) of the oriented dipoles.
    void ProjectionMatrix(const CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& residual) override;
    /// 10 x the largest |cos| between a dipole's orientation and its radial direction.
    double computePenalty_NotRadial(const CON_Matrix_t<double>& positions,
                                    const CON_Matrix_t<double>& orientations) override;
    /// While the not-radial penalty is on, one residual per dipole: √(10 S) x its signed
    /// radial cosine, S the data's power; none otherwise.
    void penaltyResiduals(const CON_Matrix_t<double>& parameters, std::vector<double>& residuals) override;

    /// The unit orientations (3 x n) of the angles in rows 3 and 4; θ beyond ±1000 counts as 0.
    static CON_Matrix_t<double> orientations(const CON_Matrix_t<double>& parameters);

private:
    /// The positions (rows 0..2) of the parameters, 3 x n.
    static CON_Matrix_t<double> positions(const CON_Matrix_t<double>& parameters);
    /// The signed cosine between the orientation of dipole j and its radial direction.
    double radialCosine(const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>& orientations, int j);
};

#endif
