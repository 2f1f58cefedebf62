// The enumerations of dorvane's command line: procedures and algorithm types.
#ifndef UIF_DATAFILES_UIF_OPTIONTYPES_H
#define UIF_DATAFILES_UIF_OPTIONTYPES_H

#include "toolbox/framework/DV_SensorType.h"

// Gives each choice of procedure, forward model and algorithm a typed integer code, and groups the
// five settings of a dipole fit into one struct. The enums are unscoped, so their names share the
// enclosing scope, which is why each enumerator carries its type as a prefix. The procedure list
// fixes its first value alone and counts up from there to 35 for the last. An entry inserted in
// the middle therefore shifts the number of every later one, while one appended at the end shifts
// none.
enum inverseproceduretype_e {
    inverseproceduretype_leadfieldmatrix_oncortex = 0,
    inverseproceduretype_leadfieldmatrix_onbrainsurface,
    inverseproceduretype_leadfieldmatrix_inbrainvolume,
    inverseproceduretype_leadfieldmatrix_hlib,
    inverseproceduretype_linear_estimation_oncortex,
    inverseproceduretype_linear_estimation_onbrainsurface,
    inverseproceduretype_linear_estimation_inbrainvolume,
    inverseproceduretype_linear_estimation_oncortex_with_leadfieldmatrix,
    inverseproceduretype_linear_estimation_onbrainsurface_with_leadfieldmatrix,
    inverseproceduretype_linear_estimation_inbrainvolume_with_leadfieldmatrix,
    inverseproceduretype_STR_oncortex,
    inverseproceduretype_STR_onbrainsurface,
    inverseproceduretype_STR_inbrainvolume,
    inverseproceduretype_STR_oncortex_with_leadfieldmatrix,
    inverseproceduretype_STR_onbrainsurface_with_leadfieldmatrix,
    inverseproceduretype_STR_inbrainvolume_with_leadfieldmatrix,
    inverseproceduretype_conductivityfitting,
    inverseproceduretype_simulatedannealing,
    inverseproceduretype_goalfunctionscan_oncortex,
    inverseproceduretype_goalfunctionscan_onbrainsurface,
    inverseproceduretype_goalfunctionscan_inbrainvolume,
    inverseproceduretype_MUSIC_oncortex,
    inverseproceduretype_MUSIC_onbrainsurface,
    inverseproceduretype_MUSIC_inbrainvolume,
    // Follows by counting from 0, which makes this 24 and the rotating and fixed fits 25 and 26.
    inverseproceduretype_movingdipolefit,
    inverseproceduretype_rotatingdipolefit,
    inverseproceduretype_fixeddipolefit,
    inverseproceduretype_BEMsystemmatrix,
    inverseproceduretype_BEMmagsystemmatrix,
    inverseproceduretype_FEtransfermatrix,
    inverseproceduretype_sourcesimulation,
    inverseproceduretype_beamformer_inbrainvolume,
    inverseproceduretype_beamformer_inbrainvolume_with_leadfieldmatrix,
    inverseproceduretype_sam,
    inverseproceduretype_sam_with_leadfieldmatrix,
    inverseproceduretype_datacov
};

enum forwardtype_e { forwardtype_Sphere = 0, forwardtype_BEM = 1, forwardtype_FEM = 2 };
enum optimizertype_e {
    optimizertype_SimplexOptimizer = 0,
    optimizertype_MarquardtOptimizer = 1,
    // Distinct from inverseproceduretype_simulatedannealing, which is a procedure with the value
    // 17; this one is an optimizer with the value 2, so the two must not be compared as integers.
    optimizertype_SimulatedAnnealing = 2
};
enum criteriatype_e {
    criteriatype_MinimumSquareError = 0,
    criteriatype_MaximumEntropie = 1,
    criteriatype_MaximumProbability = 2
};
enum linearinversetype_e {
    linearinversetype_L2 = 0,
    linearinversetype_Loreta = 1,
    linearinversetype_sLoreta = 2,
    linearinversetype_sLoretaFocuss = 3
};
enum invertertype_e { invertertype_Tikhonow = 0, invertertype_TruncatedSVD = 1 };
enum searchvolumetype_e { searchvolumetype_InEntireBrain = 0 };
enum initialguesstype_e { initialguesstype_Standard = 0 };

/// The algorithm types a dipole fit is run with, as the command line chose them.
struct UIF_FitTypes {
    // No member has a default: a plain local UIF_FitTypes holds indeterminate values until all
    // five are set, whereas empty braces give the zero entries, here the simplex optimizer.
    optimizertype_e optimizer;
    criteriatype_e criteria;
    invertertype_e inverter;
    searchvolumetype_e searchVolume;
    initialguesstype_e initialGuess;
};

#endif
