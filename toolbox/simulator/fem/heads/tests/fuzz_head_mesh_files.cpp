// Fuzz target for the FEM mesh readers: the bytes become one file, read as a Vista head
// volume, BEM file and source spaces, and (through the kernel's file slots) as a Morvak
// head volume with its conductivity and node files and as Morvak source spaces. Failures
// must be Errors of code wq_error_grid; nothing may crash, overrun, end the process or
// take storage the file does not account for.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/heads/anVistaSourceSpaceGridGenerators_c.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVista_c.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVorlix_c.h"
#include "toolbox/simulator/fem/heads/anVorlixSourceSpaceGridGenerators_c.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <class Body>
void expectGridFailureOnly(Body&& body)
{
    try {
        body();
    } catch (const Error& e) {
        if (e.code != wq_error_grid) std::abort();
    }
}

/// Every element node of a fixed-stride grid names a node of it.
void checkElements(Grid_c& grid, int stride)
{
    const int* nodes = grid.getGridElementNodes();
    const int* counts = grid.getGridElementNumberNodes();
    for (int e = 0; e < grid.n_GridElements; ++e)
        for (int k = 0; k < counts[e]; ++k)
            if (nodes[stride * e + k] < 1 || nodes[stride * e + k] > grid.n_GridNodes) std::abort();
}

anEEGSensorConfiguration_c electrodes()
{
    anEEGSensorConfiguration_c set;
    CON_Vector_t<double> p;
    p.allocate(3);
    p[2] = 0.02;
    set.addEEGElectrode("Cz", p);
    p[0] = 0.01;
    set.addEEGElectrode("DEPTH1", p);
    return set;
}

CON_Vector_t<double> conductivities()
{
    CON_Vector_t<double> v;
    v.allocate(2);
    v[0] = 0.33, v[1] = 0.0042;
    return v;
}

CON_Vector_t<int> labels()
{
    CON_Vector_t<int> v;
    v.allocate(4);
    v[0] = 3, v[1] = 1, v[2] = 3, v[3] = 0;  // label 3 takes a tensor
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzScratchFolder("fem-heads") + "/input";
    writeFuzzBytes(path, data, size);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    fek::resetKernelState();
    anEEGSensorConfiguration_c set = electrodes(), none;

    expectGridFailureOnly([&] {
        anVolumeGridGeneratorVista_c g(path, set, conductivities(), labels());
        checkElements(g.generateGrid(), 8);
    });
    expectGridFailureOnly([&] {
        anBEMGridGeneratorVista_c g(path);
        g.generate_n_Grids();
    });
    expectGridFailureOnly([&] {
        anSourceSpaceSurfaceGridGeneratorVista_c g(path, 2);
        checkElements(g.generateGrid(), 4);
    });
    expectGridFailureOnly([&] {
        anSourceSpaceVolumeGridGeneratorVista_c g(path);
        checkElements(g.generateGrid(), 8);
    });

    // Morvak: the input is the geometry and every side file at once.
    for (int slot : {6, 11, 12}) fek::setFileName(slot, path);
    expectGridFailureOnly([&] {
        anVolumeGridGeneratorVorlix_c g(path, set, path, conductivities());
        checkElements(g.generateGrid(), 8);
    });
    expectGridFailureOnly([&] {
        anVolumeGridGeneratorVorlix_c g(none, 0, 0);
        fek::setFileName(2, path);
        fek::setFileName(5, path);
        checkElements(g.generateGrid(), 8);
    });
    expectGridFailureOnly([&] {
        anSourceSpaceSurfaceGridGeneratorVorlix_c g(path, 1);
        checkElements(g.generateGrid(), 4);
    });
    expectGridFailureOnly([&] {
        anSourceSpaceVolumeGridGeneratorVorlix_c g(path);
        checkElements(g.generateGrid(), 8);
    });
    return 0;
}
