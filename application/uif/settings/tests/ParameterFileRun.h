// Reads a parameter file written from a text and keeps the three settings objects, the
// result and what the reader printed on standard output; values are compared as text.
#ifndef UIF_SETTINGS_TESTS_PARAMETERFILERUN_H
#define UIF_SETTINGS_TESTS_PARAMETERFILERUN_H

#include "application/uif/settings/UIF_ParameterFile.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

struct ParameterRun {
    ReferenceDataSettings_c r;
    FileFormatSettings_c f;
    InverseParameters_c p;
    bool ok = false;
    std::string out;
};

/// Reads the file at path; a configuration error propagates as UIF_ParameterFileStop.
inline void readParameterPath(const std::string& path, ParameterRun& run)
{
    testing::internal::CaptureStdout();
    try {
        run.ok = uif_readParameterFile(path, run.r, run.f, run.p);
    } catch (...) {
        std::cout << std::flush;
        testing::internal::GetCapturedStdout();
        throw;
    }
    std::cout << std::flush;
    std::fflush(stdout);
    run.out = testing::internal::GetCapturedStdout();
}

/// Writes text as "<folder>/run.par" and reads it.
inline void readParameterText(const TempFolder& folder, const std::string& text, ParameterRun& run)
{
    writeBytes(folder / "run.par", text);
    readParameterPath(folder / "run.par", run);
}

/// What the reader prints before any section.
inline std::string readLine(const std::string& path) { return "\nRead parameter file: " + path + "\n"; }

inline std::string text(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
inline std::string text(int v) { return std::to_string(v); }
inline std::string text(long v) { return std::to_string(v); }
inline std::string text(bool v) { return v ? "true" : "false"; }
inline std::string text(const std::string& v) { return v; }
inline std::string text(const char* v) { return v; }
template <class T> std::string text(const CON_Vector_t<T>& v)
{
    std::string s = "(";
    for (unsigned i = 0; i < v.length(); ++i) s += (i ? ", " : "") + text(v[static_cast<int>(i)]);
    return s + ")";
}
template <class T> std::string text(const std::vector<T>& v)
{
    std::string s = "(";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + text(v[i]);
    return s + ")";
}
template <class T> std::string streamed(const T& v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
inline std::string text(const DAT_IndexInterval_c& v) { return streamed(v); }
inline std::string text(const FIL_ChannelList_c& v) { return streamed(v); }

template <class... T> std::vector<double> V(T... v) { return {static_cast<double>(v)...}; }
template <class... T> std::vector<int> VI(T... v) { return {static_cast<int>(v)...}; }
/// The double that a real written as v becomes after single precision.
inline double single(double v) { return static_cast<double>(static_cast<float>(v)); }

#endif
