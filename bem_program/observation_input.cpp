// Gradiometer descriptions and observation-point files.
#include "bem_program/observation_input.h"

#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// Reads a gradiometer description and an observation file and turns them into records that hold
// the coil points and directions in model coordinates. get_obs asks for the two names, repeating a
// question when its file cannot be opened or read, and read_observation_file picks the route with
// or without a gradiometer. Both routes compare the announced count with the bytes left before
// they allocate, and hand over records once the whole file has been accepted. They also close the
// stream on success and failure alike, so it must not be used afterwards. Problems travel up as
// outcome codes, and get_obs alone sets the observation state.
constexpr int kObservationLine = 160;  // 159 characters and the terminating zero
constexpr double kShortestPlacementLine = 7;  // "1 0 0 0"
constexpr const char* kCannotAllocateObs = "Cannot allocate obs in get_obs";

// count records of points coil points each, zeroed; null when memory is short.
obs_rec* newRecords(int count, int points)
{
    // The zeroing matters for cleanup: a record whose arrays were not both obtained holds null
    // pointers, which free accepts.
    obs_rec* records = static_cast<obs_rec*>(std::calloc(static_cast<size_t>(count), sizeof(obs_rec)));
    if (!records) return nullptr;
    for (int i = 0; i < count; ++i) {
        records[i].pnt = static_cast<float*>(std::calloc(3 * static_cast<size_t>(points), sizeof(float)));
        records[i].dir = static_cast<float*>(std::calloc(3 * static_cast<size_t>(points), sizeof(float)));
        if (!records[i].pnt || !records[i].dir) {
            // i + 1 includes the current record, because one of its two arrays may have been
            // allocated before the other failed.
            free_obs(records, i + 1);
            return nullptr;
        }
    }
    return records;
}

int fail(FILE* f, int outcome)
{
    std::fclose(f);
    return outcome;
}

// Stores the pointer, not a copy of the text, and the caller prints it after this returns, so text
// must outlive the call; string literals do.
int fatalOutcome(FILE* f, const char** fatal, const char* text)
{
    *fatal = text;
    return fail(f, kObservationFatal);
}

// Every coil point and direction given in model coordinates after a header of two
// counts. A count that the file cannot hold fails like the reading it would make fail.
int readPointByPoint(FILE* f, const char* header, obs_rec** records, int32_t* count, int32_t* points,
                     const char** fatal)
{
    int n = 0, per = 0;
    if (std::sscanf(header, "%d%d", &n, &per) != 2 || n < 1 || per < 1) return fail(f, kObservationReadingError);
    // One leading number per record plus six per coil point. The sum is done in double so that
    // large counts in the header cannot overflow an int.
    const double numbers = static_cast<double>(n) * (1.0 + 6.0 * per);
    // A number takes at least one digit and one separator, except that the last needs no
    // separator. Two records of one point hold 14 numbers and so need at least 27 bytes. The test
    // comes before newRecords, so an absurd count is not turned into a huge allocation.
    if (2.0 * numbers - 1.0 > static_cast<double>(remainingBytes(f)))
        return fatalOutcome(f, fatal, "Error reading observation file");
    obs_rec* read = newRecords(n, per);
    if (!read) return fatalOutcome(f, fatal, kCannotAllocateObs);
    for (int i = 0; i < n; ++i) {
        // The number that opens a record has to be present, but its value is not used: records are
        // stored in file order.
        int ignored;
        bool ok = std::fscanf(f, "%d", &ignored) == 1;
        // Three coordinates and then three direction components per point: for p = 1, c = 4 the
        // value goes to dir[4], the y component of the second direction. The first failed reading
        // clears ok and stops both loops.
        for (int p = 0; ok && p < per; ++p)
            for (int c = 0; ok && c < 6; ++c)
                ok = std::fscanf(f, "%f", c < 3 ? &read[i].pnt[3 * p + c] : &read[i].dir[3 * p + c - 3]) == 1;
        if (!ok) {
            free_obs(read, n);
            return fatalOutcome(f, fatal, "Error reading observation file");
        }
    }
    std::fclose(f);
    *records = read;
    *count = n;
    *points = per;
    return kObservationRead;
}

// The gradiometer at position, turned so that its z axis points along axis (or as it
// is when axis is null).
void place(const gradiometer& g, const float* position, const float* axis, obs_rec* record)
{
    // The identity stays in use when there is no axis, so both cases share the loop below.
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (axis) gradiometer_rotation(axis, r);
    for (int p = 0; p < g.count; ++p) {
        const float* point = g.points + 3 * p;
        const float* dir = g.dirs + 3 * p;
        // The position is added to points only; a direction is rotated but not shifted, and it
        // keeps its length because a rotation preserves it.
        for (int row = 0; row < 3; ++row) {
            const double* rr = r + 3 * row;
            record->pnt[3 * p + row] =
                static_cast<float>(rr[0] * point[0] + rr[1] * point[1] + rr[2] * point[2] + position[row]);
            record->dir[3 * p + row] = static_cast<float>(rr[0] * dir[0] + rr[1] * dir[1] + rr[2] * dir[2]);
        }
    }
}

// Positions (and axes) of the observation points, one line each; the first data line
// decides whether the lines carry an axis.
int readPlacements(FILE* f, const char* header, const gradiometer& g, obs_rec** records, int32_t* count,
                   const char** fatal)
{
    int n = 0;
    // The count is tested against a lower bound on the text size: 10 placements need about 70
    // characters, so a header announcing far more than the file holds is rejected before the
    // arrays are allocated.
    if (std::sscanf(header, "%d", &n) != 1 || n < 1 ||
        static_cast<double>(n) * kShortestPlacementLine > static_cast<double>(remainingBytes(f)) + 1.0)
        return fail(f, kObservationReadingError);
    // Remembered because the first placement line is read twice: once here to find the format,
    // then again as placement 0 in the loop.
    const long firstLine = std::ftell(f);
    char line[kObservationLine];
    int ignored;
    float v[6];
    if (!read_file_line(f, line, sizeof line)) return fail(f, kObservationReadingError);
    // Seven converted values mean number, position and axis. With fewer, the file is taken as
    // unrotated, and numbers after the position are then ignored on its lines.
    const bool rotated =
        std::sscanf(line, "%d%f%f%f%f%f%f", &ignored, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 7;
    if (std::fseek(f, firstLine, SEEK_SET) != 0) return fail(f, kObservationReadingError);

    float* positions = static_cast<float*>(std::calloc(3 * static_cast<size_t>(n), sizeof(float)));
    float* axes = static_cast<float*>(std::calloc(3 * static_cast<size_t>(n), sizeof(float)));
    if (!positions || !axes) {
        std::free(positions);
        std::free(axes);
        return fatalOutcome(f, fatal, "cannot allocate observation point array");
    }
    int outcome = kObservationRead;
    for (int i = 0; i < n && outcome == kObservationRead; ++i) {
        float* at = positions + 3 * i;
        float* axis = axes + 3 * i;
        // The format found on the first line binds the others: in a rotated file a line without a
        // complete axis is a reading error, not an unrotated placement.
        if (!read_file_line(f, line, sizeof line) ||
            (rotated ? std::sscanf(line, "%d%f%f%f%f%f%f", &ignored, &at[0], &at[1], &at[2], &axis[0], &axis[1],
                                   &axis[2]) != 7
                     : std::sscanf(line, "%d%f%f%f", &ignored, &at[0], &at[1], &at[2]) != 4)) {
            outcome = kObservationReadingError;
        } else if (rotated) {
            const double length = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] +
                                             double(axis[2]) * axis[2]);
            // A zero vector has no direction, and dividing by its length would put NaN into the
            // axis. Otherwise (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
            if (length == 0.0) {
                *fatal = "Zero length direction vector in observation file.";
                outcome = kObservationFatal;
            } else {
                for (int c = 0; c < 3; ++c) axis[c] = static_cast<float>(axis[c] / length);
            }
        }
    }
    // The records are allocated after the last line has been accepted, so a bad line leaves only
    // the two work arrays to release.
    obs_rec* placed = nullptr;
    if (outcome == kObservationRead) {
        placed = newRecords(n, g.count);
        if (!placed) {
            *fatal = kCannotAllocateObs;
            outcome = kObservationFatal;
        }
    }
    if (outcome == kObservationRead) {
        for (int i = 0; i < n; ++i) place(g, positions + 3 * i, rotated ? axes + 3 * i : nullptr, &placed[i]);
        *records = placed;
        *count = n;
    }
    // Success and failure in the loop or in newRecords both end here, which is why outcome is
    // carried along instead of returning early.
    std::free(positions);
    std::free(axes);
    std::fclose(f);
    return outcome;
}

}  // namespace

void free_obs(obs_rec* records, int count)
{
    if (!records) return;
    for (int i = 0; i < count; ++i) {
        std::free(records[i].pnt);
        std::free(records[i].dir);
    }
    std::free(records);
}

// Turns by theta about y and then by phi about z, so the third column of the matrix is the axis
// itself. For the axis (1, 0, 0) theta is 90 degrees and phi 0: z goes to x, x goes to -z and y
// stays. Only the direction of axis matters here, since both angles come from atan2.
void gradiometer_rotation(const float* axis, double* r)
{
    const double x = axis[0], y = axis[1], z = axis[2];
    const double theta = std::atan2(std::sqrt(x * x + y * y), z);
    // On the z axis phi is arbitrary and is set to 0 explicitly, because atan2 can return pi for a
    // negative zero x, which would turn the coils about their own axis.
    const double phi = x == 0.0 && y == 0.0 ? 0.0 : std::atan2(y, x);
    const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
    const double rows[9] = {cp * ct, -sp, cp * st, sp * ct, cp, sp * st, -st, 0.0, ct};
    std::memcpy(r, rows, sizeof rows);
}

int read_gradiometer_file(const char* name, gradiometer* g)
{
    FILE* f = std::fopen(name, "r");
    if (!f) return kObservationCannotOpen;
    int count = 0;
    if (std::fscanf(f, "%d", &count) != 1 || count < 1) return fail(f, kObservationReadingError);
    // Must precede the loop, which writes into the fixed arrays of g.
    if (count > kMaxGradiometerPoints) return fail(f, kObservationTooLarge);
    for (int p = 0; p < count; ++p) {
        int ignored;
        float* at = g->points + 3 * p;
        float* dir = g->dirs + 3 * p;
        if (std::fscanf(f, "%d%f%f%f%f%f%f", &ignored, &at[0], &at[1], &at[2], &dir[0], &dir[1], &dir[2]) != 7)
            return fail(f, kObservationReadingError);
    }
    std::fclose(f);
    // The count is set last, so a failed reading leaves it unchanged although some points and
    // directions may already be overwritten.
    g->count = count;
    return kObservationRead;
}

int read_observation_file(const char* name, const gradiometer* g, obs_rec** records, int32_t* count,
                          int32_t* points, const char** fatal)
{
    FILE* f = std::fopen(name, "r");
    if (!f) return kObservationCannotOpen;
    char header[kObservationLine];
    int first;
    // Only checks that the header starts with an integer; the chosen reader parses the line again
    // for the counts it needs.
    if (!read_file_line(f, header, sizeof header) || std::sscanf(header, "%d", &first) != 1)
        return fail(f, kObservationReadingError);
    if (!g) return readPointByPoint(f, header, records, count, points, fatal);
    *points = g->count;
    return readPlacements(f, header, *g, records, count, fatal);
}

void get_obs()
{
    gradiometer g{};
    bool described = false;
    for (;;) {
        char answer[kAnswerLength];
        ask(answer, "Filename gradiometer description: ");
        // An empty answer selects the point-by-point format for the observation file, and gradname
        // is cleared so that it does not keep an earlier name.
        if (answer[0] == '\0') {
            std::printf("Gradiometer description expected in observation file\n");
            gradname[0] = '\0';
            break;
        }
        const int outcome = read_gradiometer_file(answer, &g);
        if (outcome == kObservationRead) {
            std::snprintf(gradname, sizeof gradname, "%s", answer);
            described = true;
            break;
        }
        if (outcome == kObservationCannotOpen)
            std::printf("Cannot open %s\n\a", answer);
        else if (outcome == kObservationTooLarge)
            std::printf("Maximum size of gradiometer: %d points", kMaxGradiometerPoints);
        else
            std::printf("Error reading from %s\n\a", answer);
    }
    for (;;) {
        char answer[kAnswerLength];
        ask_required(answer, "Filename observation points: ");
        obs_rec* records = nullptr;
        int32_t count = 0, points = 0;
        const char* fatal = nullptr;
        // The null gradiometer is what selects the reader, so described must be true only after a
        // complete description has been read.
        const int outcome = read_observation_file(answer, described ? &g : nullptr, &records, &count, &points, &fatal);
        if (outcome == kObservationFatal) error(fatal);
        if (outcome == kObservationCannotOpen) {
            std::printf("\n Error opening file %s\n\n\a", answer);
            continue;
        }
        if (outcome != kObservationRead) {
            std::printf("\n Error reading file %s\n\n\a", answer);
            continue;
        }
        // The state is replaced only after a successful reading; failed attempts leave obs, nobs
        // and ngrad as they were and in step with each other.
        obs = records;
        nobs = count;
        ngrad = points;
        if (described) std::snprintf(obsname, sizeof obsname, "%s", answer);
        return;
    }
}

}  // namespace tesdak
