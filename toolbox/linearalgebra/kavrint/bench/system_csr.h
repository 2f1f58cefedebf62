// A linear system's matrix as compressed rows in one binary file, the form in which the
// benchmarks hand systems to each other and to the peer solvers:
//   n, nnz (int64), row starts (n + 1 int64, from 0), columns (nnz int32, from 0), values
//   (nnz double), in the byte order of the machine.
#ifndef KAVRINT_BENCH_SYSTEM_CSR_H
#define KAVRINT_BENCH_SYSTEM_CSR_H

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct SystemCsr {
    int64_t n = 0;
    std::vector<int64_t> start{0};
    std::vector<int32_t> col;
    std::vector<double> val;
    int64_t nnz() const { return start.back(); }
};

/// The rows of a matrix of the multigrid library (rows and columns from 1).
template <class Matrix>
SystemCsr SystemCsrOf(const Matrix& a)
{
    SystemCsr s;
    s.n = a.GetSize();
    s.start.assign(static_cast<size_t>(s.n) + 1, 0);
    for (int i = 1; i <= s.n; ++i) s.start[static_cast<size_t>(i)] = s.start[static_cast<size_t>(i) - 1] + a.GetRowSize(i);
    s.col.reserve(static_cast<size_t>(s.nnz()));
    s.val.reserve(static_cast<size_t>(s.nnz()));
    for (int i = 1; i <= s.n; ++i)
        for (int p = 1; p <= a.GetRowSize(i); ++p) s.col.push_back(a.Pos(i, p) - 1), s.val.push_back(a.Get(i, p));
    return s;
}

inline bool WriteSystemCsr(const SystemCsr& s, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const int64_t nnz = s.nnz();
    out.write(reinterpret_cast<const char*>(&s.n), sizeof s.n);
    out.write(reinterpret_cast<const char*>(&nnz), sizeof nnz);
    out.write(reinterpret_cast<const char*>(s.start.data()), static_cast<std::streamsize>(s.start.size() * sizeof(int64_t)));
    out.write(reinterpret_cast<const char*>(s.col.data()), static_cast<std::streamsize>(s.col.size() * sizeof(int32_t)));
    out.write(reinterpret_cast<const char*>(s.val.data()), static_cast<std::streamsize>(s.val.size() * sizeof(double)));
    return static_cast<bool>(out);
}

/// Whether a file of `bytes` bytes holds exactly the arrays that the counts n and nnz at its
/// start announce; the counts size nothing before this holds.
inline bool SystemCsrCountsFit(int64_t n, int64_t nnz, std::streamoff bytes)
{
    return n > 0 && nnz > 0 && n <= INT32_MAX && nnz <= INT64_MAX / 16 && bytes == 16 + (n + 1) * 8 + nnz * 12;
}

/// False for a file that is missing, of another length than its counts give, or whose rows
/// are not ascending or name columns outside the matrix.
inline bool ReadSystemCsr(const std::string& path, SystemCsr& s)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = in.tellg();
    in.seekg(0);
    int64_t nnz = 0;
    in.read(reinterpret_cast<char*>(&s.n), sizeof s.n);
    in.read(reinterpret_cast<char*>(&nnz), sizeof nnz);
    if (!in || !SystemCsrCountsFit(s.n, nnz, bytes)) return false;
    auto read = [&in](auto& v, size_t count) {
        v.resize(count);
        return static_cast<bool>(
            in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count * sizeof(v[0]))));
    };
    if (!read(s.start, static_cast<size_t>(s.n) + 1) || !read(s.col, static_cast<size_t>(nnz)) ||
        !read(s.val, static_cast<size_t>(nnz)) || s.start.front() != 0 || s.start.back() != nnz)
        return false;
    for (size_t i = 1; i < s.start.size(); ++i)
        if (s.start[i] < s.start[i - 1]) return false;
    for (const int32_t c : s.col)
        if (c < 0 || c >= s.n) return false;
    return true;
}

#endif
