// The sections of the finite-element model: simulator with CTF balancing, materials,
// inverse tolerance, annealing, conductivity estimation, regularisation, truncated SVD.
#include "UIF_ParameterFileReader.h"

#include <cstdio>
#include <iostream>

void UIF_ParameterFileReader_c::readVorlixSimulator(VorlixSim_c& s)
{
    s.m_bUpdatedSettings = true;
    std::printf("VorlixSimulator Section present\n");
    readInt("analyticalsolution=", s.m_AnalyticSolution);
    readInt("degreeofintegration=", s.m_DegreeOfIntegration);
    readReal("toleranceforwardsolution=", s.m_ToleranceForwardSolution);
    readInt("metisrepartitioning=", s.m_METISElementRepartitioning);
    readInt("solvermethod=", s.m_SolverMethod);
    readInt("associativity=", s.m_Associativity);
    readReal("dipolethreshold=", s.m_SimulationDipoleThreshold);
    readReal("sourcesimulationepsilondirac=", s.m_SimulationEpsilonDirac);
    readInt("dipolemodelingsmoothness=", s.m_DipoleSmoothness);
    readInt("dipolemodelingorder=", s.m_DipoleModelOrder);
    readReal("dipolemodelingscale=", s.m_DipoleModelScale);
    readReal("dipolemodelinglambda=", s.m_DipoleModelLambda);
    readReal("dipolemodelingdistance=", s.m_DipoleModelDistance);
    readWord("kavrint=", s.m_KAVRINTParameterFilename);
    readInt("pilutssolver=", s.m_PILUTSIterativeSolver);
    readInt("analyticaldipole=", s.m_AnalyticalDipole);
    readInt("dipolesources=", s.m_DipoleSources);
    readInt("sourcesimulation=", s.m_SourceSimulation);
    readInt("averagecorrection=", s.m_AverageCorrection);
    readInt("dipolemodelingrango=", s.m_DipoleModelRango);
    readInt("dipolemodel=", s.m_DipoleModel);

    // Balancing is on only with both headers and the coefficient file's name.
    s.m_CTFBalancing = hasSection("[CTFBalancing]") && readWord("CTFCoeffMatrixFilename=", s.m_CTFCoeffMatrixFilename);

    int* const integers = s.m_PILUTSParametersInteger;
    double* const reals = s.m_PILUTSParametersDouble;
    readInt("usepilutssettings=", integers[0]);
    readReal("pilutsresidualnorm=", reals[0]);
    readInt("pilutspreconditioning=", integers[1]);
    readInt("pilutsfillinparameter=", integers[2]);
    readInt("pilutsmeaningoffillin=", integers[3]);
    readReal("pilutsthreshold=", reals[1]);
    readReal("pilutsreplacespivots=", reals[2]);
    readInt("pilutschange_ldlt=", integers[4]);
    readInt("pilutsiterationsschurcomplement=", integers[5]);
    readInt("pilutsmaxiterationscg=", integers[6]);
    readInt("pilutsfillinreducing=", integers[7]);
    readInt("pilutssymmetry=", integers[8]);
    readInt("pilutsrhs=", integers[9]);
    readInt("pilutsstartingvector=", integers[10]);
}

void UIF_ParameterFileReader_c::readVorlixGridGenerator(VorlixGrid_c& g)
{
    g.m_bUpdatedSettings = true;
    std::printf("VorlixGridGenerator Section present\n");
    int n = -1;
    readInt("nummaterials=", n);
    if (n == 7) {
        g.m_NumMaterials = 7;
        CON_Vector_t<float> conductivities;
        readRealList("conductivities=", 7, conductivities);
        uif_widen(conductivities, g.m_Conductivities);
        if (g.m_Labels.length() != 14) g.m_Labels.allocate(14);
        // The tensor labels are read over the material labels: where they are not
        // given in the text, the material labels stand.
        CON_Vector_t<int> labels(7, 0);
        readIntList("labels=", 7, labels);
        for (int i = 0; i < 7; ++i) g.m_Labels[i] = labels[i];
        readIntList("tensorlabels=", 7, labels);
        for (int i = 0; i < 7; ++i) g.m_Labels[7 + i] = labels[i];
    } else if (n > 0) {
        // A configuration error: the run ends with a failure status.
        std::cout << "  ERROR in Vorlix Grid Parameters : nummaterials != 7" << std::endl;
        throw UIF_ParameterFileStop{1};
    }
    readWord("vo_perm=", g.m_MORVAKPermFilename);
    readInt("sortedconductivities=", g.m_SortedConductivities);
    readInt("anisotropicconductivities=", g.m_AnisotropicConductivities);
}

void UIF_ParameterFileReader_c::readVorlixInverseGeneral(VorlixInverseGeneral_c& g)
{
    g.m_bUpdatedSettings = true;
    std::printf("VorlixInverseGeneral Section present\n");
    readReal("toleranceinversesolution=", g.m_toleranceinversesolution);
}

void UIF_ParameterFileReader_c::readVorlixAnnealing(VorlixAnnealing_c& a)
{
    a.m_bUpdatedSettings = true;
    std::printf("VorlixAnnealing Section present\n");
    readInt("numberofdipoles=", a.m_numberofdipoles);
    readReal("starttemperature=", a.m_starttemperature);
    readReal("decreasingfactoroftemp=", a.m_decreasingfactor);
    readInt("maximumannealingsteps=", a.m_maximumnumberofsteps);
}

void UIF_ParameterFileReader_c::readConductivityEstimation(VorlixCondEstimate_c& e)
{
    e.m_bUpdatedSettings = true;
    std::printf("\nConductivityEstimation Section present\n");
    int n = 0;
    if (readInt("numberoftissues=", n)) e.m_numberoftissues = n;
    if (n <= 0) return;
    // A list that cannot be read completely leaves the previous one.
    CON_Vector_t<int> working;
    if (readIntList("numberofcondpertissue=", n, working)) e.m_numberofcondpertissue = working;
}

void UIF_ParameterFileReader_c::readVorlixRegularization(VorlixRegularization_c& r)
{
    r.m_bUpdatedSettings = true;
    std::printf("VorlixRegularization Section present\n");
    readReal("lambdainverse=", r.m_lambdainverse);
    readReal("lambdaend=", r.m_lambdaend);
    readReal("lambdaincrement=", r.m_lambdaincrement);
    readReal("desiredchisquarevalue=", r.m_desirecechisquare);
}

void UIF_ParameterFileReader_c::readVorlixTSVD(VorlixTSVD_c& t)
{
    t.m_bUpdatedSettings = true;
    std::printf("VorlixTSVD Section present\n");
    readInt("svdworkarray=", t.m_svdworkarray);
    readReal("rparameter=", t.m_r_parameter);
}
