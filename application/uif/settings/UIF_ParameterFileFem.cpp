// The sections of the finite-element model: simulator with CTF balancing, materials,
// inverse tolerance, annealing, conductivity estimation, regularisation, truncated SVD.
#include "application/uif/settings/UIF_ParameterFileReader.h"

#include <cstdio>
#include <iostream>

void UIF_ParameterFileReader_c::readVorlixSimulator(VorlixSim_c& s)
{
    enterSection(s.m_bUpdatedSettings, "VorlixSimulator Section present\n");
    // The type of each setting picks the UIF_KeyTarget constructor and with it the way the value
    // is parsed. A key that is not read leaves its setting as it was, so every entry here is
    // optional.
    readValues({{"analyticalsolution=", s.m_AnalyticSolution},
                {"degreeofintegration=", s.m_DegreeOfIntegration},
                {"toleranceforwardsolution=", s.m_ToleranceForwardSolution},
                {"metisrepartitioning=", s.m_METISElementRepartitioning},
                {"solvermethod=", s.m_SolverMethod},
                {"associativity=", s.m_Associativity},
                {"dipolethreshold=", s.m_SimulationDipoleThreshold},
                {"sourcesimulationepsilondirac=", s.m_SimulationEpsilonDirac},
                {"dipolemodelingsmoothness=", s.m_DipoleSmoothness},
                {"dipolemodelingorder=", s.m_DipoleModelOrder},
                {"dipolemodelingscale=", s.m_DipoleModelScale},
                {"dipolemodelinglambda=", s.m_DipoleModelLambda},
                {"dipolemodelingdistance=", s.m_DipoleModelDistance},
                // Read and kept so that parameter files naming it stay valid, but used nowhere:
                // the AMG library always reads its control file kavrint.inp from the working
                // directory, and no caller can choose another name.
                {"kavrint=", s.m_KAVRINTParameterFilename},
                {"pilutssolver=", s.m_PILUTSIterativeSolver},
                {"analyticaldipole=", s.m_AnalyticalDipole},
                {"dipolesources=", s.m_DipoleSources},
                {"sourcesimulation=", s.m_SourceSimulation},
                {"averagecorrection=", s.m_AverageCorrection},
                {"dipolemodelingrango=", s.m_DipoleModelRango},
                {"dipolemodel=", s.m_DipoleModel}});

    // Balancing is on only with both headers and the coefficient file's name.
    s.m_CTFBalancing = hasSection("[CTFBalancing]") && readWord("CTFCoeffMatrixFilename=", s.m_CTFCoeffMatrixFilename);

    // Two parallel arrays hold these settings, and the slot numbers are the link between key and
    // meaning. The integer keys use slots 0 to 10 and the real keys 0 to 2, counted separately:
    // "pilutsresidualnorm=" goes to reals[0] although it stands second in the list. A new key
    // needs a free slot in the array of its own type.
    int* const integers = s.m_PILUTSParametersInteger;
    double* const reals = s.m_PILUTSParametersDouble;
    readValues({{"usepilutssettings=", integers[0]},
                {"pilutsresidualnorm=", reals[0]},
                {"pilutspreconditioning=", integers[1]},
                {"pilutsfillinparameter=", integers[2]},
                {"pilutsmeaningoffillin=", integers[3]},
                {"pilutsthreshold=", reals[1]},
                {"pilutsreplacespivots=", reals[2]},
                {"pilutschange_ldlt=", integers[4]},
                {"pilutsiterationsschurcomplement=", integers[5]},
                {"pilutsmaxiterationscg=", integers[6]},
                {"pilutsfillinreducing=", integers[7]},
                {"pilutssymmetry=", integers[8]},
                {"pilutsrhs=", integers[9]},
                {"pilutsstartingvector=", integers[10]}});
}

// The material count decides whether the conductivities and labels are read at all. The keys at
// the end are read for 7 materials and also when no positive count was given.
void UIF_ParameterFileReader_c::readVorlixGridGenerator(VorlixGrid_c& g)
{
    enterSection(g.m_bUpdatedSettings, "VorlixGridGenerator Section present\n");
    // Starting at -1 lets a missing key fail both tests below, so the conductivities and labels
    // keep their values and no error is raised. A count of 0 or less in the file has the same
    // effect.
    int n = -1;
    readInt("nummaterials=", n);
    if (n == 7) {
        g.m_NumMaterials = 7;
        CON_Vector_t<float> conductivities;
        readRealList("conductivities=", 7, conductivities);
        uif_widen(conductivities, g.m_Conductivities);
        // One array holds both label sets: slots 0 to 6 are the material labels, slots 7 to 13 the
        // tensor labels. It is allocated only when its length differs from 14.
        if (g.m_Labels.length() != 14) g.m_Labels.allocate(14);
        // The tensor labels are read over the material labels: where they are not
        // given in the text, the material labels stand.
        CON_Vector_t<int> labels(7, 0);
        // The vector starts at zero, so material labels that the text does not supply become 0.
        readIntList("labels=", 7, labels);
        for (int i = 0; i < 7; ++i) g.m_Labels[i] = labels[i];
        // The vector still holds the material labels here. With labels 1 to 7 and a text list of
        // only 8 9 10, the tensor slots become 8 9 10 4 5 6 7. A list in a binary file behaves
        // differently: entries it does not hold become 0.
        readIntList("tensorlabels=", 7, labels);
        for (int i = 0; i < 7; ++i) g.m_Labels[7 + i] = labels[i];
    } else if (n > 0) {
        // A configuration error: the run ends with a failure status.
        std::cout << "  ERROR in Vorlix Grid Parameters : nummaterials != 7" << std::endl;
        // Throwing instead of exiting leaves it to the catcher to end the run with status 1.
        // Nothing after this point in the section is read.
        throw UIF_ParameterFileStop{1};
    }
    readValues({{"vo_perm=", g.m_MORVAKPermFilename},
                {"sortedconductivities=", g.m_SortedConductivities},
                {"anisotropicconductivities=", g.m_AnisotropicConductivities}});
}

void UIF_ParameterFileReader_c::readVorlixInverseGeneral(VorlixInverseGeneral_c& g)
{
    enterSection(g.m_bUpdatedSettings, "VorlixInverseGeneral Section present\n");
    // The value passes through single precision, so 0.1 in the file is stored as about
    // 0.1000000015.
    readReal("toleranceinversesolution=", g.m_toleranceinversesolution);
}

void UIF_ParameterFileReader_c::readVorlixAnnealing(VorlixAnnealing_c& a)
{
    enterSection(a.m_bUpdatedSettings, "VorlixAnnealing Section present\n");
    // The four keys are looked up independently, so a section may set just some of them and the
    // others keep their values.
    readValues({{"numberofdipoles=", a.m_numberofdipoles},
                {"starttemperature=", a.m_starttemperature},
                {"decreasingfactoroftemp=", a.m_decreasingfactor},
                {"maximumannealingsteps=", a.m_maximumnumberofsteps}});
}

void UIF_ParameterFileReader_c::readConductivityEstimation(VorlixCondEstimate_c& e)
{
    enterSection(e.m_bUpdatedSettings, "\nConductivityEstimation Section present\n");
    int n = 0;
    // The count is stored whenever it can be read, even 0 or a negative number. Without the key, n
    // stays 0 and the stored count is left alone.
    if (readInt("numberoftissues=", n)) e.m_numberoftissues = n;
    // The list length comes from this count, so without a positive one there is nothing to read
    // and the previous list stands.
    if (n <= 0) return;
    // A list that cannot be read completely leaves the previous one.
    CON_Vector_t<int> working;
    // Reading into a local vector keeps a partial list out of the settings. With 3 tissues and
    // only two numbers in the list, the read returns false and the old list remains, while the
    // tissue count is already 3.
    if (readIntList("numberofcondpertissue=", n, working)) e.m_numberofcondpertissue = working;
}

void UIF_ParameterFileReader_c::readVorlixRegularization(VorlixRegularization_c& r)
{
    // The flag is set before any key is read, so it stays set even when none of the keys below is
    // found.
    enterSection(r.m_bUpdatedSettings, "VorlixRegularization Section present\n");
    readValues({{"lambdainverse=", r.m_lambdainverse},
                {"lambdaend=", r.m_lambdaend},
                {"lambdaincrement=", r.m_lambdaincrement},
                {"desiredchisquarevalue=", r.m_desirecechisquare}});
}

void UIF_ParameterFileReader_c::readVorlixTSVD(VorlixTSVD_c& t)
{
    enterSection(t.m_bUpdatedSettings, "VorlixTSVD Section present\n");
    readValues({{"svdworkarray=", t.m_svdworkarray},
                {"rparameter=", t.m_r_parameter}});
}
