// Fuzz target of the lead-field operation's check of a transfer matrix header: the input
// is the header file (".mat"); after a line "@@ bin" (the line end before "@@" belongs
// to the marker) come the bytes of its data file (".bin"). The head grid is fixed: four
// nodes at x = 2, whose fingerprint line is "FEMchecksum:\t0x000000040". A header whose
// tenth line matches goes on to the file-matrix pair, whose counts must be refused
// unless the data file holds them.
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/datafiles/UIF1_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void fillHeadGrid(Grid_c& grid)
{
    const int n = 4;
    grid.n_GridNodes = n;
    grid.allocateGridNodePosition(3, n);
    for (int j = 0; j < n; ++j) {
        grid.getNodePositionMatrix()[0][j] = 2.0;
        grid.getNodePositionMatrix()[1][j] = j;
        grid.getNodePositionMatrix()[2][j] = 0.0;
    }
}

anEEGSensorConfiguration_c electrodes()
{
    anEEGSensorConfiguration_c set;
    for (int e = 0; e < 3; ++e) {
        CON_Vector_t<double> p(3, 0.0);
        p[e] = 0.08;
        set.addEEGElectrode("E" + std::to_string(e), p);
    }
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The operation's notices are not under test.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const std::string name = fuzzScratchFolder("lead-field-header") + "/transfer";
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = input.find("\n@@ bin\n");
    const std::string header = input.substr(0, marker);
    const std::string bin = marker == std::string::npos ? std::string() : input.substr(marker + 8);
    writeFuzzBytes(name + ".mat", header.data(), header.size());
    writeFuzzBytes(name + ".bin", bin.data(), bin.size());

    DV_GRI_GridGeneratorSingleDipoles_c head, sources;
    fillHeadGrid(head.getGrid());
    InverseParameters_c parameters;
    CON_Matrix_t<double> leadField, magnetic;
    CON_Matrix_t<float> bem;
    anEEGSensorConfiguration_c eeg = electrodes();
    anMEGSensorConfiguration_c meg;
    UIF1_c layer;
    layer.uif1_leadfieldmatrix_hlib(
        name, sources, {head, eeg, meg, sensortype_EEG, parameters, bem, magnetic, forwardtype_Sphere}, leadField);
    return 0;
}
