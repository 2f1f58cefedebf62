// Fuzz target for the Ezu grid readers: the bytes become one keyword file, read as a
// head model (whose boundary names may point at itself or at a small side file), as a
// boundary, and as a surface and a volume source space, through the readers and the
// generators. Reading errors are Errors of code 19; nothing may crash, overrun or take
// storage the file does not account for.
#include "dorvane_toolbox/grid/anBEMGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string scratchFolder()
{
    return fuzzScratchFolder("ezu-grid", [](const std::string& folder) {
        // A side file of 24 four-byte values for keys that name "body.bin".
        const unsigned values[24] = {0, 1, 2, 1, 2, 3, 2, 3, 0, 3, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 1, 0, 2, 3};
        writeFuzzBytes(folder + "/body.bin", values, sizeof values);
    });
}

void expectCode19(const Error& e)
{
    if (e.code != wq_error_bsspm) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = scratchFolder() + "/input.txt";
    writeFuzzBytes(path, data, size);

    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;

    anBEMGridGeneratorEzu_c head(path);
    head.generate_n_Grids();
    CON_Matrix_t<float> positions, moments;
    CON_Matrix_t<unsigned int> elements;
    CON_Vector_t<int> patches;
    for (auto compartment : {anBEMGridGeneratorEzu_c::brain, anBEMGridGeneratorEzu_c::skull,
                             anBEMGridGeneratorEzu_c::scalp}) {
        try {
            head.readHeadModel(path, positions, elements, compartment);
        } catch (const Error& e) {
            expectCode19(e);
        }
    }
    try {
        head.readBoundary(path, positions, elements);
    } catch (const Error& e) {
        expectCode19(e);
    }

    anSourceSpaceSurfaceGridGeneratorEzu_c surface(path);
    try {
        Grid_c& grid = surface.generateGrid();
        // Every stored element node must name a node of the grid.
        const CON_Vector_t<int>& nodes = grid.getGridElementNodesList();
        for (unsigned i = 0; i < nodes.length(); ++i)
            if (nodes[static_cast<int>(i)] < 0 || nodes[static_cast<int>(i)] > grid.getNumberofGridNodes()) std::abort();
    } catch (const Error& e) {
        expectCode19(e);
    }

    anSourceSpaceVolumeGridGeneratorEzu_c volume(path);
    Grid_c& grid = volume.generateGrid();
    const CON_Vector_t<int>& nodes = grid.getGridElementNodesList();
    for (unsigned i = 0; i < nodes.length(); ++i)
        if (nodes[static_cast<int>(i)] < 1 || nodes[static_cast<int>(i)] > grid.getNumberofGridNodes()) std::abort();
    try {
        volume.readSourceSpace(path, positions, elements);
    } catch (const Error& e) {
        expectCode19(e);
    }
    return 0;
}
