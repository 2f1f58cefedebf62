// Transfer, forward-potential and source-position files.
#include "bem_program/output_writers.h"

#include "bem_program/finite_numbers.h"
#include "bem_program/matrix_file.h"
#include "bem_program/replaced_file.h"
#include "bem_program/run_outcome.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_prompt.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tesdak {

namespace {

// Writes results to files: matrices with a text tail that gives the sample frequency and the
// geometry files, and source positions with their constraints and deviations as plain text.
// Matrices go through write_result_matrix and text through writeTextFile. Values are checked for
// being finite before a file is opened for them, and a refused or failed file is reported and
// passed to note_unwritten while the run goes on. Matrices and deviations are indexed from 1,
// source records from 0.
constexpr size_t kTailSize = 4096;
constexpr double kDegrees = 180.0 / M_PI;

void refuseSource(const char* quantity, int source, const char* name)
{
    char where[32];
    std::snprintf(where, sizeof where, "source %d", source);
    refuse_not_finite(quantity, where, name);
}

// A mirrored position or orientation is tested before its own kind, so the mirror text wins when
// both flags are set. partner counts from 0 and the file from 1: partner 0 is written as
// "symmetric to 1".
void writeConstraintLine(FILE* f, const source_rec& s, int number)
{
    std::fprintf(f, "%4d", number);
    if (s.flags & kPositionMirror) {
        std::fprintf(f, "  position symmetric to %d", s.partner + 1);
    } else {
        // Indexed by the masked flag bits, which must stay within 0 to 3; the values 0 and 3 both
        // read as fixed.
        static const char* const kinds[4] = {"  position fixed", "  position stationar", "  position moving",
                                             "  position fixed"};
        std::fprintf(f, "%s", kinds[s.flags & kPositionKind]);
    }
    if (s.flags & kOrientationMirror)
        std::fprintf(f, "  orientation symmetric to %d", s.partner + 1);
    else if (s.flags & kOrientationStationary)
        std::fprintf(f, "  orientation stationar");
    else
        std::fprintf(f, "  orientation free");
    std::fprintf(f, "\n");
}

// Serves positions and deviations alike, so both files have the same columns. angles holds theta
// and then alfa in radians, written in degrees: pi/2 appears as 90.0000.
void writeRow(FILE* f, int number, const float* xyz, const source_rec& s, const float* angles)
{
    std::fprintf(f, "%4d %7.4f %7.4f %7.4f", number, xyz[0], xyz[1], xyz[2]);
    if (s.flags & kOrientationStationary) std::fprintf(f, " %8.4f %8.4f", angles[0] * kDegrees, angles[1] * kDegrees);
    std::fprintf(f, "\n");
}

// The angles are written (and checked) for a stationary orientation only.
bool finiteSource(const source_rec& s)
{
    const bool angled = (s.flags & kOrientationStationary) != 0;
    return std::isfinite(s.pos[0]) && std::isfinite(s.pos[1]) && std::isfinite(s.pos[2]) &&
           (!angled || (std::isfinite(s.theta) && std::isfinite(s.alfa)));
}

// The deviations of a source may be NaN (not computable), never infinite.
bool finiteOrUnavailable(const float* values, int count)
{
    // Uses isinf rather than isfinite because a NaN has to pass and appear in the file as such.
    for (int k = 0; k < count; ++k)
        if (std::isinf(values[k])) return false;
    return true;
}

// Writes the text through write(f) into a replaced file; 1 when the file was written,
// else 0 after the message, noted for the exit status.
template <class Write>
int writeTextFile(const char* name, Write write)
{
    replaced_file file;
    if (!open_replacement(name, &file)) {
        std::fprintf(stderr, "\n Error opening file %s\n\n\a\a", name);
        note_unwritten(name);
        return 0;
    }
    write(file.f);
    // The stream's error flag stays set after a failed fprintf, so one test here covers the whole
    // callback and write need not check its own calls.
    if (!finish_replacement(&file, name, !std::ferror(file.f))) {
        std::fprintf(stderr, "\n Error writing to %s%s\n\n\a\a", name, replacement_reason(file));
        note_unwritten(name);
        return 0;
    }
    return 1;
}

}  // namespace

// The first character of elname selects the files: none means the first, '*' all, '#' the last,
// and with another character nothing is added. The ranges are matrix rows counted from 1 over the
// listed files: 100 and 50 vertices give 1-100 and 101-150.
void add_geo_info(char* text, size_t size)
{
    int first = 0, last = 0;
    const char* header = "geometry file:\n";
    switch (elname[0]) {
    case '\0': last = 0; break;
    case '*':
        last = ngeo - 1;
        if (ngeo > 1) header = "geometry files:\n";
        break;
    case '#': first = last = ngeo - 1; break;
    default: return;
    }
    append_text(text, size, "%s", header);
    int row = 1;
    for (int k = first; k <= last; ++k) {
        append_text(text, size, "%4d-%4d: %s\n", row, row + geo[k].nvert - 1, geo[k].name);
        row += geo[k].nvert;
    }
}

void write_trans(float** transfer, int rows, int columns, const char* name, const char* header)
{
    // A missing name means that no file is wanted, which is not noted as a failure.
    if (!name || name[0] == '\0') return;
    char tail[kTailSize] = "";
    if (header) append_text(tail, sizeof tail, "%s", header);
    append_text(tail, sizeof tail, "sample frequency:\narbitrary\n");
    add_geo_info(tail, sizeof tail);
    write_result_matrix(name, transfer, rows, columns, tail, "the transfer matrix", 0);
}

void write_forward(float** potentials, int rows, int samples, float frequency, const char* kind)
{
    char name[kAnswerLength];
    ask(name, "Filename for forward %s data: ", kind);
    if (name[0] == '\0') return;
    // Adds the offset of each sample to all rows in the caller's own matrix, so the potentials
    // stay shifted after the call. With an empty file name this point is not reached and they keep
    // their values.
    if (shift)
        for (int r = 1; r <= rows; ++r)
            for (int t = 1; t <= samples; ++t) potentials[r][t] += shift[t];
    char tail[kTailSize] = "";
    // A negative frequency stands for unknown; zero is written as a number, and fractions are
    // rounded to whole units.
    if (frequency >= 0.0f)
        append_text(tail, sizeof tail, "sample frequency:\n%.0f\n", frequency);
    else
        append_text(tail, sizeof tail, "sample frequency:\nunknown\n");
    add_geo_info(tail, sizeof tail);
    write_result_matrix(name, potentials, rows, samples, tail, "the forward potentials", 0);
}

void write_pos(const source_rec* sources, float** deviations, int count, const char* extra)
{
    char name[kAnswerLength];
    ask(name, "Filename for source position: ");
    if (name[0] == '\0') return;
    // Checked for all sources before the file is opened, so one bad source prevents a partial
    // file. The return also skips the deviations.
    for (int i = 0; i < count; ++i)
        if (!finiteSource(sources[i])) {
            refuseSource("the source positions", i + 1, name);
            return;
        }
    writeTextFile(name, [&](FILE* f) {
        std::fprintf(f, "%4d\n", count);
        for (int i = 0; i < count; ++i) {
            const float angles[2] = {sources[i].theta, sources[i].alfa};
            writeRow(f, i + 1, sources[i].pos, sources[i], angles);
        }
        // The constraints follow as a second block with the same numbering, after all position
        // rows.
        for (int i = 0; i < count; ++i) writeConstraintLine(f, sources[i], i + 1);
    });
    if (!deviations) return;

    // Three more characters hold ".sd"; the terminating zero is already counted in kAnswerLength.
    char sdName[kAnswerLength + 3];
    makename(sdName, sizeof sdName, name, ".sd");
    // Row i + 1 belongs to source i, with x, y, z in columns 1 to 3 and theta, alfa in 4 and 5.
    // All five are tested, even when the angles will not be written.
    for (int i = 0; i < count; ++i)
        if (!finiteOrUnavailable(&deviations[i + 1][1], 5)) {
            refuseSource("the standard deviations of the source positions", i + 1, sdName);
            return;
        }
    const int written = writeTextFile(sdName, [&](FILE* f) {
        std::fprintf(f, "%4d\n", count);
        for (int i = 0; i < count; ++i)
            writeRow(f, i + 1, &deviations[i + 1][1], sources[i], &deviations[i + 1][4]);
        if (extra) std::fprintf(f, "\n%s", extra);
    });
    if (written)
        std::printf("\nStandard deviation of source position%s saved in file %s\n", count > 1 ? "s" : "", sdName);
}

void refuse_not_finite(const char* quantity, const char* where, const char* name)
{
    std::fprintf(stderr, "\n Not finite: %s at %s; %s is not written\n\n\a\a", quantity, where, name);
    note_unwritten(name);
}

// Returns 1 only when the file was written. The check comes first, so a refused matrix does not
// reach binputtailmatrix; the message names the offending row and column.
int write_result_matrix(const char* name, float** m, int rows, int columns, const char* tail, const char* quantity,
                        int nan_allowed)
{
    int row = 0, column = 0;
    if (!finite_matrix(m, rows, columns, nan_allowed, &row, &column)) {
        char where[48];
        std::snprintf(where, sizeof where, "row %d, column %d", row, column);
        refuse_not_finite(quantity, where, name);
        return 0;
    }
    // The tail's length is passed without its terminating zero.
    if (binputtailmatrix(name, m, rows, columns, static_cast<int>(std::strlen(tail)), tail)) return 1;
    note_unwritten(name);
    return 0;
}

// text must already be zero-terminated, since its current length decides where to append. What
// does not fit is cut off and the result stays terminated: with size 8 and 5 characters used, two
// more fit.
void append_text(char* text, size_t size, const char* format, ...)
{
    const size_t used = std::strlen(text);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, size - used, format, args);
    va_end(args);
}

// A result that is too long is cut to size. destination must not overlap either part, as snprintf
// does not allow that.
void makename(char* destination, size_t size, const char* first, const char* second)
{
    std::snprintf(destination, size, "%s%s", first, second);
}

void error_progname(const char* name) { std::snprintf(progname, sizeof progname, "%s", name); }

}  // namespace tesdak
