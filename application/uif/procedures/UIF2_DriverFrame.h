// The shared frame of the procedure drivers: the locals every driver owns, the reading
// steps (parameter file, sensors, CTF balancing, measured data, lead field, head model,
// source space) and the error record of each failing step. A step that throws Error or
// runs out of memory is that step's failure: its record is appended and it gives false.
//
// Units and frame: as the readers hand them (UIF2_c.h): sensor positions in metres,
// measured data in V (EEG) or T (MEG), lead fields in V or T per A·m, result positions in
// metres and magnitudes in A·m; one head frame for all inputs.
#ifndef UIF_PROCEDURES_UIF2_DRIVERFRAME_H
#define UIF_PROCEDURES_UIF2_DRIVERFRAME_H

#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/settings/FileFormatSettings_c.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

#include <functional>
#include <memory>
#include <string>

/// The kind of source space a driver builds in its step 6.
enum class UIF_SourceSpaceKind { Cortex, BrainSurface, Volume, VolumeWithEzu };

class UIF2_DriverFrame {
public:
    /// Step 1: the locals with their defaults. `origin` is the text of every record.
    UIF2_DriverFrame(UIF2_c& layer, std::string parameterFileName, std::string origin);

    /// Appends a record of this driver ("warning" for code 204, "fatal" otherwise).
    void record(int code, const std::string& description, const std::string& origin = std::string());
    /// Runs a body; false when it gives false or throws Error or runs out of memory
    /// (the reason is printed and noted in the layer's record).
    bool attempt(const std::function<bool()>& body) const;
    /// Runs one step; false (from the step, or an Error or allocation failure inside it)
    /// appends the record and gives false.
    bool step(int code, const std::string& description, const std::function<bool()>& body,
              const std::string& origin = std::string());

    /// A reading step: as step(), and on failure one line on standard error, "dorvane: ",
    /// the description, " from ", the file and why (the reason the reader noted in the
    /// layer's record, UIF2_c::failure(), else why the file cannot be opened).
    bool readStep(int code, const std::string& description, const std::string& fileName,
                  const std::function<bool()>& body, const std::string& origin = std::string());

    /// A computing or writing step: as step(), and on failure one line on standard error,
    /// "dorvane: ", the procedure (the origin without "uif2_"), ": " and the reason that
    /// the step noted (UIF_FailureNote::note), when it noted one; a file that could not be
    /// written (UIF_FailureNote::noteWrite) is told after the description of the record.
    bool reportedStep(int code, const std::string& description, const std::function<bool()>& body,
                      const std::string& origin = std::string());
    /// The operation step: as reportedStep(), and where the inputs that the frame read show
    /// why the operation failed (a data window without samples, a MEG BEM model without its
    /// magnetic matrix, MEG data of another channel count than the sensor file, a source
    /// space or BEM head model that holds nothing usable), that cause and its fix are told
    /// after the description. A refused option that the operation noted ("-ndip 0: ...")
    /// is told as noted.
    bool operationStep(int code, const std::string& description, const std::function<bool()>& body,
                       const std::string& origin = std::string());

    /// Step 2: record 204 and the defaults when the file cannot be read.
    void readParameterFile();
    /// Step 3: electrodes for EEG, the MEG set (and its magnetic BEM matrix) otherwise;
    /// the reader may change the sensor type. Record 201.
    bool readSensors(const std::string& fileName, sensortype_e& sensorType, const std::string& origin = std::string());
    /// Step 3a: CTF coefficients when balancing is on; an unreadable file turns it off.
    void balanceCTF();
    /// Step 4: reference data (record 202; channels x samples, V or T) and a lead field
    /// (record 203; channels x source components, V or T per A·m).
    bool readReferenceData(const std::string& fileName);
    bool readLeadField(const std::string& fileName, CON_Matrix_t<double>& leadField);
    /// Steps 2 and 4 of the drivers with a stored lead field: the parameter file, the measured
    /// data and the lead field, whose rows must be the data's channels (else record 203).
    bool readDataAndLeadField(const std::string& dataFileName, const std::string& leadFieldFileName,
                              CON_Matrix_t<double>& leadField);
    /// Step 5 by forward type; the sphere model needs no file. A model this build cannot
    /// generate gives record 200 (with `origin` when given) and false, since no operation
    /// can run without it.
    bool readHeadModel(const std::string& fileName, forwardtype_e forwardType, sensortype_e sensorType,
                       const std::string& failedOperation, const std::string& origin = std::string());
    /// Step 5 of the BEM procedures: the BEM generator of the head-grid format; a format
    /// this build cannot generate gives record 200 and false.
    bool makeBEMHeadGrid(const std::string& fileName, const std::string& failedOperation);
    /// Step 5 of the FEM models: the volume generator of the head-grid format (Vista or
    /// Vorlix) over the EEG electrodes; another format gives record 200 and false.
    bool makeFEMHeadGrid(const std::string& fileName, const std::string& failedOperation,
                         const std::string& origin = std::string());
    /// Step 6; a source space this build cannot generate gives record 200 and false.
    bool buildSourceSpace(const std::string& fileName, UIF_SourceSpaceKind kind, sensortype_e sensorType,
                          const std::string& failedOperation, const std::string& origin = std::string());

    /// The head-model generator, or an empty stand-in for the sphere models.
    DV_GRI_AbstractGridGenerator_c& headGrid();
    DV_GRI_AbstractGridGenerator_c& sourceSpaceGrid();
    /// The model the operation simulates with: the head model, sensors, settings and BEM
    /// matrices that the steps read, with the sensor and forward type of the run.
    UIF1_ForwardModel forwardModel(sensortype_e sensorType, forwardtype_e forwardType);

    UIF2_c& m_Layer;
    const std::string m_ParameterFileName;
    const std::string m_Origin;

    anEEGSensorConfiguration_c inEEGSensorConfiguration;
    anMEGSensorConfiguration_c inMEGSensorConfiguration;
    CON_Matrix_t<float> BEMSystemMatrix;
    CON_Matrix_t<double> MEGBEMSystemMatrix;
    CON_Matrix_t<double> inReferenceData;
    CON_Matrix_t<double> outResult;
    std::unique_ptr<DV_GRI_AbstractGridGenerator_c> inHeadGridGenerator;
    std::unique_ptr<DV_GRI_AbstractGridGenerator_c> inSourceSpaceGridGenerator;
    ReferenceDataSettings_c ReferenceDataSettings;
    FileFormatSettings_c FileFormats;
    InverseParameters_c Parameters;

    /// True after a reportedStep() that failed because a file could not be written.
    bool leftFileUnwritten() const { return m_FileUnwritten; }
    /// "dorvane: <procedure>: " + text on standard error (the procedure is the origin
    /// without "uif2_"), after standard output is flushed.
    void tell(const std::string& text) const;

private:
    /// Why the operation failed as far as the inputs show it; "" when they do not.
    std::string knownCause(const std::string& description, const std::string& noted);
    std::string emptyWindowCause() const;
    std::string megMatrixCause(const std::string& description) const;
    std::string sourceSpaceCause() const;
    std::string bemHeadModelCause(const std::string& description);

    DV_GRI_GridGeneratorSingleDipoles_c m_NoGrid;
    // What the reading steps were given, for knownCause().
    std::string m_SensorFileName, m_DataFileName, m_HeadFileName, m_SourceSpaceFileName;
    sensortype_e m_SensorType = sensortype_unknown;
    forwardtype_e m_ForwardType = forwardtype_Sphere;
    bool m_BEMHeadModel = false;
    bool m_FileUnwritten = false;
};

#endif
