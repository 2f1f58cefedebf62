// The dipole-fit drivers: sensors, measured data and head model, one fit operation, the
// result file and the fit report.
#include "application/uif/procedures/UIF2_DriverFrame.h"

namespace {

using FitOperation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&,
                                      anEEGSensorConfiguration_c, anMEGSensorConfiguration_c, sensortype_e,
                                      CON_Matrix_t<double>&, CON_Matrix_t<float>&, CON_Matrix_t<double>&,
                                      InverseParameters_c&, int, forwardtype_e, optimizertype_e, criteriatype_e,
                                      invertertype_e, searchvolumetype_e, initialguesstype_e);

struct FitProcedure {
    const char* origin;
    FitOperation operation;
    ModelType_e model;
    bool balanceCTF;
};

bool runFitDriver(UIF2_c& layer, const FitProcedure& procedure, const std::string& inReferenceDataFileName,
                  const std::string& inHeadGridFileName, const std::string& inSensorConfigurationFileName,
                  sensortype_e inSensorType, const std::string& inParameterFileName,
                  const std::string& outResultFilename, int nDipoles, forwardtype_e inForwardType,
                  optimizertype_e inOptimizerType, criteriatype_e inCriteriaType, invertertype_e inInverterType,
                  searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)
{
    UIF2_DriverFrame f(layer, inParameterFileName, procedure.origin);
    f.readParameterFile();
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (procedure.balanceCTF) f.balanceCTF();
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, "Inverse Procedure failed")) return false;
    const bool ran = f.step(200, "Inverse Procedure failed", [&] {
        return (layer.m_UIF1.*procedure.operation)(f.inReferenceData, f.headGrid(), f.inEEGSensorConfiguration,
                                                   f.inMEGSensorConfiguration, inSensorType, f.outResult,
                                                   f.BEMSystemMatrix, f.MEGBEMSystemMatrix, f.Parameters, nDipoles,
                                                   inForwardType, inOptimizerType, inCriteriaType, inInverterType,
                                                   inSearchVolumeType, inInitialGuessType);
    });
    if (!ran) return false;
    const bool written = f.reportedStep(205, "Could not write Result Data", [&] {
        return layer.uif2_write_ResultData(outResultFilename, f.outResult, f.ReferenceDataSettings, procedure.model,
                                           nDipoles, f.FileFormats.m_eResultOut, 0, nullptr, 0);
    });
    if (!written) return false;
    layer.uif2_display_FitQuality(f.outResult, procedure.model, nDipoles);
    return true;
}

}  // namespace

#define UIF2_FIT_DRIVER(word, model, ctf)                                                                          \
    bool UIF2_c::uif2_##word(std::string inReferenceDataFileName, std::string inHeadGridFileName,                 \
                             std::string inSensorConfigurationFileName, sensortype_e inSensorType,                 \
                             std::string inParameterFileName, std::string outResultFilename, int nDipoles,         \
                             forwardtype_e inForwardType, optimizertype_e inOptimizerType,                         \
                             criteriatype_e inCriteriaType, invertertype_e inInverterType,                         \
                             searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)         \
    {                                                                                                              \
        static const FitProcedure procedure{"uif2_" #word, &UIF1_c::uif1_##word, model, ctf};                     \
        return runFitDriver(*this, procedure, inReferenceDataFileName, inHeadGridFileName,                        \
                            inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,   \
                            nDipoles, inForwardType, inOptimizerType, inCriteriaType, inInverterType,              \
                            inSearchVolumeType, inInitialGuessType);                                               \
    }

UIF2_FIT_DRIVER(movingdipolefit, Model_Moving, true)
UIF2_FIT_DRIVER(rotatingdipolefit, Model_Rotating, false)
UIF2_FIT_DRIVER(fixeddipolefit, Model_Fixed, false)
