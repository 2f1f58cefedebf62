// Settings of the finite-element head model, forward simulator and FEM-based inverse
// procedures, one class per parameter-file section, with their defaults.
#ifndef UIF_SETTINGS_UIF_VORLIXSETTINGS_H
#define UIF_SETTINGS_UIF_VORLIXSETTINGS_H

#include "container/CON_Matrix_t.h"
#include "container/CON_Vector_t.h"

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

/// FEM forward simulator ([VorlixSimulator], [CTFBalancing]).
class VorlixSim_c {
public:
    virtual ~VorlixSim_c() = default;
    int m_AnalyticSolution = 1;
    int m_DegreeOfIntegration = 2;
    double m_ToleranceForwardSolution = 1e-10;
    int m_SolverMethod = 2;  // 1 Jacobi-CG, 2 IC(0)-CG, 3 AMG-CG, 4 system for the PILUTS solver
    int m_Associativity = 0;
    int m_METISElementRepartitioning = 0;
    double m_SimulationDipoleThreshold = 0.01;
    double m_SimulationEpsilonDirac = 1e-8;
    int m_DipoleSmoothness = 2;
    int m_DipoleModelOrder = 2;
    double m_DipoleModelScale = 20.0;
    double m_DipoleModelLambda = 1e-6;
    double m_DipoleModelDistance = 1.0;
    std::string m_KAVRINTParameterFilename = "kavrint.inp";
    int m_PILUTSIterativeSolver = 0;
    int m_PILUTSParametersInteger[20] = {};
    double m_PILUTSParametersDouble[10] = {};
    int m_AnalyticalDipole = 0;
    int m_DipoleSources = 1;
    int m_SourceSimulation = 0;
    int m_AverageCorrection = 0;
    int m_DipoleModelRango = 0;
    int m_DipoleModel = 0;
    bool m_bUpdatedSettings = false;
    CON_Matrix_t<double> m_CTFCoeffMatrix;
    int m_NumberMEGReferences = 0;
    bool m_CTFBalancing = false;
    std::string m_CTFCoeffMatrixFilename;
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
