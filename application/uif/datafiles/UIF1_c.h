// The matrix-level operation layer of dorvane: one operation per procedure (the three
// lead-field procedures share one) that builds, binds and runs the framework objects.
// Every operation keeps what it builds in the call; the layer holds one record across
// calls, m_Failure, the reason the last operation gave for failing. The operations are
// defined in procedures/; the class is declared beside UIF2_c, which holds one by value.
// Operations whose procedures this build cannot run yet are declared here and defined
// with them.
//
// Units and frame, for every operation: one head frame for sensors, head model, source
// space and dipoles (nothing is transformed); positions in metres, moments in A·m,
// conductivities in S/m. Reference data are channels x samples in V (EEG) or T (MEG);
// a lead field is channels x source components in V or T per A·m; result matrices are
// laid out as UIF_ResultLayout reads them (positions in metres, magnitudes in A·m).
#ifndef UIF_DATAFILES_UIF1_C_H
#define UIF_DATAFILES_UIF1_C_H

#include "application/uif/datafiles/UIF_OptionTypes.h"
#include "application/uif/datafiles/UIF_FailureNote.h"

#include <map>
#include <string>

template <class T> class CON_Matrix_t;
template <class T> class CON_Vector_t;
class DV_GRI_AbstractGridGenerator_c;
class Grid_c;
class anEEGSensorConfiguration_c;
class anMEGSensorConfiguration_c;
class InverseParameters_c;
class noiseParameter_c;
class FIL_RefDataReader_c;

/// The forward model an operation simulates with, as the driver read it: the head-model
/// generator (an empty stand-in for the sphere models), the sensor sets, the sensor and
/// forward type, the settings, and the BEM system matrices (the electric one of an EEG BEM
/// model, the magnetic one of a MEG BEM model; empty otherwise). Views of the driver's
/// objects, which outlive the call; the operations leave the sensor sets as they were
/// read.
struct UIF1_ForwardModel {
    DV_GRI_AbstractGridGenerator_c& head;
    anEEGSensorConfiguration_c& eeg;
    anMEGSensorConfiguration_c& meg;
    sensortype_e sensorType;
    InverseParameters_c& p;
    CON_Matrix_t<float>& bem;
    CON_Matrix_t<double>& magBem;
    forwardtype_e forwardType;
};

class UIF1_c {
public:
    UIF1_c() = default;
    virtual ~UIF1_c() = default;

    using MatrixD = CON_Matrix_t<double>;
    using MatrixF = CON_Matrix_t<float>;
    using Grid = DV_GRI_AbstractGridGenerator_c;

    bool uif1_leadfieldmatrix(Grid& inSourceSpaceGrid, const UIF1_ForwardModel& inModel, MatrixD& outLeadFieldMatrix);
    /// Checks the header of the FE transfer matrix against the head model; computes no
    /// lead field (outLeadFieldMatrix stays as it is).
    bool uif1_leadfieldmatrix_hlib(const std::string& inTransferMatrixFileName, Grid& inSourceSpaceGrid,
                                   const UIF1_ForwardModel& inModel, MatrixD& outLeadFieldMatrix);

    bool uif1_linear_estimation_oncortex(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                         const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                         linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif1_linear_estimation_onbrainsurface(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                               const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                               linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif1_linear_estimation_inbrainvolume(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                              const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                              linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif1_linear_estimation_oncortex_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                        const MatrixD& inLeadFieldMatrix,
                                                        InverseParameters_c& inParameters, MatrixD& outResult,
                                                        linearinversetype_e inInverseType,
                                                        invertertype_e inInverterType);
    bool uif1_linear_estimation_onbrainsurface_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                              const MatrixD& inLeadFieldMatrix,
                                                              sensortype_e inSensorType,
                                                              InverseParameters_c& inParameters, MatrixD& outResult,
                                                              linearinversetype_e inInverseType,
                                                              invertertype_e inInverterType);
    bool uif1_linear_estimation_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                             const MatrixD& inLeadFieldMatrix,
                                                             sensortype_e inSensorType,
                                                             InverseParameters_c& inParameters, MatrixD& outResult,
                                                             linearinversetype_e inInverseType,
                                                             invertertype_e inInverterType);

    // The STR operations and the goal-function and MUSIC scans share one parameter list.
    bool uif1_STR_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, const UIF1_ForwardModel& inModel,
                           MatrixD& outResult);
    bool uif1_STR_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                 const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_STR_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_goalfunctionscan_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                        const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_goalfunctionscan_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                              const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_goalfunctionscan_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                             const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_MUSIC_oncortex(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, const UIF1_ForwardModel& inModel,
                             MatrixD& outResult);
    bool uif1_MUSIC_onbrainsurface(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                   const UIF1_ForwardModel& inModel, MatrixD& outResult);
    bool uif1_MUSIC_inbrainvolume(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                  const UIF1_ForwardModel& inModel, MatrixD& outResult);

    bool uif1_STR_oncortex_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                          const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                          MatrixD& outResult);
    bool uif1_STR_onbrainsurface_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                                MatrixD& outResult);
    bool uif1_STR_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                               const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                               MatrixD& outResult);

    /// The stacked lead field is the model: one block of channels rows per conductivity
    /// configuration.
    bool uif1_conductivityfitting(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                  const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                  MatrixD& outResult, int nDipoles, invertertype_e inInverterType);
    bool uif1_simulatedannealing(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                 const UIF1_ForwardModel& inModel, MatrixD& outResult, int nDipoles,
                                 invertertype_e inInverterType);

    bool uif1_movingdipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel, MatrixD& outResult,
                              int nDipoles, const UIF_FitTypes& inTypes);
    bool uif1_rotatingdipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel, MatrixD& outResult,
                                int nDipoles, const UIF_FitTypes& inTypes);
    bool uif1_fixeddipolefit(const MatrixD& inReferenceData, const UIF1_ForwardModel& inModel, MatrixD& outResult,
                             int nDipoles, const UIF_FitTypes& inTypes);

    bool uif1_BEMsystemmatrix(Grid& inBEMHeadGrid, MatrixF& outBEMSystemMatrix, InverseParameters_c& inParameters);
    /// The conductivities of inParameters' sphere settings are those the electric matrix
    /// was computed with: their jumps weight the surfaces' volume currents. The electric
    /// matrix is given up (empty afterwards): it is widened to double in its place.
    bool uif1_BEMmagsystemmatrix(Grid& inBEMHeadGrid, anMEGSensorConfiguration_c& inMEGSensorConfiguration,
                                 MatrixF& inBEMSystemMatrix, MatrixD& outBEMmagSystemMatrix,
                                 InverseParameters_c& inParameters);
    /// The FE model of the head grid by sensor type; the model's forward type and BEM
    /// matrices are not looked at.
    bool uif1_FEtransfermatrix(const UIF1_ForwardModel& inModel, const std::string& outResultFilename);
    /// Positions (n x 3, metres) and Moments (n x 3, A·m), one row per dipole and sample;
    /// without rows the [InitialGuess] positions (metres) are simulated. outResultMatrix:
    /// channels x dipoles, in V (EEG) or T (MEG), noise added when noiseParams asks.
    bool uif1_sourcesimulation(const UIF1_ForwardModel& inModel, MatrixF& Positions, MatrixF& Moments,
                               noiseParameter_c& noiseParams, MatrixD& outResultMatrix);
    /// inWorkingFolder: the folder of the beamformer's fixed-name files ("PARAMS", "R", ...).
    bool uif1_beamformer_inbrainvolume(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                       const UIF1_ForwardModel& inModel, const std::string& inWorkingFolder,
                                       MatrixD& outResult, std::map<std::string, MatrixD>& outputMatrices);
    bool uif1_beamformer_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                      const MatrixD& inLeadFieldMatrix,
                                                      InverseParameters_c& inParameters,
                                                      const std::string& inWorkingFolder, MatrixD& outResult,
                                                      std::map<std::string, MatrixD>& outputMatrices);
    bool uif1_sam(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid, CON_Vector_t<double>* maskPtr,
                  const UIF1_ForwardModel& inModel, const std::string& outResultFilename);
    bool uif1_sam_with_leadfieldmatrix(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid,
                                       CON_Vector_t<double>* maskPtr, const MatrixD& inLeadFieldMatrix,
                                       const std::string& inLeadFieldMatrixFileName,
                                       InverseParameters_c& inParameters, std::string outResultFilename);
    bool uif1_datacov(const MatrixD& inReferenceData, std::string outResultFilename, InverseParameters_c& inParameters);

    /// Why the last operation failed, when it could say: each operation notes its reason
    /// here before it gives false; the file layer (UIF2_c::failure) notes into the same
    /// record, so that a step's first reason counts whichever layer gave it.
    UIF_FailureNote m_Failure;
};

/// Fingerprint of an FE head grid: the bytes of the mean x coordinate (each term divided
/// by the node count before it is added), least significant first, each in lower-case hex
/// without leading zeros.
std::string uif1_FEMchecksum(Grid_c& grid);

#endif
