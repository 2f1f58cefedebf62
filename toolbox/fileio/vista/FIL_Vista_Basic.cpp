// The Vista type registry, messages and memory helpers. Dictionaries and the text form
// of values are in FIL_Vista_BasicDict.cpp, packing in FIL_Vista_BasicPack.cpp.
#include "toolbox/fileio/vista/FIL_Vista_Basic.h"

#include "toolbox/fileio/vista/FIL_Vista_Graph.h"
#include "toolbox/fileio/vista/FIL_Vista_Image.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Rows must stay in the order of VRepnCode, because the code is used as the index. Size and
// precision differ on purpose for bit: an element takes a whole byte in memory but one bit in a
// file.
VRepnInfoEntry builtin_repn_info[VNRepnKinds] = {
    {"unknown", 0, 0, 0.0, 0.0, nullptr},
    {"bit", sizeof(VBit), 1, 0.0, 1.0, nullptr},
    {"ubyte", sizeof(VUByte), 8, 0.0, 255.0, nullptr},
    {"sbyte", sizeof(VSByte), 8, -128.0, 127.0, nullptr},
    {"short", sizeof(VShort), 16, -32768.0, 32767.0, nullptr},
    {"long", sizeof(VLong), 32, -2147483648.0, 2147483647.0, nullptr},
    {"float", sizeof(VFloat), 32, -3.4028234663852886e+38, 3.4028234663852886e+38, nullptr},
    {"double", sizeof(VDouble), 64, -1.7976931348623157e+308, 1.7976931348623157e+308, nullptr},
    {"attr-list", sizeof(VPointer), 0, 0.0, 0.0, nullptr},
    {"boolean", sizeof(VBoolean), 1, 0.0, 0.0, nullptr},
    {"bundle", sizeof(VPointer), 0, 0.0, 0.0, nullptr},
    {"list", sizeof(VPointer), 0, 0.0, 0.0, nullptr},
    {"pointer", sizeof(VPointer), 0, 0.0, 0.0, nullptr},
    {"string", sizeof(VPointer), 0, 0.0, 0.0, nullptr},
    {"image", sizeof(VPointer), 0, 0.0, 0.0, &VImageMethods},
    {"graph", sizeof(VPointer), 0, 0.0, 0.0, &VGraphMethods},
};

// Read the registry through this pointer and nRepnKinds, not through the built-in array, which
// never receives registered rows.
VRepnInfoEntry* VRepnInfo = builtin_repn_info;
int nRepnKinds = VNRepnKinds;

// The reference points into the current table, so do not keep it across a call of VRegisterType,
// which may move the rows.
const VRepnInfoEntry& VRepnEntry(int repn)
{
    if (repn < 0 || repn >= nRepnKinds)
        return VRepnInfo[VUnknownRepn];
    return VRepnInfo[repn];
}

VRepnCode VLookupType(VStringConst name)
{
    if (!name)
        return VUnknownRepn;
    // The first match wins. A result of VUnknownRepn can mean no match or the name "unknown"
    // itself.
    for (int i = 0; i < nRepnKinds; ++i)
        if (std::strcmp(VRepnInfo[i].name, name) == 0)
            return static_cast<VRepnCode>(i);
    return VUnknownRepn;
}

// Names are not checked for duplicates: VLookupType keeps finding the earlier row, and the later
// one can be reached only by its code. The first registration copies 16 rows into a table of 17
// and returns code 16.
VRepnCode VRegisterType(VStringConst name, VRepnMethods* methods)
{
    // The built-in table is static; the first registration moves it to the heap.
    const size_t rows = static_cast<size_t>(nRepnKinds) + 1;
    // Static storage must not be passed to realloc, so the first growth allocates and copies. At
    // this point nRepnKinds still equals the built-in row count, so the copy fills all rows but
    // the last.
    if (VRepnInfo == builtin_repn_info) {
        auto* table = static_cast<VRepnInfoEntry*>(VMalloc(rows * sizeof(VRepnInfoEntry)));
        std::memcpy(table, builtin_repn_info, sizeof(builtin_repn_info));
        VRepnInfo = table;
    } else {
        VRepnInfo = static_cast<VRepnInfoEntry*>(VRealloc(VRepnInfo, rows * sizeof(VRepnInfoEntry)));
    }
    VRepnInfoEntry& row = VRepnInfo[nRepnKinds];
    // The name is copied, so the caller's text may go away. `methods` is kept as a pointer and
    // must outlive the registry.
    row.name = VNewString(name);
    row.size = 0;
    row.precision = 0;
    row.min_value = 0.0;
    row.max_value = 0.0;
    row.methods = methods;
    return static_cast<VRepnCode>(nRepnKinds++);
}

// ---- Messages ------------------------------------------------------------------------

namespace {

// Formats with vsnprintf into a buffer sized by a first measuring pass, so texts taken
// from files (attribute names of any length) never overrun anything.
std::string formatMessage(const char* kind, const char* format, va_list args, bool system,
                          int error)
{
    std::string text = kind;
    text += ": ";
    va_list measure;
    // vsnprintf consumes its argument list, so the measuring pass works on a copy and leaves
    // `args` for the second pass.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
        // One extra byte takes the terminator that vsnprintf writes; the resize below drops it
        // again.
        std::string body(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&body[0], body.size(), format, args);
        body.resize(static_cast<size_t>(n));
        text += body;
    }
    if (system) {
        text += ": ";
        text += std::strerror(error);
    }
    text += ".\n";
    return text;
}

void emit(const std::string& text)
{
    // The text already ends in a newline, so this one produces the empty line after each message.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

void VWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(formatMessage("Warning", format, args, false, 0));
    va_end(args);
}

void VSystemWarning(const char* format, ...)
{
    // Save errno first, since formatting and allocating may change it before strerror is called.
    const int error = errno;
    va_list args;
    va_start(args, format);
    emit(formatMessage("Warning", format, args, true, error));
    va_end(args);
}

void VError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    emit(formatMessage("Fatal", format, args, false, 0));
    va_end(args);
    // The function is declared noreturn, so control must not come back from this call.
    UTI_fatalExit(1);
}

void VSystemError(const char* format, ...)
{
    const int error = errno;
    va_list args;
    va_start(args, format);
    emit(formatMessage("Fatal", format, args, true, error));
    va_end(args);
    UTI_fatalExit(1);
}

// ---- Memory --------------------------------------------------------------------------

VPointer VMalloc(size_t size)
{
    // Null here means an empty request, not a failure, so callers with a possible zero size must
    // not treat it as an error.
    if (size == 0)
        return nullptr;
    VPointer p = std::malloc(size);
    if (!p)
        VSystemError("VMalloc: Memory allocation failure");
    return p;
}

VPointer VCalloc(size_t n, size_t size)
{
    if (n == 0 || size == 0)
        return nullptr;
    VPointer p = std::calloc(n, size);
    if (!p)
        VSystemError("VCalloc: Memory allocation failure");
    return p;
}

VPointer VRealloc(VPointer p, size_t size)
{
    // What realloc does with size 0 depends on the implementation, so the block is freed
    // explicitly.
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    if (!p)
        return VMalloc(size);
    VPointer q = std::realloc(p, size);
    if (!q)
        VSystemError("VRealloc: Memory allocation failure");
    return q;
}

void VFree(VPointer p) { std::free(p); }

VString VNewString(VStringConst s)
{
    if (!s)
        return nullptr;
    // The terminator is counted, so even an empty text asks for one byte and VMalloc does not
    // return null.
    const size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<VString>(VMalloc(n));
    std::memcpy(copy, s, n);
    return copy;
}
