// Fuzz target: control lines as they arrive from the network, line by line, through the
// streaming manager's command set (without a buffer), in a scratch folder where recordings
// may be made. Replies must be one of the known texts or a status line, ended by a line feed.
#include "realtime/acquisition/headset/OnlineDataManager.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inScratch = chdir(fuzzScratchFolder("controllines").c_str()) == 0;
    if (!inScratch) std::abort();
    OnlineDataManager<short, float> manager(0, 7, 256);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string reply = manager.handleStringRequest(text.substr(start, end - start));
        if (reply.empty() || reply.back() != '\n' || reply.size() > 198) std::abort();
        if (reply.rfind("OK", 0) != 0 && reply.rfind("ERROR: ", 0) != 0 && reply.rfind("numacquired=", 0) != 0)
            std::abort();
        start = end + 1;
    }
    return 0;
}
