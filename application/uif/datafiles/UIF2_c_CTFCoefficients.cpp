// CTF balancing coefficients: S measurement sensors and F references on the first line,
// then one line of S + F coefficients per measurement sensor.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

/// Coefficients beyond this many are no balancing any CTF system needs.
constexpr double kMaxCoefficients = 1e8;

bool giveUp(VorlixSim_c& settings, const std::string& reason, bool fullStop = false)
{
    std::cerr << reason << std::endl
              << (fullStop ? "CTF balancing will not be performed." : "CTF balancing will not be performed!") << std::endl;
    settings.m_CTFBalancing = false;
    return false;
}

}  // namespace

bool UIF2_c::uif2_read_CTFCoeffMatrix(InverseParameters_c& inInverseParameters)
{
    VorlixSim_c& s = inInverseParameters.m_VorlixSimSettings;
    const std::string& name = s.m_CTFCoeffMatrixFilename;
    std::ifstream in(name);
    if (!in) return giveUp(s, "Couldn't open file " + name + "!");
    std::string line;
    if (!std::getline(in, line)) return giveUp(s, "Couldn't read first line of " + name + "!");
    std::istringstream first(line);
    long sensors = 0, references = 0;
    // Every sensor needs its own line: a count beyond the file's bytes cannot be right.
    const long long bytes = uif_fileBytes(name);
    if (!(first >> sensors) || sensors < 0 || (bytes >= 0 && sensors > bytes))
        return giveUp(s, "Couldn't read valid value for number of MEG measurement sensors from first line of file " + name + "!");
    // Each reference has a coefficient on the sensor lines: neither count can be larger
    // than the file's bytes (short lines may leave coefficients 0, but not a whole
    // reference count that the file could not even write once).
    if (!(first >> references) || references < 0 || (bytes >= 0 && references > bytes) ||
        static_cast<double>(sensors) * static_cast<double>(sensors + references) > kMaxCoefficients)
        return giveUp(s, "Couldn't read valid value for number of MEG references from first line of file " + name + "!");
    s.m_NumberMEGReferences = static_cast<int>(references);
    std::cout << "[CTFBalancing] Number of MEG references: " << references << std::endl;
    const int columns = static_cast<int>(sensors + references);
    s.m_CTFCoeffMatrix.allocate(sensors, columns);
    for (int r = 0; r < sensors; ++r)
        for (int c = 0; c < columns; ++c) s.m_CTFCoeffMatrix[r][c] = 0.0;
    long lines = 0;
    // Lines after the last sensor have no row and are ignored.
    while (lines < sensors && std::getline(in, line)) {
        std::istringstream values(line);
        double value = 0.0;
        for (int c = 0; c < columns && values >> value; ++c) s.m_CTFCoeffMatrix[static_cast<int>(lines)][c] = value;
        ++lines;
    }
    if (lines < sensors)
        return giveUp(s, "Not enough coefficients for all " + std::to_string(sensors) +
                             " MEG measurement sensors! Found only coefficients for " + std::to_string(lines) + " sensors!",
                      true);
    return true;
}
