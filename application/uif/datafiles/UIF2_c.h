// The file-level procedure layer of dorvane: the 36 procedure drivers, the writer of
// error records, and the values that the data-file readers and writers share in a run.
// The program has exactly one object, the global uif2, on which main calls one driver.
// The readers and writers are defined in this folder, the drivers in procedures/; the
// class is declared here, the lowest folder that defines its members.
//
// Units and frame: the readers hand positions in metres, moments in A·m and sensor data
// in V (EEG) or T (MEG), converted from each file's own units; the writers convert back to
// the units of their formats (mm and nAm in dipole files, µV or fT in measurement files).
// Every file is taken in the one head frame that all inputs of a run share.
#ifndef UIF_DATAFILES_UIF2_C_H
#define UIF_DATAFILES_UIF2_C_H

#include "application/uif/datafiles/UIF1_c.h"
#include "application/uif/datafiles/UIF_OptionTypes.h"

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/framework/DV_SensorType.h"
#include "application/uif/settings/UIF_FileTypes.h"

#include <string>
#include <vector>

class ReferenceDataSettings_c;
class anEEGSensorConfiguration_c;
class anMEGSensorConfiguration_c;
class noiseParameter_c;
class DV_GRI_AbstractGridGenerator_c;
class FileFormatSettings_c;
class InverseParameters_c;
class UTI_ReplacedFiles_c;

class UIF2_c {
public:
    UIF2_c();
    virtual ~UIF2_c() = default;

    // Procedure drivers, in the order of inverseproceduretype_e. Each returns true when the
    // procedure ran and wrote its result, false after reporting the failure.
    bool uif2_leadfieldmatrix_oncortex(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                       std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                       std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                       forwardtype_e inForwardType);
    bool uif2_leadfieldmatrix_onbrainsurface(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                             std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                             forwardtype_e inForwardType);
    bool uif2_leadfieldmatrix_inbrainvolume(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                            std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                            std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                            forwardtype_e inForwardType);
    bool uif2_leadfieldmatrix_hlib(std::string inTransferMatrixFileName, std::string inSourceSpaceGridFileName,
                                   std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                   sensortype_e inSensorType, std::string inParameterFileName,
                                   std::string outLeadFieldMatrixFileName, forwardtype_e inForwardType);

    bool uif2_linear_estimation_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                         std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                         sensortype_e inSensorType, std::string inParameterFileName,
                                         std::string outResultFilename, forwardtype_e inForwardType,
                                         linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif2_linear_estimation_onbrainsurface(std::string inReferenceDataFileName,
                                               std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                               std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                               std::string inParameterFileName, std::string outResultFilename,
                                               forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                               invertertype_e inInverterType);
    bool uif2_linear_estimation_inbrainvolume(std::string inReferenceDataFileName,
                                              std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                              std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                              std::string inParameterFileName, std::string outResultFilename,
                                              forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                              invertertype_e inInverterType);
    bool uif2_linear_estimation_oncortex_with_leadfield(std::string inReferenceDataFileName,
                                                        std::string inSourceSpaceGridFileName,
                                                        sensortype_e inSensorType, std::string inLeadFieldFileName,
                                                        std::string inParameterFileName, std::string outResultFilename,
                                                        forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                                        invertertype_e inInverterType);
    bool uif2_linear_estimation_onbrainsurface_with_leadfield(
        std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
        std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename,
        forwardtype_e inForwardType, linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif2_linear_estimation_inbrainvolume_with_leadfield(
        std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
        std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename,
        forwardtype_e inForwardType, linearinversetype_e inInverseType, invertertype_e inInverterType);

    bool uif2_STR_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                           std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                           sensortype_e inSensorType, std::string inParameterFileName, std::string outResultFilename,
                           forwardtype_e inForwardType);
    bool uif2_STR_onbrainsurface(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                 std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 sensortype_e inSensorType, std::string inParameterFileName,
                                 std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_STR_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                sensortype_e inSensorType, std::string inParameterFileName,
                                std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_STR_oncortex_with_leadfield(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                          sensortype_e inSensorType, std::string inLeadFieldFileName,
                                          std::string inParameterFileName, std::string outResultFilename,
                                          forwardtype_e inForwardType);
    bool uif2_STR_onbrainsurface_with_leadfield(std::string inReferenceDataFileName,
                                                std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                                std::string inLeadFieldFileName, std::string inParameterFileName,
                                                std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_STR_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                               std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                               std::string inLeadFieldFileName, std::string inParameterFileName,
                                               std::string outResultFilename, forwardtype_e inForwardType);

    bool uif2_conductivityfitting(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                  std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                  sensortype_e inSensorType, std::string inLeadFieldFileName,
                                  std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                  forwardtype_e inForwardType, invertertype_e inInverterType);
    bool uif2_simulatedannealing(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                 std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 sensortype_e inSensorType, std::string inParameterFileName,
                                 std::string outResultFilename, int nDipoles, forwardtype_e inForwardType,
                                 invertertype_e inInverterType);

    bool uif2_goalfunctionscan_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                        std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                        sensortype_e inSensorType, std::string inParameterFileName,
                                        std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_goalfunctionscan_onbrainsurface(std::string inReferenceDataFileName,
                                              std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                              std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                              std::string inParameterFileName, std::string outResultFilename,
                                              forwardtype_e inForwardType);
    bool uif2_goalfunctionscan_inbrainvolume(std::string inReferenceDataFileName,
                                             std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                             std::string inParameterFileName, std::string outResultFilename,
                                             forwardtype_e inForwardType);
    bool uif2_MUSIC_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                             std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                             sensortype_e inSensorType, std::string inParameterFileName,
                             std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_MUSIC_onbrainsurface(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                   std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                   sensortype_e inSensorType, std::string inParameterFileName,
                                   std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_MUSIC_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                  std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                  sensortype_e inSensorType, std::string inParameterFileName,
                                  std::string outResultFilename, forwardtype_e inForwardType);

    bool uif2_movingdipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                              std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                              std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                              forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                              criteriatype_e inCriteriaType, invertertype_e inInverterType,
                              searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType);
    bool uif2_rotatingdipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                                std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                                criteriatype_e inCriteriaType, invertertype_e inInverterType,
                                searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType);
    bool uif2_fixeddipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                             std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                             forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                             criteriatype_e inCriteriaType, invertertype_e inInverterType,
                             searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType);

    bool uif2_BEMsystemmatrix(std::string inHeadGridFileName, std::string inParameterFileName);
    bool uif2_BEMmagsystemmatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 std::string inParameterFileName, std::string outResultFilename);
    bool uif2_FEtransfermatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                               sensortype_e inSensorType, std::string inParameterFileName,
                               std::string outResultFilename);
    bool uif2_sourcesimulation(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                               sensortype_e inSensorType, std::string inParameterFileName,
                               std::string inSourcesFileName, std::string outResultFilename,
                               forwardtype_e inForwardType);

    bool uif2_beamformer_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                       std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                       sensortype_e inSensorType, std::string inParameterFileName,
                                       std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_beamformer_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                                      std::string inSourceSpaceGridFileName,
                                                      std::string inLeadFieldFileName, sensortype_e inSensorType,
                                                      std::string inParameterFileName,
                                                      std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_sam(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                  std::string inMaskFileName, std::string inHeadGridFileName,
                  std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                  std::string inParameterFileName, std::string outResultFilename, forwardtype_e inForwardType);
    bool uif2_sam_with_leadfieldmatrix(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                       std::string inMaskFileName, std::string inLeadFieldFileName,
                                       std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                       std::string inParameterFileName, std::string outResultFilename,
                                       forwardtype_e inForwardType);
    bool uif2_datacov(std::string inReferenceDataFileName, std::string inSensorConfigurationFileName,
                      sensortype_e inSensorType, std::string inParameterFileName, std::string outResultFilename);

    /// Fills the three settings objects from the parameter file; false when it cannot be
    /// opened (the settings untouched). A configuration error ends the process.
    bool uif2_read_ParameterFile(std::string inParameterFileName, ReferenceDataSettings_c& inRefDataSettings,
                                 FileFormatSettings_c& inFileFormatSettings,
                                 InverseParameters_c& inInverseParameters);

    /// Echoes the record on standard output, then appends it as an [Errors] record to the
    /// parameter file (created when missing). False when the file cannot be opened for
    /// appending or the record cannot be written completely.
    bool uif2_append_ErrorMessage(std::string inParameterFileName, int code, std::string type, std::string origin,
                                  std::string description);

    // Data files. Readers and writers return false after their console message; the
    // drivers turn false into an error record.

    /// Reference data (sensors x samples of the sample window; V for EEG, T for MEG, after
    /// the file's unit factor) from an ASCII, Vista or Ezu file; removes the electrodes that
    /// no channel names and orders the rows like the electrodes that remain.
    bool uif2_read_ReferenceData(std::string inReferenceDataFileName, CON_Matrix_t<double>& inReferenceData,
                                 ReferenceDataSettings_c& inReferenceDataSettings,
                                 anEEGSensorConfiguration_c& inSensorConfiguration, SignalFileType_e FileType);
    /// Simulated sensor data (channels x samples, V or T) as Ezu, Vista and Baskel files
    /// (EEG in µV, MEG in fT; electrode positions in mm).
    bool uif2_write_ReferenceData(std::string outResultFilename, CON_Matrix_t<double>& outResult,
                                  ReferenceDataSettings_c& inReferenceDataSettings,
                                  anEEGSensorConfiguration_c& inEEGSensorConfiguration,
                                  anMEGSensorConfiguration_c& inMEGSensorConfiguration, ResultFileType_e FileType);
    /// Appends the electrodes of an Ezu, Vista or FIFF file to the set, positions scaled
    /// to metres.
    bool uif2_read_SensorConfiguration(std::string inSensorConfigurationFileName,
                                       anEEGSensorConfiguration_c& inSensorConfiguration, sensortype_e& inSensorType,
                                       ElectrodeFileType_e FileType);
    /// Fills the MEG sensor set from an Ezu gradiometer file or a FIFF file, and
    /// SystemMatrix from the MEG matrix the file names. Coil positions in metres, areas in
    /// square metres, normals unit vectors (UIF_CoilModel).
    bool uif2_read_MEGSensorConfiguration(std::string inSensorConfigurationFileName,
                                          ReferenceDataSettings_c& ReferenceDataSettings,
                                          anMEGSensorConfiguration_c& inSensorConfiguration,
                                          CON_Matrix_t<double>& SystemMatrix, ElectrodeFileType_e FileType);

    /// The result of a fit, scan or distributed inverse as a Vista result graph and/or an
    /// Ezu dipole file; nDipoles sources, one column per source and time step (positions in
    /// metres and magnitudes in A·m, see UIF_ResultLayout; written in mm and nAm).
    bool uif2_write_ResultData(std::string outResultFilename, CON_Matrix_t<double>& outResult,
                               ReferenceDataSettings_c& ReferenceDataSettings, ModelType_e ModelType, int nDipoles,
                               ResultFileType_e FileType, int nElements, int* ElementNodes, int inVolume);

    /// The fixed dipoles of a source simulation (metres, unit orientations, ampere-metres)
    /// and the noise options from an Ezu dipole file. An error in the noise options ends
    /// the process with status 1.
    bool uif2_read_sources(std::string inDipoleDataFileName, CON_Matrix_t<float>& outPositions,
                           CON_Matrix_t<float>& outDirections, CON_Matrix_t<float>& outMagnitudes,
                           noiseParameter_c& outNoiseParameters, DipoleInFileType_e FileType);

    /// A lead field (sensors x source components, V or T per A·m, as the file holds it) from
    /// a Vista image or an Ezu matrix pair.
    bool uif2_read_LeadFieldMatrix(std::string inLeadFieldMatrixFileName, CON_Matrix_t<double>& inLeadFieldMatrix,
                                   MatrixFileType_e FileType);
    /// Writes a lead field (V or T per A·m, unscaled); nSourceDir is 3, or 1 for fixed
    /// orientations. The wqMatrix form ends the process (status 1) unless nSourceDir is 3
    /// and the columns are a multiple of 3.
    bool uif2_write_LeadFieldMatrix(std::string outLeadFieldMatrixFileName, CON_Matrix_t<double>& LeadFieldMatrix,
                                    int nSourceDir, ResultFileType_e FileType);

    /// Prints the goodness of fit and RMS per time step that a dipole fit stored in its
    /// result's last two rows; always true.
    bool uif2_display_FitQuality(CON_Matrix_t<double>& outResult, ModelType_e ModelType, int nDipoles);

    /// The electric BEM system matrix as an Ezu pair named after the head-grid file
    /// (grid.v: grid.mat and grid.mab). A failure prints its reason and gives false.
    bool uif2_writeBEMSystemMatrixEzu(const std::string& outMatrixFileName, const CON_Matrix_t<float>& BEMSystemMatrix);
    bool uif2_readBEMSystemMatrixEzu(const std::string& inMatrixFileName, CON_Matrix_t<float>& BEMSystemMatrix);
    /// Appends the matrix as an image to the Vista BEM grid file (rewritten whole through
    /// a temporary file); the loader takes the file's last image.
    bool uif2_add_BEMSystemMatrixToVistaGrid(std::string BEMGridFileName, const CON_Matrix_t<float>& BEMSystemMatrix);
    bool uif2_get_BEMSystemMatrixFromVistaFile(std::string BEMGridFileName, CON_Matrix_t<float>& BEMSystemMatrix);
    /// The magnetic BEM matrix as raw doubles, row by row, without a header.
    bool uif2_write_BEMMagSystemMatrix(std::string MagSystemMatrixFileName, CON_Matrix_t<double>& BEMMagSystemMatrix);

    /// Reads the CTF balancing coefficients named in the FEM simulator settings; false,
    /// with balancing switched off and the reason on standard error, when it cannot.
    bool uif2_read_CTFCoeffMatrix(InverseParameters_c& inInverseParameters);

    /// FEM results of the head grid: the node potentials (V) in a copy of the Vista FEM grid
    /// file (name + ".potential") and a text list (name + ".ascii"); the element
    /// partition in another copy (name + ".partition"); the mesh and its potentials
    /// (common average reference, microvolts) as Baskel files named after the result.
    bool uif2_add_FEMPotentialToVistaGrid(std::string inGridFileName, DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator);
    bool uif2_add_ElementPartitionToVistaGrid(std::string inGridFileName,
                                              DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator);
    bool uif2_write_FEMMeshPotentialToBaskel(std::string inGridFileName, std::string outResultFilename,
                                             DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator);

    /// Why the last read, operation or write failed: the readers and writers note into it,
    /// the drivers take it for their line on standard error. It is the operation layer's
    /// record, so that both layers note into one.
    UIF_FailureNote& failure() { return m_UIF1.m_Failure; }

    UIF1_c m_UIF1;
    /// The set of result files that the writers called in one result step add to, while
    /// that step has one open (UIF_ResultFiles); null otherwise. Not owned.
    UTI_ReplacedFiles_c* m_ResultFiles = nullptr;
    std::string m_PatientName;
    std::string m_PatientBirthDate;
    std::string m_PatientSex;
    std::string m_ExaminationDate;
    std::vector<std::string> m_ReferenceDataChannelNames;
};

extern UIF2_c uif2;

#endif
