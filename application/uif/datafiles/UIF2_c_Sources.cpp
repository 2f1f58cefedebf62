// Dipole source files: the fixed dipoles of a source simulation, read from an Ezu dipole
// file as the result writer produces it, and the noise options stored beside them.
#include "UIF2_c.h"

#include "UIF_DataFileSupport.h"
#include "fileio/FIL_IOEngine_c.h"
#include "noiseParameter_c.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

bool refuse(const char* message)
{
    std::cout << std::endl << message << std::endl;
    return false;
}

[[noreturn]] void noiseError(const std::string& file, const std::string& message)
{
    std::cout << std::endl << "Error in parameter file (" << file << "):" << std::endl << message << std::endl;
    std::exit(1);
}

/// A unit key, when present, must hold exactly the expected word.
bool unitIs(FIL_IOEngine_c& file, const char* key, const char* expected)
{
    if (!file.SearchItem(key)) return true;
    char word[FIL_maxTextItem + 1] = {};
    return file.ReadItem(key, word, String) && std::strcmp(word, expected) == 0;
}

void readNoise(FIL_IOEngine_c& file, const std::string& name, noiseParameter_c& noise)
{
    noise.generateNoise = false;
    float snr = 0.0f;
    if (!file.ReadItem("SNR=", &snr, Float)) return;
    noise.snr = snr;
    char word[FIL_maxTextItem + 1] = "rand";
    file.ReadItem("RandomNumberSource=", word, String);
    const std::string source = word;
    if (source == "rand") {
        noise.rndNums.use_c(-1, 1000);
    } else if (source.size() == 4 && source.compare(0, 3, "ran") == 0 && source[3] >= '0' && source[3] <= '3') {
        noise.rndNums.use_ran(source[3] - '0', 1, 1000);
    } else if (source == "file") {
        char path[FIL_maxTextItem + 1] = {};
        if (!file.ReadItem("RandomNumberFile=", path, String)) noiseError(name, "Missing filename for the random numbers");
        noise.rndNums.use_file(path, 0, 1000);
    } else if (source == "program") {
        char program[FIL_maxTextItem + 1] = {};
        if (!file.ReadItem("RandomNumberProgram=", program, String))
            noiseError(name, "Missing program for the random numbers");
        // Started directly, without a shell: the word names one program, never a command.
        noise.rndNums.use_program(program, 1000);
    } else {
        noiseError(name, "Unknown source for the random numbers: " + source);
    }
    float variance = -1.0f;
    noise.rndNumsVar = file.ReadItem("RandomNumberVariance=", &variance, Float) ? variance : -1.0f;
    noise.generateNoise = true;
}

}  // namespace

bool UIF2_c::uif2_read_sources(std::string inDipoleDataFileName, CON_Matrix_t<float>& outPositions,
                               CON_Matrix_t<float>& outDirections, CON_Matrix_t<float>& outMagnitudes,
                               noiseParameter_c& outNoiseParameters, DipoleInFileType_e FileType)
{
    std::cout << std::endl << "Read dipole data: " << inDipoleDataFileName << std::endl;
    if (FileType == VistaDipole) return refuse("Read FIL_Vista dipole data not implemented");
    if (FileType != EzuDipole) return refuse("Read dipole data only implemented for FileType == EzuIn");
    FIL_IOEngine_c file(inDipoleDataFileName);
    if (!file.openToRead()) {
        std::cout << std::endl << "Could not open ascii file " << inDipoleDataFileName << std::endl;
        return false;
    }
    if (!unitIs(file, "UnitPosition", "mm")) return refuse("Read dipole data only implemented for mm UnitPosition");
    if (!unitIs(file, "UnitMoment", "nAm")) return refuse("Read dipole data only implemented for nAm UnitMoment");
    int n = 0, T = 0;
    if (!file.ReadItem("NumberPositions=", &n, Int) || !file.ReadItem("NumberTimeSteps=", &T, Int)) return false;
    if (n < 0 || T < 0) return refuse("Read dipole data: negative number of dipoles or time steps");
    std::cout << "Number of Dipoles: " << n << std::endl << "Number of Samples: " << T << std::endl;

    auto readItem = [&](const char* key, CON_Matrix_t<float>& m, int columns) {
        return file.ReadItem(key, m, n, columns, Float) && m.height() == static_cast<unsigned>(n) &&
               m.length() == static_cast<unsigned>(columns);
    };
    bool ok = readItem("PositionsFixed", outPositions, 3);
    if (ok) outPositions *= 0.001f;
    ok = ok && readItem("Magnitudes", outMagnitudes, T);
    if (ok) outMagnitudes *= 1e-9f;
    ok = ok && readItem("MomentsFixed", outDirections, 3);
    if (!ok) return refuse("Read dipole data only implemented for Fixed Dipoles");
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) sum += outDirections[i][k] * outDirections[i][k];
        if (!(sum > 0.0f)) return refuse("Read dipole data: dipole orientation of length 0");
        const double inverse = 1.0 / std::sqrt(static_cast<double>(sum));
        for (int k = 0; k < 3; ++k) outDirections[i][k] = static_cast<float>(outDirections[i][k] * inverse);
        std::cout << "[SCALING] Scaling to SI units: dipole positions to m, magnitude to Am!" << std::endl;
    }
    readNoise(file, inDipoleDataFileName, outNoiseParameters);
    return true;
}
