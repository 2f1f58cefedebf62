// Fuzz target of the sample and text file readers: the input's first 17 bytes choose the
// sample width (low bit of byte 0: 2 or 3 bytes), the byte offset and the sample count
// (8 bytes each, least significant first); the rest is the file. A read must refuse a
// count that the file cannot hold before taking storage for it, and what it gives must
// be the file's own bytes.
#include "plugins/runtime/file_readers.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t littleEndian64(const uint8_t* bytes) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kChoices = 17;
    uint8_t choices[kChoices] = {};
    std::memcpy(choices, data, size < kChoices ? size : kChoices);
    const uint8_t* file = data + (size < kChoices ? size : kChoices);
    const size_t fileSize = size - (file - data);
    const int width = (choices[0] & 1) ? 3 : 2;
    const uint64_t offset = littleEndian64(choices + 1), count = littleEndian64(choices + 9);

    static const std::string path = fuzzScratchFolder("file-readers") + "/samples.bin";
    writeFuzzBytes(path, file, fileSize);

    std::vector<double> samples;
    const SampleRead result = readSamples(path, offset, count, width, samples);
    const bool fits = offset <= fileSize && count <= (fileSize - offset) / width;
    if ((result == SampleRead::ok) != fits) std::abort();
    if (result == SampleRead::ok) {
        if (samples.size() != count) std::abort();
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != sampleValue(file + offset + i * width, width)) std::abort();
    }

    std::string text;
    if (!readWholeFile(path, text) || text.size() != fileSize ||
        (fileSize && std::memcmp(text.data(), file, fileSize) != 0))
        std::abort();
    textNumbers(text);
    return 0;
}
