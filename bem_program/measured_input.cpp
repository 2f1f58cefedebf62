// Measured potentials and gradiometer fields, and the source-constraint question.
#include "bem_program/geometry_input.h"

#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

struct DataDialogue {
    const char* question;
    int expectedRows;
    const char* misfit;     // "%s does not fit to ... file\n"
    const char* countLine;  // "number of ...: %d\n"
    bool averageReference;  // subtract the per-sample mean over the rows, kept in shift
};

// Subtracts the mean over the electrodes from every sample (single precision, summed in
// electrode order) and keeps the means in shift. Values near the float range can make a
// mean overflow: that sample is refused (0) and shift released.
bool subtractMeans(float** m, int rows, int columns, const char* name)
{
    shift = vector(1, columns);
    if (!shift) error("cannot allocate shift");
    for (int t = 1; t <= columns; ++t) {
        float sum = 0.0f;
        for (int e = 1; e <= rows; ++e) sum += m[e][t];
        shift[t] = sum / static_cast<float>(rows);
        if (!std::isfinite(shift[t])) {
            std::fprintf(stderr, "\n Error reading %s: the mean over the electrodes of sample %d is not finite\n\n\a\a",
                         name, t);
            free_vector(shift, 1);
            shift = nullptr;
            return false;
        }
        for (int e = 1; e <= rows; ++e) m[e][t] -= shift[t];
    }
    return true;
}

// Asks until a matrix file with the expected rows is read; null for an empty answer.
float** askMatrix(const DataDialogue& dialogue, float* frequency)
{
    *frequency = -1.0f;
    for (;;) {
        char name[kAnswerLength];
        ask(name, "%s", dialogue.question);
        if (name[0] == '\0') return nullptr;
        int rows = 0, columns = 0, tailLength = 0;
        char* tail = nullptr;
        float** m = gettailmatrix(name, &rows, &columns, &tailLength, &tail);
        if (!m) continue;
        if (rows != dialogue.expectedRows) {
            std::printf(dialogue.misfit, name);
            std::printf(dialogue.countLine, dialogue.expectedRows);
            std::printf("number of rows in %s: %d\n\n\a\a", name, rows);
            free_matrix(m, 1, rows, 1);
            std::free(tail);
            continue;
        }
        float value = -1.0f;
        const bool frequencyGiven = tail && tail_float(tailLength, tail, "sample freq", &value);
        std::free(tail);
        if (frequencyGiven && !std::isfinite(value)) {
            std::fprintf(stderr, "\n Error reading %s: the sample frequency is not finite\n\n\a\a", name);
            free_matrix(m, 1, rows, 1);
            continue;
        }
        if (dialogue.averageReference && !subtractMeans(m, rows, columns, name)) {
            free_matrix(m, 1, rows, 1);
            continue;
        }
        ntim = columns;
        if (frequencyGiven) *frequency = value;
        return m;
    }
}

}  // namespace

float** get_measured(float* frequency)
{
    const DataDialogue dialogue = {"\nMeasured potential data: ", nel, "%s does not fit to electrode file\n",
                                   "number of electrodes: %d\n", true};
    return askMatrix(dialogue, frequency);
}

float** g_get_measured(float* frequency)
{
    const DataDialogue dialogue = {"\nMeasured gradiometer field: ", nobs, "%s does not fit to observation file\n",
                                   "number of observation points: %d\n", false};
    return askMatrix(dialogue, frequency);
}

int get_constraint()
{
    int kind = -1;
    while (kind < 0) {
        char answer[kAnswerLength];
        ask(answer, "\nSource constraint [ Fixed / Stationary / Moving ]: ");
        switch (std::tolower(static_cast<unsigned char>(answer[0]))) {
        case 'f': kind = 0; break;
        case 's': kind = 1; break;
        case 'm': kind = 2; break;
        default: break;
        }
    }
    for (int i = 0; i < nsource; ++i) {
        source_rec& s = source[i];
        s.flags = (s.flags & ~7) | kind;  // position kind, orientation free; symmetry kept
        s.nlin = 3;
        s.nnonlin = kind == 0 ? 0 : 3;
    }
    return kind;
}

}  // namespace tesdak
