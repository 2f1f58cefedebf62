// The kinds of noise variance a data-covariance estimate can use, with their names in the
// parameter file and their descriptions. Kept beside the settings records, which name them,
// so that the settings need nothing of the covariance estimate itself (INV_DataCov_c).
#ifndef BEAMF_SETTINGS_INV_NOISETYPES_H
#define BEAMF_SETTINGS_INV_NOISETYPES_H

#include <string>

struct INV_NoiseTypes {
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
