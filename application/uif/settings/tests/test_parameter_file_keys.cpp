// Every key of the parameter file, once: the value it sets, the value its target has
// when the key is absent, and the echo line it produces.
#include "application/uif/settings/tests/ParameterFileRun.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

struct KeyCase {
    const char* header;   // the section (or sections) that read the key
    const char* lines;    // the key's lines: only in the file where the key is present
    const char* context;  // lines in both files
    std::function<std::string(const ParameterRun&)> get;
    std::string whenRead;
    std::string whenAbsent;
    const char* echo;  // expected in the output when read; null: no echo at all
};

#define KEY(header, lines, context, field, whenRead, whenAbsent, echo) \
    KeyCase{header, lines, context, [](const ParameterRun& x) { return text(x.field); }, text(whenRead), text(whenAbsent), echo}

const char* const SP = "SphereSimulator Section present\n";
const char* const OP = "Optimizer Section present\n";
const char* const IG = "InitialGuess Section present\n";
const char* const TS = "Regularization TSVD Section present\n";
const char* const ST = "\nSTR Section present\n";
const char* const MU = "MUSIC Section present\n";
const char* const SV = "SearchVolume Section present\n";
const char* const VS = "VorlixSimulator Section present\n";
const char* const VG = "VorlixGridGenerator Section present\n";
const char* const VA = "VorlixAnnealing Section present\n";
const char* const CE = "\nConductivityEstimation Section present\n";
const char* const VR = "VorlixRegularization Section present\n";
const char* const VT = "VorlixTSVD Section present\n";
const char* const FF = "FileFormats Section present\n";
const char* const none = "";

const std::vector<KeyCase>& keyCases()
{
    static const std::vector<KeyCase> cases = {
        // [FIF]: no echo
        KEY("[FIF]", "Use_All_Magnetometers= 1", none, r.use_all_magnetometer, true, false, nullptr),
        KEY("[FIF]", "Use_All_Gradiometers= 1", none, r.use_all_gradiometer, true, false, nullptr),
        KEY("[FIF]", "Number_Magnetometer_SSPs= 2", none, r.use_magnetometer_SSPs, VI(0, 0), VI(), nullptr),
        KEY("[FIF]", "Number_Magnetometer_SSPs= 2\nUse_Number_Magnetometer_SSPs=\n5 6", none, r.use_magnetometer_SSPs,
            VI(5, 6), VI(), nullptr),
        KEY("[FIF]", "Number_Gradiometer_SSPs= 1", none, r.use_gradiometer_SSPs, VI(0), VI(), nullptr),
        KEY("[FIF]", "Number_Gradiometer_SSPs= 2\nUse_Number_Gradiometer_SSPs=\n3, 4", none, r.use_gradiometer_SSPs,
            VI(3, 4), VI(), nullptr),
        KEY("[FIF]", "Use_Dataset_Number= 3", none, r.use_Dataset_number, 3, 0, nullptr),
        KEY("[FIF]", "Number_of_bad_channels= 1", none, r.badchannels, VI(0), VI(), nullptr),
        KEY("[FIF]", "Number_of_bad_channels= 2\nBad_Channels=\n7 9", none, r.badchannels, VI(7, 9), VI(), nullptr),
        // [ReferenceData]
        KEY("[ReferenceData]", "numchan= 32", none, r.m_numchan, 32, -1, "Number of Channels: 32\n"),
        KEY("[ReferenceData]", "numsamples= 100", none, r.m_numsamples, 100L, -1L, "Number of Samples: 100\n"),
        KEY("[ReferenceData]", "startsample= 10", none, r.m_startsample, 10L, -1L, "Startsample: 10\n"),
        KEY("[ReferenceData]", "stopsample= 50", none, r.m_stopsample, 50L, -1L, "Stopsample: 50\n"),
        // [SphereSimulator]
        KEY("[SphereSimulator]", "numspheres= 2", none, p.m_SpheresSettings.m_NumSpheres, 2, 3, SP),
        KEY("[SphereSimulator]", "numspheres= 2\nradii=\n0.5 0.25", none, p.m_SpheresSettings.m_Radii, V(0.5, 0.25),
            V(0.094983, 0.0899983, 0.0832485), SP),
        KEY("[SphereSimulator]", "numspheres= 2\nconductivities=\n0.5 0.25", none,
            p.m_SpheresSettings.m_Conductivities, V(0.5, 0.25), V(0.33, 0.0042, 0.33), SP),
        KEY("[SphereSimulator]", "centerx= 0.25", none, p.m_SpheresSettings.m_Center[0], 0.25, -0.0104851,
            "centerx: 0.250000\n"),
        KEY("[SphereSimulator]", "centery= 0.25", none, p.m_SpheresSettings.m_Center[1], 0.25, -0.000256688,
            "centery: 0.250000\n"),
        KEY("[SphereSimulator]", "centerz= -0.5", none, p.m_SpheresSettings.m_Center[2], -0.5, -0.00393253,
            "centerz: -0.500000\n"),
        KEY("[EEGBEMSimulator]", "systemmatrixfilename= bem.mat", none, p.m_BEMSettings.m_MatrixFileName, "bem.mat",
            "", "EEGBEMSimulator Section present\n"),
        // [Optimizer]
        KEY("[Optimizer]", "goodnessoffit= 0.1", none, p.m_OptimizerSettings.m_goodnessoffit, 0.10000000149011612,
            80.0, OP),
        KEY("[Optimizer]", "minimaldescent= 0.25", none, p.m_OptimizerSettings.m_minimaldescent, 0.25, 1.0, OP),
        KEY("[Optimizer]", "maximumnumberofiterations= 20", none, p.m_OptimizerSettings.m_maximumnumberofiterations,
            20, 1000, OP),
        KEY("[Optimizer]", "minimumshift= 0.5", none, p.m_OptimizerSettings.m_minimumshift, 0.5, 0.001, OP),
        KEY("[Optimizer]", "minimumrotation= 1e-8", none, p.m_OptimizerSettings.m_minimumrotation,
            9.99999993922529e-09, 0.1, OP),
        // [InitialGuess]
        KEY("[InitialGuess]", "numinitialguesspos= 2", none, p.m_InitialGuessSettings.m_numinitialguesspos, 2, 1,
            "Number initial guess positions 2\n"),
        KEY("[InitialGuess]", "numinitialguesspos= 1\nposx=\n0.5", none, p.m_InitialGuessSettings.posx, V(0.5),
            V(0.001), "Initial guess: x 0.500000 y 0.000000 z 0.000000\n"),
        KEY("[InitialGuess]", "numinitialguesspos= 1\nposy=\n0.5", none, p.m_InitialGuessSettings.posy, V(0.5),
            V(0.001), "Initial guess: x 0.000000 y 0.500000 z 0.000000\n"),
        KEY("[InitialGuess]", "numinitialguesspos= 1\nposz=\n0.5", none, p.m_InitialGuessSettings.posz, V(0.5),
            V(0.06), "Initial guess: x 0.000000 y 0.000000 z 0.500000\n"),
        KEY("[InitialGuess]", "numinitialguessdir= 1", "dirx=\n3\ndiry=\n0\ndirz=\n4",
            p.m_InitialGuessSettings.m_numinitialguessdir, 1, 0, "Number of initial guess directions 1\n"),
        KEY("[InitialGuess]", "dirx=\n3", "numinitialguessdir= 1\ndiry=\n0\ndirz=\n4", p.m_InitialGuessSettings.dirx,
            V(0.6), V(0), "Initial guess direction: x 0.600000 y 0.000000 z 0.800000\n"),
        KEY("[InitialGuess]", "diry=\n4", "numinitialguessdir= 1\ndirx=\n3\ndirz=\n0", p.m_InitialGuessSettings.diry,
            V(0.8), V(0), "Initial guess direction: x 0.600000 y 0.800000 z 0.000000\n"),
        KEY("[InitialGuess]", "dirz=\n-2", "numinitialguessdir= 1\ndirx=\n0\ndiry=\n2", p.m_InitialGuessSettings.dirz,
            V(-1 / std::sqrt(2.0)), V(0), "Initial guess direction: x 0.000000 y 0.707107 z -0.707107\n"),
        // [RegularizationTSVD], [STR], [RegularizationTikhonov], [MUSIC]
        KEY("[RegularizationTSVD]", "cutoffcriterium= 1", none, p.m_TSVDSettings.m_cutoffcriterium, 1, 2, TS),
        KEY("[RegularizationTSVD]", "abscutoff= 0.25", none, p.m_TSVDSettings.m_abscutoff, 0.25, 1e-25, TS),
        KEY("[RegularizationTSVD]", "relcutoff= 0.5", none, p.m_TSVDSettings.m_relcutoff, 0.5, 1e-6, TS),
        KEY("[STR]", "lambda= 0.25", none, p.m_STRSettings.m_lambda, 0.25, 1.0, ST),
        KEY("[STR]", "mue= 0.5", none, p.m_STRSettings.m_mue, 0.5, 1.0, ST),
        KEY("[STR]", "degree= 4", none, p.m_STRSettings.m_degree, 4, 1, ST),
        KEY("[STR]", "fast= 0", none, p.m_STRSettings.m_fastModus, false, true, ST),
        KEY("[RegularizationTikhonov]", "estimatedSNR= 4", none, p.m_TikhonovSettings.m_SNR, 4.0, 1.0,
            "Regularization Tikhonov Section present\n"),
        KEY("[MUSIC]", "signalsubspaceseparation= 2", none, p.m_MUSICSettings.m_nSignalSubSpaceSeparationMode, 2, 1,
            MU),
        KEY("[MUSIC]", "limit= 0.25", none, p.m_MUSICSettings.m_dLimit, 0.25, 0.15, MU),
        KEY("[MUSIC]", "numbercomponents= 3", none, p.m_MUSICSettings.m_nNumberOfComponents, 3, 1, MU),
        // [Cov]: reals in double precision
        KEY("[Cov]", "covActiveWin\n10 20", none, p.m_dataCovParams.active_time_win, "[10, 20]", "[0, inf]",
            "\tactive time window: [10, 20]\n"),
        KEY("[Cov]", "covControlWin\n5, 8", none, p.m_dataCovParams.control_time_win, "[5, 8]", "[0, -1]",
            "\tcontrol time window: [5, 8]\n"),
        KEY("[Cov]", "covType= secMoment", none, p.m_dataCovParams.get_covCalcType_as_string(), "secMoment", "Cmean",
            "\ttype of covariance calculation: secMoment\n"),
        KEY("[Cov]", "eegReferenceIncluded= 0", none, p.m_dataCovParams.eeg_reference_channel_included, false, true,
            "\teeg reference channel included: no\n"),
        KEY("[Cov]", "numberOfGoodChannels= 1", "goodChannels\nFp1", p.m_dataCovParams.good_channels, "[\"Fp1\"]",
            "[]", "\tgood channels: [\"Fp1\"]\n"),
        KEY("[Cov]", "numberOfGoodChannels= 2\ngoodChannels\nFp1 Cz", none, p.m_dataCovParams.good_channels,
            "[\"Fp1\" \"Cz\"]", "[]", "\tgood channels: [\"Fp1\" \"Cz\"]\n"),
        KEY("[Cov]", "numberOfBadChannels= 1", "badChannels\nO1", p.m_dataCovParams.bad_channels, "[\"O1\"]", "[]",
            "\tbad channels: [\"O1\"]\n"),
        KEY("[Cov]", "numberOfBadChannels= 2\nbadChannels\nO1\nO2", none, p.m_dataCovParams.bad_channels,
            "[\"O1\" \"O2\"]", "[]", "\tbad channels: [\"O1\" \"O2\"]\n"),
        KEY("[Cov]", "regularizationValue= 0.1", none, p.m_dataCovParams.reg_value, 0.1, -1.0,
            "\tregularization: 0.1 * (smallest singular value of covariance matrix)\n"),
        KEY("[Cov]", "regularisationNoiseControlled= 0", "regularizationValue= 2", p.m_dataCovParams.reg_noiseCtrl,
            false, true, "\tregularization: 2 [absolute]\n"),
        KEY("[Cov]", "noiseTypeActive= regularizedSingularValue", none,
            p.m_dataCovParams.get_noise_calc_type_for_active_as_identifier(), "regularizedSingularValue",
            "singularValue", "\t  active time window:  smallest singular value of regularized data covariance matrix\n"),
        KEY("[Cov]", "noiseValueActive= 0.1", "noiseTypeActive= singularValue", p.m_dataCovParams.noiseValueActive,
            0.1, 0.0, "\t  active time window:  smallest singular value of non-regularized data covariance matrix\n"),
        KEY("[Cov]", "noiseTypeControl= predetermined", "noiseValueControl= 3",
            p.m_dataCovParams.get_noise_calc_type_for_control_as_identifier(), "predetermined", "singularValue",
            "\t  control time window: predetermined value [3]\n"),
        KEY("[Cov]", "noiseValueControl= 0.5", "noiseTypeControl= regularizedSingularValue",
            p.m_dataCovParams.noiseValueControl, 0.5, 0.0,
            "\t  control time window: smallest singular value of regularized data covariance matrix\n"),
        // [SAM]
        KEY("[SAM]", "samNoiseCorrection= pseudoF", none, p.m_samParams.get_noiseCorrection_as_string(), "pseudoF",
            "no", "\tnoise correction: pseudoF\n"),
        KEY("[SAM]", "samUnit= sourcePower", none, p.m_samParams.get_samUnit_as_string(), "sourcePower",
            "sourceMoment", "\tunit for SAM images: sourcePower\n"),
        // [SearchVolume]
        KEY("[SearchVolume]", "searchvolumeradius= 0.5", none, p.m_SearchVolumeSettings.m_radius, 0.5, 0.0832595, SV),
        KEY("[SearchVolume]", "searchvolumecenterx= 0.25", none, p.m_SearchVolumeSettings.m_center[0], 0.25,
            -0.0110651, SV),
        KEY("[SearchVolume]", "searchvolumecentery= 0.25", none, p.m_SearchVolumeSettings.m_center[1], 0.25,
            -0.000237663, SV),
        KEY("[SearchVolume]", "searchvolumecenterz= 0.25", none, p.m_SearchVolumeSettings.m_center[2], 0.25,
            -0.00295702, SV),
        // [VorlixSimulator]
        KEY("[VorlixSimulator]", "analyticalsolution= 0", none, p.m_VorlixSimSettings.m_AnalyticSolution, 0, 1, VS),
        KEY("[VorlixSimulator]", "degreeofintegration= 3", none, p.m_VorlixSimSettings.m_DegreeOfIntegration, 3, 2, VS),
        KEY("[VorlixSimulator]", "toleranceforwardsolution= 0.1", none,
            p.m_VorlixSimSettings.m_ToleranceForwardSolution, single(0.1), 1e-10, VS),
        KEY("[VorlixSimulator]", "metisrepartitioning= 1", none, p.m_VorlixSimSettings.m_METISElementRepartitioning, 1,
            0, VS),
        KEY("[VorlixSimulator]", "solvermethod= 3", none, p.m_VorlixSimSettings.m_SolverMethod, 3, 2, VS),
        KEY("[VorlixSimulator]", "associativity= 1", none, p.m_VorlixSimSettings.m_Associativity, 1, 0, VS),
        KEY("[VorlixSimulator]", "dipolethreshold= 0.5", none, p.m_VorlixSimSettings.m_SimulationDipoleThreshold, 0.5,
            0.01, VS),
        KEY("[VorlixSimulator]", "sourcesimulationepsilondirac= 0.25", none,
            p.m_VorlixSimSettings.m_SimulationEpsilonDirac, 0.25, 1e-8, VS),
        KEY("[VorlixSimulator]", "dipolemodelingsmoothness= 3", none, p.m_VorlixSimSettings.m_DipoleSmoothness, 3, 2,
            VS),
        KEY("[VorlixSimulator]", "dipolemodelingorder= 4", none, p.m_VorlixSimSettings.m_DipoleModelOrder, 4, 2, VS),
        KEY("[VorlixSimulator]", "dipolemodelingscale= 2.5", none, p.m_VorlixSimSettings.m_DipoleModelScale, 2.5, 20.0,
            VS),
        KEY("[VorlixSimulator]", "dipolemodelinglambda= 0.5", none, p.m_VorlixSimSettings.m_DipoleModelLambda, 0.5,
            1e-6, VS),
        KEY("[VorlixSimulator]", "dipolemodelingdistance= 2", none, p.m_VorlixSimSettings.m_DipoleModelDistance, 2.0,
            1.0, VS),
        KEY("[VorlixSimulator]", "kavrint= amg.inp", none, p.m_VorlixSimSettings.m_KAVRINTParameterFilename, "amg.inp",
            "kavrint.inp", VS),
        KEY("[VorlixSimulator]", "pilutssolver= 2", none, p.m_VorlixSimSettings.m_PILUTSIterativeSolver, 2, 0, VS),
        KEY("[VorlixSimulator]", "analyticaldipole= 1", none, p.m_VorlixSimSettings.m_AnalyticalDipole, 1, 0, VS),
        KEY("[VorlixSimulator]", "dipolesources= 0", none, p.m_VorlixSimSettings.m_DipoleSources, 0, 1, VS),
        KEY("[VorlixSimulator]", "sourcesimulation= 1", none, p.m_VorlixSimSettings.m_SourceSimulation, 1, 0, VS),
        KEY("[VorlixSimulator]", "averagecorrection= 1", none, p.m_VorlixSimSettings.m_AverageCorrection, 1, 0, VS),
        KEY("[VorlixSimulator]", "dipolemodelingrango= 2", none, p.m_VorlixSimSettings.m_DipoleModelRango, 2, 0, VS),
        KEY("[VorlixSimulator]", "dipolemodel= 3", none, p.m_VorlixSimSettings.m_DipoleModel, 3, 0, VS),
        KEY("[VorlixSimulator]\n[CTFBalancing]", "CTFCoeffMatrixFilename= ctf.txt", none,
            p.m_VorlixSimSettings.m_CTFCoeffMatrixFilename, "ctf.txt", "", VS),
        KEY("[VorlixSimulator]", "usepilutssettings= 1", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[0], 1,
            0, VS),
        KEY("[VorlixSimulator]", "pilutsresidualnorm= 0.25", none, p.m_VorlixSimSettings.m_PILUTSParametersDouble[0],
            0.25, 0.0, VS),
        KEY("[VorlixSimulator]", "pilutspreconditioning= 2", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[1],
            2, 0, VS),
        KEY("[VorlixSimulator]", "pilutsfillinparameter= 3", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[2],
            3, 0, VS),
        KEY("[VorlixSimulator]", "pilutsmeaningoffillin= 4", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[3],
            4, 0, VS),
        KEY("[VorlixSimulator]", "pilutsthreshold= 0.5", none, p.m_VorlixSimSettings.m_PILUTSParametersDouble[1], 0.5,
            0.0, VS),
        KEY("[VorlixSimulator]", "pilutsreplacespivots= 0.1", none, p.m_VorlixSimSettings.m_PILUTSParametersDouble[2],
            single(0.1), 0.0, VS),
        KEY("[VorlixSimulator]", "pilutschange_ldlt= 5", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[4], 5,
            0, VS),
        KEY("[VorlixSimulator]", "pilutsiterationsschurcomplement= 6", none,
            p.m_VorlixSimSettings.m_PILUTSParametersInteger[5], 6, 0, VS),
        KEY("[VorlixSimulator]", "pilutsmaxiterationscg= 7", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[6],
            7, 0, VS),
        KEY("[VorlixSimulator]", "pilutsfillinreducing= 8", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[7],
            8, 0, VS),
        KEY("[VorlixSimulator]", "pilutssymmetry= 9", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[8], 9, 0,
            VS),
        KEY("[VorlixSimulator]", "pilutsrhs= 10", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[9], 10, 0, VS),
        KEY("[VorlixSimulator]", "pilutsstartingvector= 11", none, p.m_VorlixSimSettings.m_PILUTSParametersInteger[10],
            11, 0, VS),
        // [VorlixGridGenerator]; "conductivities=" is the sphere model's key as well
        KEY("[VorlixGridGenerator]", "nummaterials= 7", none, p.m_VorlixGridSettings.m_Conductivities,
            V(0, 0, 0, 0, 0, 0, 0), V(1.0, 0.33, 0.0042, 1.79, 0.337, 0.14, 1.79), VG),
        KEY("[VorlixGridGenerator]", "nummaterials= 7\nlabels=\n1 2 3 4 5 6 7", none, p.m_VorlixGridSettings.m_Labels,
            VI(1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7), VI(1000, 3, 1, 8, 7, 6, 9, 0, 0, 0, 0, 0, 0, 0), VG),
        KEY("[VorlixGridGenerator]", "tensorlabels=\n11 12 13 14 15 16 17", "nummaterials= 7\nlabels=\n1 2 3 4 5 6 7",
            p.m_VorlixGridSettings.m_Labels, VI(1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17),
            VI(1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7), VG),
        KEY("[VorlixGridGenerator]", "vo_perm= head.knw", none, p.m_VorlixGridSettings.m_MORVAKPermFilename,
            "head.knw", "vo_perm.knw", VG),
        KEY("[VorlixGridGenerator]", "sortedconductivities= 0", none, p.m_VorlixGridSettings.m_SortedConductivities, 0,
            1, VG),
        KEY("[VorlixGridGenerator]", "anisotropicconductivities= 1", none,
            p.m_VorlixGridSettings.m_AnisotropicConductivities, 1, 0, VG),
        // the other FEM sections
        KEY("[VorlixInverseGeneral]", "toleranceinversesolution= 0.25", none,
            p.m_VorlixInversGeneralSettings.m_toleranceinversesolution, 0.25, 1e-8,
            "VorlixInverseGeneral Section present\n"),
        KEY("[VorlixAnnealing]", "numberofdipoles= 2", none, p.m_VorlixAnnealingSettings.m_numberofdipoles, 2, 4, VA),
        KEY("[VorlixAnnealing]", "starttemperature= 0.5", none, p.m_VorlixAnnealingSettings.m_starttemperature, 0.5,
            1.0, VA),
        KEY("[VorlixAnnealing]", "decreasingfactoroftemp= 0.5", none, p.m_VorlixAnnealingSettings.m_decreasingfactor,
            0.5, 0.9, VA),
        KEY("[VorlixAnnealing]", "maximumannealingsteps= 9", none, p.m_VorlixAnnealingSettings.m_maximumnumberofsteps,
            9, 500000, VA),
        KEY("[ConductivityEstimation]", "numberoftissues= 2", none,
            p.m_VorlixCondEstimateSettings.m_numberoftissues, 2, 1, CE),
        KEY("[ConductivityEstimation]", "numberoftissues= 2\nnumberofcondpertissue=\n3 4", none,
            p.m_VorlixCondEstimateSettings.m_numberofcondpertissue, VI(3, 4), VI(0), CE),
        KEY("[VorlixRegularization]", "lambdainverse= 0.5", none, p.m_VorlixRegularizationSettings.m_lambdainverse,
            0.5, 0.001, VR),
        KEY("[VorlixRegularization]", "lambdaend= 8", none, p.m_VorlixRegularizationSettings.m_lambdaend, 8.0,
            1000000.0, VR),
        KEY("[VorlixRegularization]", "lambdaincrement= 2", none, p.m_VorlixRegularizationSettings.m_lambdaincrement,
            2.0, 10.0, VR),
        KEY("[VorlixRegularization]", "desiredchisquarevalue= 0.1", none,
            p.m_VorlixRegularizationSettings.m_desirecechisquare, single(0.1), 60.0, VR),
        KEY("[VorlixTSVD]", "svdworkarray= 100", none, p.m_VorlixTSVDSettings.m_svdworkarray, 100, 5000, VT),
        KEY("[VorlixTSVD]", "rparameter= 0.5", none, p.m_VorlixTSVDSettings.m_r_parameter, 0.5, 2.0, VT),
        // [FileFormats]: numbers from 1, mapped to the enumerators
        KEY("[FileFormats]", "LeadFieldIn= 4", none, f.m_eLeadFieldMatrixIn, int(wqMatrixLeadField), int(EzuLeadField),
            FF),
        KEY("[FileFormats]", "BEMSystemMatrixIn= 1", none, f.m_eBEMSystemMatrixIn, int(VistaMatrix), int(EzuMatrix), FF),
        KEY("[FileFormats]", "ReferenceDataIn= 3", none, f.m_eReferenceDataIn, int(ASCIIIn), int(EzuIn), FF),
        KEY("[FileFormats]", "SensorconfigurationIn= 3", none, f.m_eSensorconfigurationIn, int(FIFElec), int(EzuElec),
            FF),
        KEY("[FileFormats]", "HeadGridIn= 3", none, f.m_eHeadGridFileType, int(VorlixGrid), int(EzuGrid), FF),
        KEY("[FileFormats]", "SourceSpaceIn= 1", none, f.m_eSourceSpaceGridFileType, int(VistaGrid), int(EzuGrid), FF),
        KEY("[FileFormats]", "DipoleIn= 1", none, f.m_eDipoleInFileType, int(VistaDipole), int(EzuDipole), FF),
        KEY("[FileFormats]", "ResultOut= 7", none, f.m_eResultOut, int(wqMatrixOut), int(VistaEzuOut), FF),
    };
    return cases;
}

std::string firstToken(const char* lines) { return std::string(lines).substr(0, std::string(lines).find_first_of(" \n")); }

}  // namespace

TEST(ParameterFileKeys, EveryKeyIsReadDefaultsWhenAbsentAndEchoes)
{
    TempFolder folder;
    for (const KeyCase& c : keyCases()) {
        const std::string key = firstToken(c.lines);
        SCOPED_TRACE(key + " in " + c.header);
        const std::string context = std::string(c.context).empty() ? "" : std::string(c.context) + "\n";
        ParameterRun present, absent;
        readParameterText(folder, std::string(c.header) + "\n" + context + c.lines + "\n", present);
        EXPECT_TRUE(present.ok);
        EXPECT_EQ(c.get(present), c.whenRead);
        if (c.echo) EXPECT_NE(present.out.find(c.echo), std::string::npos) << present.out;
        else EXPECT_EQ(present.out, readLine(folder / "run.par"));
        readParameterText(folder, std::string(c.header) + "\n" + context, absent);
        EXPECT_EQ(c.get(absent), c.whenAbsent);
    }
}

TEST(ParameterFileKeys, TheTableNamesEveryKeyOnce)
{
    // The key each row is about is the last key of its lines (count keys come first).
    std::set<std::string> keys;
    for (const KeyCase& c : keyCases()) {
        std::string lines = c.lines, last;
        size_t at = 0;
        while (at < lines.size()) {
            const size_t end = std::min(lines.find('\n', at), lines.size());
            const std::string token = lines.substr(at, std::min(lines.find(' ', at), end) - at);
            if (!token.empty() && (token.back() == '=' || token.rfind("cov", 0) == 0 || token.find("Channels") != std::string::npos))
                last = token;
            at = end + 1;
        }
        EXPECT_TRUE(keys.insert(last).second) << last;
    }
    keys.insert("conductivities=");  // shared by the sphere and FEM grid rows
    EXPECT_EQ(keys.size(), 127u);
}
