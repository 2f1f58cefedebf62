// The file-level procedure layer of dorvane: the 36 procedure drivers, the writer of
// error records, and the values that the data-file readers and writers share in a run.
// The program has exactly one object, the global uif2, on which main calls one driver.
#ifndef UIF_UIF2_C_H
#define UIF_UIF2_C_H

#include "UIF1_c.h"
#include "UIF_OptionTypes.h"

#include <list>
#include <string>

// These are named by reference in uif2_read_ParameterFile, so declarations suffice. Repeating
// InverseParameters_c, which UIF1_c.h already declares, is allowed and keeps this header's needs
// visible.
class ReferenceDataSettings_c;
class FileFormatSettings_c;
class InverseParameters_c;

// Drivers take file names and option values, where the uif1 operations of the same name take
// grids, matrices and settings objects. Strings and enumerations are passed by value, so a driver
// can change its arguments without affecting the caller. As the file names all have type
// std::string, the compiler does not notice two of them exchanged; check the order against the
// declaration, not against a neighbouring driver.
class UIF2_c {
public:
    // For the global uif2 this runs during static initialization, so it must not depend on global
    // objects of other source files, whose construction order relative to it is not fixed.
    UIF2_c();
    // For the global object this runs at normal program exit, after main has returned.
    virtual ~UIF2_c() = default;

    // Procedure drivers, in the order of inverseproceduretype_e. Each returns true when the
    // procedure ran and wrote its result, false after reporting the failure.
    bool uif2_leadfieldmatrix_oncortex(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                       std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                       std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                       forwardtype_e inForwardType);
    // Same parameter types as the cortex driver. In the printed examples the arguments correspond
    // to -g, -h, -s, -sens, -p, -leadfieldfile and -fwd; the result goes to the lead field file,
    // not to the one named by -o.
    bool uif2_leadfieldmatrix_onbrainsurface(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                             std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                             forwardtype_e inForwardType);
    // Here too the last string is an output. The lead field drivers for given matrices take a lead
    // field name as input instead, so the same option can name a file to read or a file to write.
    bool uif2_leadfieldmatrix_inbrainvolume(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                            std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                            std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                            forwardtype_e inForwardType);
    // The transfer matrix name (-t) comes first and shifts the grid and sensor names by one place.
    // A call converted from another lead field driver has to gain this argument at the front,
    // because adding it elsewhere among the first four strings still compiles.
    bool uif2_leadfieldmatrix_hlib(std::string inTransferMatrixFileName, std::string inSourceSpaceGridFileName,
                                   std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                   sensortype_e inSensorType, std::string inParameterFileName,
                                   std::string outLeadFieldMatrixFileName, forwardtype_e inForwardType);

    // The argument order follows the example line for this procedure: -r, -g, -h, -s, then -p, -o,
    // -fwd, -norm and -inv, with the sensor type between the sensor file and the parameter file.
    // Four strings precede the sensor type and two follow it.
    bool uif2_linear_estimation_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                         std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                         sensortype_e inSensorType, std::string inParameterFileName,
                                         std::string outResultFilename, forwardtype_e inForwardType,
                                         linearinversetype_e inInverseType, invertertype_e inInverterType);
    // Cortex, surface and volume drivers differ in name but not in type, so choosing the driver is
    // what selects the kind of source space; no argument states it.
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
    // The lead field file replaces the head grid and sensor configuration, and stands after the
    // sensor type, directly before the parameter file. The sensor type is accepted although
    // uif1_linear_estimation_oncortex_with_leadfield has no parameter for it, and no linear
    // estimation with a lead field on the UIF1_c side takes the forward type.
    bool uif2_linear_estimation_oncortex_with_leadfield(std::string inReferenceDataFileName,
                                                        std::string inSourceSpaceGridFileName,
                                                        sensortype_e inSensorType, std::string inLeadFieldFileName,
                                                        std::string inParameterFileName, std::string outResultFilename,
                                                        forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                                        invertertype_e inInverterType);
    // For the surface and volume forms the sensor type does have a counterpart in the uif1
    // operation, unlike for the cortex form.
    bool uif2_linear_estimation_onbrainsurface_with_leadfield(
        std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
        std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename,
        forwardtype_e inForwardType, linearinversetype_e inInverseType, invertertype_e inInverterType);
    bool uif2_linear_estimation_inbrainvolume_with_leadfield(
        std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
        std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename,
        forwardtype_e inForwardType, linearinversetype_e inInverseType, invertertype_e inInverterType);

    // The list is that of uif2_linear_estimation_oncortex without the final inverse and inverter
    // types, which match -norm and -inv; the STR example lines leave those two options out as
    // well.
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
    // Sensor type and forward type are part of this signature, but the uif1 STR operations with a
    // lead field take neither, so these values cannot reach them as arguments.
    bool uif2_STR_oncortex_with_leadfield(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                          sensortype_e inSensorType, std::string inLeadFieldFileName,
                                          std::string inParameterFileName, std::string outResultFilename,
                                          forwardtype_e inForwardType);
    bool uif2_STR_onbrainsurface_with_leadfield(std::string inReferenceDataFileName,
                                                std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                                std::string inLeadFieldFileName, std::string inParameterFileName,
                                                std::string outResultFilename, forwardtype_e inForwardType);
    // Three strings follow the sensor type: lead field, parameters, result. The first two are
    // inputs and the last is the output, so an exchange would turn an input file name into the
    // output name.
    bool uif2_STR_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                               std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                               std::string inLeadFieldFileName, std::string inParameterFileName,
                                               std::string outResultFilename, forwardtype_e inForwardType);

    // Needs the head grid and sensor configuration as well as a lead field file, as its uif1
    // operation does. nDipoles corresponds to -ndip, for which the usage text gives 1 as the
    // default.
    bool uif2_conductivityfitting(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                  std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                  sensortype_e inSensorType, std::string inLeadFieldFileName,
                                  std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                  forwardtype_e inForwardType, invertertype_e inInverterType);
    // Like uif2_conductivityfitting but without the lead field name, so just two strings stand
    // between the sensor type and nDipoles instead of three.
    bool uif2_simulatedannealing(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                 std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 sensortype_e inSensorType, std::string inParameterFileName,
                                 std::string outResultFilename, int nDipoles, forwardtype_e inForwardType,
                                 invertertype_e inInverterType);

    // The scan drivers share their parameter types with the STR drivers above and the MUSIC
    // drivers below, which mirrors the common macro in UIF1_c. A parameter added to that macro
    // usually has to be carried through each of these declarations by hand, since no macro is used
    // here.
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
    // Takes no rank or dipole count as an argument; settings beyond the forward and sensor type
    // have to come through the parameter file.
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

    // With no source space grid, the string arguments before the sensor type are reference data,
    // head grid and sensors. The six closing options match -fwd, -opt, -crit, -inv, -vol and
    // -guess in that order. The defaults in the usage text are BEM, Marquardt, MinimumSquareError,
    // TruncatedSVD, InEntireBrain and Standard, together with one dipole.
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
    // The uif1 fits take the result before inParameters and nDipoles, whereas here the parameter
    // file comes before the result, so arguments cannot be forwarded in declaration order.
    bool uif2_fixeddipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                             std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                             forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                             criteriatype_e inCriteriaType, invertertype_e inInverterType,
                             searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType);

    // There is no argument for the result file, and the printed example for this procedure has no
    // -o either. The destination therefore cannot be chosen by the caller through this signature.
    bool uif2_BEMsystemmatrix(std::string inHeadGridFileName, std::string inParameterFileName);
    // No sensor type is needed: the corresponding uif1 operation accepts an MEG configuration and
    // nothing for EEG. That operation also requires the electric system matrix, for which this
    // signature has no file name. The printed example omits -p, in which case the documented
    // default error.par applies.
    bool uif2_BEMmagsystemmatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 std::string inParameterFileName, std::string outResultFilename);
    // Has a sensor type but no forward type, since the procedure is tied to finite elements by its
    // name. The result name can be handed on as it is, because uif1_FEtransfermatrix also takes a
    // file name.
    bool uif2_FEtransfermatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                               sensortype_e inSensorType, std::string inParameterFileName,
                               std::string outResultFilename);
    // inSourcesFileName corresponds to -dip and takes the role that reference data have elsewhere.
    // On the UIF1_c side the sources arrive as two matrices, positions and moments, not as one
    // object.
    bool uif2_sourcesimulation(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                               sensortype_e inSensorType, std::string inParameterFileName,
                               std::string inSourcesFileName, std::string outResultFilename,
                               forwardtype_e inForwardType);

    // The definition ignores its arguments, prints that the procedure is not available and returns
    // false, so no file is opened and none is written. A real implementation has to set
    // m_UIF1.m_BeamformerFolder before it calls the operation.
    bool uif2_beamformer_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                       std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                       sensortype_e inSensorType, std::string inParameterFileName,
                                       std::string outResultFilename, forwardtype_e inForwardType);
    // The lead field name comes before the sensor type, while the linear estimation and STR
    // drivers have it after. The option value in the usage text ends in "_with_leadfieldmatrix",
    // but this name and the message it prints end in "_with_leadfield". Currently returns false
    // like its neighbour.
    bool uif2_beamformer_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                                      std::string inSourceSpaceGridFileName,
                                                      std::string inLeadFieldFileName, sensortype_e inSensorType,
                                                      std::string inParameterFileName,
                                                      std::string outResultFilename, forwardtype_e inForwardType);
    // The mask name sits third, between the two grid names, giving five strings before the sensor
    // type. On the command line it is optional. The present definition reports the procedure as
    // unavailable and returns false.
    bool uif2_sam(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                  std::string inMaskFileName, std::string inHeadGridFileName,
                  std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                  std::string inParameterFileName, std::string outResultFilename, forwardtype_e inForwardType);
    // This has exactly the parameter types of uif2_sam, but the fourth string is the lead field
    // file, not the head grid. Calling the wrong one of the two therefore compiles. The sensor
    // configuration stays in the list although uif1_sam_with_leadfieldmatrix has no parameter for
    // it.
    bool uif2_sam_with_leadfieldmatrix(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                       std::string inMaskFileName, std::string inLeadFieldFileName,
                                       std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                       std::string inParameterFileName, std::string outResultFilename,
                                       forwardtype_e inForwardType);
    // The help text says the sensor file is needed just for EEG, which is the default sensor type.
    // No forward type is taken, as no forward model is involved. For now it returns false after
    // printing its message.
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

    // Held by value, which is why UIF1_c.h is included and not just forward declared. Since uif2
    // lives for the whole run, a beamformer folder set on this member stays in force for later
    // calls until it is set again.
    UIF1_c m_UIF1;
    // These values are public and reached through uif2, so a reader can leave them for a writer
    // without passing them through the driver signatures. A writer thus depends on the reader
    // having run first.
    std::string m_PatientName;
    // Dates are kept as plain text: the type checks no format, and comparing two strings does not
    // in general compare the dates.
    std::string m_PatientBirthDate;
    std::string m_PatientSex;
    std::string m_ExaminationDate;
    // The list keeps insertion order and admits duplicate names. It has no index access, so
    // finding the n-th name means walking from the front, and a second fill without clearing would
    // append to the first.
    std::list<std::string> m_ReferenceDataChannelNames;
};

// This only declares the object; exactly one source file has to define it, or linking fails. Code
// that includes this header can change its public members, so they behave like global variables.
extern UIF2_c uif2;

#endif
