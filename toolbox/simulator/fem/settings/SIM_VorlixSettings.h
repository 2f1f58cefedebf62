// The settings record of the FEM forward simulator with its defaults. The simulator copies
// it whole when it is built; the application's parameter-file reader fills it.
//
// Units: the lengths of the dipole model are in the mesh's unit, mm (the simulator takes
// dipole positions in m and works at 1000 x them); tolerances, thresholds, widths and
// weights are dimensionless, as each member says.
#ifndef FEM_SETTINGS_SIM_VORLIXSETTINGS_H
#define FEM_SETTINGS_SIM_VORLIXSETTINGS_H

#include "toolbox/container/CON_Matrix_t.h"

#include <string>

/// FEM forward simulator ([VorlixSimulator], [CTFBalancing]).
class VorlixSim_c {
public:
    virtual ~VorlixSim_c() = default;
    int m_AnalyticSolution = 1;
    int m_DegreeOfIntegration = 2;
    double m_ToleranceForwardSolution = 1e-10;  // CG stop: residual norm over the first one (no unit)
    int m_SolverMethod = 2;  // 1 Jacobi-CG, 2 IC(0)-CG, 3 AMG-CG, 4 system for the PILUTS solver
    int m_Associativity = 0;
    int m_METISElementRepartitioning = 0;
    double m_SimulationDipoleThreshold = 0.01;  // simulated sources kept above this fraction of the largest
    // Width of the spread of simulated sources (no unit): a fraction of the mesh diagonal in
    // space, a number of steps along a time sequence.
    double m_SimulationEpsilonDirac = 1e-8;
    int m_DipoleSmoothness = 2;
    int m_DipoleModelOrder = 2;
    double m_DipoleModelScale = 20.0;  // reference length of the Venant moments, mm
    double m_DipoleModelLambda = 1e-6;  // weight of the Venant regularisation (no unit)
    double m_DipoleModelDistance = 1.0;  // distance of the two poles of a pole-pair dipole, mm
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
    // (MEG channels - references) x MEG channels balancing weights (no unit).
    CON_Matrix_t<double> m_CTFCoeffMatrix;
    int m_NumberMEGReferences = 0;
    bool m_CTFBalancing = false;
    std::string m_CTFCoeffMatrixFilename;
};

#endif
