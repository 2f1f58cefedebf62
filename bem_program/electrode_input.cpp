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
    const char* mark = std::strchr(line, '!');
    if (!mark) return;
    int n = 0;
    for (const char* p = mark + 1; *p && n < 10; ++p)
        if (*p != '\n' && *p != '\r') label[n++] = *p;
    label[n] = '\0';
}

}  // namespace

int read_elec_file(const char* name)
{
    FILE* f = std::fopen(name, "r");
    if (!f) return kElectrodeCannotOpen;
    char line[kElectrodeLine];
    int count = 0;
    // The count must be positive and fit the file (every electrode needs a line), so a
    // short file cannot demand a huge array.
    if (!read_file_line(f, line, sizeof line) || std::sscanf(line, "%d", &count) != 1 || count < 1 ||
        static_cast<double>(count) * kShortestElectrodeLine > static_cast<double>(remainingBytes(f))) {
        std::fclose(f);
        return kElectrodeGiveUp;
    }
    el = static_cast<elec_rec*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(elec_rec)));
    if (!el) error("cannot allocate electrode array");
    bool ok = true, triangles = false;
    int outcome = kElectrodeRead;
    for (int k = 1; k <= count && ok && outcome == kElectrodeRead; ++k) {
        if (!read_file_line(f, line, sizeof line)) {
            ok = false;
            break;
        }
        if (k == 1) {
            float probe[3];
            triangles = std::sscanf(line, "%f%f%f", &probe[0], &probe[1], &probe[2]) == 3;
        }
        elec_rec& e = el[k];
        if (triangles) {
            int number = 0;
            ok = std::sscanf(line, "%d%f%f", &number, &e.u, &e.v) == 3;
            if (ok && !(std::isfinite(e.u) && std::isfinite(e.v))) {
                report_not_finite_line(name, k + 1L);  // the count is line 1
                outcome = kElectrodeNotFinite;
            } else if (ok && (number < 1 || number > totdhk)) {
                outcome = kElectrodeBadTriangle;
            }
            e.tri = number - 1;
            readLabel(line, e.label);
        } else {
            int ignored = 0, number = 0;
            ok = std::sscanf(line, "%d%d", &ignored, &number) == 2;
            if (ok && (number < 1 || number > totpnt)) outcome = kElectrodeBadVertex;
            e.tri = number;
        }
    }
    std::fclose(f);
    if (!ok) outcome = kElectrodeGiveUp;
    if (outcome != kElectrodeRead) {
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
    return elec_vertex ? e.tri > geo[0].nvert : e.tri >= geo[0].ntri;
}

}  // namespace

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
            elname[0] = '\0';  // given up (a number that is not finite has been reported)
    }
    for (int k = 1; k <= nel; ++k)
        if (offFirstInterface(el[k])) surfelec = 0;
    if (iso_sur == 0) surfelec = 0;
}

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
