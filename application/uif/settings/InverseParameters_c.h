// Every algorithm setting of one run of a procedure: one member per parameter-file
// section, each holding its defaults until the parameter file names a value.
#ifndef UIF_SETTINGS_INVERSEPARAMETERS_C_H
#define UIF_SETTINGS_INVERSEPARAMETERS_C_H

#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"
#include "application/uif/settings/UIF_AlgorithmSettings.h"
#include "application/uif/settings/UIF_VorlixSettings.h"

class InverseParameters_c {
public:
    virtual ~InverseParameters_c() = default;

    spheres_c m_SpheresSettings;
    eegbem_c m_BEMSettings;
    optimizer_c m_OptimizerSettings;
    initialguess_c m_InitialGuessSettings;
    tsvd_c m_TSVDSettings;
    tikhonov_c m_TikhonovSettings;
    str_c m_STRSettings;
    music_c m_MUSICSettings;
    searchvolume_c m_SearchVolumeSettings;
    VorlixGrid_c m_VorlixGridSettings;
    VorlixSim_c m_VorlixSimSettings;
    VorlixInverseGeneral_c m_VorlixInversGeneralSettings;
    VorlixAnnealing_c m_VorlixAnnealingSettings;
    VorlixRegularization_c m_VorlixRegularizationSettings;
    VorlixTSVD_c m_VorlixTSVDSettings;
    VorlixCondEstimate_c m_VorlixCondEstimateSettings;
    BeamformerSettings_c m_BeamformerSettings;
    INV_DataCovParams_c m_dataCovParams;
    INV_SamParams_c m_samParams;
};

#endif
