// Fuzz target of the Vista file reader: reads the input as a Vista file (with and
// without a filter), writes what it read and reads that again. Any crash, leak or
// undefined behaviour is a finding; a list that was read must also be writable.
#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

VBoolean refuseImages(VBundle, VRepnCode repn) { return repn != VImageRepn; }

VAttrList readBytes(const uint8_t* data, size_t size, VReadFileFilterProc filter)
{
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!f)
        return nullptr;
    VAttrList list = VReadFile(f, filter);
    std::fclose(f);
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    VAttrList list = readBytes(data, size, (data[size - 1] & 1) ? refuseImages : nullptr);
    if (!list)
        return 0;
    char* buffer = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&buffer, &length);
    const bool written = VWriteFile(out, list);
    std::fclose(out);
    VDestroyAttrList(list);
    if (!written)
        std::abort();
    if (VAttrList again = readBytes(reinterpret_cast<const uint8_t*>(buffer), length, nullptr))
        VDestroyAttrList(again);
    std::free(buffer);
    return 0;
}
