// Dipole source files: the fixed dipoles of a source simulation, read from an Ezu dipole
// file as the result writer produces it, and the noise options stored beside them.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "application/uif/datafiles/noiseParameter_c.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

/// The console line of a refused file and the reason for standard error; false.
bool refuse(const char* message, const std::string& reason, UIF_FailureNote& failure)
{
    std::cout << std::endl << message << std::endl;
    return failure.note(reason);
}

/// An error in the noise options: the console lines, and the reason; false.
bool noiseError(const std::string& file, const std::string& message, const std::string& hint,
                UIF_FailureNote& failure)
{
    std::cout << std::endl << "Error in parameter file (" << file << "):" << std::endl << message << std::endl;
    return failure.note(message + " (" + hint + ")");
}

/// A unit key, when present, must hold exactly the expected word.
bool unitIs(FIL_IOEngine_c& file, const char* key, const char* expected, std::string& found)
{
    if (!file.SearchItem(key)) return true;
    char word[FIL_maxTextItem + 1] = {};
    if (!file.ReadItem(key, word, String)) return false;
    found = word;
    return found == expected;
}

/// A real noise setting must be a finite number when it is given.
bool finiteSetting(FIL_IOEngine_c& file, const char* key, float& value, bool& given, std::string& why)
{
    given = file.ReadItem(key, &value, Float);
    if (!given || std::isfinite(value)) return true;
    why = std::string(key) + " holds " + (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") +
          ": it must be a finite number";
    return false;
}

/// The noise options after the dipoles. Errors give false with their reason; no program
/// is started here (noiseParameter_c::startProgram does that when the noise is made).
bool readNoise(FIL_IOEngine_c& file, const std::string& name, noiseParameter_c& noise, UIF_FailureNote& failure)
{
    noise.generateNoise = false;
    // A source that cannot be read is this reader's failure, never the end of the process.
    noise.rndNums.terminateOnIOError = false;
    float snr = 0.0f;
    bool given = false;
    std::string why;
    if (!finiteSetting(file, "SNR=", snr, given, why))
        return refuse("Read dipole data: SNR= is no finite number", why, failure);
    if (!given) return true;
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
        if (!file.ReadItem("RandomNumberFile=", path, String))
            return noiseError(name, "Missing filename for the random numbers",
                              "RandomNumberSource= file needs RandomNumberFile=", failure);
        if (!noise.rndNums.use_file(path, 0, 1000)) {
            const std::string cannot = uif_openFailure(path);
            return refuse("Read dipole data: the random numbers cannot be read",
                          std::string("RandomNumberFile= ") + path + ": " +
                              (cannot.empty() ? "holds no 4-byte number" : cannot), failure);
        }
    } else if (source == "program") {
        char program[FIL_maxTextItem + 1] = {};
        if (!file.ReadItem("RandomNumberProgram=", program, String))
            return noiseError(name, "Missing program for the random numbers",
                              "RandomNumberSource= program needs RandomNumberProgram=", failure);
        // Started directly, without a shell, when the noise is made: the word names one
        // program, never a command.
        noise.program = program;
    } else {
        return noiseError(name, "Unknown source for the random numbers: " + source,
                          "the sources are rand, ran0 to ran3, file and program", failure);
    }
    float variance = -1.0f;
    if (!finiteSetting(file, "RandomNumberVariance=", variance, given, why))
        return refuse("Read dipole data: RandomNumberVariance= is no finite number", why, failure);
    noise.rndNumsVar = given ? variance : -1.0f;
    noise.generateNoise = true;
    return true;
}

/// Why the fixed-dipole items could not be read; for a missing item, the model that the
/// file holds instead.
std::string fixedItemsMissing(FIL_IOEngine_c& file)
{
    std::string why = file.failure();
    if (why.compare(0, 19, "no line begins with") != 0) return why;
    why = "only fixed dipoles can be simulated: " + why;
    if (file.SearchItem("MomentsRotating"))
        why += file.SearchItem("PositionsMoving") ? " (the file holds moving dipoles)" : " (the file holds rotating dipoles)";
    return why;
}

}  // namespace

bool UIF2_c::uif2_read_sources(std::string inDipoleDataFileName, CON_Matrix_t<float>& outPositions,
                               CON_Matrix_t<float>& outDirections, CON_Matrix_t<float>& outMagnitudes,
                               noiseParameter_c& outNoiseParameters, DipoleInFileType_e FileType)
{
    std::cout << std::endl << "Read dipole data: " << inDipoleDataFileName << std::endl;
    if (FileType == VistaDipole)
        return refuse("Read FIL_Vista dipole data not implemented",
                      "dipole files of the Vista form cannot be read (DipoleIn= 2 selects the Ezu form)", failure());
    if (FileType != EzuDipole)
        return refuse("Read dipole data only implemented for FileType == EzuIn",
                      "only Ezu dipole files can be read (DipoleIn= 2)", failure());
    FIL_IOEngine_c file(inDipoleDataFileName);
    if (!file.openToRead()) {
        std::cout << std::endl << "Could not open ascii file " << inDipoleDataFileName << std::endl;
        return false;
    }
    std::string unit;
    if (!unitIs(file, "UnitPosition", "mm", unit))
        return refuse("Read dipole data only implemented for mm UnitPosition", "UnitPosition must be mm, not '" + unit + "'",
                      failure());
    if (!unitIs(file, "UnitMoment", "nAm", unit))
        return refuse("Read dipole data only implemented for nAm UnitMoment", "UnitMoment must be nAm, not '" + unit + "'",
                      failure());
    int n = 0, T = 0;
    if (!file.ReadItem("NumberPositions=", &n, Int) || !file.ReadItem("NumberTimeSteps=", &T, Int))
        return failure().note(file.failure());
    if (n < 0 || T < 0)
        return refuse("Read dipole data: negative number of dipoles or time steps",
                      "a negative count: NumberPositions= " + std::to_string(n) + ", NumberTimeSteps= " + std::to_string(T),
                      failure());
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
    if (!ok) return refuse("Read dipole data only implemented for Fixed Dipoles", fixedItemsMissing(file), failure());
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) sum += outDirections[i][k] * outDirections[i][k];
        if (!(sum > 0.0f))
            return refuse("Read dipole data: dipole orientation of length 0",
                          "the orientation of dipole " + std::to_string(i + 1) + " has length 0", failure());
        const double inverse = 1.0 / std::sqrt(static_cast<double>(sum));
        for (int k = 0; k < 3; ++k) outDirections[i][k] = static_cast<float>(outDirections[i][k] * inverse);
        std::cout << "[SCALING] Scaling to SI units: dipole positions to m, magnitude to Am!" << std::endl;
    }
    return readNoise(file, inDipoleDataFileName, outNoiseParameters, failure());
}
