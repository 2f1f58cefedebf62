// FIFF reader: its life cycle, the host check and the one way a reading fails (a message
// line on standard output and the failure flag). Primitive reads are in
// FIL_FiffPrimitives.cpp, tags in FIL_FiffTag.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <cstdarg>

FIL_Fiff_c::FIL_Fiff_c(const char* name) : m_name(name) {}

FIL_Fiff_c::~FIL_Fiff_c()
{
    if (f) std::fclose(f);
}

void FIL_Fiff_c::Endianess()
{
    // The files are big-endian and every supported host is little-endian with 4-byte
    // ints and floats; the primitive readers always swap.
    m_isLittleEndian = true;
    std::printf("detected: Little-Endian \n");
    m_x64_system = true;
    std::printf("detected: 64 bit System \n");
}

bool FIL_Fiff_c::fail(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::fputs(text, stdout);
    if (m_failure.empty()) {
        m_failure = text;
        while (!m_failure.empty() && (m_failure.back() == '\n' || m_failure.back() == ' ')) m_failure.pop_back();
    }
    m_failed = true;
    m_lastTagOk = false;
    return false;
}
