// The FE transfer matrix of a head model: one row per EEG electrode (or per MEG channel of
// the model's MEG files) over all FE nodes, computed row by row into a file-backed matrix
// that is then named after the result file and given six descriptive header lines, the
// last a fingerprint of the node positions.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

std::string uif1_FEMchecksum(Grid_c& grid)
{
    const long n = grid.getNumberofGridNodes();
    double s = 0.0;
    const double* x = grid.getGridNodePosition();  // row 0: the x coordinates
    for (long j = 0; x && j < n; ++j) s += x[j] / static_cast<double>(n);
    unsigned char bytes[sizeof s];
    std::memcpy(bytes, &s, sizeof s);
    std::string hex;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%x", b);
        hex += digits;
    }
    return hex;
}

namespace {

/// Every row of the computed matrix must hold finite numbers before the pair is written.
bool finiteRows(CON_FileMatrix_t<double>& transfer, UIF_FailureNote& failure)
{
    const long columns = transfer.getCols();
    for (long r = 0; r < transfer.getRows(); ++r) {
        const double* row = transfer[r];
        if (!row) return failure.note("row " + std::to_string(r + 1) + " of the transfer matrix could not be read back");
        for (long c = 0; c < columns; ++c)
            if (!std::isfinite(row[c]))
                return uif_finiteResult(1, 1, false, [&](unsigned, unsigned) { return row[c]; }, [&](unsigned, unsigned) {
                    return "the transfer matrix of sensor " + std::to_string(r + 1) + " at FE node " + std::to_string(c + 1);
                }, failure);
    }
    return true;
}

const char* dipoleModelWord(int model)
{
    switch (model) {
    case 0: return "Venant";
    case 1: return "PI";
    case 2: return "Subtraction";
    default: return "unknown";
    }
}
}  // namespace

bool UIF1_c::uif1_FEtransfermatrix(const UIF1_ForwardModel& inModel, const std::string& outResultFilename)
{
    InverseParameters_c& inParameters = inModel.p;
    inParameters.m_VorlixSimSettings.m_Associativity = 0;
    const bool meg = inModel.sensorType == sensortype_MEG;
    if (inModel.sensorType != sensortype_EEG && !meg) {
        std::cout << "\n  The FE transfer matrix is made for EEG or MEG sensors only." << std::endl;
        return false;
    }
    auto simulator = meg ? std::make_unique<SIM_SimulatorEEGMEGVorlixKavrint_c>(inModel.eeg, inModel.meg, inModel.head,
                                                                                inParameters.m_VorlixSimSettings)
                         : std::make_unique<SIM_SimulatorEEGMEGVorlixKavrint_c>(inModel.eeg, inModel.head,
                                                                                inParameters.m_VorlixSimSettings);
    Grid_c& volumeGrid = inModel.head.getGrid();
    const long n = volumeGrid.getNumberofGridNodes();
    // MEG: one row per MEG channel of the FEM model's MEG files.
    const long m = meg ? simulator->numberMEGChannels() : inModel.eeg.getNumberEEGElectrodes();
    if (meg && m == 0) {
        std::cout << "\n  The MEG files of the FEM model define no MEG channel: no transfer matrix." << std::endl;
        return false;
    }
    std::cout << "\n  Generate temporary file for (" << m << " x " << n << ") FE transfer matrix...\n";
    CON_FileMatrix_t<double> transferMatrix(0.0, m, n);
    if (transferMatrix.getRows() != m) {
        std::cout << "  The temporary file of the transfer matrix could not be made." << std::endl;
        return m_Failure.note("the " + std::to_string(m) + " x " + std::to_string(n) + " transfer matrix: " +
                              transferMatrix.failure());
    }
    std::cout << "    ... done!\n\n";
    if (meg)
        simulator->computeMagneticTransferMatrix(transferMatrix);
    else
        simulator->computeElectricTransferMatrix(transferMatrix);
    if (!finiteRows(transferMatrix, m_Failure)) return false;
    // A matrix that cannot be named or described is a failed run, not a result.
    if (!transferMatrix.flushBuffer() || !transferMatrix.setFilename(outResultFilename)) {
        std::cout << "  The transfer matrix could not be written to " << outResultFilename << std::endl;
        return m_Failure.note(transferMatrix.failure().empty() ? "the transfer matrix could not be written to " +
                                                                      outResultFilename
                                                                : transferMatrix.failure());
    }
    const std::string lines[6] = {
        std::string("DipoleModel:\t") + dipoleModelWord(inParameters.m_VorlixSimSettings.m_DipoleModel),
        std::string("SensorType:\t") + (meg ? "MEG" : "EEG"),
        "Sensors:\t" + std::to_string(m),
        "FEMNodes:\t" + std::to_string(n),
        "FEMElements:\t" + std::to_string(volumeGrid.getNumberofGridElements()),
        "FEMchecksum:\t0x" + uif1_FEMchecksum(volumeGrid)};
    for (const std::string& line : lines)
        if (!transferMatrix.appendHeaderfile(line)) {
            std::cout << "  The header of " << outResultFilename << " could not be completed." << std::endl;
            return m_Failure.note(transferMatrix.failure());
        }
    // The pair replaces an old one only now, whole: an interrupted run leaves the old pair.
    if (!transferMatrix.commitFiles()) {
        std::cout << "  The transfer matrix could not be written to " << outResultFilename << std::endl;
        return m_Failure.note(transferMatrix.failure());
    }
    return true;
}
