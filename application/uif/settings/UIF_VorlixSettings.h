// Settings of the finite-element head model, forward simulator and FEM-based inverse
// procedures, one class per parameter-file section, with their defaults. The forward
// simulator's record VorlixSim_c belongs to the FEM simulator, which copies it whole.
//
// Units: conductivities as the parameter file gives them, in S/m (the FEM grid generators
// hold them in S/mm).
#ifndef UIF_SETTINGS_UIF_VORLIXSETTINGS_H
#define UIF_SETTINGS_UIF_VORLIXSETTINGS_H

#include "toolbox/simulator/fem/settings/SIM_VorlixSettings.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <string>

/// Materials of the FEM head model ([VorlixGridGenerator]).
class VorlixGrid_c {
public:
    VorlixGrid_c();
    virtual ~VorlixGrid_c() = default;
    int m_NumMaterials = 7;                 // the reader accepts only 7
    CON_Vector_t<double> m_Conductivities;  // S/m, one per material
    CON_Vector_t<int> m_Labels;             // the material labels, then the tensor labels
    std::string m_MORVAKPermFilename = "vo_perm.knw";
    int m_SortedConductivities = 1;
    int m_AnisotropicConductivities = 0;
    bool m_bUpdatedSettings = false;
};

/// Tolerance of the FEM inverse solution ([VorlixInverseGeneral]).
class VorlixInverseGeneral_c {
public:
    virtual ~VorlixInverseGeneral_c() = default;
    double m_toleranceinversesolution = 1e-8;
    bool m_bUpdatedSettings = false;
};

/// Simulated annealing ([VorlixAnnealing]).
class VorlixAnnealing_c {
public:
    virtual ~VorlixAnnealing_c() = default;
    int m_numberofdipoles = 4;
    double m_starttemperature = 1.0;
    double m_decreasingfactor = 0.9;
    int m_maximumnumberofsteps = 500000;
    bool m_bUpdatedSettings = false;
};

/// Regularisation of the FEM inverse ([VorlixRegularization]).
class VorlixRegularization_c {
public:
    virtual ~VorlixRegularization_c() = default;
    double m_lambdainverse = 0.001;
    double m_lambdaend = 1000000.0;
    double m_lambdaincrement = 10.0;
    double m_desirecechisquare = 60.0;
    bool m_bUpdatedSettings = false;
};

/// Truncated SVD of the FEM inverse ([VorlixTSVD]).
class VorlixTSVD_c {
public:
    virtual ~VorlixTSVD_c() = default;
    int m_svdworkarray = 5000;
    double m_r_parameter = 2.0;
    bool m_bUpdatedSettings = false;
};

/// Conductivity estimation ([ConductivityEstimation]).
class VorlixCondEstimate_c {
public:
    VorlixCondEstimate_c();
    virtual ~VorlixCondEstimate_c() = default;
    int m_numberoftissues = 1;
    CON_Vector_t<int> m_numberofcondpertissue;
    bool m_bUpdatedSettings = false;
};

#endif
