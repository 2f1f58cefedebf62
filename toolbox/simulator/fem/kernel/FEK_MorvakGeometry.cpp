// The Morvak geometry file: the control section (sizes), the coordinate section and the
// element section, found by their keyword cards in any order.
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>

namespace fek {

namespace {

// Node numbers of one card into knot(from..to), 1-based positions, fields of 6 columns
// from column 8.
void readNodeFields(CardSource& source, const Card& card, int32_t* element, int from, int to, int32_t k,
                    int32_t nodeLimit)
{
    // Columns are counted from the start of the card, not of the element: on the card that begins
    // with position 13, position 15 is read from column 8 + 6 * 2 = 20.
    for (int position = from; position <= to; ++position) {
        const int32_t node = source.integer(card, 8 + 6 * (position - from), 6);
        requireNode(node, nodeLimit, k, "reageo", "error in reageo");
        element[position - 1] = node;
    }
}

// A colon marks the first card of an element and "eoi - " the end of the section; a card with
// neither continues the current element.
bool isContinuation(const Card& card)
{
    const Card lower = card.lowered();
    return !lower.holds("eoi - ") && !lower.holds(":");
}

}  // namespace

void readCoordinates(CardSource& source, double* xyz, int32_t nnodes, int32_t ndim, const char* endStop)
{
    // Both formats hold six values of 12 columns per card and differ only in where the gaps fall.
    static const int columns3[6] = {3, 15, 27, 43, 55, 67};
    static const int columns2[6] = {3, 15, 29, 41, 55, 67};
    const int* columns = ndim == 3 ? columns3 : columns2;
    const int64_t total = int64_t(nnodes) * ndim;
    Card card;
    for (int64_t v = 0; v < total; ++v) {
        const int onCard = static_cast<int>(v % 6);
        // A new card is fetched for every sixth value, so the last one may be partly used: 4 nodes
        // in two dimensions need 8 values, the last two from a second card.
        if (onCard == 0) {
            if (!endStop) source.nextOrFail(card);
            else if (!source.next(card)) stopWithText(endStop);
        }
        // The file runs node by node, the array component by component. In three dimensions with
        // 100 nodes, v = 7 is component 1 of node 2, counted from 0, and goes to index 102.
        const int64_t node = v / ndim, component = v % ndim;
        xyz[component * nnodes + node] = source.real(card, columns[onCard], 12);
    }
}

void requireNode(int32_t node, int32_t limit, int32_t k, const char* routine, const char* stopText)
{
    if (node >= 0 && node <= limit) return;
    say(std::string(" ") + routine + ": element " + std::to_string(k) + " names node " + std::to_string(node) +
        " outside 1 to " + std::to_string(limit));
    stopWithText(stopText);
}

void readElement(CardSource& source, Card& card, int32_t* itype, int32_t* knot, int32_t k, int32_t maxkn,
                 int32_t nodeLimit)
{
    // Only element 1 fetches its own first card. Later elements start from the card the previous
    // call left in card, so elements must be read in order from 1.
    if (k == 1) source.nextOrFail(card);
    // A card without a colon starts no element. It stays in card for the caller, and the entries
    // of element k are not changed.
    if (!card.holds(":")) return;
    int32_t* element = knot + int64_t(k - 1) * maxkn;
    itype[k - 1] = source.integer(card, 3, 3);
    readNodeFields(source, card, element, 1, std::min(maxkn, 12), k, nodeLimit);
    // Up to two continuation cards with 12 and 8 more node numbers; positions that no
    // card reaches read as 0.
    const int limits[2][2] = {{13, 24}, {25, 32}};
    // Tracks the last position covered by a card. With maxkn = 20 and no continuation card,
    // positions 13 to 20 are zeroed below; with one, the card fills them.
    int reached = std::min(maxkn, 12);
    source.nextOrFail(card);
    for (const auto& range : limits) {
        if (!isContinuation(card)) break;
        readNodeFields(source, card, element, range[0], std::min(maxkn, range[1]), k, nodeLimit);
        reached = std::max(reached, std::min(maxkn, range[1]));
        // Reads one card ahead to learn whether the element goes on, so a file that ends right
        // after its last element is a read failure.
        source.nextOrFail(card);
    }
    std::fill(element + reached, element + std::max(reached, maxkn), 0);
}

void readControlSection(CardSource& source, int32_t& nnodes, int32_t& nelements, int32_t& ndim,
                        const std::function<void(const Card& card, const Card& lower)>& visit)
{
    Card card;
    // Cards before the section's keyword are skipped. A field whose keyword does not appear leaves
    // the caller's variable as it was.
    while (source.next(card)) {
        if (!card.lowered().holds("steuerkarte")) continue;
        while (source.next(card)) {
            const Card lower = card.lowered();
            if (lower.holds("eoi - ")) return;
            if (lower.holds("anzahl der knoten")) nnodes = source.integer(card, 35, 20);
            if (lower.holds("anzahl der elemente")) nelements = source.integer(card, 35, 20);
            if (lower.holds("geometr. struktur - dimension")) ndim = source.integer(card, 35, 20);
            if (visit) visit(card, lower);
        }
        return;
    }
}

void readGeometrySizes(const std::string& path, int32_t& nnodes, int32_t& nelements, int32_t& ndim)
{
    const int32_t unit = openInputUnit(path);
    if (unit == 0) stopWithText("error in inigeo");
    // Declared before any reading, so that the unit is closed however the function is left.
    UnitCloser closer(unit);
    CardSource source(unit, path);
    readControlSection(source, nnodes, nelements, ndim);
}

void readGeometry(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz,
                  int32_t nele, int32_t maxkn, int32_t nnodes, int32_t ndim)
{
    const int32_t unit = openInputUnit(path);
    if (unit == 0) stopWithText("error in reageo");
    UnitCloser closer(unit);
    CardSource source(unit, path);
    bool coordinates = false, elements = false;
    Card card;
    bool pending = false;  // the card after the element section is still to be examined
    // Reading ends once both sections are found. A pending card is tested first, so it is examined
    // before source.next could overwrite it.
    while (!(coordinates && elements) && (pending || source.next(card))) {
        pending = false;
        const Card lower = card.lowered();
        if (lower.holds("boi - koordinatenkarte")) {
            // The dimension is checked before readCoordinates divides by it.
            if (ndim != 2 && ndim != 3) stopWithText("error in reageo: ndms3d");
            readCoordinates(source, xyz, nnodes, ndim);
            coordinates = true;
        } else if (lower.holds("boi - elementknotenkarte")) {
            if (maxkn < 1) stopWithText("error in reageo");
            for (int32_t k = 1; k <= nele; ++k) readElement(source, card, itype, knot, k, maxkn, nnodes);
            // The count is the last used position, so unused positions in between are included: 5,
            // 7, 0, 9, 0, 0, 0, 0 gives 4.
            for (int32_t k = 1; k <= nele; ++k) nanz[k - 1] = ncorn_(knot + int64_t(k - 1) * maxkn, &maxkn);
            elements = true;
            // The card read ahead may already be the keyword of the coordinate section. With no
            // elements nothing was read ahead, and examining the same keyword card again would
            // repeat without end.
            pending = nele > 0;
        }
    }
}

}  // namespace fek

using namespace fek;

extern "C" {

int32_t ncorn_(const int32_t* knot, const int32_t* maxkn)
{
    for (int32_t k = *maxkn; k >= 1; --k)
        if (knot[k - 1] != 0) return k;
    return 0;
}

void inigeo_(const char* name, int32_t* nnodes, int32_t* nelements, int32_t* ndim, int32_t nameLength)
{
    runKernelRoutine([&] { readGeometrySizes(meaningfulText(name, nameLength), *nnodes, *nelements, *ndim); });
}

void reageo_(int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz, const int32_t* nele, const int32_t* maxkn,
             const int32_t* nnodes, const int32_t* ndim, const char* name, int32_t nameLength)
{
    runKernelRoutine([&] {
        readGeometry(meaningfulText(name, nameLength), itype, knot, nanz, xyz, *nele, *maxkn, *nnodes, *ndim);
    });
}

// Reads one element from a unit the caller has opened. The card buffer carries the card read ahead
// from one call to the next, so the caller must pass it back unchanged for the following element.
void reaelm_(int32_t* itype, int32_t* knot, const int32_t* unit, const int32_t* k, char* card, const int32_t* maxkn,
             int32_t cardLength)
{
    runKernelRoutine([&] {
        CardSource source(*unit, std::string());
        Card buffer(std::string_view(card, static_cast<size_t>(cardLength)));
        // The mesh's node count is not an argument here, so the upper limit is the largest integer
        // and only negative node numbers are refused.
        readElement(source, buffer, itype, knot, *k, *maxkn, INT32_MAX);
        storePadded(card, cardLength, buffer.text());
    });
}

}  // extern "C"
