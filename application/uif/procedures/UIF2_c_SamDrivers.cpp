// The SAM drivers: EEG sensors, a trial reader on the data file, the head model or the
// lead field, the volume source space and the optional suppression mask; the analyzer
// writes the result files itself.
#include "application/uif/procedures/UIF2_DriverFrame.h"

#include "toolbox/framework/FIL_ChannelListWrapper_c.h"
#include "toolbox/framework/FIL_RefDataReaderApp_c.h"
#include "toolbox/framework/FIL_RefDataReaderMultiFileEzu_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <functional>
#include <iostream>
#include <memory>

namespace {

/// EEG only: any other sensor type ends the process.
void requireEEG(sensortype_e inSensorType)
{
    // A wrong sensor type does not come back as false: the process ends here, so the caller gets
    // no chance to handle it, unlike a failed read of sensors or head model.
    if (inSensorType == sensortype_EEG) return;
    UTI_fatalExit(1, "inSensorType == sensortype_MEG: currently not yet implemented.\n");
}

/// The trial reader of the data format, connected with the electrodes as channel names;
/// a format without trial reader ends the process.
std::unique_ptr<FIL_RefDataReader_c> connectTrialReader(UIF2_DriverFrame& f, const std::string& fileName)
{
    FIL_ChannelListWrapper_c wrapper(f.inEEGSensorConfiguration);
    std::unique_ptr<FIL_RefDataReader_c> reader;
    // The reference-data format picks both the reader class and the way it is connected. The two
    // ezu formats share one class and differ in the connect call: a single trial file or a file
    // collection.
    switch (f.FileFormats.m_eReferenceDataIn) {
    case EzuIn: {
        // The unique_ptr takes ownership before the connect call, so the reader is freed if
        // connecting throws. The typed pointer stays a plain alias for calling the connect method
        // of the concrete class.
        auto* ezu = new FIL_RefDataReaderMultiFileEzu_c(true);
        reader.reset(ezu);
        ezu->connect_to_single_trial_ezu_file(fileName, wrapper, false);
        break;
    }
    case MultiFileEzuIn: {
        auto* ezu = new FIL_RefDataReaderMultiFileEzu_c(true);
        reader.reset(ezu);
        ezu->connect_to_ezu_file_collection(fileName, wrapper, false);
        break;
    }
    case APPIn: {
        auto* app = new FIL_RefDataReaderApp_c(true);
        reader.reset(app);
        app->connect_to_app_file(fileName, wrapper);
        break;
    }
    // ASCII and Vista are known formats without a trial reader, so the message names them; other
    // values are reported as unknown.
    default: {
        const std::string format = f.FileFormats.m_eReferenceDataIn == ASCIIIn  ? "ACSII"
                                   : f.FileFormats.m_eReferenceDataIn == VistaIn ? "FIL_Vista"
                                                                                 : "<unknown>";
        UTI_fatalExit(1, "\aSorry, FIL_RefDataReader_c cannot deal with the specified reference data file format: " +
                             format + ".\n");
    }
    }
    // This point is reached with a connected reader, since the default branch does not return. The
    // limit is thus set in one place for the three supported formats.
    reader->setMaxReadinSize(104857600);
    return reader;
}

/// The mask file, or null without one; an unreadable file ends the process.
std::unique_ptr<CON_Vector_t<double>> readMask(const std::string& inMaskFileName)
{
    std::unique_ptr<CON_Vector_t<double>> mask;
    // An empty file name means that no mask was asked for. The null pointer travels on to the SAM
    // operation as its mask argument.
    if (inMaskFileName.empty()) return mask;
    mask.reset(new CON_Vector_t<double>());
    if (!mask->load(inMaskFileName.c_str())) {
        UTI_fatalExit(1, "Cannot read file specified by '-mask \"" + inMaskFileName + "\"'.\n");
    }
    return mask;
}

void warnResultFormat(const UIF2_DriverFrame& f)
{
    // The format mismatch is only a warning: the run goes on, and the return value of the driver
    // is not affected by it.
    if (f.FileFormats.m_eResultOut == wqMatrixOut) return;
    std::cerr << "WARNING: Format for file output is set to #" << f.FileFormats.m_eResultOut << "." << std::endl
              << "         Currently only format #" << 6 << " (wqMatrixOut) is implemented." << std::endl
              << "         Specified file format ignored." << std::endl;
}

/// The volume source space, the mask, the result-format warning and the operation
/// (record 200 when it fails).
bool buildAndRun(UIF2_DriverFrame& f, const std::string& inSourceSpaceGridFileName, sensortype_e inSensorType,
                 const std::string& inMaskFileName, const std::function<bool(CON_Vector_t<double>*)>& operation)
{
    // The source space comes first, so a failure here returns false before the mask file is
    // touched. A mask that cannot be read would end the process instead.
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, UIF_SourceSpaceKind::VolumeWithEzu, inSensorType,
                            "Inverse Procedure failed"))
        return false;
    // The mask is owned here and outlives the operation, which gets a plain pointer that it must
    // not delete.
    std::unique_ptr<CON_Vector_t<double>> maskPtr = readMask(inMaskFileName);
    warnResultFormat(f);
    return f.operationStep(kRecordOperationFailed, "Inverse Procedure failed",
                           [&] { return operation(maskPtr.get()); });
}

}  // namespace

// Runs SAM with a forward model built from the head grid. Data are not loaded up front as in the
// scan drivers: the operation gets the connected reader and fetches the trials through it.
bool UIF2_c::uif2_sam(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                      std::string inMaskFileName, std::string inHeadGridFileName,
                      std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                      std::string inParameterFileName, std::string outResultFilename, forwardtype_e inForwardType)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_sam");
    f.readParameterFile();
    // The check stands before any sensor file is read, because the trial reader below is connected
    // with the EEG electrodes.
    requireEEG(inSensorType);
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    // The electrodes must have been read by now, as the channel list is made from the EEG sensor
    // configuration of the frame.
    std::unique_ptr<FIL_RefDataReader_c> refDataReaderAutoPtr = connectTrialReader(f, inReferenceDataFileName);
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, "Inverse Procedure failed")) return false;
    // The lambda delays the calls of sourceSpaceGrid() and forwardModel() until buildAndRun has
    // built the source space. It captures by reference, which holds because buildAndRun calls it
    // before this function returns.
    return buildAndRun(f, inSourceSpaceGridFileName, inSensorType, inMaskFileName, [&](CON_Vector_t<double>* mask) {
        return m_UIF1.uif1_sam(*refDataReaderAutoPtr, f.sourceSpaceGrid(), mask,
                               f.forwardModel(inSensorType, inForwardType), outResultFilename);
    });
}

// Runs SAM with a lead field from a file, so no head model is read and the unnamed forward type is
// ignored.
bool UIF2_c::uif2_sam_with_leadfieldmatrix(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                           std::string inMaskFileName, std::string inLeadFieldMatrixFileName,
                                           std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                           std::string inParameterFileName, std::string outResultFilename,
                                           forwardtype_e)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_sam_with_leadfieldmatrix");
    CON_Matrix_t<double> inLeadFieldMatrix;
    f.readParameterFile();
    requireEEG(inSensorType);
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    std::unique_ptr<FIL_RefDataReader_c> refDataReaderAutoPtr = connectTrialReader(f, inReferenceDataFileName);
    // In the wqMatrixLeadField format the matrix is not read here and stays empty; the operation
    // also gets the file name. The row check below therefore covers just the formats that are
    // loaded here.
    if (f.FileFormats.m_eLeadFieldMatrixIn != wqMatrixLeadField) {
        if (!f.readLeadField(inLeadFieldMatrixFileName, inLeadFieldMatrix)) return false;
        // The lead field needs one row per electrode: with 64 electrodes, a matrix of 63 rows is
        // recorded as unusable and the run stops before the source space is built.
        if (static_cast<int>(inLeadFieldMatrix.height()) != f.inEEGSensorConfiguration.getNumberEEGElectrodes()) {
            f.record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match sensor configuration");
            return false;
        }
    }
    // Matrix and file name are both handed over, since the matrix is empty when its format was
    // left unread above.
    return buildAndRun(f, inSourceSpaceGridFileName, inSensorType, inMaskFileName, [&](CON_Vector_t<double>* mask) {
        return m_UIF1.uif1_sam_with_leadfieldmatrix(*refDataReaderAutoPtr, f.sourceSpaceGrid(), mask,
                                                    inLeadFieldMatrix, inLeadFieldMatrixFileName, f.Parameters,
                                                    outResultFilename);
    });
}
