// The EEG transfer matrix of a four-shell sphere with AMG-PCG (method 3), the measurement
// behind run_transfer_benchmark.sh:
//   bench_fem_transfer H ELECTRODES SAMPLE FOLDER [fitted]
// builds the voxel sphere of edge H mm (or the surface-fitted one of element size H mm, with
// "fitted") with ELECTRODES electrodes (construction: mesh, assembly, multigrid setup; the
// setup as wall seconds and as CPU seconds of all threads, of element preconditioning and
// hierarchy), solves the first SAMPLE rows one after another on one thread (time per solve,
// iterations), then the whole file-backed transfer matrix with the simulator's threads (the
// rows in blocks), and writes it as a named matrix pair to FOLDER (disk). The system matrix
// (binary CSR), the electrode nodes of the sample and its solutions go to FOLDER for the
// peer solver. One line of key=value results on standard output; the simulator's own output
// goes to FOLDER/simulator.log.
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "testsupport/SphereHeadMesh.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

/// Peak resident memory of this process so far, MB.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

/// CPU seconds (user and system) of all threads of this process so far.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& v) { return v.tv_sec + 1e-6 * v.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// n, nnz, row starts (n + 1, 0-based), columns (0-based, int32), values.
void writeCsr(const RS_AMG::Matrix& a, const std::string& path)
{
    const int64_t n = a.GetSize();
    std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 1; i <= n; ++i) start[static_cast<size_t>(i)] = start[static_cast<size_t>(i) - 1] + a.GetRowSize(static_cast<int>(i));
    const int64_t nnz = start.back();
    std::vector<int32_t> col;
    std::vector<double> val;
    col.reserve(static_cast<size_t>(nnz));
    val.reserve(static_cast<size_t>(nnz));
    for (int i = 1; i <= n; ++i)
        for (int p = 1; p <= a.GetRowSize(i); ++p) col.push_back(a.Pos(i, p) - 1), val.push_back(a.Get(i, p));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(reinterpret_cast<const char*>(&nnz), sizeof nnz);
    out.write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size() * sizeof(int64_t)));
    out.write(reinterpret_cast<const char*>(col.data()), static_cast<std::streamsize>(col.size() * sizeof(int32_t)));
    out.write(reinterpret_cast<const char*>(val.data()), static_cast<std::streamsize>(val.size() * sizeof(double)));
}

}  // namespace

int main(int argc, char** argv)
{
    const bool fitted = argc == 6 && std::string(argv[5]) == "fitted";
    if (argc != 5 && !fitted) {
        std::cerr << "usage: bench_fem_transfer H ELECTRODES SAMPLE FOLDER [fitted]\n";
        return 2;
    }
    const double h = std::atof(argv[1]);
    const int electrodes = std::atoi(argv[2]);
    const int sample = std::min(std::atoi(argv[3]), electrodes - 1);
    const std::filesystem::path folder = argv[4];
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);  // the kernel and the AMG library write their logs here
    // The simulator, the kernel and the library talk on standard output: to a log here.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    if (console < 0 || std::freopen("simulator.log", "w", stdout) == nullptr) return 1;

    anEEGSensorConfiguration_c sensors = spiralElectrodes(electrodes);
    SphereHeadGenerator generator(h, sensors, fourShells, HexMeshStyle{0.0, fitted});
    VorlixSim_c settings;
    settings.m_SolverMethod = 3;
    settings.m_Associativity = 0;
    auto t = Clock::now();
    double cpu = cpuSeconds();
    SIM_SimulatorEEGMEGVorlixKavrint_c sim(sensors, generator, settings);
    const double construction = secondsSince(t), constructionCpu = cpuSeconds() - cpu;
    const double amgSetupCpu = RS_AMG::TIME[10] + RS_AMG::TIME[1];  // element preconditioning and hierarchy
    const double memorySetup = peakMegabytes();
    RS_AMG::OutBack& amg = *sim.amgSystem();
    const double amgSetup = amg.SetupSeconds();
    const int nodes = amg.Unknowns();
    const CON_Vector_t<int>& channels = sim.evaluationNodes();

    // The sample rows one after another, each solved alone: time per solve and iterations.
    std::ofstream loads("loads.txt"), solutions("solutions.bin", std::ios::binary);
    for (int k = 0; k < sample; ++k) loads << channels[k + 1] << "\n";
    long iterations = 0;
    t = Clock::now();
    cpu = cpuSeconds();
    std::vector<double> f(static_cast<size_t>(nodes)), u(static_cast<size_t>(nodes));
    for (int k = 0; k < sample; ++k) {
        std::fill(f.begin(), f.end(), 0.0);
        std::fill(u.begin(), u.end(), 0.0);
        f[static_cast<size_t>(channels[k + 1])] = 1.0;
        if (amg.SolveDiffRHS(f.data(), u.data(), 1) != 0) std::cerr << "a sample solve missed its accuracy\n";
        iterations += amg.GetNumbIter();
        solutions.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(nodes * sizeof(double)));
    }
    const double perSolve = sample > 0 ? secondsSince(t) / sample : 0.0;
    const double perSolveCpu = sample > 0 ? (cpuSeconds() - cpu) / sample : 0.0;
    solutions.close();

    // The whole transfer matrix, file-backed, with the simulator's threads; then named.
    CON_FileMatrix_t<double> transfer(0.0, electrodes, nodes);
    t = Clock::now();
    cpu = cpuSeconds();
    sim.computeElectricTransferMatrix(transfer);
    const double whole = secondsSince(t), wholeCpu = cpuSeconds() - cpu;
    t = Clock::now();
    if (!transfer.setFilename("transfer") || !transfer.commitFiles()) std::cerr << "the transfer matrix could not be named\n";
    const double naming = secondsSince(t);
    uintmax_t disk = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("transfer", 0) == 0) disk += e.file_size();
    writeCsr(amg.SystemMatrix(), "system.csr");

    std::cout << std::flush;
    std::fflush(stdout);
    const unsigned usable = uti_usable_threads();
    dprintf(console, "nodes=%d electrodes=%d construction_s=%.2f construction_cpu_s=%.2f amg_setup_s=%.2f amg_setup_cpu_s=%.2f "
                "sample=%d iterations_per_solve=%.1f per_solve_s=%.3f per_solve_cpu_s=%.3f transfer_s=%.2f transfer_cpu_s=%.2f "
                "transfer_threads=%u write_named_s=%.2f disk_mb=%.1f peak_mb_after_setup=%.0f peak_mb=%.0f\n",
                nodes, electrodes, construction, constructionCpu, amgSetup, amgSetupCpu, sample,
                sample > 0 ? double(iterations) / sample : 0.0, perSolve, perSolveCpu, whole, wholeCpu, std::min(usable, 16u),
                naming, disk / 1048576.0, memorySetup, peakMegabytes());
    return 0;
}
