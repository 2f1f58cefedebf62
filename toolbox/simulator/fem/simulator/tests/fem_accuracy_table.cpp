// Prints the FEM simulator's agreement with the analytic sphere series (RDM, MAG) for
// radial and tangential dipoles at eccentricities 0.5 and 0.9, on the four-shell sphere or
// a homogeneous one, meshed with hexahedra of edge h mm (plain voxels or node-shifted).
// Not a test: the 2 mm four-shell mesh has about 400k nodes and takes minutes.
//
//   fem_accuracy_table h [--shift t] [--homogeneous] [--method m] [--electrodes n] [--dump file]
//
// --dump writes the mesh electrodes, the dipoles and both potential sets for
// check_series_reference.py. The kernel's log files go to a temporary folder.
#include "SeriesComparison.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: fem_accuracy_table h [--shift t] [--homogeneous] [--method m] [--electrodes n] [--dump file]\n";
        return 2;
    }
    const double h = std::atof(argv[1]);
    double shift = 0.0;
    int method = 3, electrodes = 32;
    bool homogeneous = false;
    std::string dumpFile;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--shift" && hasValue)
            shift = std::atof(argv[++a]);
        else if (arg == "--method" && hasValue)
            method = std::atoi(argv[++a]);
        else if (arg == "--electrodes" && hasValue)
            electrodes = std::atoi(argv[++a]);
        else if (arg == "--dump" && hasValue)
            dumpFile = std::filesystem::absolute(argv[++a]).string();
        else if (arg == "--homogeneous")
            homogeneous = true;
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    const double sameEverywhere[4] = {0.33, 0.33, 0.33, 0.33};
    const double* sigma = homogeneous ? sameEverywhere : shellConductivities;

    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    fek::resetKernelState();
    VorlixSim_c s;
    s.m_SolverMethod = method;
    s.m_Associativity = 1;  // electrodes - 1 solves, then every dipole from the stored rows
    s.m_ToleranceForwardSolution = 1e-9;
    const auto start = std::chrono::steady_clock::now();
    SphereModel model(h, electrodes, s, sigma, shift);
    std::ofstream dump;
    if (!dumpFile.empty()) {
        dump.open(dumpFile);
        dump.precision(17);
    }
    const std::vector<SeriesComparison> rows = compareWithSeries(model, sigma, dumpFile.empty() ? nullptr : &dump);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%s sphere, %g mm hexahedra, node shift %g: %d nodes, %d elements, %d electrodes, method %d, %.0f s\n",
                homogeneous ? "homogeneous" : "four-shell", h, shift, model.generator.getGrid().n_GridNodes,
                model.generator.getGrid().n_GridElements, electrodes, method, seconds);
    std::printf("  %-10s %5s %8s %8s\n", "dipole", "ecc", "RDM", "MAG");
    for (const SeriesComparison& r : rows)
        std::printf("  %-10s %5.1f %8.4f %8.4f\n", r.kind.c_str(), r.eccentricity, r.rdm, r.mag);
    fek::resetKernelState();
    std::filesystem::current_path(previous);
    return 0;
}
