// Fuzz target for the MEG system of the FEM simulator: the first byte picks one of the four
// MEG input files (coil geometry, system, channel and head transformations) and the other
// bytes become that file; the other three are valid files of six channels. The MEG
// simulator is built on a coarse sphere mesh and, when it has MEG channels, computes a gain
// and its magnetic transfer matrix. Failures must be Errors of code wq_error_wrongmodel;
// nothing may crash, overrun, end the process or take storage the files do not account for.
#include "testsupport/MegCoilFiles.h"
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "testsupport/SphereHeadMesh.h"

#include "toolbox/utilities/Error.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

const char* const inputs[4] = {"meggeo.meg", "megsys.meg", "trameg.meg", "trahed.meg"};

MegCoilFiles validFiles()
{
    MegCoilFiles files;
    files.channels = MegCoilFiles::ring(6);
    files.barsPerSide = 1;
    return files;
}

void run()
{
    anEEGSensorConfiguration_c electrodes;
    for (int e = 0; e < 3; ++e) {
        CON_Vector_t<double> p(3, 0.0);
        p[0] = 0.092 * std::cos(2.0 * e), p[1] = 0.092 * std::sin(2.0 * e);
        electrodes.addEEGElectrode("E" + std::to_string(e), p);
    }
    anMEGSensorConfiguration_c megSensors;
    SphereHeadGenerator generator(46.0, electrodes);
    VorlixSim_c settings;
    SIM_SimulatorEEGMEGVorlixKavrint_c sim(electrodes, megSensors, generator, settings);
    if (sim.numberMEGChannels() == 0) return;
    CON_Matrix_t<double> p(3, 1, 0.0), q(3, 1, 1e-8), gain;
    p[2][0] = 0.03;
    sim.computeGainMatrix(1, p, q, gain);
    if (static_cast<int>(gain.height()) != sim.numberMEGChannels()) std::abort();
    CON_FileMatrix_t<double> transfer(0.0, sim.numberMEGChannels(), generator.getGrid().n_GridNodes);
    sim.computeMagneticTransferMatrix(transfer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& folder = fuzzScratchFolder("fem-meg", [](const std::string&) {
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    });
    if (size == 0) return 0;
    validFiles().write(folder);
    writeFuzzBytes(folder + "/" + inputs[data[0] % 4], data + 1, size - 1);
    // The MEG files have fixed names in the working folder.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    fek::resetKernelState();
    try {
        run();
    } catch (const Error& e) {
        if (e.code != wq_error_wrongmodel) std::abort();
    }
    std::filesystem::current_path(home);
    return 0;
}
