// The simulated-annealing and conductivity-fitting drivers: sensors, measured data (and the
// stacked lead field), head model and volume source space, the annealing operation, and
// the best dipoles of every sample written as a moving-dipole result.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <cstdio>

namespace {

// The closing step of both drivers. It must run after the operation has filled the frame's result
// matrix, and a failed write appends its record and makes the driver give false.
bool writeDipoles(UIF2_c& layer, UIF2_DriverFrame& f, const std::string& outResultFilename, int nDipoles)
{
    return f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        // Moving dipoles are written without grid elements, hence the element count 0 and the null
        // node table.
        return layer.uif2_write_ResultData(outResultFilename, f.outResult, f.ReferenceDataSettings, Model_Moving,
                                           nDipoles, f.FileFormats.m_eResultOut, 0, nullptr, 0);
    });
}

/// The stacked lead field must be whole blocks of one row per channel of the data. Without
/// electrodes (a sensor type other than EEG) there is no block size, and the run stops here.
bool leadFieldMatchesData(UIF2_DriverFrame& f, const CON_Matrix_t<double>& inLeadFieldMatrix)
{
    const unsigned electrodes = static_cast<unsigned>(f.inEEGSensorConfiguration.getNumberEEGElectrodes());
    // This test also guards the division below, which would otherwise divide by zero when there
    // are no electrodes.
    if (electrodes == 0 || f.inReferenceData.height() == 0) {
        std::printf("\nConductivity fitting needs EEG electrodes and reference data with channels.\n");
        f.record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match reference data");
        return false;
    }
    // Integer division: the number of whole blocks, one for each conductivity configuration, with
    // any remainder dropped.
    const unsigned nConductConfig = inLeadFieldMatrix.height() / electrodes;
    // Multiplying back by the data's channels catches both a remainder and a channel mismatch.
    // With 64 electrodes and 64 data channels, 192 rows give 3 blocks and pass, while 200 rows
    // also give 3 but 192 is not 200. With 32 data channels, 3 blocks make 96 and 192 rows are
    // refused.
    if (nConductConfig * f.inReferenceData.height() != inLeadFieldMatrix.height()) {
        f.record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match reference data");
        return false;
    }
    return true;
}

}  // namespace

// Each reading step that gives false ends the run before the next one starts, having appended its
// own record.
bool UIF2_c::uif2_simulatedannealing(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                     std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                     sensortype_e inSensorType, std::string inParameterFileName,
                                     std::string outResultFilename, int nDipoles, forwardtype_e inForwardType,
                                     invertertype_e inInverterType)
{
    const std::string failed = "Inverse Procedure failed";
    // The frame owns the matrices and generators that the later steps share, so it must live until
    // the result is written.
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_simulatedannealing");
    f.readParameterFile();
    // The sensor type is passed by reference and may change here; the head model, source space and
    // forward model below must use the changed value.
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    // Gives no result to test: a coefficient file that cannot be read switches balancing off and
    // the run goes on.
    f.balanceCTF();
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, failed)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, UIF_SourceSpaceKind::VolumeWithEzu, inSensorType, failed))
        return false;
    // The forward model is built inside the step, so an Error or allocation failure while building
    // it is recorded like a failure of the operation.
    const bool ran = f.operationStep(kRecordOperationFailed, failed, [&] {
        return m_UIF1.uif1_simulatedannealing(f.inReferenceData, f.sourceSpaceGrid(),
                                              f.forwardModel(inSensorType, inForwardType), f.outResult, nDipoles,
                                              inInverterType);
    });
    // The short circuit keeps a failed operation from writing a result file.
    return ran && writeDipoles(*this, f, outResultFilename, nDipoles);
}

// Unlike the annealing driver, this one does no CTF balancing and reads a stacked lead field,
// which the operation takes instead of a forward model.
bool UIF2_c::uif2_conductivityfitting(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                      std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                      sensortype_e inSensorType, std::string inLeadFieldFileName,
                                      std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                      forwardtype_e inForwardType, invertertype_e inInverterType)
{
    const std::string failed = "Inverse Procedure failed";
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_conductivityfitting");
    f.readParameterFile();
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    CON_Matrix_t<double> inLeadFieldMatrix;
    if (!f.readLeadField(inLeadFieldFileName, inLeadFieldMatrix)) return false;
    // Needs the sensors, the data and the lead field already read. Placed before the head model
    // and source space, it ends a mismatched run without reading those.
    if (!leadFieldMatchesData(f, inLeadFieldMatrix)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, failed)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, UIF_SourceSpaceKind::VolumeWithEzu, inSensorType, failed))
        return false;
    const bool ran = f.operationStep(kRecordOperationFailed, failed, [&] {
        // The captured references are used only while operationStep() runs the body, and the
        // dipoles land in the frame's result matrix for writeDipoles().
        return m_UIF1.uif1_conductivityfitting(f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, f.Parameters,
                                               f.outResult, nDipoles, inInverterType);
    });
    // As in the annealing driver, nothing is written unless the operation succeeded.
    return ran && writeDipoles(*this, f, outResultFilename, nDipoles);
}
