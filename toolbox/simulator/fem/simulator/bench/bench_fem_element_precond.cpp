// The element path of the AMG library on the surface-fitted four-shell sphere: the
// simulator's hexahedron matrices (kernel) taken into the element store, assembled, and
// preconditioned with code 0 (what the simulator passes: no element is replaced), code 2
// (start matrices) and code 1 (full matrices), each on a fresh store.
//   bench_fem_element_precond FOLDER H...
// One line of key=value results per edge length H (mm): CPU seconds of taking the elements
// in, of the assembly and of the preconditioning per code, each also in µs per unknown, the
// elements that are not M-matrices and the classes formed. Each figure is the least of three
// runs, the one a shared machine inflates least. The simulator's own output goes to
// FOLDER/simulator.log.
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "toolbox/simulator/fem/simulator/tests/KernelElementMatrices.h"
#include "testsupport/SphereHeadMesh.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

double cpuSince(std::clock_t c) { return static_cast<double>(std::clock() - c) / CLOCKS_PER_SEC; }

struct Figures {
    double input = 0, assemble = 0, precond = 0;
    int candidates = 0, classes = 0;
};

/// A fresh store of the elements (row-major matrices) with code y, assembled and
/// preconditioned.
Figures elementPath(Grid_c& g, const std::vector<std::vector<double>>& matrices, int y)
{
    RS_AMG::ResetControlValues();
    const int n = g.n_GridNodes, e = g.n_GridElements;
    const int32_t* counts = g.getGridElementNumberNodes();
    int32_t* nodes = g.getGridElementNodes();
    Figures f;
    RS_AMG::ElementMatrix store(e, n, 1, 0);
    std::vector<double> packed(64);
    std::clock_t c = std::clock();
    for (int k = 1; k <= e; ++k) {
        const std::vector<double>& m = matrices[static_cast<size_t>(k - 1)];
        std::copy(m.begin(), m.end(), packed.begin());  // the caller's buffer, as the simulator's
        store.SetElement(packed.data(), nodes + 8 * (k - 1), k, counts[k - 1], y, 1, 1);
    }
    f.input = cpuSince(c);
    RS_AMG::SparseMatrix system(n, 0);
    c = std::clock();
    store.Assemble(system);
    f.assemble = cpuSince(c);
    for (int k = 1; k <= e; ++k) {
        const RS_AMG::FullMatrix& m = *store.Element(k).mat;
        if (m.GetMaxDiag() > 0 && !m.IsMMatrix()) ++f.candidates;
    }
    RS_AMG::ElementPrecond precond(e);
    c = std::clock();
    precond.Calc(store);
    f.precond = cpuSince(c);
    for (int k = 1; k <= e; ++k) f.classes = std::max(f.classes, precond.ClassOf(k));
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_fem_element_precond FOLDER H...\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    if (console < 0 || std::freopen("simulator.log", "w", stdout) == nullptr) return 1;
    for (int a = 2; a < argc; ++a) {
        const double h = std::atof(argv[a]);
        anEEGSensorConfiguration_c sensors = spiralElectrodes(64);
        SphereHeadGenerator generator(h, sensors, fourShells, HexMeshStyle{0.0, true});
        VorlixSim_c settings;
        settings.m_SolverMethod = 1;  // the kernel's records and the grid, no AMG system
        settings.m_Associativity = 0;
        SIM_SimulatorEEGMEGVorlixKavrint_c sim(sensors, generator, settings);
        Grid_c& g = generator.getGrid();
        const int n = g.n_GridNodes, e = g.n_GridElements;
        const std::vector<std::vector<double>> matrices = kernelElementMatrices(g);
        auto leastOfThree = [&](int y) {
            Figures f = elementPath(g, matrices, y);
            for (int run = 1; run < 3; ++run) {
                const Figures again = elementPath(g, matrices, y);
                f.input = std::min(f.input, again.input);
                f.assemble = std::min(f.assemble, again.assemble);
                f.precond = std::min(f.precond, again.precond);
            }
            return f;
        };
        const Figures none = leastOfThree(0), start = leastOfThree(2), full = leastOfThree(1);
        const double micro = 1e6 / n;
        std::cout << std::flush;
        dprintf(console,
                "h=%.1f nodes=%d elements=%d not_m_matrices=%d classes=%d input_s=%.3f assemble_s=%.3f precond0_s=%.3f "
                "precond2_s=%.3f precond1_s=%.3f input_us=%.2f assemble_us=%.2f precond0_us=%.3f precond2_us=%.2f "
                "precond1_us=%.2f\n",
                h, n, e, start.candidates, start.classes, none.input, none.assemble, none.precond, start.precond,
                full.precond, none.input * micro, none.assemble * micro, none.precond * micro, start.precond * micro,
                full.precond * micro);
    }
    return 0;
}
