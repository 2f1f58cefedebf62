// Fuzz target for the data-file readers of the procedure layer: the bytes become one
// file, read as Ezu and ASCII reference data, Vista reference data, Ezu, Vista and FIFF
// electrode files, an Ezu gradiometer file (with the magnetic-matrix name it holds, and as
// a whole MEG sensor set),
// an Ezu dipole file with its noise options, lead-field and BEM matrix headers
// and CTF coefficients. No read may crash, overrun or take storage that the file cannot
// justify.
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/datafiles/UIF_GradiometerFile.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "application/uif/datafiles/noiseParameter_c.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

std::string scratchFolder()
{
    if (folder.empty()) {
        char pattern[] = "/tmp/quazel-fuzz-datafiles-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        std::atexit([] { std::filesystem::remove_all(folder); });
        std::FILE* body = std::fopen((folder + "/body.bin").c_str(), "wb");
        const char bytes[96] = {1, 2, 3, 4};
        std::fwrite(bytes, 1, sizeof bytes, body);
        std::fclose(body);
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        std::cerr.rdbuf(nullptr);  // the CTF reader's reasons
    }
    return folder;
}

anEEGSensorConfiguration_c electrodes()
{
    anEEGSensorConfiguration_c set;
    CON_Vector_t<double> p(3, 0.0);
    for (const char* label : {"A", "B", "Fp1"}) set.addEEGElectrode(label, p);
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // ".mat": the BEM reader takes the header named like its argument with ".mat".
    const std::string path = scratchFolder() + "/input.mat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    UIF2_c layer;
    for (SignalFileType_e type : {EzuIn, VistaIn, ASCIIIn}) {
        ReferenceDataSettings_c settings;
        settings.m_bUpdatedSettings = true;
        settings.m_numchan = 3;
        settings.m_numsamples = static_cast<long>(size % 7);
        settings.m_startsample = static_cast<long>(size % 3);
        anEEGSensorConfiguration_c set = electrodes();
        CON_Matrix_t<double> matrix;
        layer.uif2_read_ReferenceData(path, matrix, settings, set, type);
    }
    for (ElectrodeFileType_e type : {EzuElec, VistaElec, FIFElec}) {
        anEEGSensorConfiguration_c set;
        sensortype_e sensorType = sensortype_unknown;
        layer.uif2_read_SensorConfiguration(path, set, sensorType, type);
    }
    UIF_CoilModel model;
    CON_Matrix_t<double> system;
    UIF_FailureNote failure;
    uif_readGradiometerFile(path, model, system, failure);
    uif_namedMegMatrix(path, failure);
    {
        // The whole MEG sensor read: the coil model and the check for a sensor given twice.
        ReferenceDataSettings_c settings;
        anMEGSensorConfiguration_c sensors;
        CON_Matrix_t<double> matrix;
        layer.uif2_read_MEGSensorConfiguration(path, settings, sensors, matrix, EzuElec);
    }

    // The noise options too: reading them never ends the process and starts no program
    // (a program source only names one).
    {
        CON_Matrix_t<float> positions, directions, magnitudes;
        noiseParameter_c noise;
        layer.uif2_read_sources(path, positions, directions, magnitudes, noise, EzuDipole);
    }
    CON_Matrix_t<double> leadField;
    layer.uif2_read_LeadFieldMatrix(path, leadField, EzuLeadField);
    CON_Matrix_t<float> bem;
    layer.uif2_readBEMSystemMatrixEzu(path, bem);
    InverseParameters_c parameters;
    parameters.m_VorlixSimSettings.m_CTFCoeffMatrixFilename = path;
    layer.uif2_read_CTFCoeffMatrix(parameters);
    return 0;
}
