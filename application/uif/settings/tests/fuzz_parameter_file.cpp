// Reads random parameter files. The input is written to a file beside a small binary
// list file, so that both list forms and every section are reachable; configuration
// errors end a run with UIF_ParameterFileStop, which is the expected outcome here.
#include "UIF_ParameterFile.h"
#include "UIF_ParameterValues.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFolder()
{
    char pattern[] = "/tmp/quazel-fuzz-par-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string("./");
}

void writeFile(const std::string& path, const void* bytes, size_t size)
{
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The echo and the error reports are not what is under test; the fuzzer's own
    // reports still reach standard error.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::cerr.rdbuf(nullptr);
    static const std::string folder = scratchFolder();
    static const std::string name = folder + "fuzz.par";
    static bool listWritten = false;
    if (!listWritten) {
        // 21-byte name records and 4-byte values: "list.bin" serves every binary form.
        char bytes[84] = "Fp1";
        bytes[21] = 'C';
        bytes[22] = 'z';
        writeFile(folder + "list.bin", bytes, sizeof bytes);
        listWritten = true;
    }
    writeFile(name, data, size);

    ReferenceDataSettings_c refData;
    FileFormatSettings_c formats;
    InverseParameters_c parameters;
    try {
        uif_readParameterFile(name, refData, formats, parameters);
    } catch (const UIF_ParameterFileStop&) {
    }
    return 0;
}
