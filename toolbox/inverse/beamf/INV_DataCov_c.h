// Names of the sensor-noise definitions of a data covariance: the words the parameter
// file uses and the descriptions the reports print, both indexed by noiseTypeT.
#ifndef INVERSE_BEAMF_INV_DATACOV_C_H
#define INVERSE_BEAMF_INV_DATACOV_C_H

#include <string>

class INV_DataCov_c {
public:
    enum noiseTypeT {
        smallest_singular_value = 0,
        smallest_singular_value_after_regularization = 1,
        predetermined_value = 2
    };

    static constexpr int noiseTypeNames_len = 3;
    static inline const std::string noiseTypeNames[noiseTypeNames_len] = {
        "singularValue", "regularizedSingularValue", "predetermined"};
    static inline const std::string noiseTypeInfo[noiseTypeNames_len] = {
        "smallest singular value of non-regularized data covariance matrix",
        "smallest singular value of regularized data covariance matrix", "predetermined value"};
};

#endif
