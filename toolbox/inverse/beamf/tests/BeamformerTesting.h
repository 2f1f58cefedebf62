// What the analyzer tests share: a grid generator over given positions, a simulator that
// serves the reference lead field of the node at a position, and a trial reader over
// trials held in memory.
#ifndef INVERSE_BEAMF_TESTS_BEAMFORMERTESTING_H
#define INVERSE_BEAMF_TESTS_BEAMFORMERTESTING_H

#include "toolbox/inverse/beamf/tests/BeamformerReference.h"
#include "testsupport/WqMatrixFile.h"
#include "toolbox/framework/FIL_RefDataReader_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <vector>

/// Grid generator over the rows of positions (N x 3).
struct PositionGrid : DV_GRI_GridGeneratorSingleDipoles_c {
    explicit PositionGrid(const CON_Matrix_t<double>& positions)
    {
        for (unsigned i = 0; i < positions.height(); ++i) {
            CON_Vector_t<double> p(3, 0.0);
            for (int k = 0; k < 3; ++k) p[k] = positions[static_cast<int>(i)][k];
            generateGrid().addSourceNode(p, CON_Vector_t<double>());
        }
    }
};

/// Node i's columns i, N + i, 2N + i of a grouped lead field.
inline CON_Matrix_t<double> nodeColumns(const CON_Matrix_t<double>& G, int i)
{
    const int N = static_cast<int>(G.length()) / 3;
    CON_Matrix_t<double> L(G.height(), 3, 0.0);
    for (unsigned r = 0; r < G.height(); ++r)
        for (int k = 0; k < 3; ++k) L[r][k] = G[r][k * N + i];
    return L;
}

/// The reference node at a position (the first node when none is within 1e-9).
struct ReferenceSimulator : DV_SIM_AbstractSimulatorEEGMEG_c {
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
    void computeGainMatrix(int, const CON_Matrix_t<double>& position, const CON_Matrix_t<double>& direction,
                           CON_Matrix_t<double>& gain) override
    {
        const CON_Matrix_t<double>& P = reference("positions");
        int node = 0;
        for (unsigned i = 0; i < P.height(); ++i) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k) d += std::abs(P[static_cast<int>(i)][k] - position[k][0]);
            if (d < 1e-9) node = static_cast<int>(i);
        }
        const CON_Matrix_t<double> L = nodeColumns(reference("leadfield"), node);
        if (direction.height() == 0) {
            gain = L;
            return;
        }
        gain.allocate(L.height(), 1);
        for (unsigned r = 0; r < L.height(); ++r)
            gain[r][0] = L[r][0] * direction[0][0] + L[r][1] * direction[1][0] + L[r][2] * direction[2][0];
    }
};

/// Trials (channels x samples each) held in memory, with channels "E1", "E2", ...
struct MemoryTrialReader : FIL_RefDataReader_c {
    explicit MemoryTrialReader(std::vector<CON_Matrix_t<double>> all) : FIL_RefDataReader_c(true), trials(std::move(all))
    {
        connected = true;
        numberOfTrials = static_cast<long>(trials.size());
        numberOfChannels = trials.empty() ? 0 : trials[0].height();
        numberOfSamples = trials.empty() ? 0 : trials[0].length();
        std::vector<std::string> names;
        for (long c = 0; c < numberOfChannels; ++c) names.push_back("E" + std::to_string(c + 1));
        channelList.set(names);
        eegChannels = true;
        selectChannelNames(channelList, 1);
    }
    bool setMaxReadinSize(long size) override
    {
        maxReadinSize = size;
        return true;
    }
    bool loadTrial(long trial, long first, long last) override
    {
        if (!beginLoad("MemoryTrialReader::loadTrial()", trial, first, last)) return true;
        const CON_Matrix_t<double>& t = trials[static_cast<size_t>(trial)];
        trialData.allocate(static_cast<long>(selectedIndex.size()), lastSample - firstSample + 1);
        for (size_t r = 0; r < selectedIndex.size(); ++r)
            for (long s = firstSample; s <= lastSample; ++s)
                trialData[static_cast<int>(r)][static_cast<int>(s - firstSample)] = t[selectedIndex[r]][static_cast<int>(s)];
        return true;
    }
    using FIL_RefDataReader_c::loadTrial;
    std::vector<CON_Matrix_t<double>> trials;
};

#endif
