#include "application/uif/UIF_ProcedureWords.h"

// Three echoes differ from the word; their spellings are what users' logs contain.
const ProcedureWord procedureWords[numberOfProcedures] = {
    {"leadfieldmatrix_oncortex", nullptr},
    {"leadfieldmatrix_onbrainsurface", nullptr},
    {"leadfieldmatrix_inbrainvolume", nullptr},
    {"leadfieldmatrix_hlib", nullptr},
    {"linear_estimation_oncortex", nullptr},
    {"linear_estimation_onbrainsurface", nullptr},
    {"linear_estimation_inbrainvolume", nullptr},
    {"linear_estimation_oncortex_with_leadfield", "\nInverse Procedure:  linear_estimation_oncortex_with_leadfieldd\n"},
    {"linear_estimation_onbrainsurface_with_leadfield", nullptr},
    {"linear_estimation_inbrainvolume_with_leadfield", nullptr},
    {"STR_oncortex", nullptr},
    {"STR_onbrainsurface", nullptr},
    {"STR_inbrainvolume", nullptr},
    {"STR_oncortex_with_leadfield", "\nInverse Procedure:  STR_oncortex_with_leadfieldd\n"},
    {"STR_onbrainsurface_with_leadfield", nullptr},
    {"STR_inbrainvolume_with_leadfield", nullptr},
    {"conductivityfitting", nullptr},
    {"simulatedannealing", nullptr},
    {"goalfunctionscan_oncortex", nullptr},
    {"goalfunctionscan_onbrainsurface", nullptr},
    {"goalfunctionscan_inbrainvolume", nullptr},
    {"MUSIC_oncortex", nullptr},
    {"MUSIC_onbrainsurface", nullptr},
    {"MUSIC_inbrainvolume", nullptr},
    {"movingdipolefit", nullptr},
    {"rotatingdipolefit", nullptr},
    {"fixeddipolefit", nullptr},
    {"BEMsystemmatrix", nullptr},
    {"BEMmagsystemmatrix", nullptr},
    {"FEtransfermatrix", nullptr},
    {"sourcesimulation", nullptr},
    {"beamformer_inbrainvolume", nullptr},
    {"beamformer_inbrainvolume_with_leadfield", nullptr},
    {"sam", nullptr},
    {"sam_with_leadfieldmatrix", "\nInverse Procedure:  sam (with precomputed leadfield matrix)\n"},
    {"datacov", nullptr},
};

// The usage text has always shown the stored-lead-field beamformer with "...matrix" at the end.
const ProcedureSpelling procedureSpellings[numberOfProcedureSpellings] = {
    {"beamformer_inbrainvolume_with_leadfieldmatrix", 32},
};
