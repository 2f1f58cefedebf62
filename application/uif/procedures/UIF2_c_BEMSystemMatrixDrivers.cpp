// The BEM system-matrix drivers: the electric matrix of a head model, stored in the Vista
// head-grid file or as an Ezu pair beside it, and the magnetic matrix of a MEG sensor set
// on a head model whose electric matrix was stored before.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <cstdio>

bool UIF2_c::uif2_BEMsystemmatrix(std::string inHeadGridFileName, std::string inParameterFileName)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_BEMsystemmatrix");
    f.readParameterFile();
    if (!f.makeBEMHeadGrid(inHeadGridFileName, "Procedure failed")) return false;
    if (!f.operationStep(kRecordOperationFailed, "Procedure failed",
                [&] { return m_UIF1.uif1_BEMsystemmatrix(f.headGrid(), f.BEMSystemMatrix, f.Parameters); }))
        return false;
    return f.reportedStep(kRecordSystemMatrixUnwritten, "Could not write result", [&] {
        switch (f.FileFormats.m_eBEMSystemMatrixIn) {
        case VistaMatrix: return uif2_add_BEMSystemMatrixToVistaGrid(inHeadGridFileName, f.BEMSystemMatrix);
        case EzuMatrix:
        case FIFMatrix: return uif2_writeBEMSystemMatrixEzu(inHeadGridFileName, f.BEMSystemMatrix);
        }
        // A storage this build does not know: the computed matrix would be lost.
        std::printf("\nBEMSystemMatrixIn= %d names no storage of the BEM system matrix.\n",
                    static_cast<int>(f.FileFormats.m_eBEMSystemMatrixIn));
        return false;
    });
}

bool UIF2_c::uif2_BEMmagsystemmatrix(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                     std::string inParameterFileName, std::string outMagSystemMatrixResultFilename)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_BEMmagsystemmatrix");
    CON_Matrix_t<float>& BEMElectricSystemMatrix = f.BEMSystemMatrix;
    f.readParameterFile();
    if (!f.makeBEMHeadGrid(inHeadGridFileName, "Procedure failed")) return false;
    const bool read = f.step(kRecordOperationFailed, "Procedure failed", [&] {
        switch (f.FileFormats.m_eBEMSystemMatrixIn) {
        case VistaMatrix: return uif2_get_BEMSystemMatrixFromVistaFile(inHeadGridFileName, BEMElectricSystemMatrix);
        case EzuMatrix:
        case FIFMatrix: return uif2_readBEMSystemMatrixEzu(inHeadGridFileName, BEMElectricSystemMatrix);
        }
        return true;  // nothing read: the operation refuses the empty matrix
    });
    if (!read) return false;
    sensortype_e sensorType = sensortype_MEG;
    if (!f.readSensors(inSensorConfigurationFileName, sensorType)) return false;
    if (!f.operationStep(kRecordOperationFailed, "Procedure failed", [&] {
            return m_UIF1.uif1_BEMmagsystemmatrix(f.headGrid(), f.inMEGSensorConfiguration, BEMElectricSystemMatrix,
                                                  f.MEGBEMSystemMatrix, f.Parameters);
        }))
        return false;
    return f.reportedStep(kRecordSystemMatrixUnwritten, "Could not write result", [&] {
        return uif2_write_BEMMagSystemMatrix(outMagSystemMatrixResultFilename, f.MEGBEMSystemMatrix);
    });
}
