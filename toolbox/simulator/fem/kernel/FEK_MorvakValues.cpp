// Morvak files of per-node and per-element data: node-number lists, node values (scalar,
// 2-D and 3-D sections), conductivity tensors and element-conductivity ranges.
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>

namespace fek {

namespace {

// Reads data attached to nodes or elements from card files into the caller's arrays and returns a
// count. Each reader clears its flags before opening the file, then takes cards from a CardSource;
// three find their sections by keyword, while readRanges takes its cards by column position alone.
// Numbers from the file are checked against the array size before they serve as an index.
// readRanges also depends on the shared records for its sizes and tensor switch, and leaves its
// ranges in leii_ and leid_. The C entry points at the end wrap these functions in
// runKernelRoutine.
void clear(int32_t* flags, int64_t n)
{
    // A negative count would put the end of the fill before its start.
    if (n > 0) std::fill(flags, flags + n, 0);
}

void clear(double* values, int64_t n)
{
    if (n > 0) std::fill(values, values + n, 0.0);
}

}  // namespace

int32_t readNodeList(const std::string& path, int32_t* flags, int32_t n)
{
    clear(flags, n);
    const int32_t unit = openInputUnit(path);
    if (unit == 0) {
        say("error while opening ");
        std::string padded = path;
        // Pads a short path with blanks to 80 characters; a longer one is printed in full.
        padded.resize(std::max<size_t>(padded.size(), 80), ' ');
        say(padded);
        say(" in reanod");
        plainStop();
    }
    UnitCloser closer(unit);
    CardSource source(unit, path);
    Card card;
    // Stays null until a file keyword has been seen, so a list keyword that comes before it does
    // not start the list.
    const char* listKeyword = nullptr;
    for (;;) {
        if (!source.next(card)) stopWithText("error reanod");
        const Card lower = card.lowered();
        // The kind of file decides which list keyword is awaited. If several file keywords appear,
        // the last one counts.
        if (lower.holds("boi - flaechenfile")) listKeyword = "boi - flaechenknotenkarte";
        if (lower.holds("boi - knotenfile")) listKeyword = "boi - knotennummernkarte";
        if (lower.holds("boi - elementefile")) listKeyword = "boi - elementnummernkarte";
        if (listKeyword && lower.holds(listKeyword)) break;
    }
    int32_t count = 0;
    for (;;) {
        // The list has to be closed by its own end card; reaching the end of the file first is a
        // failure.
        source.nextOrFail(card);
        if (card.lowered().holds("eoi -")) break;
        // Twelve fields of six columns, the first in columns 8 to 13 and the last in 74 to 79.
        for (int field = 0; field < 12; ++field) {
            const int32_t k = source.integer(card, 8 + 6 * field, 6);
            // Zero is an unused field, so gaps within a card are allowed.
            if (k == 0) continue;
            if (k < 0 || k > n) {
                say(" reanod: number " + std::to_string(k) + " outside 1 to " + std::to_string(n) + " in file: " + path);
                stopWithText("error reanod");
            }
            // Counts a number only the first time, so the result equals the number of flags set:
            // 4, 4, 9 gives 2.
            if (flags[k - 1] == 0) ++count;
            flags[k - 1] = 1;
        }
    }
    return count;
}

namespace {

struct SectionKind {
    const char* open;
    const char* close;
    int32_t ndof;
    const char* description;
};

// The keywords are in lower case because they are compared with lowered cards. The description is
// the start of the message given when the caller asks for another number of components.
const SectionKind sectionKinds[3] = {
    {"boi - skalar", "eoi - skalar", 1, " is scalar, but"},
    {"boi - 2d-vektor", "eoi - 2d-vektor", 2, " is 2-dimensional, but"},
    {"boi - 3d-vektor", "eoi - 3d-vektor", 3, " is 3-dimensional, but"},
};

// One entry of a node-value section: node, component flags and values.
struct NodeValueEntry {
    int32_t node = 0;
    // Scalar sections have no flag columns, so their one component counts as set by default. The
    // vector formats overwrite the flags they use.
    int32_t flag[3] = {1, 0, 0};
    double value[3] = {0, 0, 0};
};

// The entries of one card of a section of the given dimension (0 to 3 entries).
int entriesOfCard(const CardSource& source, const Card& card, int32_t ndof, NodeValueEntry* entries)
{
    // Each entry is written at entries[count], and count moves on only for a nonzero node, so an
    // unused field is overwritten by the next one. Nodes 5, 0, 7 on a scalar card leave two
    // entries, 5 and 7.
    int count = 0;
    if (ndof == 1) {  // "(bn,3(2x,i6,2x,f12.0))"
        // An entry is 22 columns wide, so the second has its node at column 25 and its value at
        // 33.
        for (int e = 0; e < 3; ++e) {
            NodeValueEntry& entry = entries[count];
            entry.node = source.integer(card, 3 + 22 * e, 6);
            entry.value[0] = source.real(card, 11 + 22 * e, 12);
            if (entry.node != 0) ++count;
        }
    } else if (ndof == 2) {  // "(bn,2(2x,i6,2x,2i1,2f12.0))"
        // An entry is 36 columns wide: node, two one-digit flags, then two values.
        for (int e = 0; e < 2; ++e) {
            NodeValueEntry& entry = entries[count];
            const int base = 36 * e;
            entry.node = source.integer(card, base + 3, 6);
            for (int c = 0; c < 2; ++c) entry.flag[c] = source.integer(card, base + 11 + c, 1);
            for (int c = 0; c < 2; ++c) entry.value[c] = source.real(card, base + 13 + 12 * c, 12);
            if (entry.node != 0) ++count;
        }
    } else {  // "(bn,2x,i6,2x,3i1,2x,3f12.0)"
        // A three-dimensional entry takes the whole card, so at most one is returned.
        NodeValueEntry& entry = entries[0];
        entry.node = source.integer(card, 3, 6);
        for (int c = 0; c < 3; ++c) entry.flag[c] = source.integer(card, 11 + c, 1);
        for (int c = 0; c < 3; ++c) entry.value[c] = source.real(card, 16 + 12 * c, 12);
        if (entry.node != 0) ++count;
    }
    return count;
}

}  // namespace

// Fills flags and values component by component, each block n long. A file may hold several
// sections; an entry for the same node and component replaces the earlier value.
int32_t readNodeValues(const std::string& path, int32_t* flags, double* values, int32_t n, int32_t ndof)
{
    const int64_t size = int64_t(n) * ndof;
    clear(flags, size);
    clear(values, size);
    const int32_t unit = openInputUnit(path);
    if (unit == 0) stopWithText("error in reaknw");
    UnitCloser closer(unit);
    CardSource source(unit, path);
    bool fileKeyword = false;
    int32_t count = 0;
    Card card;
    while (source.next(card)) {
        const Card lower = card.lowered();
        if (lower.holds("boi - knotenwertefile")) fileKeyword = true;
        if (lower.holds("eoi - knotenwertefile")) break;
        const SectionKind* kind = nullptr;
        for (const SectionKind& k : sectionKinds)
            if (lower.holds(k.open)) kind = &k;
        if (!kind) continue;
        // A section with another number of components stops the run; it is neither skipped nor
        // converted.
        if (kind->ndof != ndof) {
            say(" reaknw: the  file " + path);
            say(std::string(kind->description) + editI(ndof, 2) + " degrees of freedom at each node are needed.");
            stopWithText("reaknw");
        }
        // The end of the file inside a section ends reading without a failure, and the entries
        // stored so far are kept. The flag carries this out of the inner loop.
        bool endOfFile = false;
        for (;;) {
            if (!source.next(card)) {
                endOfFile = true;
                break;
            }
            if (card.lowered().holds(kind->close)) break;
            NodeValueEntry entries[3];
            const int found = entriesOfCard(source, card, ndof, entries);
            for (int e = 0; e < found; ++e) {
                const NodeValueEntry& entry = entries[e];
                // Zero nodes were already dropped by entriesOfCard, so this catches negative
                // numbers and those beyond n.
                if (entry.node < 1 || entry.node > n) {
                    say(" reaknw: node " + std::to_string(entry.node) + " outside 1 to " + std::to_string(n) +
                        " in file: " + path);
                    stopWithText("reaknw");
                }
                for (int c = 0; c < ndof; ++c) {
                    const int64_t at = int64_t(c) * n + entry.node - 1;
                    // The value is stored even when its flag is 0; only flagged components are
                    // counted and marked. With n = 100, component 1 of node 7 is at index 106.
                    values[at] = entry.value[c];
                    if (entry.flag[c] == 0) continue;
                    // Repeated entries count again, so the limit can be reached without all nodes
                    // being set: with n = 2 and one component, a third flagged entry stops the
                    // run.
                    if (++count > size) {
                        say("reaknw: too many entries in file: " + path);
                        stopWithText("reaknw");
                    }
                    flags[at] = 1;
                }
            }
        }
        if (endOfFile) break;
    }
    // Tested only after reading, so the file keyword need not come before the sections.
    if (!fileKeyword) {
        say("keyword for node-value file is missing!");
        plainStop();
    }
    return count;
}

int32_t readTensors(const std::string& path, int32_t* flags, double* tensor, int32_t n, int32_t ncomp)
{
    // Every failure prints its own line and then the same stop line. The code after each call
    // relies on plainStop not returning.
    auto fail = [](const std::string& line) {
        say(line);
        say(" stop in reaten");
        plainStop();
    };
    // Checked before the clearing below, which assumes room for six components per element.
    if (ncomp != 6) fail(" until now only symmetric 3*3 tensors implemented");
    clear(flags, n);
    clear(tensor, int64_t(n) * 6);
    const int32_t unit = openInputUnit(path);
    if (unit == 0) fail(" error while opening file: " + path);
    UnitCloser closer(unit);
    CardSource source(unit, path);
    bool fileKeyword = false;
    int32_t count = 0;
    Card card;
    for (;;) {
        if (!source.next(card)) fail(" tensor value file is corrupt");
        Card examined = card.lowered();
        // This keyword contains "boi - tensor". Moving on to the next card keeps the file keyword
        // itself from being taken for the start of a section below.
        if (examined.holds("boi - tensorvaluefile")) {
            // The card after the file keyword is examined as it stands, without lower case.
            if (!source.next(card)) fail(" tensor value file is corrupt");
            examined = card;
            fileKeyword = true;
        }
        if (examined.holds("eoi - tensorvaluefile")) {
            if (!fileKeyword) fail(" Label boi - tensorvaluefile is missing!");
            break;
        }
        if (!examined.holds("boi - tensor")) continue;
        // Each element takes two cards with three values each. The end of the file at any point in
        // here is a failure.
        for (;;) {
            if (!source.next(card)) fail(" tensor value file is corrupt");
            // The end keyword of the file contains this text too, so that card also closes the
            // section, but it is then used up and the outer loop reads on after it.
            if (card.lowered().holds("eoi - tensor")) break;
            Card second;
            if (!source.next(second)) fail(" tensor value file is corrupt");
            const int32_t e = source.integer(card, 1, 10);  // "(bn,i10,3(f13.0))"
            double t[6];
            for (int c = 0; c < 3; ++c) t[c] = source.real(card, 11 + 13 * c, 13);
            for (int c = 0; c < 3; ++c) t[3 + c] = source.real(second, 11 + 13 * c, 13);  // "(bn,10x,3(f13.0))"
            if (e < 1 || e > n) fail(" reaten: element " + std::to_string(e) + " outside 1 to " + std::to_string(n));
            flags[e - 1] = 1;
            // Stored component by component, with each component's block n long. A repeated
            // element replaces its earlier values.
            for (int c = 0; c < 6; ++c) tensor[int64_t(c) * n + e - 1] = t[c];
            ++count;
        }
    }
    // count includes repeats while the flags do not, so a difference shows a double assignment:
    // element 4 given twice yields count 2 and one flag.
    const int64_t flagged = std::count(flags, flags + std::max(n, 0), 1);
    if (flagged != count) say(" Warning: at least one node is assigned twice to!");
    return count;
}

int32_t readRanges(const std::string& path, int32_t* flags, double* values)
{
    // The array sizes come from the shared record and not from an argument, so geo1_ must be set
    // before the call and match the caller's arrays.
    const int32_t n = geo1_.conductivityElements;
    const int32_t components = geo1_.conductivityValues;
    const bool tensor = log1(50) != 0;
    clear(flags, n);
    const int32_t unit = openInputUnit(path);
    if (unit == 0) stopWithText("error in reaper");
    UnitCloser closer(unit);
    CardSource source(unit, path);
    int32_t count = 0, ranges = 0;
    Card card;
    while (source.next(card)) {
        // Cards with # in column 1 and blank cards are passed over, but only where a range could
        // begin.
        if (card.column(1) == '#' || card.isBlank()) continue;
        // "(2i10,3e13.5)", for tensors followed by "( 20x,3e13.5)".
        const int32_t first = source.integer(card, 1, 10);
        const int32_t last = source.integer(card, 11, 10);
        double v[6] = {0, 0, 0, 0, 0, 0};
        for (int c = 0; c < 3; ++c) v[c] = source.real(card, 21 + 13 * c, 13, 5);
        if (!tensor) {
            v[1] = v[2] = 0.0;  // further values on an isotropic card are ignored
        } else {
            // The second card of a tensor is taken directly, so it must follow the first without a
            // comment or blank card between.
            source.nextOrFail(card);
            for (int c = 0; c < 3; ++c) v[3 + c] = source.real(card, 21 + 13 * c, 13, 5);
        }
        // Tested before the range is stored, so exactly fekMaxRanges ranges are accepted.
        if (ranges == fekMaxRanges) {
            say(" reaper: more than " + std::to_string(fekMaxRanges) + " ranges in file: " + path);
            stopWithText("reaper");
        }
        if (first < 1 || last > n || first > last) {
            say(" reaper: elements " + std::to_string(first) + " to " + std::to_string(last) + " outside 1 to " +
                std::to_string(n) + " in file: " + path);
            stopWithText("reaper");
        }
        // The range is inclusive in the file and half-open here: elements 3 to 5 set indices 2, 3
        // and 4.
        std::fill(flags + first - 1, flags + last, 1);
        // At most the six values of v are used, whatever the shared count says. Where ranges
        // overlap, the later one replaces the earlier.
        for (int c = 0; c < components && c < 6; ++c)
            std::fill(values + int64_t(c) * n + first - 1, values + int64_t(c) * n + last, v[c]);
        // Overlapping elements count once per range: 1 to 10 and 5 to 12 give 18, although only 12
        // flags are set.
        count += last - first + 1;
        leii_.first[ranges] = first;
        leii_.last[ranges] = last;
        // All six values are recorded; for an isotropic range those after the first are zero.
        for (int c = 0; c < 6; ++c) leid_.value[c][ranges] = v[c];
        ++ranges;
        std::string line = " Elements " + editI(first, 6) + " to " + editI(last, 6) + " conductivity";
        for (int c = 0; c < components && c < 6; ++c) line += editG(v[c], 13, 5);
        say(line);
    }
    // Set only after the whole file has been read, so a stop on the way leaves the earlier count
    // in the record.
    leii_.count = ranges;
    return count;
}

}  // namespace fek

using namespace fek;

extern "C" {

void reanod_(const char* name, int32_t* flags, const int32_t* n, int32_t* count, int32_t nameLength)
{
    // The count is assigned only when the reader returns, so a failure does not write it.
    runKernelRoutine([&] { *count = readNodeList(meaningfulText(name, nameLength), flags, *n); });
}

void reaknw_(const char* name, int32_t* flags, double* values, const int32_t* n, int32_t* count, const int32_t* ndof,
             int32_t nameLength)
{
    runKernelRoutine([&] {
        *count = 0;
        *count = readNodeValues(meaningfulText(name, nameLength), flags, values, *n, *ndof);
    });
}

void reaten_(const char* name, int32_t* flags, double* tensor, const int32_t* n, int32_t* count, const int32_t* ncomp,
             int32_t nameLength)
{
    runKernelRoutine([&] { *count = readTensors(meaningfulText(name, nameLength), flags, tensor, *n, *ncomp); });
}

// Takes no element count: readRanges gets the sizes of flags and values from geo1_.
void reaper_(const char* name, int32_t* flags, double* values, int32_t* count, int32_t nameLength)
{
    runKernelRoutine([&] { *count = readRanges(meaningfulText(name, nameLength), flags, values); });
}

}  // extern "C"
