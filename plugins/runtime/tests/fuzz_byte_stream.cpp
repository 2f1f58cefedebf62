// Fuzz target of the byte-stream reader: any input is refused or rebuilt, and a
// rebuilt value wraps back to exactly the input (the format has one form per value).
#include "plugins/runtime/byte_stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ArrayValue value;
    if (unwrapValue(data, size, value)) {
        const std::vector<uint8_t> again = wrapValue(value);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    return 0;
}
