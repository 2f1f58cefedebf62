// Prints the FEM simulator's agreement with the analytic sphere series (RDM, MAG) for
// radial and tangential dipoles at eccentricities 0.5 and 0.9, on the four-shell sphere or
// other radii and conductivities of four shells, meshed with hexahedra of about h mm: plain
// or node-shifted voxels, or surface-fitted (see SphereMeshes.h).
// Not a test: the 2 mm meshes have 0.4 to 0.8 million nodes and take minutes.
//
//   fem_accuracy_table h [--shift t | --fitted] [--radii r0,r1,r2,r3] [--sigma s0,s1,s2,s3] [--method m]
//                        [--subtraction] [--tetrahedra] [--electrodes n] [--dump file]
//
// --radii in mm and --sigma in S/m, outermost first (default 92,86,80,78 and 0.43,0.01,1.79,0.33);
// the electrodes stay on r = 92 mm. --subtraction: the subtraction dipole model instead of Venant
// (on hexahedra it takes axis-aligned boxes only); --tetrahedra: every hexahedron split into six.
// --dump writes the mesh electrodes, the dipoles and both potential sets for
// check_series_reference.py. The kernel's log files go to a temporary folder.
#include "toolbox/simulator/fem/simulator/tests/SeriesComparison.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: fem_accuracy_table h [--shift t | --fitted] [--radii r0,r1,r2,r3] [--sigma s0,s1,s2,s3] "
                     "[--method m] [--subtraction] [--tetrahedra] [--electrodes n] [--dump file]\n";
        return 2;
    }
    const double h = std::atof(argv[1]);
    HexMeshStyle style;
    int method = 3, electrodes = 32, dipoleModel = 0;
    bool tetrahedra = false;
    SphereShells shells = fourShells;
    auto four = [](const char* text, double* out) {
        return std::sscanf(text, "%lf,%lf,%lf,%lf", &out[0], &out[1], &out[2], &out[3]) == 4;
    };
    std::string dumpFile;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--shift" && hasValue)
            style.shift = std::atof(argv[++a]);
        else if (arg == "--fitted")
            style.fitted = true;
        else if (arg == "--subtraction")
            dipoleModel = 2;
        else if (arg == "--tetrahedra")
            tetrahedra = true;
        else if (arg == "--method" && hasValue)
            method = std::atoi(argv[++a]);
        else if (arg == "--electrodes" && hasValue)
            electrodes = std::atoi(argv[++a]);
        else if (arg == "--dump" && hasValue)
            dumpFile = std::filesystem::absolute(argv[++a]).string();
        else if ((arg == "--sigma" || arg == "--radii") && hasValue) {
            if (!four(argv[++a], arg == "--sigma" ? shells.sigma : shells.radii)) {
                std::cerr << arg << " needs four comma-separated values\n";
                return 2;
            }
        }
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    fek::resetKernelState();
    VorlixSim_c s;
    s.m_SolverMethod = method;
    s.m_DipoleModel = dipoleModel;
    s.m_Associativity = 1;  // electrodes - 1 solves, then every dipole from the stored rows
    s.m_ToleranceForwardSolution = 1e-9;
    const auto start = std::chrono::steady_clock::now();
    SphereModel model(h, electrodes, s, shells, style, tetrahedra);
    std::ofstream dump;
    if (!dumpFile.empty()) {
        dump.open(dumpFile);
        dump.precision(17);
    }
    const std::vector<SeriesComparison> rows = compareWithSeries(model, dumpFile.empty() ? nullptr : &dump);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double* radius = shells.radii;
    const double* sigma = shells.sigma;
    const std::string mesh = (style.fitted ? "surface-fitted" : "voxels, node shift " + std::to_string(style.shift)) +
                             (tetrahedra ? ", split into tetrahedra" : "");
    std::printf("shells %g/%g/%g/%g mm of %g/%g/%g/%g S/m, %g mm hexahedra, %s: %d nodes, %d elements, "
                "%d electrodes, method %d, %s, %.0f s\n",
                radius[0], radius[1], radius[2], radius[3], sigma[0], sigma[1], sigma[2], sigma[3], h, mesh.c_str(),
                model.generator.getGrid().n_GridNodes, model.generator.getGrid().n_GridElements, electrodes, method,
                dipoleModel == 2 ? "subtraction" : "Venant", seconds);
    std::printf("  %-10s %5s %8s %8s\n", "dipole", "ecc", "RDM", "MAG");
    for (const SeriesComparison& r : rows)
        std::printf("  %-10s %5.1f %8.4f %8.4f\n", r.kind.c_str(), r.eccentricity, r.rdm, r.mag);
    fek::resetKernelState();
    std::filesystem::current_path(previous);
    return 0;
}
