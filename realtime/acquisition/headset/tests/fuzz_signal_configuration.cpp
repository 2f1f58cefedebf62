// Fuzz target: the configuration file reader, and the same bytes as one tokenizer line and
// as a channel-selection text (which control lines also carry).
#include "realtime/acquisition/headset/SignalConfiguration.h"

#include "testsupport/FuzzScratch.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const int len = static_cast<int>(size);

    std::vector<TokenAndSep> tokens;
    tokenizeString(len, text, tokens);

    ChannelSelection selection;
    if (selection.parseString(len, text))
        for (int i = 0; i < selection.getSize(); ++i)
            if (selection.getIndex(i) < 0 || selection.getIndex(i) >= kHeadsetChannels) std::abort();

    const std::string path = fuzzScratchFolder("signalconfig") + "/headset.cfg";
    writeFuzzBytes(path, data, size);
    SignalConfiguration config;
    config.parseFile(path.c_str());
    if (config.getStreamingSelection().getMaxIndex() >= kHeadsetChannels
        || config.getSavingSelection().getMaxIndex() >= kHeadsetChannels
        || config.getOrder() < 0 || config.getOrder() > kMaxFilterOrder)
        std::abort();
    return 0;
}
