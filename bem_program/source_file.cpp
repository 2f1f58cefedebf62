// Source position file and constraint descriptions.
#include "bem_program/source_file.h"

#include "bem_program/finite_numbers.h"
#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// Reads source positions and constraint lines into an array of source records, then derives from
// the flags how many linear and nonlinear parameters each source brings. read_dip parses the file
// and resolves mirror pairs; get_nn_nl afterwards gives the global sources their places in the
// 1-based parameter vectors. init_ori takes starting angles from a solution with three moment rows
// per source, and reduce_trans uses the angles and column indices to compact the transfer matrix.
// Mirrored sources borrow kind, indices and angles from their partner, so partners must be settled
// first.
constexpr int kSourceLine = 80;          // 79 characters and the terminating zero
// read_dip multiplies the announced count by this and compares it with the bytes left. The extra 1
// there allows a last line without newline: one source in 7 bytes passes, as 8 is not above 7 + 1.
constexpr long kShortestSourceLine = 8;  // "1 0 0 0\n"
// The equals sign and colon count as separators, so "position=fixed" and "position: fixed" read
// the same as "position fixed".
constexpr const char* kSeparators = " \t=:\n\r";

const char kSyntaxHelp[] =
    "  Correct syntax of constraint description:\n\n"
    "  <source index> <constr 1> <constr 2> ...\n\n"
    "  Where <constr> =   position    ( fixed | stationary | moving )\n"
    "                or   orientation ( free | stationary )\n"
    "                or   symmetric to <source index>\n\n";

// The tokens of one constraint line.
struct Tokens {
    char* line;
    char* save = nullptr;
    bool started = false;
    char* next()
    {
        // strtok_r writes zeros into the line, so the text is used up by parsing and the buffer
        // must stay unchanged until the last token has been taken.
        char* t = strtok_r(started ? nullptr : line, kSeparators, &save);
        started = true;
        return t;
    }
};

bool kindIs(const char* token, const char* kind)
{
    // Two letters are compared because one cannot tell "stationary" from "symmetric". A one-letter
    // token ends in its zero at index 1 and simply does not match.
    return token && token[0] == kind[0] && token[1] == kind[1];
}

bool readInteger(const char* token, int* value)
{
    return token && std::sscanf(token, "%d", value) == 1;
}

// The partner of a mirror form: an optional "to", then the source number.
bool readPartner(Tokens& tokens, int* number)
{
    char* t = tokens.next();
    // Both "symmetric to 2" and "symmetric 2" are accepted; a line that ends here gives a null
    // token, which readInteger refuses.
    if (t && std::strcmp(t, "to") == 0) t = tokens.next();
    return readInteger(t, number);
}

enum class LineOutcome { kRead, kSyntaxError };

struct FileState {
    const char* name;
    source_rec* sources;
    int count;
    bool moving = false;
};

// A mirror form starting with "p" or "o" is checked for nonsense before it is set.
bool plausibleMirror(const source_rec& s, int source, int number)
{
    if (number == source) {
        std::fprintf(stderr, "Nonsense: source %d symmetric to itself\n", source);
        return false;
    }
    // Partners are stored from 0 with -1 for none, while file numbers start at 1. Position and
    // orientation share the one partner field, so both must name the same source.
    if (s.partner != -1 && s.partner != number - 1) {
        std::fprintf(stderr, "Nonsense: source %d symmetric to both %d and %d\n", source, s.partner + 1, number);
        return false;
    }
    return true;
}

bool partnerExists(const FileState& file, int source, int number)
{
    if (number >= 1 && number <= file.count) return true;
    std::fprintf(stderr, "Source %d is declared symmetric to non-existent source %d\n", source, number);
    return false;
}

LineOutcome readConstraints(FileState& file, Tokens& tokens, int number)
{
    source_rec& s = file.sources[number - 1];
    // Constraints act in order on the flags already set, also by earlier lines for the same
    // source, so a later position kind replaces an earlier one. After a syntax error the record is
    // left half changed, and the caller discards the array.
    for (char* t = tokens.next(); t; t = tokens.next()) {
        int partner = 0;
        if (t[0] == 'p' || t[0] == 'o') {
            const bool position = t[0] == 'p';
            char* kind = tokens.next();
            if (kindIs(kind, "sy")) {
                if (!readPartner(tokens, &partner) || !partnerExists(file, number, partner) ||
                    !plausibleMirror(s, number, partner))
                    return LineOutcome::kSyntaxError;
                s.flags |= position ? kPositionMirror : kOrientationMirror;
                s.partner = partner - 1;
            } else if (position && kindIs(kind, "fi")) {
                s.flags &= ~kPositionKind;
            } else if (position && kindIs(kind, "st")) {
                s.flags = (s.flags & ~kPositionKind) | 1;
            } else if (position && kindIs(kind, "mo")) {
                s.flags = (s.flags & ~kPositionKind) | 2;
                // One moving source puts the whole file under the rule that read_dip checks after
                // the last line.
                file.moving = true;
            } else if (!position && kindIs(kind, "fr")) {
                s.flags &= ~kOrientationStationary;
            } else if (!position && kindIs(kind, "st")) {
                s.flags |= kOrientationStationary;
            } else {
                return LineOutcome::kSyntaxError;
            }
        } else if (t[0] == 's') {
            if (!readPartner(tokens, &partner) || !partnerExists(file, number, partner))
                return LineOutcome::kSyntaxError;
            // A bare "symmetric" mirrors position and orientation together. A source naming itself
            // here is stopped later by resolveMirrors, because its partner then has a partner.
            s.flags |= kPositionMirror | kOrientationMirror;
            s.partner = partner - 1;
        } else {
            return LineOutcome::kSyntaxError;
        }
    }
    return LineOutcome::kRead;
}

void setParameterCounts(source_rec& s)
{
    const bool oriented = (s.flags & (kOrientationStationary | kOrientationMirror)) != 0;
    // A known orientation leaves one amplitude, otherwise there are three moment components.
    // Stationary position and orientation together give nlin = 1 and nnonlin = 3 + 2 = 5; a
    // mirrored position adds none of its own.
    s.nlin = oriented ? 1 : 3;
    const int kind = s.flags & kPositionKind;
    s.nnonlin = (s.flags & kPositionMirror) || kind == 0 ? 0 : 3;
    if (s.flags & kOrientationStationary) s.nnonlin += 2;
}

// Mirror pairs: axis and plane from the coordinates, kind and orientation from the
// partner. Returns the fatal message of an inconsistent pair, or null.
const char* resolveMirrors(source_rec* sources, int count)
{
    for (int i = 0; i < count; ++i) {
        source_rec& s = sources[i];
        if (s.flags & kPositionMirror) {
            const source_rec& p = sources[s.partner];
            // The partner must not be a mirror itself, so each pair has one clear origin and no
            // chains or cycles arise.
            if (p.partner != -1)
                return "\nSymmetry constraints must be specified in only on of the two sources involved";
            int axis = -1;
            // Takes the first differing coordinate as the axis; those before it are equal by then,
            // so only the later ones need checking. The comparison is exact, so the file must give
            // the shared coordinates with equal values.
            for (int q = 0; q < 3 && axis < 0; ++q)
                if (s.pos[q] != p.pos[q]) axis = q;
            if (axis < 0) return "\nSymmetric sources may not coincide";
            for (int q = axis + 1; q < 3; ++q)
                if (s.pos[q] != p.pos[q]) return "\nSymmetric sources must have to equal coordinates";
            s.mirror_axis = axis;
            // The plane lies halfway: coordinates 1 and 5 put it at 3.
            s.mirror_plane = 0.5f * (s.pos[axis] + p.pos[axis]);
            // The mirror takes over its partner's position kind and stationary bit, so later tests
            // of these flags treat both sources alike.
            s.flags = (s.flags & ~(kPositionKind | kOrientationStationary)) |
                      (p.flags & (kPositionKind | kOrientationStationary));
        }
        if (s.flags & kOrientationMirror) {
            if (!(s.flags & kPositionMirror)) return "Separate orientation symmetry not yet implemented";
            const source_rec& p = sources[s.partner];
            // The mirrored orientation shares its partner's angles, which exist only for
            // a stationary orientation.
            if (!(p.flags & kOrientationStationary)) return "Symmetric free oriented sources not allowed";
            s.nlin = p.nlin;
        }
    }
    return nullptr;
}

bool blankOrComment(const char* line)
{
    // A comment sign counts only in the first column. Lines holding nothing but separators pass
    // here and are dropped by read_dip when no token is found.
    return line[0] == '#' || line[0] == '\n' || line[0] == '\0' || (line[0] == '\r' && line[1] == '\n');
}

int readError(const char* name, FILE* f, source_rec* sources)
{
    std::printf("\nError reading file %s\a\a\n\n", name);
    std::fclose(f);
    std::free(sources);
    return 0;
}

}  // namespace

// On success the caller owns the array and releases it with std::free. On failure it returns 0
// with the array already freed and the count and array outputs untouched; fatal is set only for an
// inconsistent mirror pair, other failures having been printed here.
int read_dip(const char* name, int32_t* countOut, source_rec** sourcesOut, int32_t* kind, const char** fatal)
{
    *fatal = nullptr;
    FILE* f = std::fopen(name, "r");
    if (!f) {
        std::printf("\nError opening file %s\a\a\n\n", name);
        return 0;
    }
    char line[kSourceLine];
    int count = 0;
    // A count that is not positive or that the file cannot hold is a read error, so a
    // short file cannot demand a huge array.
    if (!read_file_line(f, line, kSourceLine) || std::sscanf(line, "%d", &count) != 1 || count < 1 ||
        static_cast<double>(count) * kShortestSourceLine > static_cast<double>(remainingBytes(f)) + 1)
        return readError(name, f, nullptr);
    source_rec* sources = static_cast<source_rec*>(std::calloc(static_cast<size_t>(count), sizeof(source_rec)));
    if (!sources) {
        std::printf("\nOut of memory\n\n");
        std::fclose(f);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // The first column must be a number but is not used: sources are numbered by their order
        // in the file, and constraint lines refer to that order.
        int ignored;
        source_rec& s = sources[i];
        if (!read_file_line(f, line, kSourceLine) || std::sscanf(line, "%d%f%f%f", &ignored, &s.pos[0], &s.pos[1], &s.pos[2]) != 4)
            return readError(name, f, sources);
        // The %f conversion also accepts "nan" and "inf", so a successful read does not yet mean
        // usable coordinates.
        if (!(std::isfinite(s.pos[0]) && std::isfinite(s.pos[1]) && std::isfinite(s.pos[2]))) {
            report_not_finite_line(name, i + 2L);  // the count is line 1
            std::fclose(f);
            std::free(sources);
            return 0;
        }
        // calloc leaves 0 here, which would name the first source as partner.
        s.partner = -1;
    }
    std::printf("%s defines %d source%c\n", name, count, count > 1 ? 's' : ' ');
    *kind = -1;

    FileState file{name, sources, count};
    while (read_file_line(f, line, kSourceLine)) {
        if (blankOrComment(line)) continue;
        Tokens tokens{line};
        char* first = tokens.next();
        if (!first) continue;
        int number = 0;
        if (!readInteger(first, &number)) {
            std::printf("\n Error in constraint description in file %s\n\n\a\a", name);
            std::fclose(f);
            std::free(sources);
            return 0;
        }
        // An unknown source number only gives a warning and the line is skipped, unlike a syntax
        // error, which ends the reading.
        if (number < 1 || number > count) {
            std::printf("Constraint description of non-existent source %d in file %s\n", number, name);
            continue;
        }
        if (readConstraints(file, tokens, number) == LineOutcome::kSyntaxError) {
            std::printf("\n Syntax error in constraint description of source %d\n\n\a\a", number);
            std::printf("%s", kSyntaxHelp);
            std::fclose(f);
            std::free(sources);
            return 0;
        }
        *kind = 0;
    }
    std::fclose(f);
    if (file.moving) {
        // This runs before mirrors copy their partner's kind, so a mirrored source needs its own
        // "position moving" too, and a source without constraints fails the test.
        for (int i = 0; i < count; ++i)
            if ((sources[i].flags & kPositionKind) != 2 || (sources[i].flags & kOrientationStationary)) {
                std::printf("\n Error in constraint description in %s:\n", name);
                std::printf(" moving dipoles cannot be combined with non-moving dipoles\n\n\a\a");
                std::free(sources);
                return 0;
            }
        *kind = 2;
    } else if (*kind == 0) {
        // The kind is -1 without any accepted constraint line, 0 when constraints leave nothing
        // nonlinear to fit, 1 with a stationary position or orientation, and 2 for moving sources.
        for (int i = 0; i < count; ++i)
            if (sources[i].flags & (kPositionKind | kOrientationStationary)) *kind = 1;
    }
    // Counting comes before resolveMirrors, since the position kind copied there must not add
    // parameters to the mirror that its partner already has.
    for (int i = 0; i < count; ++i) setParameterCounts(sources[i]);
    *fatal = resolveMirrors(sources, count);
    if (*fatal) {
        std::free(sources);
        return 0;
    }
    *countOut = count;
    *sourcesOut = sources;
    return 1;
}

// Passes an inconsistent mirror pair to error, while ordinary read failures come back as 0 for the
// caller to handle.
int init_dip(const char* name, int32_t* count, source_rec** sources, int32_t* kind)
{
    const char* fatal = nullptr;
    const int ok = read_dip(name, count, sources, kind, &fatal);
    if (fatal) error(fatal);
    return ok;
}

// Counts up nnpar and nlpar while giving each source its first index. With source 1 stationary in
// position and orientation and source 2 fixed and free, source 1 gets pos_index 1, ang_index 4 and
// lin_index 1, source 2 gets lin_index 2, and the totals are nnpar = 5 and nlpar = 4.
void get_nn_nl()
{
    nnpar = nlpar = 0;
    for (int i = 0; i < nsource; ++i) {
        source_rec& s = source[i];
        int k = 0;
        if (!(s.flags & kPositionMirror) && (s.flags & kPositionKind) != 0) {
            s.pos_index = nnpar + 1;
            k = 3;
        }
        if (!(s.flags & kOrientationMirror) && (s.flags & kOrientationStationary)) s.ang_index = nnpar + 1 + k;
        s.lin_index = nlpar + 1;
        nnpar += s.nnonlin;
        nlpar += s.nlin;
    }
    // A second pass is needed because a partner may come later in the file than its mirror, and
    // its indices must exist before they are copied.
    for (int i = 0; i < nsource; ++i) {
        source_rec& s = source[i];
        if (s.flags & kPositionMirror) s.pos_index = source[s.partner].pos_index;
        if (s.flags & kOrientationMirror) s.ang_index = source[s.partner].ang_index;
    }
}

namespace {

// Signed sums of squares of the three moment rows of source i.
void momentSums(float** solution, int i, int samples, double m[3])
{
    for (int k = 0; k < 3; ++k) {
        m[k] = 0.0;
        for (int t = 1; t <= samples; ++t) {
            // Multiplying by the absolute value keeps the sign, so strong samples decide the
            // direction: 3, -1 and -1 give 9 - 1 - 1 = 7.
            const double x = solution[3 * i + k + 1][t];
            m[k] += x * std::fabs(x);
        }
    }
}

}  // namespace

// Needs the solution with three rows per source, before any reduction by orientation. Returns 1
// when at least one source has a stationary orientation, otherwise 0 with the angles unchanged.
int init_ori(int count, int samples, source_rec* sources, float** solution)
{
    int found = 0;
    for (int i = 0; i < count; ++i) {
        source_rec& s = sources[i];
        if (!(s.flags & kOrientationStationary)) continue;
        found = 1;
        double m[3];
        momentSums(solution, i, samples, m);
        for (int j = 0; j < count; ++j) {
            const source_rec& mirror = sources[j];
            if (!(mirror.flags & kOrientationMirror) || mirror.partner != i) continue;
            double own[3];
            momentSums(solution, j, samples, own);
            // Reflection reverses the moment component across the plane, so it is turned back
            // before the mirror's sums are added to those of its partner.
            own[mirror.mirror_axis] = -own[mirror.mirror_axis];
            for (int k = 0; k < 3; ++k) m[k] += own[k];
        }
        s.alfa = m[1] == 0.0 ? 0.0f : static_cast<float>(std::atan2(m[1], m[0]));
        const double r = std::sqrt(m[0] * m[0] + m[1] * m[1]);
        s.theta = r == 0.0 ? 0.0f : static_cast<float>(std::atan2(r, m[2]));
    }
    // Runs after the first loop so that the partner's angles are final; it overwrites what that
    // loop computed for the mirror itself.
    for (int i = 0; i < count; ++i) {
        source_rec& s = sources[i];
        if (!(s.flags & kOrientationMirror) || !(s.flags & kOrientationStationary)) continue;
        const source_rec& p = sources[s.partner];
        s.theta = p.theta;
        s.alfa = p.alfa;
        switch (s.mirror_axis) {
        case 0: {
            // Decided in double precision: pi rounded to float lies above pi.
            double alfa = M_PI - s.alfa;
            // Reversing x maps alfa to pi - alfa: -1 becomes 4.14, and taking off a full turn
            // gives -2.14, with the same sine and the opposite cosine.
            if (alfa > M_PI) alfa -= 2.0 * M_PI;
            s.alfa = static_cast<float>(alfa);
            break;
        }
        case 1: s.alfa = -s.alfa; break;
        // Reversing z leaves alfa alone and maps theta to pi - theta, which stays between 0 and
        // pi.
        default: s.theta = static_cast<float>(M_PI - s.theta); break;
        }
    }
    return found;
}

// Works in place and relies on lin_index from get_nn_nl. Earlier sources took at most three
// columns each, so writing never passes the columns still to be read as long as sources and k run
// upwards. With source 1 oriented and source 2 free, columns 4 to 6 move to 2 to 4.
void reduce_trans(int count, int electrodes, source_rec* sources, float** transfer)
{
    for (int i = 0; i < count; ++i) {
        const source_rec& s = sources[i];
        const int c = s.lin_index;
        if (s.flags & kOrientationStationary) {
            // The unit direction for the two angles; the three component columns collapse into one
            // column for the amplitude along it.
            const float cx = std::sin(s.theta) * std::cos(s.alfa), cy = std::sin(s.theta) * std::sin(s.alfa),
                        cz = std::cos(s.theta);
            for (int r = 1; r <= electrodes; ++r)
                transfer[r][c] = cx * transfer[r][3 * i + 1] + cy * transfer[r][3 * i + 2] + cz * transfer[r][3 * i + 3];
        } else {
            for (int r = 1; r <= electrodes; ++r)
                for (int k = 0; k < 3; ++k) transfer[r][c + k] = transfer[r][3 * i + 1 + k];
        }
    }
}

// Brings the angles back to theta in 0 to pi and alfa in -pi to pi without changing the direction.
// Theta 3.5 with alfa 1 becomes theta 2.78 with alfa -2.14.
void correct_alfa_theta(float* theta, float* alfa)
{
    if (*theta > M_PI) {
        *theta = static_cast<float>(2.0 * M_PI - *theta);
        *alfa = static_cast<float>(*alfa - M_PI);
    }
    if (*theta < 0.0f) {
        *theta = -*theta;
        *alfa = static_cast<float>(*alfa - M_PI);
    }
    // Only one full turn is added or removed, which is enough when alfa came in between -pi and
    // pi, but not for angles several turns away.
    if (*alfa < -M_PI) *alfa = static_cast<float>(*alfa + 2.0 * M_PI);
    if (*alfa > M_PI) *alfa = static_cast<float>(*alfa - 2.0 * M_PI);
}

}  // namespace tesdak
