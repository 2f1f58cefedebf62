// Surface file reader (text and binary forms) and the parameter-line lookup.
#include "bem_program/surface_file.h"

#include "bem_program/finite_numbers.h"
#include "bem_program/matrix_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// kRefused: the reader has printed its own message.
enum class Outcome { kOk, kReadError, kNoMemory, kRefused };

// Up to four numbers from the start of a line; returns how many were read.
int readReals(const char* line, double out[4])
{
    int n = 0;
    const char* p = line;
    while (n < 4) {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // strtod leaves end at p when nothing could be converted, which ends the scan at text or
        // at the end of the line.
        if (end == p) break;
        out[n++] = v;
        p = end;
    }
    return n;
}

bool finiteVertex(const float* xyz)
{
    return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// Stops at the first value that does not fit an int, so callers may narrow the results without a
// further check. Both tests are needed because long may be wider than int.
int readInts(const char* line, long out[4])
{
    int n = 0;
    const char* p = line;
    while (n < 4) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        if (errno == ERANGE || v > INT_MAX || v < INT_MIN) break;
        out[n++] = v;
        p = end;
    }
    return n;
}

Outcome readText(FILE* f, const char* name, int* nv, int* nt, float** vert, int** tri)
{
    char line[160];
    long count[4];
    if (!std::fgets(line, sizeof line, f) || readInts(line, count) < 1) return Outcome::kReadError;
    // Every vertex line takes at least 6 bytes ("0 0 0\n"), so the file bounds the count.
    if (count[0] < 1 || count[0] > remainingBytes(f)) return Outcome::kReadError;
    // The count line has passed both bounds, so the allocation below is limited by the size of the
    // file and not by whatever number it claims.
    const int nvert = static_cast<int>(count[0]);
    float* v = static_cast<float*>(std::calloc(3 * static_cast<size_t>(nvert), sizeof(float)));
    if (!v) return Outcome::kNoMemory;
    for (int k = 0; k < nvert; ++k) {
        double x[4];
        int n = std::fgets(line, sizeof line, f) ? readReals(line, x) : 0;
        if (n < 3) {
            std::free(v);
            return Outcome::kReadError;
        }
        // Four numbers mean that the line starts with a vertex number, which is dropped: "7 1.5 2
        // 3" gives (1.5, 2, 3). The order of the lines alone decides the numbering.
        const double* xyz = n == 4 ? x + 1 : x;
        for (int q = 0; q < 3; ++q) v[3 * k + q] = static_cast<float>(xyz[q]);
        // The test follows the narrowing to float, since 1e39 is finite as a double but not as a
        // float; strtod also accepts "inf" and "nan".
        if (!finiteVertex(v + 3 * k)) {
            report_not_finite_line(name, k + 2L);  // the count is line 1
            std::free(v);
            return Outcome::kRefused;
        }
    }
    int ntri = 0;
    int* t = nullptr;
    // A file that ends after the vertices, or whose next line holds no number, is a valid surface
    // with no triangles; a negative count is an error.
    if (std::fgets(line, sizeof line, f) && readInts(line, count) >= 1) {
        if (count[0] < 0 || count[0] > remainingBytes(f)) {
            std::free(v);
            return Outcome::kReadError;
        }
        ntri = static_cast<int>(count[0]);
    }
    if (ntri > 0) {
        t = static_cast<int*>(std::calloc(3 * static_cast<size_t>(ntri), sizeof(int)));
        if (!t) {
            std::free(v);
            return Outcome::kNoMemory;
        }
        for (int k = 0; k < ntri; ++k) {
            long c[4];
            int n = std::fgets(line, sizeof line, f) ? readInts(line, c) : 0;
            const long* abc = n == 4 ? c + 1 : c;
            bool ok = n >= 3;
            // With fewer than three numbers, c is partly unset, so ok has to stop the loop before
            // the first access.
            for (int q = 0; q < 3 && ok; ++q) {
                if (abc[q] < 1 || abc[q] > nvert) ok = false;
                else t[3 * k + q] = static_cast<int>(abc[q] - 1);
            }
            if (!ok) {
                std::free(v);
                std::free(t);
                return Outcome::kReadError;
            }
        }
    }
    *nv = nvert;
    *nt = ntri;
    *vert = v;
    *tri = t;
    return Outcome::kOk;
}

Outcome readBinary(FILE* f, const char* name, int* nv, int* nt, float** vert, int** tri)
{
    int32_t nvert = 0, ntri = 0;
    // The product is formed in double because 12 * nvert can exceed an int for a large count. Each
    // vertex takes 12 bytes, three floats.
    if (std::fread(&nvert, 4, 1, f) != 1 || nvert < 1 || 12.0 * nvert > static_cast<double>(remainingBytes(f)))
        return Outcome::kReadError;
    float* v = static_cast<float*>(std::calloc(3 * static_cast<size_t>(nvert), sizeof(float)));
    if (!v) return Outcome::kNoMemory;
    // The order of the tests matters: the vertices are read first, then ntri, and only then does
    // remainingBytes measure what is left for the triangles. Unlike the text form, the triangle
    // count must be present.
    if (std::fread(v, 12, static_cast<size_t>(nvert), f) != static_cast<size_t>(nvert) ||
        std::fread(&ntri, 4, 1, f) != 1 || ntri < 0 || 12.0 * ntri > static_cast<double>(remainingBytes(f))) {
        std::free(v);
        return Outcome::kReadError;
    }
    for (int k = 0; k < nvert; ++k)
        if (!finiteVertex(v + 3 * k)) {
            char where[32];
            // There are no lines to name in the binary form, so the message counts vertices from
            // 1.
            std::snprintf(where, sizeof where, "vertex %d", k + 1);
            report_not_finite_at(name, where);
            std::free(v);
            return Outcome::kRefused;
        }
    int* t = nullptr;
    if (ntri > 0) {
        t = static_cast<int*>(std::calloc(3 * static_cast<size_t>(ntri), sizeof(int)));
        if (!t) {
            std::free(v);
            return Outcome::kNoMemory;
        }
        bool ok = std::fread(t, 12, static_cast<size_t>(ntri), f) == static_cast<size_t>(ntri);
        // Binary vertex numbers are 0-based already and are checked without shifting; a short read
        // skips the scan.
        for (long k = 0; ok && k < 3L * ntri; ++k)
            if (t[k] < 0 || t[k] >= nvert) ok = false;
        if (!ok) {
            std::free(v);
            std::free(t);
            return Outcome::kReadError;
        }
    }
    *nv = nvert;
    *nt = ntri;
    *vert = v;
    *tri = t;
    return Outcome::kOk;
}

}  // namespace

int dhkinp(const char* name, int* nvert, int* ntri, float** vert, int** tri)
{
    // Opened in binary mode for both forms, so that no line-end translation alters the counts and
    // floats of a binary file.
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "\nError opening file %s\a\a\n\n", name);
        return 0;
    }
    int nv = 0, nt = 0;
    float* v = nullptr;
    int* t = nullptr;
    // Both readers start at the current file position, so check_asci has to leave f at the
    // beginning. The results go into locals, and the caller's variables change only on success.
    Outcome result = check_asci(f) ? readText(f, name, &nv, &nt, &v, &t) : readBinary(f, name, &nv, &nt, &v, &t);
    std::fclose(f);
    if (result == Outcome::kReadError) {
        std::fprintf(stderr, "\nError reading file %s\a\a\n\n", name);
        return 0;
    }
    if (result == Outcome::kNoMemory) {
        std::fputs("\nOut of memory\n\n", stderr);
        return 0;
    }
    if (result == Outcome::kRefused) return 0;
    std::printf("%s contains %d vertices and %d triangles\n", name, nv, nt);
    *nvert = nv;
    *ntri = nt;
    *vert = v;
    *tri = t;
    return 1;
}

int get_tri_param(const char* name, const char* param, char* value, int value_size)
{
    FILE* f = std::fopen(name, "r");
    if (!f) return 0;
    // Counts "set ", the name and "=", so "set x=" has length 6. Including the equals sign keeps a
    // name from matching a longer one that starts with it.
    const size_t keyLength = 4 + std::strlen(param) + 1;
    char* key = static_cast<char*>(std::malloc(keyLength + 1));
    if (!key) {
        std::fclose(f);
        return 0;
    }
    std::snprintf(key, keyLength + 1, "set %s=", param);
    char line[158];
    int found = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0) {
            // A value_size of 0 turns the call into a test for presence, with value left
            // untouched. The first matching line wins.
            if (value_size > 0) std::snprintf(value, static_cast<size_t>(value_size), "%s", line + keyLength);
            found = 1;
            break;
        }
    }
    std::free(key);
    std::fclose(f);
    return found;
}

}  // namespace tesdak
