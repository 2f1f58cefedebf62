// The FE transfer-matrix checksum text formed apart from the code under test: the mean of
// the nodes' x coordinates, each divided by the node count before it is added in node
// order, as its eight bytes from the lowest in lower-case hexadecimal without leading zeros.
#ifndef UIF_PROCEDURES_TESTS_CHECKSUMTEXT_H
#define UIF_PROCEDURES_TESTS_CHECKSUMTEXT_H

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

inline std::string meanXChecksum(const std::vector<double>& x)
{
    double mean = 0.0;
    for (double v : x) mean += v / static_cast<double>(x.size());
    unsigned char bytes[sizeof mean];
    std::memcpy(bytes, &mean, sizeof mean);
    std::ostringstream text;
    text << std::hex;
    for (unsigned char b : bytes) text << static_cast<unsigned>(b);
    return text.str();
}

#endif
