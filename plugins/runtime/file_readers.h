// File readers of the runtime plug-ins: raw little-endian 16-bit and 24-bit samples
// (pullshort, read_int24) and every number of a text file (textnum). The core of those
// plug-ins (no MEX calls).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SampleRead { ok, cannotOpen, tooShort };

/// Reads count samples of width bytes (2 or 3: two's complement, least significant byte
/// first) from offset (bytes from the start of the file); out gets the stored integers
/// as doubles, unscaled. The count is checked against the bytes the file holds before any
/// storage is taken for them; a file too short for them gives tooShort.
SampleRead readSamples(const std::string& path, uint64_t offset, uint64_t count, int width, std::vector<double>& out);

/// One sample of width bytes as a signed value.
int32_t sampleValue(const unsigned char* bytes, int width);

/// The numbers of a text in reading order: tokens separated by ';', ',', blank, line
/// feed or carriage return, on lines of any length not beginning with '#'; a token that
/// is no number gives 0.
std::vector<double> textNumbers(const std::string& text);

/// The whole file; false when it does not open or cannot be read.
bool readWholeFile(const std::string& path, std::string& text);
