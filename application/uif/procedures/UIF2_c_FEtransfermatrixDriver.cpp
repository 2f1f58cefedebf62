// The FE transfer-matrix driver: parameters, sensors and the FE head model, then the
// operation, which writes the matrix pair itself.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

bool UIF2_c::uif2_FEtransfermatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                   sensortype_e inSensorType, std::string inParameterFileName,
                                   std::string outResultFilename)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_FEtransfermatrix");
    f.readParameterFile();
    sensortype_e sensorType = inSensorType;
    if (!f.readSensors(inSensorConfigurationFileName, sensorType)) return false;
    if (!f.makeFEMHeadGrid(inHeadGridFileName, "Inverse Procedure failed")) return false;
    return f.operationStep(kRecordOperationFailed, "Inverse Procedure failed", [&] {
        return m_UIF1.uif1_FEtransfermatrix(f.forwardModel(sensorType, forwardtype_FEM), outResultFilename);
    });
}
