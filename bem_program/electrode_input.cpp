// The electrode file: vertex electrodes or triangle electrodes with local coordinates
// and optional labels, or every vertex of the first or of all interfaces.
#include "bem_program/geometry_input.h"

#include "bem_program/finite_numbers.h"
#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"
#include "bem_program/tesdak_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

constexpr int kElectrodeLine = 160;  // 159 characters and the terminating zero
constexpr long kShortestElectrodeLine = 4;  // "1 2\n"


// Builds the electrode list without a file. Entries count from 1, and tri holds the vertex number,
// also from 1, as elec_vertex = 1 signals. The zeroed allocation leaves the labels empty.
void allVertices(bool allInterfaces)
{
    std::printf(allInterfaces ? "All vertices of all interfaces are electrodes\n"
                              : "All vertices of first interface are electrodes\n");
    nel = allInterfaces ? totpnt : geo[0].nvert;
    el = static_cast<elec_rec*>(std::calloc(static_cast<size_t>(nel) + 1, sizeof(elec_rec)));
    if (!el) error("cannot allocate electrode array");
    for (int k = 1; k <= nel; ++k) el[k].tri = k;
    elec_vertex = 1;
}

// The label after '!': at most 10 characters, a line end among them dropped.
void readLabel(const char* line, char* label)
{
    // label must have room for 11 bytes. Without a '!' it is left alone and so stays empty from
    // the zeroed array. "12 0.3 0.2 !Cz" gives "Cz"; a space after the mark would be kept.
    const char* mark = std::strchr(line, '!');
    if (!mark) return;
    int n = 0;
    for (const char* p = mark + 1; *p && n < 10; ++p)
        if (*p != '\n' && *p != '\r') label[n++] = *p;
    label[n] = '\0';
}

// Why a file is given up, in the form of the other refusals of files: the file, then the
// line and what it lacks.
void reportUnreadable(const char* name, const char* format, long line, long count = 0)
{
    char why[256];
    // Formats with a single %ld are allowed too, because surplus arguments are ignored.
    std::snprintf(why, sizeof why, format, line, count);
    std::fprintf(stderr, "\n Error reading %s: %s\n\n\a\a", name, why);
}

}  // namespace

// Reads the count and then one line per electrode. nel and elec_vertex change only on success. A
// failure after the allocation frees the array and leaves el null, and the return value tells
// get_elec() whether to ask again.
int read_elec_file(const char* name)
{
    FILE* f = std::fopen(name, "r");
    if (!f) return kElectrodeCannotOpen;
    char line[kElectrodeLine];
    int count = 0;
    // The count must be positive and fit the file (every electrode needs a line), so a
    // short file cannot demand a huge array.
    const char* refusal = nullptr;
    // The tests build on each other: count is usable only after it was parsed, and the size test
    // compares with the bytes left after the first line. A count of 1000 needs at least 4000 of
    // them.
    if (!read_file_line(f, line, sizeof line) || std::sscanf(line, "%d", &count) != 1)
        refusal = "line %ld does not begin with the number of electrodes";
    else if (count < 1)
        refusal = "line %ld gives %ld electrodes; at least 1 is needed";
    else if (static_cast<double>(count) * kShortestElectrodeLine > static_cast<double>(remainingBytes(f)))
        refusal = "line %ld gives %ld electrodes, more than the rest of the file can hold";
    if (refusal) {
        reportUnreadable(name, refusal, 1, count);
        std::fclose(f);
        return kElectrodeGiveUp;
    }
    // One extra element, because electrodes are numbered from 1 and element 0 is unused.
    el = static_cast<elec_rec*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(elec_rec)));
    if (!el) error("cannot allocate electrode array");
    bool ok = true, triangles = false;
    int outcome = kElectrodeRead;
    for (int k = 1; k <= count && ok && outcome == kElectrodeRead; ++k) {
        if (!read_file_line(f, line, sizeof line)) {
            reportUnreadable(name, "the file ends before line %ld, the line of electrode %ld", k + 1L, k);
            ok = false;
            break;
        }
        if (k == 1) {
            float probe[3];
            // The first electrode line settles the kind for the whole file. "7 0.25 0.5" yields
            // three numbers and means triangles; "5 12 !A1" stops at the mark after two and means
            // vertices.
            triangles = std::sscanf(line, "%f%f%f", &probe[0], &probe[1], &probe[2]) == 3;
        }
        elec_rec& e = el[k];
        if (triangles) {
            int number = 0;
            ok = std::sscanf(line, "%d%f%f", &number, &e.u, &e.v) == 3;
            if (!ok)
                reportUnreadable(name,
                                 "line %ld does not hold the three numbers of a triangle electrode (the triangle "
                                 "number and the local coordinates u and v), as the first electrode line does",
                                 k + 1L);
            // sscanf accepts "nan" and "inf" as floats, so parsing alone does not rule them out.
            if (ok && !(std::isfinite(e.u) && std::isfinite(e.v))) {
                report_not_finite_line(name, k + 1L);  // the count is line 1
                outcome = kElectrodeNotFinite;
            } else if (ok && (number < 1 || number > totdhk)) {
                outcome = kElectrodeBadTriangle;
            }
            // Triangle numbers count from 1 in the file and from 0 in memory, so 320 is stored as
            // 319. An out-of-range number is stored as well, but the array is then released below.
            e.tri = number - 1;
            readLabel(line, e.label);
        } else {
            int ignored = 0, number = 0;
            ok = std::sscanf(line, "%d%d", &ignored, &number) == 2;
            if (!ok)
                reportUnreadable(name,
                                 "line %ld does not hold the two whole numbers of a vertex electrode (a number that "
                                 "is not used, then the vertex number), as the first electrode line does",
                                 k + 1L);
            if (ok && (number < 1 || number > totpnt)) outcome = kElectrodeBadVertex;
            // Vertex numbers keep counting from 1, unlike triangle indices. Code that reads tri
            // must look at elec_vertex first.
            e.tri = number;
        }
    }
    std::fclose(f);
    if (!ok) outcome = kElectrodeGiveUp;
    if (outcome != kElectrodeRead) {
        // No half-read list survives a failure, and el does not keep a dangling pointer.
        std::free(el);
        el = nullptr;
        return outcome;
    }
    nel = count;
    elec_vertex = triangles ? 0 : 1;
    return kElectrodeRead;
}

namespace {

bool offFirstInterface(const elec_rec& e)
{
    // The comparisons differ because the two kinds count differently. With 162 vertices and 320
    // triangles, vertex 162 and triangle index 319 are the last ones on the first interface.
    return elec_vertex ? e.tri > geo[0].nvert : e.tri >= geo[0].ntri;
}

}  // namespace

// A name passed in is tried first without a question; if it cannot be used, the loop goes over to
// prompting. An empty name selects all vertices of the first interface, and one starting with '*'
// those of all interfaces.
void get_elec(const char* name)
{
    bool prompt = name == nullptr;
    if (name) std::snprintf(elname, sizeof elname, "%s", name);
    for (;;) {
        if (prompt) ask(elname, "\nElectrode file: ");
        prompt = true;
        if (elname[0] == '\0' || elname[0] == '*') {
            allVertices(elname[0] == '*');
            break;
        }
        const int outcome = read_elec_file(elname);
        if (outcome == kElectrodeRead) break;
        if (outcome == kElectrodeBadTriangle) error("Electrode file refers to non-existent triangles");
        if (outcome == kElectrodeBadVertex) error("Electrode file refers to non-existent vertices");
        if (outcome == kElectrodeCannotOpen)
            std::printf("\n Error opening %s; please try another filename.\n\n\a", elname);
        else
            elname[0] = '\0';  // given up; the reader has said why
    }
    // surfelec is only ever cleared here, so it must already be set if the electrodes may count as
    // surface electrodes. A single electrode off the first interface is enough to clear it.
    for (int k = 1; k <= nel; ++k)
        if (offFirstInterface(el[k])) surfelec = 0;
    if (iso_sur == 0) surfelec = 0;
}

// Turns a vertex into a triangle electrode: the first triangle of the first interface that holds
// it, with the local coordinates of that corner. vertex uses the numbering of geo[0].tri, and the
// triangle index counts from 0. In a triangle 4, 9, 7, vertex 9 gives u = 1, v = 0. Returns 0 and
// leaves the outputs unchanged if no triangle holds the vertex.
int lmoutpnt(int vertex, int* triangle, float* u, float* v)
{
    static const float corner[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    for (int t = 0; t < geo[0].ntri; ++t)
        for (int k = 0; k < 3; ++k)
            if (geo[0].tri[3 * static_cast<long>(t) + k] == vertex) {
                *triangle = t;
                *u = corner[k][0];
                *v = corner[k][1];
                return 1;
            }
    return 0;
}

}  // namespace tesdak
