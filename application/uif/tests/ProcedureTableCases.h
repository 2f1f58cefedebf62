// Every procedure of dorvane as a user meets it: the word that selects it, the file
// options it needs (in the order they are tested), the default-type notices it prints
// (in order), and the origins of its records 301 (missing file names) and 300 (failed
// procedure). The origins are the literals that existing parameter files carry, the
// misspelt ones included.
#ifndef UIF_TESTS_PROCEDURETABLECASES_H
#define UIF_TESTS_PROCEDURETABLECASES_H

#include <string>

struct ProcedureCase {
    const char* word;
    const char* required;  // short options without '-': r h g t l s o p
    const char* notices;   // codes of noticeText, in printed order
    const char* origin301;
    const char* origin300;
    const char* description300;
};

/// The notice of a code: F forward, f forward ("deafult"), S sensor, L linear inverse,
/// I inverter, V search volume, v search volume ("deafult"), O optimizer, C criteria,
/// G initial guess, D sources.
inline std::string noticeText(char code)
{
    switch (code) {
    case 'F': return "\nNo forward type set. Instead default is used:   BEM\n";
    case 'f': return "\nNo forward type set. Instead deafult is used:   BEM\n";
    case 'S': return "\nNo sensor type set. Instead default is used:   EEG\n";
    case 'L': return "\nNo linear inverse type set. Instead default is used:  L2-Leadfieldnormalization\n";
    case 'I': return "\nNo inverter type set. Instead default is used:  TruncatedSVD\n";
    case 'V': return "\nNo search volume set. Instead default is used:  InEntireBrain\n";
    case 'v': return "\nNo search volume set. Instead deafult is used:  InEntireBrain\n";
    case 'O': return "\nNo optimizer type set. Instead default is used: Marquardt\n";
    case 'C': return "\nNo criteria type set. Instead default is used:  MinimumSquareError\n";
    case 'G': return "\nNo initial guess set. Instead default is used:  Standard\n";
    case 'D': return "\nNo sources file set. Instead initial guess is used.\n";
    }
    return "unknown notice code";
}

constexpr const char* procedureFailed = "procedure failed";
constexpr const char* inverseFailed = "inverse procedure failed";

// In the order of the procedure numbers. Procedure 3 names BEM in its forward notice,
// the type its driver receives. datacov needs "-s" too unless the sensors are MEG.
const ProcedureCase procedureCases[] = {
    {"leadfieldmatrix_oncortex", "ghsl", "FS", "uif3_leadfieldmatrix", "uif3_leadfieldmatrix", procedureFailed},
    {"leadfieldmatrix_onbrainsurface", "ghsl", "FS", "uif3_leadfieldmatrix", "uif3_leadfieldmatrix", procedureFailed},
    {"leadfieldmatrix_inbrainvolume", "ghsl", "FS", "uif3_leadfieldmatrix", "uif3_leadfieldmatrix", procedureFailed},
    {"leadfieldmatrix_hlib", "tghsl", "FS", "uif3_leadfieldmatrix", "uif3_leadfieldmatrix", procedureFailed},
    {"linear_estimation_oncortex", "rghso", "FLIS", "uif3_linearestimationoncortex",
     "uif3_linearestimationoncortex", inverseFailed},
    {"linear_estimation_onbrainsurface", "rghso", "FLIS", "uif3_linearestimationonbrainsurface",
     "uif3_linearestimationonbrainsurface", inverseFailed},
    {"linear_estimation_inbrainvolume", "rghso", "FLIS", "uif3_linearestimationinbrainvolume",
     "uif3_linearestimationinbrainvolume", inverseFailed},
    {"linear_estimation_oncortex_with_leadfield", "rglo", "FLIS", "uif3_linearestimationoncortex_with_leadfield",
     "uif3_linearestimationoncortex_with_leadfield", inverseFailed},
    {"linear_estimation_onbrainsurface_with_leadfield", "rglo", "FLIS",
     "uif3_linearestimationonbrainsurface_with_leadfield", "uif3_linearestimationonbrainsurface_with_leadfield",
     inverseFailed},
    {"linear_estimation_inbrainvolume_with_leadfield", "rglo", "FLIS",
     "uif3_linearestimationinbrainvolume_with_leadfield", "uif3_linearestimationinbrainvolume_with_leadfield",
     inverseFailed},
    {"STR_oncortex", "rghso", "fv", "uif3_STR_oncortex", "uif3_STR_oncortex", inverseFailed},
    {"STR_onbrainsurface", "rghso", "fv", "uif3_STR_onbrainsurface", "uif3_STR_onbrainsurface", inverseFailed},
    {"STR_inbrainvolume", "rghso", "fv", "uif3_STR_oninbrainvolume", "uif3_STR_inbrainvolume", inverseFailed},
    {"STR_oncortex_with_leadfield", "rglo", "fv", "uif3_STR_ononcortex_with_leadfield",
     "uif3_STR_noncortex_with_leadfield", inverseFailed},
    {"STR_onbrainsurface_with_leadfield", "rglo", "fv", "uif3_STR_onbrainsurface_with_leadfield",
     "uif3_STR_onbrainsurface_with_leadfield", inverseFailed},
    {"STR_inbrainvolume_with_leadfield", "rglo", "fv", "uif3_STR_inbrainvolume_with_leadfield",
     "uif3_STR_inbrainvolume_with_leadfield", inverseFailed},
    {"conductivityfitting", "rglhso", "f", "uif3_conductivityfitting", "uif3_conductivityfitting", inverseFailed},
    {"simulatedannealing", "rghso", "f", "uif3_simulatedannealing", "uif3_simulatedannealing", inverseFailed},
    {"goalfunctionscan_oncortex", "rghso", "FS", "uif3_goalfunctionscan_oncortex", "uif3_goalfunctionscan_oncortex",
     inverseFailed},
    {"goalfunctionscan_onbrainsurface", "rghso", "FS", "uif3_goalfunctionscan_onbrainsurface",
     "uif3_goalfunctionscan_onbrainsurface", inverseFailed},
    {"goalfunctionscan_inbrainvolume", "rghso", "FS", "uif3_goalfunctionscan_inbrainvolume",
     "uif3_goalfunctionscan_inbrainvolume", inverseFailed},
    {"MUSIC_oncortex", "rghso", "FS", "uif3_MUSIC_oncortex", "uif3_MUSIC_oncortex", inverseFailed},
    {"MUSIC_onbrainsurface", "rghso", "FS", "uif3_MUSIC_onbrainsurface", "uif3_MUSIC_onbrainsurface", inverseFailed},
    {"MUSIC_inbrainvolume", "rghso", "FS", "uif3_MUSIC_inbrainvolume", "uif3_MUSIC_inbrainvolume", inverseFailed},
    {"movingdipolefit", "rhso", "FOCIVGS", "uif3_movingdipolefit", "uif3_movingdipolefit", inverseFailed},
    {"rotatingdipolefit", "rhso", "FOCIVGS", "uif3_rotatingdipolefit", "uif3_rotatingdipolefit", inverseFailed},
    {"fixeddipolefit", "rhso", "FOCIVGS", "uif3_fixeddipolefit", "uif3_fixeddipolefit", inverseFailed},
    {"BEMsystemmatrix", "h", "", "uif3_BEMsystemmatrix", "uif3_BEMsystemmatrix", inverseFailed},
    {"BEMmagsystemmatrix", "hso", "", "uif3_BEMmagsystemmatrix", "uif3_BEMmagsystemmatrix", inverseFailed},
    {"FEtransfermatrix", "hso", "S", "uif3_FEtransfermatrix", "uif3_FEtransfermatrix", procedureFailed},
    {"sourcesimulation", "hso", "FSD", "uif3_sourcesimulation", "uif3_sourcesimualtion", procedureFailed},
    {"beamformer_inbrainvolume", "rghso", "F", "uif3_beamformer_inbrainvolume", "uif3_beamformer_inbrainvolume",
     inverseFailed},
    {"beamformer_inbrainvolume_with_leadfield", "rglo", "F", "uif3_beamformer_inbrainvolume_with_leadfield",
     "uif3_beamformer_inbrainvolume_with_leadfield", inverseFailed},
    {"sam", "rpghso", "FS", "uif3_sam", "uif3_sam", inverseFailed},
    {"sam_with_leadfieldmatrix", "rpglso", "FS", "uif3_sam_with_leadfieldmatrix", "uif3_sam_with_leadfieldmatrix",
     inverseFailed},
    {"datacov", "rops", "", "uif3_datacov", "uif3_datacov", inverseFailed},
};

#endif
