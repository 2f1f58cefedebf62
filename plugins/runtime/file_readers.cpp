/*
 * Reads packed integer samples from part of a binary file, pulls numbers out of text, and loads
 * whole files. readSamples checks the file's size, reads all the raw bytes at once and decodes
 * them with sampleValue; textNumbers works on text already in memory, such as readWholeFile gives.
 */
#include "plugins/runtime/file_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int32_t sampleValue(const unsigned char* b, int width) {
    if (width == 2) return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    // Any width other than 2 is read as 3 bytes. Bit 23 is the sign: FF FF FF is 0xFFFFFF -
    // 0x1000000 = -1.
    const uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16);
    return (u & 0x800000u) ? static_cast<int32_t>(u) - 0x1000000 : static_cast<int32_t>(u);
}

SampleRead readSamples(const std::string& path, uint64_t offset, uint64_t count, int width, std::vector<double>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return SampleRead::cannotOpen;
    struct stat st {};
    SampleRead result = SampleRead::tooShort;
    // Only a regular file has a size to check against; a pipe, for instance, ends as tooShort.
    const bool sized = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t size = sized ? static_cast<uint64_t>(st.st_size) : 0;
    // offset <= size comes first so that the subtraction cannot wrap. With 10 bytes, offset 4 and
    // width 3, at most 2 samples fit.
    if (sized && offset <= size && count <= (size - offset) / static_cast<uint64_t>(width) &&
        fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
        std::vector<unsigned char> raw(static_cast<std::size_t>(count) * width);
        if (std::fread(raw.data(), 1, raw.size(), f) == raw.size()) {
            out.resize(static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = sampleValue(&raw[i * width], width);
            result = SampleRead::ok;
        }
    }
    std::fclose(f);
    return result;
}

std::vector<double> textNumbers(const std::string& text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Only the first character of a line is tested. "1;2,x" gives 1, 2 and 0.
        if (text[start] != '#') {
            std::string line = text.substr(start, end - start);
            for (std::size_t p = 0; p < line.size();) {
                const std::size_t from = line.find_first_not_of(";, \r", p);
                if (from == std::string::npos) break;
                std::size_t to = line.find_first_of(";, \r", from);
                if (to == std::string::npos) to = line.size();
                const std::string token = line.substr(from, to - from);
                numbers.push_back(std::strtod(token.c_str(), nullptr));
                p = to;
            }
        }
        start = end + 1;
    }
    return numbers;
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    text.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before fclose.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
