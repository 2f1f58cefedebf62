// The dipole-fit drivers: sensors, measured data and head model, one fit operation, the
// result file and the fit report.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF1_FitSummary.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

namespace {

using FitOperation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, const UIF1_ForwardModel&, CON_Matrix_t<double>&, int,
                                      const UIF_FitTypes&);

// The constant part of a dipole-fit driver. The moving, rotating and fixed drivers differ just in
// these values and share runFitDriver for everything else.
struct FitProcedure {
    // Name under which the driver frame is opened.
    const char* origin;
    // Member function of UIF1_c that does the fit. All fits share one signature, so runFitDriver
    // can call any of them through this pointer.
    FitOperation operation;
    // Tells the result writer and the quality display how to read the fitted matrix, and whether
    // its columns are split into samples when the fit cannot be written.
    ModelType_e model;
    bool balanceCTF;
};

/// A fit's command line: the file names as given and the chosen options.
struct FitCommand {
    // The drivers fill this struct by position, so the order of the names is binding. Two swapped
    // strings would still compile and send a file to the wrong reader.
    std::string referenceData, headGrid, sensorConfiguration, parameterFile, result;
    sensortype_e sensorType;
    int nDipoles;
    forwardtype_e forwardType;
    UIF_FitTypes types;
};

/// The command is taken by value: reading the sensors may change its sensor type.
bool runFitDriver(UIF2_c& layer, const FitProcedure& procedure, FitCommand c)
{
    const int nDipoles = c.nDipoles;
    // The frame holds all input and the result of this run. Every step below reads from it or adds
    // to it.
    UIF2_DriverFrame f(layer, c.parameterFile, procedure.origin);
    f.readParameterFile();
    // May change c.sensorType. The head model and the forward model below use the changed value,
    // so the sensors have to be read before both.
    if (!f.readSensors(c.sensorConfiguration, c.sensorType)) return false;
    // Done directly after the sensors are read and before data and head model. Of the three fits
    // only the moving one asks for it.
    if (procedure.balanceCTF) f.balanceCTF();
    if (!f.readReferenceData(c.referenceData)) return false;
    if (!f.readHeadModel(c.headGrid, c.forwardType, c.sensorType, "Inverse Procedure failed")) return false;
    // The forward model is built inside the step, when sensors and head model are complete. The
    // operation writes its fit to f.outResult.
    const bool ran = f.operationStep(kRecordOperationFailed, "Inverse Procedure failed", [&] {
        return (layer.m_UIF1.*procedure.operation)(f.inReferenceData, f.forwardModel(c.sensorType, c.forwardType),
                                                   f.outResult, nDipoles, c.types);
    });
    if (!ran) return false;
    // A fit has no source grid to store, hence zero elements and a null element list.
    const bool written = f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        return layer.uif2_write_ResultData(c.result, f.outResult, f.ReferenceDataSettings, procedure.model,
                                           nDipoles, f.FileFormats.m_eResultOut, 0, nullptr, 0);
    });
    if (!written) {
        // The written message is added only when leftFileUnwritten holds. Otherwise the record of
        // the failed step is all that is reported, and the driver still fails.
        if (!f.leftFileUnwritten()) return false;
        // No file could take the fit: its positions are all that is left of it.
        const int samples = procedure.model == Model_Moving && nDipoles > 0
                                ? static_cast<int>(f.outResult.length()) / nDipoles : 0;
        // A moving fit has nDipoles columns per sample: 12 columns with 3 dipoles give 4 samples.
        // The other models pass 0 samples, and so does a dipole count of 0, which must not reach
        // the division.
        f.tell("the fit is lost, as no file holds it: " + uif1_fittedPositions(f.outResult, nDipoles, samples));
        return false;
    }
    // Reached only when the result has been written, so the report never describes a fit that has
    // no file.
    layer.uif2_display_FitQuality(f.outResult, procedure.model, nDipoles);
    return true;
}

}  // namespace

// Fits moving dipoles. Like the two drivers below, it only packs its arguments and leaves the run
// to runFitDriver.
bool UIF2_c::uif2_movingdipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                                  std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                  std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                  forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                                  criteriatype_e inCriteriaType, invertertype_e inInverterType,
                                  searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)
{
    // Static and constant, so it is built once and shared by all calls. It must hold nothing that
    // depends on the arguments of a call.
    static const FitProcedure procedure{"uif2_movingdipolefit", &UIF1_c::uif1_movingdipolefit, Model_Moving, true};
    // The order here is that of FitCommand and not of the parameters above: inSensorType follows
    // the five file names. The inner braces form the UIF_FitTypes.
    return runFitDriver(*this, procedure,
                        {inReferenceDataFileName, inHeadGridFileName, inSensorConfigurationFileName,
                         inParameterFileName, outResultFilename, inSensorType, nDipoles, inForwardType,
                         {inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType}});
}

// Fits rotating dipoles. Sensors, data and head model are read as for the moving fit, but without
// the CTF balancing.
bool UIF2_c::uif2_rotatingdipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                                    std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                    std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                    forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                                    criteriatype_e inCriteriaType, invertertype_e inInverterType,
                                    searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)
{
    // Operation and model belong together: with another model the writer would read the columns of
    // f.outResult in the wrong way.
    static const FitProcedure procedure{"uif2_rotatingdipolefit", &UIF1_c::uif1_rotatingdipolefit, Model_Rotating,
                                        false};
    return runFitDriver(*this, procedure,
                        {inReferenceDataFileName, inHeadGridFileName, inSensorConfigurationFileName,
                         inParameterFileName, outResultFilename, inSensorType, nDipoles, inForwardType,
                         {inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType}});
}

// Fits fixed dipoles through the same run, again without the CTF balancing.
bool UIF2_c::uif2_fixeddipolefit(std::string inReferenceDataFileName, std::string inHeadGridFileName,
                                 std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                 std::string inParameterFileName, std::string outResultFilename, int nDipoles,
                                 forwardtype_e inForwardType, optimizertype_e inOptimizerType,
                                 criteriatype_e inCriteriaType, invertertype_e inInverterType,
                                 searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)
{
    static const FitProcedure procedure{"uif2_fixeddipolefit", &UIF1_c::uif1_fixeddipolefit, Model_Fixed, false};
    return runFitDriver(*this, procedure,
                        {inReferenceDataFileName, inHeadGridFileName, inSensorConfigurationFileName,
                         inParameterFileName, outResultFilename, inSensorType, nDipoles, inForwardType,
                         {inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType}});
}
