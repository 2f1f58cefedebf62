// Every key of the parameter file, once: the value it sets, the value its target has
// when the key is absent, and the echo line it produces.
#include "application/uif/settings/tests/ParameterFileRun.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

// One row: the pieces of two parameter files that differ only in lines, and what both reads must
// give. The char pointers are not copied, so a row may name only literals or the constants below;
// the expected values are strings owned by the row.
struct KeyCase {
    // Copied as it stands, so it may hold more than one header line. In the
    // CTFCoeffMatrixFilename= row the key then falls under the last one, [CTFBalancing], while the
    // echo looked for is that of [VorlixSimulator].
    const char* header;   // the section (or sections) that read the key
    // May begin with a count key that the list key depends on. Both then vanish from the second
    // file, so the expected absent value is the untouched default: the radii= row sets two radii
    // and expects the three default radii when numspheres= is gone as well.
    const char* lines;    // the key's lines: only in the file where the key is present
    // Stands before lines in the file. It carries what the key needs to take effect or to be
    // echoed, such as numinitialguessdir= 1 and the two other components in the dirx= row.
    const char* context;  // lines in both files
    std::function<std::string(const ParameterRun&)> get;
    // Reals are compared with 17 significant digits, so one that went through single precision is
    // told from one that did not: goodnessoffit= 0.1 must give 0.10000000149011612, while
    // regularizationValue= 0.1 in [Cov] must give the double 0.1.
    std::string whenRead;
    // Expected when section and context are there but the key is not. That need not be the
    // constructor's value: with labels= in the context and no tensorlabels=, the second half of
    // the labels is a copy of the first, 1 to 7 twice, and not the zeros that VorlixGrid_c starts
    // with.
    std::string whenAbsent;
    // Searched for anywhere in the output, so the text has to be specific to the section or, where
    // the value is printed, to the value. Null is stricter than a string: the whole output must
    // then equal the opening line that readLine gives.
    const char* echo;  // expected in the output when read; null: no echo at all
};

using Run = ParameterRun;

/// A row of the table: get reads the key's target from a run.
template <class Get, class Read, class Absent>
KeyCase key(const char* header, const char* lines, const char* context, Get get, const Read& whenRead,
            const Absent& whenAbsent, const char* echo)
{
    // The lambda holds its own copy of get, because the row outlives this call. Both sides go
    // through the text overloads, so an expected value needs the kind of its target: true gives
    // "true" but 1 gives "1", whereas 4 and 4.0 both give "4". A literal such as "bem.mat" relies
    // on the const char* overload, since a pointer would otherwise convert to bool before
    // std::string.
    return KeyCase{header, lines, context, [get](const ParameterRun& x) { return text(get(x)); }, text(whenRead),
                   text(whenAbsent), echo};
}

// Section lines shared by the rows of one section. Finding one shows only that the section was
// echoed; the value itself is checked through get. Rows that look for a printed value spell out
// their own text.
const char* const SP = "SphereSimulator Section present\n";
const char* const OP = "Optimizer Section present\n";
const char* const IG = "InitialGuess Section present\n";
const char* const TS = "Regularization TSVD Section present\n";
// Here and in CE the leading newline is part of the search, so the words must start a line.
const char* const ST = "\nSTR Section present\n";
const char* const MU = "MUSIC Section present\n";
const char* const SV = "SearchVolume Section present\n";
const char* const VS = "VorlixSimulator Section present\n";
const char* const VG = "VorlixGridGenerator Section present\n";
const char* const VA = "VorlixAnnealing Section present\n";
const char* const CE = "\nConductivityEstimation Section present\n";
const char* const VR = "VorlixRegularization Section present\n";
const char* const VT = "VorlixTSVD Section present\n";
// The rows of this section write a number in the file, but the target holds an enumerator, so they
// compare with int(...) of the enumerator and not with the number: LeadFieldIn= 4 must give
// int(wqMatrixLeadField).
const char* const FF = "FileFormats Section present\n";
const char* const none = "";

// Built on the first call and shared by both tests; the returned reference stays valid until the
// program ends. A new key needs a row here and a higher count in TheTableNamesEveryKeyOnce, and it
// must be the last key in the row's lines.
const std::vector<KeyCase>& keyCases()
{
    // Some rows pin down what a count key does alone: Number_Magnetometer_SSPs= 2 gives (0, 0)
    // where the default is empty, and nummaterials= 7 replaces the seven default conductivities by
    // zeros. Directions are scaled to length 1: the components 3, 0 and 4 have length 5 and give
    // 0.6, 0 and 0.8, and 0, 2 and -2 give -1/sqrt(2) for z. Positions are taken unscaled; with
    // only posx= given, y and z are echoed as 0 and not as the defaults 0.001 and 0.06.
    static const std::vector<KeyCase> cases = {
        // [FIF]: no echo
        key("[FIF]", "Use_All_Magnetometers= 1", none, [](const Run& x) { return x.r.use_all_magnetometer; }, true,
            false, nullptr),
        key("[FIF]", "Use_All_Gradiometers= 1", none, [](const Run& x) { return x.r.use_all_gradiometer; }, true, false,
            nullptr),
        key("[FIF]", "Number_Magnetometer_SSPs= 2", none, [](const Run& x) { return x.r.use_magnetometer_SSPs; },
            VI(0, 0), VI(), nullptr),
        key("[FIF]", "Number_Magnetometer_SSPs= 2\nUse_Number_Magnetometer_SSPs=\n5 6", none,
            [](const Run& x) { return x.r.use_magnetometer_SSPs; }, VI(5, 6), VI(), nullptr),
        key("[FIF]", "Number_Gradiometer_SSPs= 1", none, [](const Run& x) { return x.r.use_gradiometer_SSPs; }, VI(0),
            VI(), nullptr),
        key("[FIF]", "Number_Gradiometer_SSPs= 2\nUse_Number_Gradiometer_SSPs=\n3, 4", none,
            [](const Run& x) { return x.r.use_gradiometer_SSPs; }, VI(3, 4), VI(), nullptr),
        key("[FIF]", "Use_Dataset_Number= 3", none, [](const Run& x) { return x.r.use_Dataset_number; }, 3, 0, nullptr),
        key("[FIF]", "Number_of_bad_channels= 1", none, [](const Run& x) { return x.r.badchannels; }, VI(0), VI(),
            nullptr),
        key("[FIF]", "Number_of_bad_channels= 2\nBad_Channels=\n7 9", none,
            [](const Run& x) { return x.r.badchannels; }, VI(7, 9), VI(), nullptr),
        // [ReferenceData]
        key("[ReferenceData]", "numchan= 32", none, [](const Run& x) { return x.r.m_numchan; }, 32, -1,
            "Number of Channels: 32\n"),
        key("[ReferenceData]", "numsamples= 100", none, [](const Run& x) { return x.r.m_numsamples; }, 100L, -1L,
            "Number of Samples: 100\n"),
        key("[ReferenceData]", "startsample= 10", none, [](const Run& x) { return x.r.m_startsample; }, 10L, -1L,
            "Startsample: 10\n"),
        key("[ReferenceData]", "stopsample= 50", none, [](const Run& x) { return x.r.m_stopsample; }, 50L, -1L,
            "Stopsample: 50\n"),
        // [SphereSimulator]
        key("[SphereSimulator]", "numspheres= 2", none, [](const Run& x) { return x.p.m_SpheresSettings.m_NumSpheres; },
            2, 3, SP),
        key("[SphereSimulator]", "numspheres= 2\nradii=\n0.5 0.25", none,
            [](const Run& x) { return x.p.m_SpheresSettings.m_Radii; }, V(0.5, 0.25), V(0.094983, 0.0899983, 0.0832485),
            SP),
        key("[SphereSimulator]", "numspheres= 2\nconductivities=\n0.5 0.25", none,
            [](const Run& x) { return x.p.m_SpheresSettings.m_Conductivities; },
            V(0.5, 0.25), V(0.33, 0.0042, 0.33), SP),
        key("[SphereSimulator]", "centerx= 0.25", none, [](const Run& x) { return x.p.m_SpheresSettings.m_Center[0]; },
            0.25, -0.0104851, "centerx: 0.250000\n"),
        key("[SphereSimulator]", "centery= 0.25", none, [](const Run& x) { return x.p.m_SpheresSettings.m_Center[1]; },
            0.25, -0.000256688, "centery: 0.250000\n"),
        key("[SphereSimulator]", "centerz= -0.5", none, [](const Run& x) { return x.p.m_SpheresSettings.m_Center[2]; },
            -0.5, -0.00393253, "centerz: -0.500000\n"),
        key("[EEGBEMSimulator]", "systemmatrixfilename= bem.mat", none,
            [](const Run& x) { return x.p.m_BEMSettings.m_MatrixFileName; }, "bem.mat", "",
            "EEGBEMSimulator Section present\n"),
        // [Optimizer]
        key("[Optimizer]", "goodnessoffit= 0.1", none,
            [](const Run& x) { return x.p.m_OptimizerSettings.m_goodnessoffit; }, 0.10000000149011612, 80.0, OP),
        key("[Optimizer]", "minimaldescent= 0.25", none,
            [](const Run& x) { return x.p.m_OptimizerSettings.m_minimaldescent; }, 0.25, 1.0, OP),
        key("[Optimizer]", "maximumnumberofiterations= 20", none,
            [](const Run& x) { return x.p.m_OptimizerSettings.m_maximumnumberofiterations; }, 20, 1000, OP),
        key("[Optimizer]", "minimumshift= 0.5", none,
            [](const Run& x) { return x.p.m_OptimizerSettings.m_minimumshift; }, 0.5, 0.001, OP),
        key("[Optimizer]", "minimumrotation= 1e-8", none,
            [](const Run& x) { return x.p.m_OptimizerSettings.m_minimumrotation; }, 9.99999993922529e-09, 0.1, OP),
        // [InitialGuess]
        key("[InitialGuess]", "numinitialguesspos= 2", none,
            [](const Run& x) { return x.p.m_InitialGuessSettings.m_numinitialguesspos; }, 2, 1,
            "Number initial guess positions 2\n"),
        key("[InitialGuess]", "numinitialguesspos= 1\nposx=\n0.5", none,
            [](const Run& x) { return x.p.m_InitialGuessSettings.posx; }, V(0.5), V(0.001),
            "Initial guess: x 0.500000 y 0.000000 z 0.000000\n"),
        key("[InitialGuess]", "numinitialguesspos= 1\nposy=\n0.5", none,
            [](const Run& x) { return x.p.m_InitialGuessSettings.posy; }, V(0.5), V(0.001),
            "Initial guess: x 0.000000 y 0.500000 z 0.000000\n"),
        key("[InitialGuess]", "numinitialguesspos= 1\nposz=\n0.5", none,
            [](const Run& x) { return x.p.m_InitialGuessSettings.posz; }, V(0.5), V(0.06),
            "Initial guess: x 0.000000 y 0.000000 z 0.500000\n"),
        key("[InitialGuess]", "numinitialguessdir= 1", "dirx=\n3\ndiry=\n0\ndirz=\n4",
            [](const Run& x) { return x.p.m_InitialGuessSettings.m_numinitialguessdir; }, 1, 0,
            "Number of initial guess directions 1\n"),
        key("[InitialGuess]", "dirx=\n3", "numinitialguessdir= 1\ndiry=\n0\ndirz=\n4",
            [](const Run& x) { return x.p.m_InitialGuessSettings.dirx; }, V(0.6), V(0),
            "Initial guess direction: x 0.600000 y 0.000000 z 0.800000\n"),
        key("[InitialGuess]", "diry=\n4", "numinitialguessdir= 1\ndirx=\n3\ndirz=\n0",
            [](const Run& x) { return x.p.m_InitialGuessSettings.diry; }, V(0.8), V(0),
            "Initial guess direction: x 0.600000 y 0.800000 z 0.000000\n"),
        key("[InitialGuess]", "dirz=\n-2", "numinitialguessdir= 1\ndirx=\n0\ndiry=\n2",
            [](const Run& x) { return x.p.m_InitialGuessSettings.dirz; }, V(-1 / std::sqrt(2.0)), V(0),
            "Initial guess direction: x 0.000000 y 0.707107 z -0.707107\n"),
        // [RegularizationTSVD], [STR], [RegularizationTikhonov], [MUSIC]
        key("[RegularizationTSVD]", "cutoffcriterium= 1", none,
            [](const Run& x) { return x.p.m_TSVDSettings.m_cutoffcriterium; }, 1, 2, TS),
        key("[RegularizationTSVD]", "abscutoff= 0.25", none,
            [](const Run& x) { return x.p.m_TSVDSettings.m_abscutoff; }, 0.25, 1e-25, TS),
        key("[RegularizationTSVD]", "relcutoff= 0.5", none, [](const Run& x) { return x.p.m_TSVDSettings.m_relcutoff; },
            0.5, 1e-6, TS),
        key("[STR]", "lambda= 0.25", none, [](const Run& x) { return x.p.m_STRSettings.m_lambda; }, 0.25, 1.0, ST),
        key("[STR]", "mue= 0.5", none, [](const Run& x) { return x.p.m_STRSettings.m_mue; }, 0.5, 1.0, ST),
        key("[STR]", "degree= 4", none, [](const Run& x) { return x.p.m_STRSettings.m_degree; }, 4, 1, ST),
        key("[STR]", "fast= 0", none, [](const Run& x) { return x.p.m_STRSettings.m_fastModus; }, false, true, ST),
        key("[RegularizationTikhonov]", "estimatedSNR= 4", none,
            [](const Run& x) { return x.p.m_TikhonovSettings.m_SNR; }, 4.0, 1.0,
            "Regularization Tikhonov Section present\n"),
        key("[MUSIC]", "signalsubspaceseparation= 2", none,
            [](const Run& x) { return x.p.m_MUSICSettings.m_nSignalSubSpaceSeparationMode; }, 2, 1, MU),
        key("[MUSIC]", "limit= 0.25", none, [](const Run& x) { return x.p.m_MUSICSettings.m_dLimit; }, 0.25, 0.15, MU),
        key("[MUSIC]", "numbercomponents= 3", none,
            [](const Run& x) { return x.p.m_MUSICSettings.m_nNumberOfComponents; }, 3, 1, MU),
        // [Cov]: reals in double precision
        key("[Cov]", "covActiveWin\n10 20", none, [](const Run& x) { return x.p.m_dataCovParams.active_time_win; },
            "[10, 20]", "[0, inf]", "\tactive time window: [10, 20]\n"),
        key("[Cov]", "covControlWin\n5, 8", none, [](const Run& x) { return x.p.m_dataCovParams.control_time_win; },
            "[5, 8]", "[0, -1]", "\tcontrol time window: [5, 8]\n"),
        key("[Cov]", "covType= secMoment", none,
            [](const Run& x) { return x.p.m_dataCovParams.get_covCalcType_as_string(); }, "secMoment", "Cmean",
            "\ttype of covariance calculation: secMoment\n"),
        key("[Cov]", "eegReferenceIncluded= 0", none,
            [](const Run& x) { return x.p.m_dataCovParams.eeg_reference_channel_included; }, false, true,
            "\teeg reference channel included: no\n"),
        key("[Cov]", "numberOfGoodChannels= 1", "goodChannels\nFp1",
            [](const Run& x) { return x.p.m_dataCovParams.good_channels; }, "[\"Fp1\"]", "[]",
            "\tgood channels: [\"Fp1\"]\n"),
        key("[Cov]", "numberOfGoodChannels= 2\ngoodChannels\nFp1 Cz", none,
            [](const Run& x) { return x.p.m_dataCovParams.good_channels; }, "[\"Fp1\" \"Cz\"]", "[]",
            "\tgood channels: [\"Fp1\" \"Cz\"]\n"),
        key("[Cov]", "numberOfBadChannels= 1", "badChannels\nO1",
            [](const Run& x) { return x.p.m_dataCovParams.bad_channels; }, "[\"O1\"]", "[]",
            "\tbad channels: [\"O1\"]\n"),
        key("[Cov]", "numberOfBadChannels= 2\nbadChannels\nO1\nO2", none,
            [](const Run& x) { return x.p.m_dataCovParams.bad_channels; }, "[\"O1\" \"O2\"]", "[]",
            "\tbad channels: [\"O1\" \"O2\"]\n"),
        key("[Cov]", "regularizationValue= 0.1", none, [](const Run& x) { return x.p.m_dataCovParams.reg_value; }, 0.1,
            -1.0, "\tregularization: 0.1 * (smallest singular value of covariance matrix)\n"),
        key("[Cov]", "regularisationNoiseControlled= 0", "regularizationValue= 2",
            [](const Run& x) { return x.p.m_dataCovParams.reg_noiseCtrl; }, false, true,
            "\tregularization: 2 [absolute]\n"),
        key("[Cov]", "noiseTypeActive= regularizedSingularValue", none,
            [](const Run& x) { return x.p.m_dataCovParams.get_noise_calc_type_for_active_as_identifier(); },
            "regularizedSingularValue", "singularValue",
            "\t  active time window:  smallest singular value of regularized data covariance matrix\n"),
        key("[Cov]", "noiseValueActive= 0.1", "noiseTypeActive= singularValue",
            [](const Run& x) { return x.p.m_dataCovParams.noiseValueActive; }, 0.1, 0.0,
            "\t  active time window:  smallest singular value of non-regularized data covariance matrix\n"),
        key("[Cov]", "noiseTypeControl= predetermined", "noiseValueControl= 3",
            [](const Run& x) { return x.p.m_dataCovParams.get_noise_calc_type_for_control_as_identifier(); },
            "predetermined", "singularValue", "\t  control time window: predetermined value [3]\n"),
        key("[Cov]", "noiseValueControl= 0.5", "noiseTypeControl= regularizedSingularValue",
            [](const Run& x) { return x.p.m_dataCovParams.noiseValueControl; }, 0.5, 0.0,
            "\t  control time window: smallest singular value of regularized data covariance matrix\n"),
        // [SAM]
        key("[SAM]", "samNoiseCorrection= pseudoF", none,
            [](const Run& x) { return x.p.m_samParams.get_noiseCorrection_as_string(); }, "pseudoF", "no",
            "\tnoise correction: pseudoF\n"),
        key("[SAM]", "samUnit= sourcePower", none, [](const Run& x) { return x.p.m_samParams.get_samUnit_as_string(); },
            "sourcePower", "sourceMoment", "\tunit for SAM images: sourcePower\n"),
        // [SearchVolume]
        key("[SearchVolume]", "searchvolumeradius= 0.5", none,
            [](const Run& x) { return x.p.m_SearchVolumeSettings.m_radius; }, 0.5, 0.0832595, SV),
        key("[SearchVolume]", "searchvolumecenterx= 0.25", none,
            [](const Run& x) { return x.p.m_SearchVolumeSettings.m_center[0]; }, 0.25, -0.0110651, SV),
        key("[SearchVolume]", "searchvolumecentery= 0.25", none,
            [](const Run& x) { return x.p.m_SearchVolumeSettings.m_center[1]; }, 0.25, -0.000237663, SV),
        key("[SearchVolume]", "searchvolumecenterz= 0.25", none,
            [](const Run& x) { return x.p.m_SearchVolumeSettings.m_center[2]; }, 0.25, -0.00295702, SV),
        // [VorlixSimulator]
        key("[VorlixSimulator]", "analyticalsolution= 0", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_AnalyticSolution; }, 0, 1, VS),
        key("[VorlixSimulator]", "degreeofintegration= 3", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DegreeOfIntegration; }, 3, 2, VS),
        key("[VorlixSimulator]", "toleranceforwardsolution= 0.1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_ToleranceForwardSolution; }, single(0.1), 1e-10, VS),
        key("[VorlixSimulator]", "metisrepartitioning= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_METISElementRepartitioning; }, 1, 0, VS),
        key("[VorlixSimulator]", "solvermethod= 3", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_SolverMethod; }, 3, 2, VS),
        key("[VorlixSimulator]", "associativity= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_Associativity; }, 1, 0, VS),
        key("[VorlixSimulator]", "dipolethreshold= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_SimulationDipoleThreshold; }, 0.5, 0.01, VS),
        key("[VorlixSimulator]", "sourcesimulationepsilondirac= 0.25", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_SimulationEpsilonDirac; }, 0.25, 1e-8, VS),
        key("[VorlixSimulator]", "dipolemodelingsmoothness= 3", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleSmoothness; }, 3, 2, VS),
        key("[VorlixSimulator]", "dipolemodelingorder= 4", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModelOrder; }, 4, 2, VS),
        key("[VorlixSimulator]", "dipolemodelingscale= 2.5", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModelScale; }, 2.5, 20.0, VS),
        key("[VorlixSimulator]", "dipolemodelinglambda= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModelLambda; }, 0.5, 1e-6, VS),
        key("[VorlixSimulator]", "dipolemodelingdistance= 2", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModelDistance; }, 2.0, 1.0, VS),
        key("[VorlixSimulator]", "kavrint= amg.inp", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_KAVRINTParameterFilename; }, "amg.inp", "kavrint.inp",
            VS),
        key("[VorlixSimulator]", "pilutssolver= 2", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSIterativeSolver; }, 2, 0, VS),
        key("[VorlixSimulator]", "analyticaldipole= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_AnalyticalDipole; }, 1, 0, VS),
        key("[VorlixSimulator]", "dipolesources= 0", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleSources; }, 0, 1, VS),
        key("[VorlixSimulator]", "sourcesimulation= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_SourceSimulation; }, 1, 0, VS),
        key("[VorlixSimulator]", "averagecorrection= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_AverageCorrection; }, 1, 0, VS),
        key("[VorlixSimulator]", "dipolemodelingrango= 2", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModelRango; }, 2, 0, VS),
        key("[VorlixSimulator]", "dipolemodel= 3", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_DipoleModel; }, 3, 0, VS),
        key("[VorlixSimulator]\n[CTFBalancing]", "CTFCoeffMatrixFilename= ctf.txt", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_CTFCoeffMatrixFilename; }, "ctf.txt", "", VS),
        key("[VorlixSimulator]", "usepilutssettings= 1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[0]; }, 1, 0, VS),
        key("[VorlixSimulator]", "pilutsresidualnorm= 0.25", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersDouble[0]; }, 0.25, 0.0, VS),
        key("[VorlixSimulator]", "pilutspreconditioning= 2", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[1]; }, 2, 0, VS),
        key("[VorlixSimulator]", "pilutsfillinparameter= 3", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[2]; }, 3, 0, VS),
        key("[VorlixSimulator]", "pilutsmeaningoffillin= 4", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[3]; }, 4, 0, VS),
        key("[VorlixSimulator]", "pilutsthreshold= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersDouble[1]; }, 0.5, 0.0, VS),
        key("[VorlixSimulator]", "pilutsreplacespivots= 0.1", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersDouble[2]; }, single(0.1), 0.0, VS),
        key("[VorlixSimulator]", "pilutschange_ldlt= 5", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[4]; }, 5, 0, VS),
        key("[VorlixSimulator]", "pilutsiterationsschurcomplement= 6", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[5]; }, 6, 0, VS),
        key("[VorlixSimulator]", "pilutsmaxiterationscg= 7", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[6]; }, 7, 0, VS),
        key("[VorlixSimulator]", "pilutsfillinreducing= 8", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[7]; }, 8, 0, VS),
        key("[VorlixSimulator]", "pilutssymmetry= 9", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[8]; }, 9, 0, VS),
        key("[VorlixSimulator]", "pilutsrhs= 10", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[9]; }, 10, 0, VS),
        key("[VorlixSimulator]", "pilutsstartingvector= 11", none,
            [](const Run& x) { return x.p.m_VorlixSimSettings.m_PILUTSParametersInteger[10]; }, 11, 0, VS),
        // [VorlixGridGenerator]; "conductivities=" is the sphere model's key as well
        key("[VorlixGridGenerator]", "nummaterials= 7", none,
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_Conductivities; }, V(0, 0, 0, 0, 0, 0, 0),
            V(1.0, 0.33, 0.0042, 1.79, 0.337, 0.14, 1.79), VG),
        key("[VorlixGridGenerator]", "nummaterials= 7\nlabels=\n1 2 3 4 5 6 7", none,
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_Labels; },
            VI(1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7),
            VI(1000, 3, 1, 8, 7, 6, 9, 0, 0, 0, 0, 0, 0, 0), VG),
        key("[VorlixGridGenerator]", "tensorlabels=\n11 12 13 14 15 16 17", "nummaterials= 7\nlabels=\n1 2 3 4 5 6 7",
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_Labels; },
            VI(1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17), VI(1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7), VG),
        key("[VorlixGridGenerator]", "vo_perm= head.knw", none,
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_MORVAKPermFilename; }, "head.knw", "vo_perm.knw", VG),
        key("[VorlixGridGenerator]", "sortedconductivities= 0", none,
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_SortedConductivities; }, 0, 1, VG),
        key("[VorlixGridGenerator]", "anisotropicconductivities= 1", none,
            [](const Run& x) { return x.p.m_VorlixGridSettings.m_AnisotropicConductivities; }, 1, 0, VG),
        // the other FEM sections
        key("[VorlixInverseGeneral]", "toleranceinversesolution= 0.25", none,
            [](const Run& x) { return x.p.m_VorlixInversGeneralSettings.m_toleranceinversesolution; }, 0.25, 1e-8,
            "VorlixInverseGeneral Section present\n"),
        key("[VorlixAnnealing]", "numberofdipoles= 2", none,
            [](const Run& x) { return x.p.m_VorlixAnnealingSettings.m_numberofdipoles; }, 2, 4, VA),
        key("[VorlixAnnealing]", "starttemperature= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixAnnealingSettings.m_starttemperature; }, 0.5, 1.0, VA),
        key("[VorlixAnnealing]", "decreasingfactoroftemp= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixAnnealingSettings.m_decreasingfactor; }, 0.5, 0.9, VA),
        key("[VorlixAnnealing]", "maximumannealingsteps= 9", none,
            [](const Run& x) { return x.p.m_VorlixAnnealingSettings.m_maximumnumberofsteps; }, 9, 500000, VA),
        key("[ConductivityEstimation]", "numberoftissues= 2", none,
            [](const Run& x) { return x.p.m_VorlixCondEstimateSettings.m_numberoftissues; }, 2, 1, CE),
        key("[ConductivityEstimation]", "numberoftissues= 2\nnumberofcondpertissue=\n3 4", none,
            [](const Run& x) { return x.p.m_VorlixCondEstimateSettings.m_numberofcondpertissue; }, VI(3, 4), VI(0), CE),
        key("[VorlixRegularization]", "lambdainverse= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixRegularizationSettings.m_lambdainverse; }, 0.5, 0.001, VR),
        key("[VorlixRegularization]", "lambdaend= 8", none,
            [](const Run& x) { return x.p.m_VorlixRegularizationSettings.m_lambdaend; }, 8.0, 1000000.0, VR),
        key("[VorlixRegularization]", "lambdaincrement= 2", none,
            [](const Run& x) { return x.p.m_VorlixRegularizationSettings.m_lambdaincrement; }, 2.0, 10.0, VR),
        key("[VorlixRegularization]", "desiredchisquarevalue= 0.1", none,
            [](const Run& x) { return x.p.m_VorlixRegularizationSettings.m_desirecechisquare; }, single(0.1), 60.0, VR),
        key("[VorlixTSVD]", "svdworkarray= 100", none,
            [](const Run& x) { return x.p.m_VorlixTSVDSettings.m_svdworkarray; }, 100, 5000, VT),
        key("[VorlixTSVD]", "rparameter= 0.5", none,
            [](const Run& x) { return x.p.m_VorlixTSVDSettings.m_r_parameter; }, 0.5, 2.0, VT),
        // [FileFormats]: numbers from 1, mapped to the enumerators
        key("[FileFormats]", "LeadFieldIn= 4", none, [](const Run& x) { return x.f.m_eLeadFieldMatrixIn; },
            int(wqMatrixLeadField), int(EzuLeadField), FF),
        key("[FileFormats]", "BEMSystemMatrixIn= 1", none, [](const Run& x) { return x.f.m_eBEMSystemMatrixIn; },
            int(VistaMatrix), int(EzuMatrix), FF),
        key("[FileFormats]", "ReferenceDataIn= 3", none, [](const Run& x) { return x.f.m_eReferenceDataIn; },
            int(ASCIIIn), int(EzuIn), FF),
        key("[FileFormats]", "SensorconfigurationIn= 3", none,
            [](const Run& x) { return x.f.m_eSensorconfigurationIn; }, int(FIFElec), int(EzuElec), FF),
        key("[FileFormats]", "HeadGridIn= 3", none, [](const Run& x) { return x.f.m_eHeadGridFileType; },
            int(VorlixGrid), int(EzuGrid), FF),
        key("[FileFormats]", "SourceSpaceIn= 1", none, [](const Run& x) { return x.f.m_eSourceSpaceGridFileType; },
            int(VistaGrid), int(EzuGrid), FF),
        key("[FileFormats]", "DipoleIn= 1", none,
            [](const Run& x) { return x.f.m_eDipoleInFileType; }, int(VistaDipole),
            int(EzuDipole), FF),
        key("[FileFormats]", "ResultOut= 7", none, [](const Run& x) { return x.f.m_eResultOut; }, int(wqMatrixOut),
            int(VistaEzuOut), FF),
    };
    return cases;
}

// Cuts at the first blank or newline, so a text starting with "numspheres= 2" gives numspheres=
// with its equals sign, and covActiveWin is cut at the end of its line. Without either character
// find_first_of returns npos and substr keeps the whole text.
std::string firstToken(const char* lines) { return std::string(lines).substr(0, std::string(lines).find_first_of(" \n")); }

}  // namespace

// Runs each row twice through the whole reader, once with the key's lines and once without. The
// first read alone would not show what the target holds when the key is missing.
TEST(ParameterFileKeys, EveryKeyIsReadDefaultsWhenAbsentAndEchoes)
{
    // One folder for the whole table: each read writes run.par anew, and the path stays the same
    // for the readLine comparison.
    TempFolder folder;
    for (const KeyCase& c : keyCases()) {
        // Only a label for failures. In a row with a count key it is the count key, so the
        // numspheres=, radii= and conductivities= rows of [SphereSimulator] all carry the same
        // label, and the compared values tell them apart.
        const std::string key = firstToken(c.lines);
        SCOPED_TRACE(key + " in " + c.header);
        // The newline is added only behind a context that exists, so a row without one has its key
        // directly under the header and no blank line between them.
        const std::string context = std::string(c.context).empty() ? "" : std::string(c.context) + "\n";
        // Separate objects, both freshly constructed in each pass. With one object for both reads,
        // a value set by the first could remain and be taken for the default.
        ParameterRun present, absent;
        // The dirx= row becomes [InitialGuess], numinitialguessdir= 1, then diry= with 0, dirz=
        // with 4 and last dirx= with 3. As context goes first, the numberOfGoodChannels= row has
        // the channel names before their count and still expects ["Fp1"], which holds the reader
        // to finding keys by name and not by order. The closing newline ends the last value line.
        readParameterText(folder, std::string(c.header) + "\n" + context + c.lines + "\n", present);
        // A configuration error does not arrive here as false: it is thrown as
        // UIF_ParameterFileStop, which ends this test at once and leaves the later rows unread.
        EXPECT_TRUE(present.ok);
        // EXPECT and not ASSERT, so a wrong value in one row does not hide the rows after it.
        EXPECT_EQ(c.get(present), c.whenRead);
        // The captured output is attached to the failure, as a missing substring alone would not
        // show what was printed. A null echo must not reach find, which needs a real string; those
        // rows, the ones of [FIF], demand that nothing follows the opening line.
        if (c.echo) EXPECT_NE(present.out.find(c.echo), std::string::npos) << present.out;
        else EXPECT_EQ(present.out, readLine(folder / "run.par"));
        // Header and context stay, so this is a section that is present but lacks the key, not a
        // file without the section. For covActiveWin this means [Cov] without the key, which
        // expects [0, inf].
        readParameterText(folder, std::string(c.header) + "\n" + context, absent);
        // For dirx= the expected value is (0): the context has already asked for one direction, so
        // the list has one entry, and the component left out counts as 0.
        EXPECT_EQ(c.get(absent), c.whenAbsent);
    }
}

// Guards the table itself, without reading a file: no key may be the subject of two rows, and the
// total must match.
TEST(ParameterFileKeys, TheTableNamesEveryKeyOnce)
{
    // The key each row is about is the last key of its lines (count keys come first).
    std::set<std::string> keys;
    for (const KeyCase& c : keyCases()) {
        // last starts empty for each row and is overwritten by each key found, so numspheres=
        // followed by radii= leaves radii=. firstToken differs here: it labels the same row
        // numspheres=.
        std::string lines = c.lines, last;
        size_t at = 0;
        // One pass per line. Only the first word of a line can be a key, which keeps values behind
        // a key, such as secMoment or bem.mat, out.
        while (at < lines.size()) {
            // find gives npos on the last line; min turns that into the end of the text, so at
            // becomes size + 1 below and the loop ends.
            const size_t end = std::min(lines.find('\n', at), lines.size());
            // The next blank may lie in a later line, so the token ends at whichever comes first,
            // blank or line end. For covActiveWin with 10 20 below it, the line ends at 12 and the
            // blank is at 15, so the token is the first 12 characters.
            const std::string token = lines.substr(at, std::min(lines.find(' ', at), end) - at);
            // covActiveWin, covControlWin, goodChannels and badChannels have no equals sign, hence
            // the two further conditions. A value line such as 0.5 0.25 or Fp1 Cz meets none of
            // the three and leaves last alone. The check for an empty token comes first because
            // back() on an empty string is undefined.
            if (!token.empty() && (token.back() == '=' || token.rfind("cov", 0) == 0 || token.find("Channels") != std::string::npos))
                last = token;
            at = end + 1;
        }
        // insert reports false in second for a key that is already in the set, and the message
        // then names that key.
        EXPECT_TRUE(keys.insert(last).second) << last;
    }
    // The sphere row has already put this key in, so the set does not grow. The FEM grid has no
    // row of its own for it, as two rows with the same last key would fail above.
    keys.insert("conductivities=");  // shared by the sphere and FEM grid rows
    // The table has 127 rows with one distinct key each. The number is kept by hand: adding or
    // removing a row fails here until it is changed too.
    EXPECT_EQ(keys.size(), 127u);
}
