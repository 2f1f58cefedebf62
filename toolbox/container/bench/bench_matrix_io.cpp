// Throughput of the binary matrix forms on large matrices: a 7686 x 7686 float matrix
// through a keyword-file body, a double matrix through save and the input stream, and
// a 300 x 500000 file matrix filled, named and read back row by row. Files go to /tmp
// and are removed. Compare bytes_per_second with dd/cp of the same size.
#include "toolbox/container/CON_FileMatrix_t.h"
#include "toolbox/container/CON_MatrixInStream_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <vector>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string scratch(const std::string& name)
{
    return "/tmp/quazel-bench-" + std::to_string(getpid()) + "-" + name;
}

const long bemSize = 7686;

/// The body file's name beside the keyword file in /tmp.
std::string bodyName()
{
    return scratch("bem-body.bin").substr(5);
}

/// The floor to compare with: the same bytes from and to the same kind of memory with
/// plain write(2) and read(2) in 1 MiB blocks, as dd does.
void PlainWriteBaseline(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<char> memory(bytes, 1);
    const std::string path = scratch("plain.bin");
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = write(fd, memory.data() + done, std::min<size_t>(1 << 20, bytes - done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void PlainReadBaseline(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<char> memory(bytes, 1);
    const std::string path = scratch("plain.bin");
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = read(fd, memory.data() + done, std::min<size_t>(1 << 20, bytes - done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    std::remove(path.c_str());
}

void BodyFileWriteFloat(benchmark::State& state)
{
    CON_Matrix_t<float> m(bemSize, bemSize, 0.5f);
    const std::string keyword = scratch("bem.txt");
    for (auto _ : state) {
        FIL_IOEngine_c engine(keyword);
        engine.openToWrite();
        if (!engine.WriteItem("Matrix", bodyName(), m) || !engine.commitWritten()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bemSize * bemSize * static_cast<int64_t>(sizeof(float)));
}

void BodyFileReadFloat(benchmark::State& state)
{
    const std::string keyword = scratch("bem.txt");
    {
        CON_Matrix_t<float> m(bemSize, bemSize, 0.5f);
        FIL_IOEngine_c engine(keyword);
        engine.openToWrite();
        engine.WriteItem("Matrix", bodyName(), m);
        engine.commitWritten();
    }
    CON_Matrix_t<float> back;
    for (auto _ : state) {
        FIL_IOEngine_c engine(keyword);
        engine.openToRead();
        if (!engine.ReadItem("Matrix", back, bemSize, bemSize, Float)) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * bemSize * bemSize * static_cast<int64_t>(sizeof(float)));
    std::remove(keyword.c_str());
    std::remove(scratch("bem-body.bin").c_str());
}

void MatrixSaveDouble(benchmark::State& state)
{
    const long n = state.range(0);
    CON_Matrix_t<double> m(n, n, 1.25);
    const std::string path = scratch("saved.wqm");
    for (auto _ : state)
        if (!m.save(path.c_str())) state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * n * n * static_cast<int64_t>(sizeof(double)));
}

void MatrixStreamReadDouble(benchmark::State& state)
{
    const long n = state.range(0);
    const std::string path = scratch("saved.wqm");
    CON_Matrix_t<double>(n, n, 1.25).save(path.c_str());
    // Rows are read in blocks of 1000 and transposed into columns, 1000 at a time.
    CON_Matrix_t<double> block(n, 1000, 0.0);
    for (auto _ : state) {
        CON_MatrixInStream_t<double> in(path, 1000);
        long total = 0;
        while (int got = in.read_and_transpose(block, 0, -1)) total += got;
        if (total != n) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * n * n * static_cast<int64_t>(sizeof(double)));
    std::remove(path.c_str());
}

void FileMatrixFillNameAndRead(benchmark::State& state)
{
    const long rows = 300, columns = 500000;
    const std::string name = scratch("transfer");
    for (auto _ : state) {
        {
            CON_FileMatrix_t<double> m(0.0, rows, columns);
            for (long i = 0; i < rows; ++i) m[i][i] = 1.0;  // one row per sensor, as the FEM code fills it
            m.flushBuffer();
            if (!m.setFilename(name) || !m.commitFiles()) state.SkipWithError("setFilename failed");
        }
        CON_FileMatrix_t<double> again(name);
        double trace = 0;
        for (long i = 0; i < rows; ++i) trace += again[i][i];
        if (trace != rows) state.SkipWithError("wrong values");
    }
    // Filled once into the temporary file, copied once, written back and read once.
    state.SetBytesProcessed(state.iterations() * 3 * rows * columns * static_cast<int64_t>(sizeof(double)));
    std::remove((name + ".mat").c_str());
    std::remove((name + ".bin").c_str());
}

}  // namespace

BENCHMARK(PlainWriteBaseline)->Arg(bemSize * bemSize * 4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(PlainReadBaseline)->Arg(bemSize * bemSize * 4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BodyFileWriteFloat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BodyFileReadFloat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(MatrixSaveDouble)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(MatrixStreamReadDouble)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(FileMatrixFillNameAndRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
