// Prints a GDF file as libgdf reads it: "rate R", "labels ...", then one line of physical
// values per sample. Built only when libgdf is installed; used by check_gdf_readers.py.
#include <GDF/Reader.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    gdf::Reader reader;
    reader.open(argv[1]);
    const gdf::GDFHeaderAccess& header = reader.getHeaderAccess_readonly();
    const size_t channels = header.getNumSignals();
    std::printf("rate %u\nlabels", header.getSignalHeader_readonly(0).get_samplerate());
    for (size_t c = 0; c < channels; ++c)
        std::printf(" %s", header.getSignalHeader_readonly(c).get_label().c_str());
    std::printf("\n");
    std::vector<std::vector<double>> signals;
    reader.getSignals(signals);
    for (size_t s = 0; s < signals[0].size(); ++s) {
        for (size_t c = 0; c < channels; ++c) std::printf("%s%.9g", c ? " " : "", signals[c][s]);
        std::printf("\n");
    }
    return 0;
}
