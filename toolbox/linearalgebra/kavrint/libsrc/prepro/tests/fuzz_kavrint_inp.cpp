// Feeds arbitrary bytes to the control-file reader and then to the checks.
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/read_kavrint.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RS_AMG::ResetControlValues();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RS_AMG::ReadKavrint reader;
    reader.ReadFlags(in);
    reader.CheckFlags();
    return 0;
}
