// Feeds command lines to the option decoder: the input is split at NUL bytes into
// arguments, which are decoded in pairs as main does.
#include "application/uif/UIF_OptionVariables.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) arguments.emplace_back();
        else arguments.back().push_back(static_cast<char>(data[i]));
    }
    resetOptionVariables();
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) decodeKeywords(&arguments[i][0], &arguments[i + 1][0]);
    return 0;
}
