// The reading steps of the procedure drivers and their error records.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "toolbox/utilities/Error.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorFIF_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"
#include "toolbox/simulator/fem/heads/anVistaSourceSpaceGridGenerators_c.h"
#include "toolbox/simulator/fem/heads/anVorlixSourceSpaceGridGenerators_c.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVista_c.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVorlix_c.h"

#include <cstdio>
#include <new>

// Takes a procedure driver through its inputs and keeps them as members, from which forwardModel()
// gathers what a simulation needs. The parameter file comes first, because its format settings
// choose the readers and grid generators used later. Reads of the parameter file, sensors, data,
// lead field and BEM matrix run through step(), which turns a false return or a caught exception
// into an error record. The wrappers around step() add a message on stderr, built from the failure
// note they share with the layer. They empty that note before a step and take it after a failure.
UIF2_DriverFrame::UIF2_DriverFrame(UIF2_c& layer, std::string parameterFileName, std::string origin)
    : m_Layer(layer), m_ParameterFileName(std::move(parameterFileName)), m_Origin(std::move(origin))
{
}

// The severity follows from the code alone: the parameter-file code is a warning, any other is
// fatal. An empty origin stands for the procedure the frame was made for.
void UIF2_DriverFrame::record(int code, const std::string& description, const std::string& origin)
{
    m_Layer.uif2_append_ErrorMessage(m_ParameterFileName, code, code == kRecordInputUnreadableWarning ? "warning" : "fatal",
                                     origin.empty() ? m_Origin : origin, description);
}

// Reduces the two expected exceptions to a false return and notes their text as the cause. A body
// that returns false adds no note here, and other exception types pass through to the caller.
bool UIF2_DriverFrame::attempt(const std::function<bool()>& body) const
{
    try {
        return body();
    } catch (const Error& e) {
        std::printf("\nError in %s: %s\n", e.where(), e.what());
        m_Layer.failure().note(e.what());
    } catch (const std::bad_alloc&) {
        std::printf("\nError: memory could not be allocated.\n");
        m_Layer.failure().note("memory could not be allocated");
    }
    return false;
}

// Meant for steps that read one named file, since the message names that file and the file itself
// is probed when no cause was noted.
bool UIF2_DriverFrame::readStep(int code, const std::string& description, const std::string& fileName,
                                const std::function<bool()>& body, const std::string& origin)
{
    // Drops a note left by an earlier step, which would otherwise be reported as the cause of this
    // one.
    m_Layer.failure().take();
    if (step(code, description, body, origin)) return true;
    std::string reason = m_Layer.failure().take();
    // A reader may fail without a note. Trying to open the file then tells a missing or unreadable
    // file from one with unusable content; in the latter case the message ends after the file
    // name.
    if (reason.empty()) reason = uif_openFailure(fileName);
    // Flushing first keeps the readers' printed output ahead of the message when both streams go
    // to the same terminal or log.
    std::fflush(stdout);
    std::fprintf(stderr, "dorvane: %s from %s%s%s\n", description.c_str(), fileName.c_str(),
                 reason.empty() ? "" : ": ", reason.c_str());
    return false;
}

// Unlike readStep(), it has no file to probe, so a failure without a noted cause leaves only the
// error record.
bool UIF2_DriverFrame::reportedStep(int code, const std::string& description, const std::function<bool()>& body,
                                    const std::string& origin)
{
    m_Layer.failure().take();
    if (step(code, description, body, origin)) return true;
    // The kind of failure has to be asked for before take() removes the note.
    m_FileUnwritten = m_Layer.failure().isWrite();
    const std::string reason = m_Layer.failure().take();
    if (reason.empty()) return false;
    // A write failure gets the description in front, to say which output was being written; other
    // reasons are told as they are.
    tell(m_FileUnwritten ? description + ": " + reason : reason);
    return false;
}

// For the computation itself: knownCause() may replace the noted text with a better explanation,
// and the noted text is used when it finds none.
bool UIF2_DriverFrame::operationStep(int code, const std::string& description, const std::function<bool()>& body,
                                     const std::string& origin)
{
    m_Layer.failure().take();
    if (step(code, description, body, origin)) return true;
    const std::string noted = m_Layer.failure().take();
    const std::string cause = knownCause(description, noted);
    const std::string reason = cause.empty() ? noted : cause;
    if (!reason.empty()) tell(reason);
    return false;
}

void UIF2_DriverFrame::tell(const std::string& text) const
{
    // The origin "uif2_STR_oncortex" is shown as "STR_oncortex". An origin without the prefix,
    // even one shorter than five characters, is shown whole.
    const std::string procedure = m_Origin.compare(0, 5, "uif2_") == 0 ? m_Origin.substr(5) : m_Origin;
    std::fflush(stdout);
    std::fprintf(stderr, "dorvane: %s: %s\n", procedure.c_str(), text.c_str());
}

// Writes the record but prints nothing on stderr; that is left to the callers, which word the
// message differently.
bool UIF2_DriverFrame::step(int code, const std::string& description, const std::function<bool()>& body,
                            const std::string& origin)
{
    const bool done = attempt(body);
    if (!done) record(code, description, origin);
    return done;
}

// Returns nothing because a failure does not stop the run: it is recorded as a warning and the
// defaults are used.
void UIF2_DriverFrame::readParameterFile()
{
    // Must be asked before the read. After a failed read the record may already have created the
    // file, and the probe would no longer show that it was missing.
    const std::string before = uif_openFailure(m_ParameterFileName);
    const bool read = step(kRecordInputUnreadableWarning, "Could not read Parameter File", [&] {
        return m_Layer.uif2_read_ParameterFile(m_ParameterFileName, ReferenceDataSettings, FileFormats, Parameters);
    });
    if (read) return;
    // The record of the failure creates a missing file: the run must say so, since every
    // setting it then uses is a default.
    const char* name = m_ParameterFileName.c_str();
    std::fflush(stdout);
    // Both halves are needed: the file was missing before and can be opened now. If the record
    // could not create it either, the other message is printed, with "no such file" as its reason.
    if (before == "no such file" && uif_openFailure(m_ParameterFileName).empty())
        std::fprintf(stderr,
                     "dorvane: parameter file %s did not exist: it was created (it holds this run's error records) "
                     "and every setting is at its default\n",
                     name);
    else
        std::fprintf(stderr, "dorvane: parameter file %s could not be read (%s): every setting is at its default\n",
                     name, before.empty() ? "unreadable" : before.c_str());
}

// sensorType is input and output: it selects the reader, and the EEG reader may change it. Callers
// should use the value it has afterwards for the later steps.
bool UIF2_DriverFrame::readSensors(const std::string& fileName, sensortype_e& sensorType, const std::string& origin)
{
    m_SensorFileName = fileName;
    const bool read = readStep(kRecordSensorsUnreadable, "Could not read Sensor Configuration", fileName, [&] {
        if (sensorType == sensortype_EEG)
            return m_Layer.uif2_read_SensorConfiguration(fileName, inEEGSensorConfiguration, sensorType,
                                                         FileFormats.m_eSensorconfigurationIn);
        // The MEG reader also receives the MEG BEM system matrix, which is why readHeadModel()
        // reads a system matrix for EEG only.
        return m_Layer.uif2_read_MEGSensorConfiguration(fileName, ReferenceDataSettings, inMEGSensorConfiguration,
                                                        MEGBEMSystemMatrix, FileFormats.m_eSensorconfigurationIn);
    }, origin);
    m_SensorType = sensorType;  // as the reader found it
    return read;
}

// The setting is first the request and then the outcome. If the coefficients cannot be read it
// becomes false, and the run goes on without balancing. Needs the parameter file to have been
// read.
void UIF2_DriverFrame::balanceCTF()
{
    if (Parameters.m_VorlixSimSettings.m_CTFBalancing)
        Parameters.m_VorlixSimSettings.m_CTFBalancing = m_Layer.uif2_read_CTFCoeffMatrix(Parameters);
}

bool UIF2_DriverFrame::readReferenceData(const std::string& fileName)
{
    // The name is kept before the read, so it is available after a failure as well.
    m_DataFileName = fileName;
    return readStep(kRecordReferenceDataUnreadable, "Could not read Reference Data", fileName, [&] {
        // The sensor configuration is passed as earlier steps left it; readDataAndLeadField() gets
        // here without having read any sensors.
        return m_Layer.uif2_read_ReferenceData(fileName, inReferenceData, ReferenceDataSettings,
                                               inEEGSensorConfiguration, FileFormats.m_eReferenceDataIn);
    });
}

bool UIF2_DriverFrame::readLeadField(const std::string& fileName, CON_Matrix_t<double>& leadField)
{
    return readStep(kRecordLeadFieldUnusable, "Could not read Leadfield Matrix", fileName, [&] {
        return m_Layer.uif2_read_LeadFieldMatrix(fileName, leadField, FileFormats.m_eLeadFieldMatrixIn);
    });
}

// A sphere needs no grid and an FE model ends with its grid. A BEM model goes on to the system
// matrix when the sensors are EEG, and fileName then serves for both the surfaces and the matrix.
bool UIF2_DriverFrame::readHeadModel(const std::string& fileName, forwardtype_e forwardType, sensortype_e sensorType,
                                     const std::string& failedOperation, const std::string& origin)
{
    m_ForwardType = forwardType;
    if (forwardType == forwardtype_Sphere) return true;
    // The failure has already been recorded by makeBEMHeadGrid(), so it is only passed on.
    if (forwardType == forwardtype_BEM && !makeBEMHeadGrid(fileName, failedOperation)) return false;
    if (forwardType == forwardtype_FEM) return makeFEMHeadGrid(fileName, failedOperation, origin);
    // The BEM and FE branches do not arrive here without a generator, so this catches any other
    // forward type.
    if (!inHeadGridGenerator) {
        std::printf("\nNo head model of this forward type and grid format can be generated in this build.\n");
        record(kRecordOperationFailed, failedOperation, origin);
        return false;
    }
    if (sensorType != sensortype_EEG) return true;
    return readStep(kRecordBEMSystemMatrixUnreadable, "Could not read BEM system matrix", fileName, [&] {
        switch (FileFormats.m_eBEMSystemMatrixIn) {
        case VistaMatrix: return m_Layer.uif2_get_BEMSystemMatrixFromVistaFile(fileName, BEMSystemMatrix);
        case EzuMatrix: return m_Layer.uif2_readBEMSystemMatrixEzu(fileName, BEMSystemMatrix);
        default: return true;  // nothing read: the operation refuses the empty matrix
        }
    });
}

// For the procedures with a stored lead field: reads everything they share and makes sure that the
// two matrices fit together before any computation.
bool UIF2_DriverFrame::readDataAndLeadField(const std::string& dataFileName, const std::string& leadFieldFileName,
                                            CON_Matrix_t<double>& leadField)
{
    readParameterFile();
    if (!readReferenceData(dataFileName) || !readLeadField(leadFieldFileName, leadField)) return false;
    // Both matrices have one row per sensor. A lead field of 64 rows with data of 63 channels is
    // refused.
    if (leadField.height() == inReferenceData.height()) return true;
    record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match reference data");
    const std::string mismatch = "Leadfield Matrix does not match reference data: ";
    // With no samples in the data, a comparison of row counts would mislead, so the message
    // explains the empty window instead.
    if (inReferenceData.length() == 0)
        tell(mismatch + emptyWindowCause());
    else
        tell(mismatch + "the lead field of " + leadFieldFileName + " has " + std::to_string(leadField.height()) +
             " rows (sensors) and the data of " + dataFileName + " " + std::to_string(inReferenceData.height()) +
             " channels: give the lead field computed for the sensors of the recording");
    return false;
}

bool UIF2_DriverFrame::makeBEMHeadGrid(const std::string& fileName, const std::string& failedOperation)
{
    m_HeadFileName = fileName;
    m_BEMHeadModel = true;
    // The constructors run outside attempt(), so an exception from one of them reaches the caller.
    switch (FileFormats.m_eHeadGridFileType) {
    case VistaGrid: inHeadGridGenerator.reset(new anBEMGridGeneratorVista_c(fileName)); break;
    case EzuGrid: inHeadGridGenerator.reset(new anBEMGridGeneratorEzu_c(fileName)); break;
    case FIFGrid: inHeadGridGenerator.reset(new anBEMGridGeneratorFIF_c(fileName)); break;
    default: break;   // Morvak files hold no BEM surfaces
    }
    if (inHeadGridGenerator) return true;
    std::printf("\nNo head model of this forward type and grid format can be generated in this build.\n");
    record(kRecordOperationFailed, failedOperation);
    return false;
}

// Both FE generators take the EEG sensor configuration, so readSensors() has to come before this
// step if the grid is to be built with the electrodes.
bool UIF2_DriverFrame::makeFEMHeadGrid(const std::string& fileName, const std::string& failedOperation,
                                       const std::string& origin)
{
    const VorlixGrid_c& grid = Parameters.m_VorlixGridSettings;
    switch (FileFormats.m_eHeadGridFileType) {
    case VistaGrid:
        inHeadGridGenerator.reset(
            new anVolumeGridGeneratorVista_c(fileName, inEEGSensorConfiguration, grid.m_Conductivities, grid.m_Labels));
        return true;
    case VorlixGrid:
        // This form takes the file named by m_MORVAKPermFilename where the Vista form takes the
        // labels; both take the conductivities.
        inHeadGridGenerator.reset(new anVolumeGridGeneratorVorlix_c(fileName, inEEGSensorConfiguration,
                                                                    grid.m_MORVAKPermFilename, grid.m_Conductivities));
        return true;
    default: break;
    }
    std::printf("\nNo FE head model can be generated from this head-grid format (HeadGridIn= 1 Vista or 3 Vorlix).\n");
    record(kRecordOperationFailed, failedOperation, origin);
    return false;
}

// Picks the generator from the kind of source space and the file format. Pairs without a generator
// leave the pointer empty and are refused together at the end.
bool UIF2_DriverFrame::buildSourceSpace(const std::string& fileName, UIF_SourceSpaceKind kind, sensortype_e sensorType,
                                        const std::string& failedOperation, const std::string& origin)
{
    m_SourceSpaceFileName = fileName;
    const GridFileType_e format = FileFormats.m_eSourceSpaceGridFileType;
    switch (kind) {
    case UIF_SourceSpaceKind::Cortex:
    case UIF_SourceSpaceKind::BrainSurface: {
        // The cortex carries the surface normals; the brain surface three orthogonal directions
        // for EEG and two tangential ones for MEG.
        const int mode = kind == UIF_SourceSpaceKind::Cortex ? 1 : (sensorType == sensortype_MEG ? 2 : 0);
        // The Ezu reader takes no mode, so the choice of directions above affects only the other
        // two formats.
        if (format == EzuGrid) inSourceSpaceGridGenerator.reset(new anSourceSpaceSurfaceGridGeneratorEzu_c(fileName));
        if (format == VistaGrid)
            inSourceSpaceGridGenerator.reset(new anSourceSpaceSurfaceGridGeneratorVista_c(fileName, mode));
        if (format == VorlixGrid)
            inSourceSpaceGridGenerator.reset(new anSourceSpaceSurfaceGridGeneratorVorlix_c(fileName, mode));
        break;
    }
    case UIF_SourceSpaceKind::VolumeWithEzu:
    case UIF_SourceSpaceKind::Volume:
        if (format == VistaGrid) inSourceSpaceGridGenerator.reset(new anSourceSpaceVolumeGridGeneratorVista_c(fileName));
        if (format == VorlixGrid) inSourceSpaceGridGenerator.reset(new anSourceSpaceVolumeGridGeneratorVorlix_c(fileName));
        // Only VolumeWithEzu accepts an Ezu file. A plain Volume falls through to the refusal,
        // which explains the format setting.
        if (format == EzuGrid && kind == UIF_SourceSpaceKind::VolumeWithEzu)
            inSourceSpaceGridGenerator.reset(new anSourceSpaceVolumeGridGeneratorEzu_c(fileName));
        break;
    }
    // This test relies on the pointer having been empty on entry: a generator kept from an earlier
    // call would count as success.
    if (inSourceSpaceGridGenerator) return true;
    std::printf("\nNo source space of this kind and grid format can be generated in this build.\n");
    record(kRecordOperationFailed, failedOperation, origin);
    // Every kind reads the Vista and Morvak forms; the Ezu form is left to the volume
    // procedures that take no Ezu volume source space.
    if (format == EzuGrid && kind == UIF_SourceSpaceKind::Volume)
        tell(failedOperation + ": " + fileName + " is read as an Ezu source-space file (SourceSpaceIn= 2, the " +
             "default), and this procedure reads no Ezu volume source space: it needs a Vista volume source space " +
             "([FileFormats] SourceSpaceIn= 1) or Morvak files (SourceSpaceIn= 3)");
    return false;
}

// The placeholder lets callers hold a reference even when no head grid was built, as for a sphere
// model.
DV_GRI_AbstractGridGenerator_c& UIF2_DriverFrame::headGrid()
{
    return inHeadGridGenerator ? *inHeadGridGenerator : m_NoGrid;
}

DV_GRI_AbstractGridGenerator_c& UIF2_DriverFrame::sourceSpaceGrid()
{
    return inSourceSpaceGridGenerator ? *inSourceSpaceGridGenerator : m_NoGrid;
}

// Call it after the reading steps. The two types come from the caller and not from m_SensorType
// and m_ForwardType, so they must agree with what was read.
UIF1_ForwardModel UIF2_DriverFrame::forwardModel(sensortype_e sensorType, forwardtype_e forwardType)
{
    // The values are matched to the fields by position, so a change in the field order of
    // UIF1_ForwardModel must be repeated here.
    return {headGrid(), inEEGSensorConfiguration, inMEGSensorConfiguration, sensorType, Parameters, BEMSystemMatrix,
            MEGBEMSystemMatrix, forwardType};
}
