// The system matrix of a four-shell sphere as the FEM simulator assembles it for the AMG
// solver (method 3: element matrices assembled at once, the reference node held by the
// penalty), written for the multigrid benchmarks:
//   write_sphere_system H voxel|fitted FILE
// meshes the sphere with elements of edge H mm (voxels, or surface-fitted radial layers),
// writes the matrix to FILE (binary CSR, see system_csr.h) and the 0-based node of the
// first electrode after the reference to FILE.load. The folder of FILE receives the
// simulator's log and the library's files; the hierarchy is only a Jacobi one there, since
// the matrix is all that is wanted.
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "testsupport/SphereHeadMesh.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"
#include "toolbox/linearalgebra/kavrint/bench/system_csr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[2]) != "voxel" && std::string(argv[2]) != "fitted")) {
        std::cerr << "usage: write_sphere_system H voxel|fitted FILE\n";
        return 2;
    }
    const double h = std::atof(argv[1]);
    const std::filesystem::path file = std::filesystem::absolute(argv[3]);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::current_path(file.parent_path());
    // Jacobi (no multigrid setup) and the elements assembled at once.
    std::ofstream("kavrint.inp") << "EPS_PCG 1e-8\nEPS_ITER 1e-8\nEPS_INT 1e-12\nEPS_MAT 1e-12\nALPHA 0.25\nBETA 0\n"
                                    "SOLVER 2\nSOLUTION_STRATEGY 2\nPRECOND_STEP 1\nCOARSE_SYSTEM 500\nCOARSE_SOLVER 1\n"
                                    "MAX_NUMBER_ITER 100\nMAX_NUMBER_SIZE 100000000\nMAX_NEIGHBOUR 100\nCOARSENING 1\n"
                                    "INTERPOLATION 1\nNORM 1\nCYCLE 1\nSMOOTHING_TYPE 1\nSMOOTHING_STEP 1\n"
                                    "ELEMENT_PRECOND 0\nELEMENT_KAPPA 5\nMATRIX_DIFF 0.001\nSHOW_DISPLAY 0\nCONV_FACTOR 0\n";
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    if (console < 0 || std::freopen("write_sphere_system.log", "w", stdout) == nullptr) return 1;

    anEEGSensorConfiguration_c sensors = spiralElectrodes(64);
    HexMeshStyle style;
    style.fitted = std::string(argv[2]) == "fitted";
    SphereHeadGenerator generator(h, sensors, fourShells, style);
    VorlixSim_c settings;
    settings.m_SolverMethod = 3;
    settings.m_Associativity = 0;
    SIM_SimulatorEEGMEGVorlixKavrint_c sim(sensors, generator, settings);
    std::filesystem::remove("kavrint.inp");  // it would configure later runs in this folder
    const SystemCsr system = SystemCsrOf(sim.amgSystem()->SystemMatrix());
    if (!WriteSystemCsr(system, file.string())) return 1;
    std::ofstream(file.string() + ".load") << sim.evaluationNodes()[1] << "\n";
    std::fflush(stdout);
    dprintf(console, "%s: nodes=%lld nnz=%lld load_node=%d\n", file.c_str(), static_cast<long long>(system.n),
            static_cast<long long>(system.nnz()), sim.evaluationNodes()[1]);
    return 0;
}
