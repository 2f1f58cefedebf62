// Fuzz target: the legacy card-file readers (alfa-teta-u, bearing surface, surface
// elements, parameter geometry, node order) on one arbitrary file with small fixed
// arrays. A reader may refuse (KernelFailure) but must not crash or write past the arrays.
#include "toolbox/simulator/fem/legacy/FEL_CardReaders.h"
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Writes the input to one file and runs the card readers on it in seven rounds. Each round starts
// from a reset kernel state and new arrays, so its result does not hang on the round before. A
// KernelFailure counts as a proper refusal and the next round goes on; other exceptions leave the
// function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the scratch folder is requested once per process and not for every input.
    static const std::string path = fuzzScratchFolder("legacycards") + "/input";
    writeFuzzBytes(path, data, size);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    constexpr int32_t nele = 4, mxkn = 12, nnodes = 6;
    for (int reader = 0; reader < 7; ++reader) {
        fek::resetKernelState();
        // Allocated with exactly the sizes passed to the readers, so a memory checker can notice
        // an access just past the end.
        std::vector<int32_t> itype(nele), knot(nele * mxkn), nanz(nele), seam(nele), transform(nnodes), par(nele);
        std::vector<double> alfa(nele, 1.0), teta(nele, 2.0), xyz(nnodes * 3), ang(nnodes * 2);
        try {
            switch (reader) {
            case 0: fel::countAlfaTetaElements(path); break;
            case 1: fel::readAlfaTeta(path, itype.data(), knot.data(), nanz.data(), alfa.data(), teta.data(), nele, mxkn); break;
            case 2: {
                int32_t n = 0, e = 0, d = 0;
                double diameter = 0, width = 0;
                fel::readBearingControl(path, n, e, d, diameter, width);
                // The counts read here are not used below: the surface reader gets the real array
                // sizes, which the file may contradict. If this call refuses, the surface reader
                // is skipped for this input.
                fel::readBearingSurface(path, knot.data(), transform.data(), itype.data(), seam.data(), nanz.data(),
                                        xyz.data(), ang.data(), nnodes, nele, 3, 2.0);
                break;
            }
            case 3: fel::countSurfaceLines(path); break;
            case 4: fel::readSurfaceElements(path, knot.data(), itype.data(), nanz.data(), mxkn, nele); break;
            case 5: {
                int32_t order[8];
                fel::readNodeOrder(order, 8, path);
                break;
            }
            default:
                fel::readParameterGeometry(path, itype.data(), knot.data(), nanz.data(), xyz.data(), par.data(), nele,
                                           mxkn, nnodes, 3);
                break;
            }
        } catch (const fek::KernelFailure&) {
        }
    }
    return 0;
}
