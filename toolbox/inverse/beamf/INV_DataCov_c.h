// Sensor covariance of measured data for the beamformers: blocks of samples (or ready
// covariances of other data) are averaged with equal weights per block; the regularised
// covariance, its inverse, the square of the inverse, the singular values and the noise
// variance are computed on first request and cached until the covariance changes.
// Symmetric matrices are kept on and above the diagonal and mirrored before full use.
//
// Units: covariances in the square of the data's unit (V² or T²).
#ifndef INVERSE_BEAMF_INV_DATACOV_C_H
#define INVERSE_BEAMF_INV_DATACOV_C_H

#include "toolbox/inverse/beamf/settings/INV_NoiseTypes.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <string>
#include <vector>

/// The noise-variance kinds (noiseTypeT, its names and descriptions) are those of the
/// settings records, in INV_NoiseTypes.
class INV_DataCov_c : public INV_NoiseTypes {
public:
    enum covTypeT { covariance = 0, second_moment = 1 };

    explicit INV_DataCov_c(covTypeT type);
    /// Copying and assignment end the program.
    INV_DataCov_c(const INV_DataCov_c& other);
    INV_DataCov_c& operator=(const INV_DataCov_c& other);
    ~INV_DataCov_c();

    /// Closes an open block and opens a new one for the following add_data calls.
    void begin();
    /// Adds the samples (sensors x samples) to the open block; without one, the call
    /// forms a block of its own.
    void add_data(const CON_Matrix_t<double>& data);
    /// Closes the open block and folds its covariance into the mean.
    void end();
    /// Averages a covariance of other data into the mean with weight numberOfDatasets.
    /// isMatrix: covmat is a CON_Matrix_t<double>; otherwise a CON_Vector_t<double> with
    /// the entries on and above the diagonal row by row (exactly n(n+1)/2 of them).
    void add_cov(const void* covmat, bool isMatrix, int numberOfDatasets, int minNumberOfSamples,
                 int maxNumberOfSamples);

    void set_regularization(double value);
    double get_regularization() const { return regValue; }
    void apply_regularization();

    CON_Matrix_t<double>& cov();
    CON_Matrix_t<double>& cov0();
    /// The inverse of the regularised covariance on its numerical range (eigenvalues below
    /// 1e-8 of the largest dropped), so a rank-deficient covariance has one too. Not valid,
    /// and all zeros, when the covariance has no positive finite eigenvalue or one below
    /// -1e-8 of the largest (a matrix that is no covariance).
    void calc_inverse();
    CON_Matrix_t<double>& inv();
    bool inv_valid();
    void calc_inverse2();
    CON_Matrix_t<double>& inv2();
    void calc_singular_values();
    CON_Vector_t<double>& singular_values();
    double get_smallest_singular_value();
    void set_noise_variance_type(noiseTypeT type, double noise_value);
    void calc_noiseValue();
    double noise_variance();

    covTypeT get_covType() const { return covType; }
    int number_of_sensors() const { return nSensors; }
    int number_of_datasets() const { return numberOfDatasets; }
    int min_number_of_samples() const { return minSamples; }
    int max_number_of_samples() const { return maxSamples; }

private:
    [[noreturn]] static void fatal(const char* function, const char* message, int line);
    void invalidate();
    void updateSampleRange(int minN, int maxN);
    void mirrorC();
    void mirrorCreg();
    static void mirror(CON_Matrix_t<double>& M);

    covTypeT covType;
    int nSensors = 0;
    int nElements = 0;
    int minSamples = -1;
    int maxSamples = -1;
    double regValue = -1.0;
    noiseTypeT noiseType = smallest_singular_value;
    CON_Matrix_t<double> C;
    bool C_isSymmetric = true;
    CON_Matrix_t<double>* Creg;
    bool Creg_isUpToDate = true;
    bool Creg_isSymmetric = true;
    int numberOfDatasets = 0;
    CON_Vector_t<double> singularValues;
    double smallestSingularValue = 0.0;
    bool singularValues_isUpToDate = true;
    double noiseValue = 0.0;
    bool noiseValue_isUpToDate = true;
    CON_Matrix_t<double> Cinv;
    bool Cinv_isUpToDate = true;
    bool Cinv_isValid = true;
    CON_Matrix_t<double> Cinv2;
    bool Cinv2_isUpToDate = true;
    std::vector<double> sum;
    std::vector<double> sumOfProducts;
    int nSamplesInBlock = -1;
};

#endif
