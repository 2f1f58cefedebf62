// Settings of the sphere and BEM forward models and of the inverse algorithms, one
// class per parameter-file section. The constructors carry the defaults that apply
// when the file does not name a value; m_bUpdatedSettings tells that the section is
// present. Copies are deep.
//
// Units and frame: lengths (radii, centre, start positions) in the unit and frame of the
// run's sensor positions, metres as dorvane's readers hold them (the built-in defaults are
// metre values); conductivities in S/m; directions are unit vectors.
#ifndef UIF_SETTINGS_UIF_ALGORITHMSETTINGS_H
#define UIF_SETTINGS_UIF_ALGORITHMSETTINGS_H

#include "toolbox/container/CON_Vector_t.h"

#include <string>

/// Concentric-shell head model ([SphereSimulator]); radii outermost first.
class spheres_c {
public:
    spheres_c();
    virtual ~spheres_c() = default;
    int m_NumSpheres = 3;
    CON_Vector_t<double> m_Radii;
    CON_Vector_t<double> m_Conductivities;  // S/m, in the order of m_Radii
    CON_Vector_t<double> m_Center;          // x, y, z
    bool m_bUpdatedSettings = false;
};

/// EEG BEM simulator ([EEGBEMSimulator]).
class eegbem_c {
public:
    virtual ~eegbem_c() = default;
    std::string m_MatrixFileName;
    bool m_bUpdatedSettings = false;
};

/// Continuous optimizers ([Optimizer]); handed on as a settings vector in field order.
class optimizer_c {
public:
    virtual ~optimizer_c() = default;
    double m_goodnessoffit = 80.0;
    double m_minimaldescent = 1.0;
    int m_maximumnumberofiterations = 1000;
    double m_minimumshift = 0.001;
    double m_minimumrotation = 0.1;
    bool m_bUpdatedSettings = false;
};

/// Start positions and unit directions of dipole fits and source simulations ([InitialGuess]).
class initialguess_c {
public:
    initialguess_c();
    virtual ~initialguess_c() = default;
    int m_numinitialguesspos = 1;
    CON_Vector_t<double> posx, posy, posz;
    int m_numinitialguessdir = 0;
    CON_Vector_t<double> dirx, diry, dirz;
    bool m_bUpdatedSettings = false;
};

/// Truncated-SVD regularizer ([RegularizationTSVD]).
class tsvd_c {
public:
    virtual ~tsvd_c() = default;
    int m_cutoffcriterium = 2;  // 1 or 2
    double m_abscutoff = 1e-25;
    double m_relcutoff = 1e-6;
    bool m_bUpdatedSettings = false;
};

/// Tikhonov regularizer ([RegularizationTikhonov]).
class tikhonov_c {
public:
    virtual ~tikhonov_c() = default;
    double m_SNR = 1.0;
    bool m_bUpdatedSettings = false;
};

/// Spatio-temporal inverse ([STR]).
class str_c {
public:
    virtual ~str_c() = default;
    double m_lambda = 1.0;
    double m_mue = 1.0;
    int m_degree = 1;
    bool m_fastModus = true;
    bool m_bUpdatedSettings = false;
};

/// MUSIC scan ([MUSIC]): mode 2 keeps a fixed number of signal components, mode 1
/// separates the signal subspace by the singular-value limit.
class music_c {
public:
    virtual ~music_c() = default;
    int m_nSignalSubSpaceSeparationMode = 1;
    double m_dLimit = 0.15;
    int m_nNumberOfComponents = 1;
    bool m_bUpdatedSettings = false;
};

/// Spherical search volume of the dipole fits ([SearchVolume]).
class searchvolume_c {
public:
    searchvolume_c();
    virtual ~searchvolume_c() = default;
    double m_radius = 0.0832595;
    CON_Vector_t<double> m_center;  // x, y, z
    bool m_bUpdatedSettings = false;
};

/// Beamformers take no settings of their own.
class BeamformerSettings_c {};

#endif
