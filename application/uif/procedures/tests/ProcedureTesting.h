// A scratch folder holding the shipped sphere example, and readers of what the
// procedures leave behind: error records and binary float side files.
#ifndef UIF_PROCEDURES_TESTS_PROCEDURETESTING_H
#define UIF_PROCEDURES_TESTS_PROCEDURETESTING_H

#include "testsupport/TempFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

/// The example's electrode, parameter and dipole files copied into a fresh folder. The
/// dipole file loses its noise settings: the tests simulate the dipoles without noise.
struct ExampleFolder {
    ExampleFolder()
    {
        for (const char* name : {"electrodes64.elc", "sphere.par"})
            std::filesystem::copy_file(std::string(QUAZEL_EXAMPLES) + "/" + name, dir / name);
        std::istringstream dipoles(readBytes(std::string(QUAZEL_EXAMPLES) + "/two_dipoles.dip"));
        std::string kept;
        for (std::string line; std::getline(dipoles, line);)
            if (line.rfind("SNR=", 0) != 0 && line.rfind("RandomNumber", 0) != 0) kept += line + "\n";
        writeBytes(dir / "two_dipoles.dip", kept);
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    TempFolder dir;
};

/// The text of one record as the parameter file receives it.
inline std::string errorRecord(int code, const char* type, const char* origin, const char* description)
{
    char padded[16];
    std::snprintf(padded, sizeof padded, "%05d", code);
    return std::string("\n[Errors]\ncode= ") + padded + "\ntype= " + type + "\norigin= " + origin +
           "\ncode= " + description + "\n";
}

/// What was appended to a parameter file after its first `original` bytes.
inline std::string appended(const std::string& path, size_t original)
{
    const std::string all = readBytes(path);
    return all.size() > original ? all.substr(original) : std::string();
}

inline std::vector<float> readFloats(const std::string& path)
{
    const std::string bytes = readBytes(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

inline double distance(const float* a, const float* b)
{
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

/// Distance in mm of the single dipole of a fit's position file from the one at mm; huge
/// when the file does not hold exactly one position.
inline double fittedDistance(const std::string& positionFile, const float* mm)
{
    const std::vector<float> pos = readFloats(positionFile);
    return pos.size() == 3u ? distance(pos.data(), mm) : 1e30;
}

#endif
