// Fuzz target for the keyword text-file engine: the bytes become a keyword file, read
// with every read form under a few keys and measured; body-file names from the input must never
// reach outside the scratch folder, and no read (nor the reason of a failed one) may
// crash or overrun.
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string scratchFolder()
{
    return fuzzScratchFolder("keyword", [](const std::string& folder) {
        const char bytes[64] = {1, 2, 3, 4};
        writeFuzzBytes(folder + "/body.bin", bytes, sizeof bytes);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = scratchFolder() + "/input.txt";
    writeFuzzBytes(path, data, size);

    FIL_IOEngine_c engine(path);
    if (!engine.openToRead()) return 0;
    // Counts as a caller would take them from the same file.
    int n = 0;
    engine.ReadItem("N", &n, Int);
    const long rows = n, columns = size % 5;
    for (const char* key : {"K", "M", "N", "#"}) {
        int i;
        float x;
        double d;
        char text[FIL_maxTextItem + 1];
        engine.ReadItem(key, &i, Int);
        engine.ReadItem(key, &x, Float);
        engine.ReadItem(key, &d, Double);
        engine.ReadItem(key, text, String);
        engine.ReadItem(key, text, Char);
        CON_Vector_t<int> vi;
        engine.ReadItem(key, vi, rows, Int);
        CON_Vector_t<float> vf;
        engine.ReadItem(key, vf, 3, Float);
        CON_Matrix_t<double> md;
        engine.ReadItem(key, md, rows, columns, Double);
        CON_Matrix_t<unsigned int> mu;
        engine.ReadItem(key, mu, 2, 2, Int);
        CON_Matrix_t<char> labels;
        engine.ReadItem(key, labels, rows, 8, String);
        FIL_IOEngine_c::ItemExtent extent;
        engine.MeasureItem(key, 4, extent);
    }
    // The reason names keys, lines and words of the input: it must be a sound string.
    volatile size_t reasonLength = engine.failure().size();
    (void)reasonLength;
    return 0;
}
