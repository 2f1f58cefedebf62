// Fuzz target of the beamformer's run parameters: the input becomes the file "PARAMS" of
// a scan over a small grid with a stored lead field.
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/beamf/anAnalyzerInverseBeamformer_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <iostream>

namespace {

/// Serves nothing: the scan takes its lead fields from the stored matrix.
struct NoSimulator : DV_SIM_AbstractSimulatorEEGMEG_c {
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int, const CON_Matrix_t<double>&, const CON_Matrix_t<double>&,
                           CON_Matrix_t<double>& gain) override
    {
        // An empty gain keeps a lead field from silently coming from here.
        gain.clear();
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
};

}  // namespace

// Runs one scan per input. The covariance data, the lead field and the grid are built the same way
// each time, so a finding depends on the PARAMS bytes alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = fuzzScratchFolder("beamformer-params");
    writeFuzzBytes(folder + "/PARAMS", data, size);
    const int channels = 4, nodes = 3;
    CON_Matrix_t<double> reference(channels, 6, 0.0), leadField(channels, 3 * nodes, 0.0);
    for (int r = 0; r < channels; ++r) {
        // A fixed formula with varied signs: r = 1, t = 2 gives (13 % 5) - 2 + 0.2 = 1.2.
        for (int t = 0; t < 6; ++t) reference[r][t] = ((r * 7 + t * 3) % 5) - 2.0 + 0.1 * r * t;
        for (int c = 0; c < 3 * nodes; ++c) leadField[r][c] = ((r + 2 * c) % 7) - 3.0 + 0.01 * c;
    }
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    // The nodes lie on a diagonal at 0, 0.01 and 0.02 in every coordinate. Their count must match
    // the lead field's 3 * nodes = 9 columns.
    for (int i = 0; i < nodes; ++i) grid.addSourceSpaceNode(CON_Vector_t<double>(3, 0.01 * i), CON_Vector_t<double>());
    NoSimulator simulator;
    anAnalyzerInverseBeamformer_c analyzer(reference, simulator, grid);
    analyzer.setWorkingFolder(folder);
    analyzer.setLeadFieldMatrix(&leadField);
    // A stream without a buffer discards its output, which keeps the fuzzing log readable. Setting
    // the buffer again after the run also clears the error state this causes.
    std::streambuf* quiet = std::cout.rdbuf(nullptr);
    std::streambuf* quietErr = std::cerr.rdbuf(nullptr);
    analyzer.run();
    std::cout.rdbuf(quiet);
    std::cerr.rdbuf(quietErr);
    return 0;
}
