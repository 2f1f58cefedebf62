// Fuzz target: the Morvak file list, input file and tolerance file readers on one
// arbitrary file. A reader may refuse (KernelFailure) but must not crash or overrun.
#include "toolbox/simulator/fem/legacy/FEL_LegacyInput.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzScratchFolder("legacyinput") + "/input";
    writeFuzzBytes(path, data, size);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    for (int slot : {1, 3, 4}) {
        fek::resetKernelState();
        fel::resetLegacyRecords();
        fek::setFileName(slot, path);
        try {
            if (slot == 1) fel::readFileList();
            else if (slot == 3) fel::readInputFile();
            else fel::readToleranceFile();
        } catch (const fek::KernelFailure&) {
        }
    }
    return 0;
}
