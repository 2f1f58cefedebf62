// Fuzz target for the kernel's file readers: the bytes become one file that every Morvak
// reader reads with small arrays and that is also read as unformatted sequential records.
// A reader may refuse the file (KernelFailure) but must never write outside its arrays,
// crash or leave a unit open.
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string folder;

std::string inputPath()
{
    if (folder.empty()) {
        char pattern[] = "/tmp/quazel-fuzz-morvak-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = pattern;
        std::atexit([] { std::filesystem::remove_all(folder); });
        // The readers report on standard output; keep the fuzzer's output readable.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    }
    return folder + "/input.txt";
}

void attempt(const std::function<void()>& read)
{
    try {
        read();
    } catch (const fek::KernelFailure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = inputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const int32_t nodes = 8, elements = 4;
    std::vector<int32_t> flags(3 * nodes), itype(elements), knot(32 * elements), nanz(elements);
    std::vector<double> values(6 * nodes), xyz(3 * nodes);
    attempt([&] {
        int32_t n = 0, e = 0, d = 0;
        fek::readGeometrySizes(path, n, e, d);
    });
    for (int32_t maxkn : {8, 32})
        for (int32_t dims : {2, 3})
            attempt([&] { fek::readGeometry(path, itype.data(), knot.data(), nanz.data(), xyz.data(), elements, maxkn, nodes, dims); });
    attempt([&] { fek::readNodeList(path, flags.data(), nodes); });
    for (int32_t ndof : {1, 2, 3}) attempt([&] { fek::readNodeValues(path, flags.data(), values.data(), nodes, ndof); });
    attempt([&] { fek::readTensors(path, flags.data(), values.data(), nodes, 6); });
    for (int tensor : {0, 1}) {
        fek::resetSharedRecords();
        geo1_.conductivityElements = nodes;
        geo1_.conductivityValues = tensor ? 6 : 1;
        fek::log1(50) = tensor;
        attempt([&] { fek::readRanges(path, flags.data(), values.data()); });
    }
    const int32_t unit = 20;
    if (fek::connectUnit(unit, path, fek::OpenStatus::Old, false, fek::OpenAccess::ReadOnly) != 0) std::abort();
    std::vector<unsigned char> record;
    while (fek::readUnformattedRecord(unit, record) == fek::RecordRead::Record) {
    }
    fek::disconnectUnit(unit, false);

    // Every unit went back to the table.
    for (int32_t unit = 7; unit <= 99; ++unit)
        if (fek::unitState(unit) != fek::unitFree) std::abort();
    return 0;
}
