// Reads random parameter files. The input is written to a file beside a small binary
// list file, so that both list forms and every section are reachable; configuration
// errors end a run with UIF_ParameterFileStop, which is the expected outcome here.
#include "application/uif/settings/UIF_ParameterFile.h"
#include "application/uif/settings/UIF_ParameterValues.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

/// "list.bin" beside the parameter file: 21-byte name records and 4-byte values serve
/// every binary form.
void writeChannelList(const std::string& folder)
{
    char bytes[84] = "Fp1";
    bytes[21] = 'C';
    bytes[22] = 'z';
    writeFuzzBytes(folder + "/list.bin", bytes, sizeof bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The echo and the error reports are not what is under test; the fuzzer's own
    // reports still reach standard error.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::cerr.rdbuf(nullptr);
    static const std::string name = fuzzScratchFolder("par", writeChannelList) + "/fuzz.par";
    writeFuzzBytes(name, data, size);

    ReferenceDataSettings_c refData;
    FileFormatSettings_c formats;
    InverseParameters_c parameters;
    try {
        uif_readParameterFile(name, refData, formats, parameters);
    } catch (const UIF_ParameterFileStop&) {
    }
    return 0;
}
