// Readers of four card-image files of the older FEM program: the alfa-teta-u file, the
// bearing-surface file, the surface element file and the geometry file with element
// parameters. Records are matched in lower case; numbers come from fixed card columns.
// Input files are opened for reading only and never created; element and node counts
// from a file are checked against the caller's arrays before anything is stored.
#include "toolbox/simulator/fem/legacy/FEL_CardReaders.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace fel {

namespace {

using fek::Card;
using fek::CardSource;

constexpr double pi = 3.141592653589793;

// Opens an input file; a failure writes the thd-file line when asked and stops.
int32_t openOrStop(const std::string& path, const char* stopText, bool thdMessage)
{
    // Unit 0 means the file could not be opened. Callers get a valid unit back, so they do not
    // test it again.
    const int32_t unit = fek::openInputUnit(path);
    if (unit != 0) return unit;
    if (thdMessage) {
        std::string padded = path;
        padded.resize(std::max<size_t>(padded.size(), 80), ' ');
        say(" error while opening the thd-file " + padded);
    }
    fek::stopWithText(stopText);
}

// Element card "(bn,2x,i3,2x,12i6)": type code and up to `count` node numbers.
void readElementCard(const CardSource& source, const Card& card, int32_t& itype, int32_t* nodes, int32_t count)
{
    // Type in columns 3 to 5, then fields of six from column 8. The twelfth ends in column 79, so
    // a full element still fits on an 80-column card.
    itype = source.integer(card, 3, 3);
    for (int32_t k = 0; k < count; ++k) nodes[k] = source.integer(card, 8 + 6 * k, 6);
}

}  // namespace

// Counts the elements that readAlfaTeta will store, so that arrays can be sized before it runs. A
// file that ends outside an element list just ends the count.
int32_t countAlfaTetaElements(const std::string& path)
{
    const int32_t unit = openOrStop(path, "flaanz: error", true);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    Card card;
    int32_t count = 0;
    bool started = false;
    while (source.next(card)) {
        const Card lower = card.lowered();
        // Cards before the section heading are passed over, even if they look like an element
        // list.
        if (!started) {
            started = lower.holds("boi - alfa-teta-u-karte");
            continue;
        }
        if (lower.holds("eoi - alfa-teta-u-karte") || lower.holds("eoi - inputfile")) break;
        if (!lower.holds("flaechen:")) continue;
        for (;;) {
            source.nextOrFail(card);
            const Card item = card.lowered();
            // A card with the letter e anywhere ends the list, so element cards must not contain
            // one. They need a colon to be counted here, whereas readAlfaTeta takes every
            // non-blank card; the two totals agree if each element card has its colon.
            if (item.holds("e")) break;
            if (!item.isBlank() && item.holds(":")) ++count;
        }
    }
    return count;
}

// Reads the elements region by region and gives each region's elements its two angles. alfa[0] and
// teta[0] serve as input too: they carry the defaults for regions without values of their own.
void readAlfaTeta(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* alfa, double* teta,
                  int32_t nele, int32_t mxkn)
{
    const int32_t unit = openOrStop(path, "raltuk: error", true);
    fek::UnitCloser closer(unit);
    if (nele > 0 && mxkn > 0) std::fill(knot, knot + int64_t(nele) * mxkn, 0);
    // Must be saved before the first region is closed, because that overwrites both entries.
    const double alfaDefault = alfa[0], tetaDefault = teta[0];
    CardSource source(unit, path);
    Card card;
    auto nextOrCorrupt = [&] {
        if (!source.next(card)) fek::stopWithText("raltuk: corrupt alfa-teta-u-card");
    };
    do nextOrCorrupt();
    while (!card.lowered().holds("boi - alfa-teta-u-karte"));
    int32_t read = 0, regionStart = 0;
    double regionAlfa = alfaDefault, regionTeta = tetaDefault;
    // Values are assigned when a region ends, to elements regionStart up to read - 1, so a default
    // card also applies to elements listed before it. Afterwards the caller's defaults are back in
    // force for the next region.
    auto closeRegion = [&] {
        for (int32_t e = regionStart; e < read; ++e) {
            alfa[e] = regionAlfa;
            teta[e] = regionTeta;
        }
        regionStart = read;
        regionAlfa = alfaDefault;
        regionTeta = tetaDefault;
    };
    for (;;) {
        nextOrCorrupt();
        const Card lower = card.lowered();
        // The last region has no heading after it and is closed here; without this call its
        // elements would get no angles.
        if (lower.holds("eoi - alfa-teta-u-karte")) {
            closeRegion();
            return;
        }
        if (lower.holds("neuer bereich")) {
            closeRegion();
        } else if (lower.holds("default - teta")) {
            // Numbers are taken from the original card, the lowered copy serves for matching. The
            // start columns differ between the two cards.
            regionTeta = source.real(card, 21, 12);
        } else if (lower.holds("default - alfa")) {
            regionAlfa = source.real(card, 19, 12);
        } else if (lower.holds("flaechen")) {
            for (;;) {
                source.nextOrFail(card);
                const Card item = card.lowered();
                // The card that ends the list is used up and not looked at again, so a heading
                // such as "neuer bereich" cannot double as the end of the list.
                if (item.holds("e")) break;
                if (item.isBlank()) continue;
                // More element cards than the caller's arrays hold: the file does not
                // belong to this geometry.
                if (read >= nele) fek::stopWithText("raltuk: corrupt alfa-teta-u-card");
                int32_t* nodes = knot + int64_t(read) * mxkn;
                // A card has twelve node fields at most. With a larger mxkn the remaining entries
                // stay 0 from the fill at the top.
                readElementCard(source, card, itype[read], nodes, std::min(mxkn, 12));
                nanz[read] = ncorn_(nodes, &mxkn);
                ++read;
            }
        }
    }
}

// Takes the counts from the control section and picks up two bearing measures on the way. diameter
// and width keep the caller's values when their cards are absent.
void readBearingControl(const std::string& path, int32_t& nnodes, int32_t& nele, int32_t& ndim, double& diameter,
                        double& width)
{
    const int32_t unit = openOrStop(path, "error iniint", false);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    fek::readControlSection(source, nnodes, nele, ndim, [&](const Card& card, const Card& lower) {
        if (lower.holds("lagerdurchmesser")) diameter = source.real(card, 35, 12);
        if (lower.holds("lagerbreite")) width = source.real(card, 35, 12);
    });
}

// Reads the sections in whatever order they come, then derives surface coordinates and seam marks
// from them. knot has a fixed stride of 12 per element, while xyz and ang store one component for
// all nodes before the next.
void readBearingSurface(const std::string& path, int32_t* knot, int32_t* transform, int32_t* itype, int32_t* seam,
                        int32_t* nanz, double* xyz, double* ang, int32_t nnodes, int32_t nele, int32_t ndim,
                        double width)
{
    const int32_t unit = openOrStop(path, "error reaint", false);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    auto mismatch = [] { fek::stopWithText("data mismatch reaint"); };
    Card card;
    auto next = [&] {
        if (!source.next(card)) mismatch();
    };
    while (source.next(card)) {
        const Card lower = card.lowered();
        if (!lower.holds("boi - ")) continue;
        if (lower.holds("koordinatenkarte")) {
            fek::readCoordinates(source, xyz, nnodes, ndim, "data mismatch reaint");
        } else if (lower.holds("flaechenkarte")) {
            for (int32_t e = 0; e < nele; ++e) {
                next();
                int32_t* nodes = knot + int64_t(e) * 12;
                readElementCard(source, card, itype[e], nodes, 12);
                // Checked here because the node numbers serve as indices into ang further down.
                for (int k = 0; k < 12; ++k)
                    fek::requireNode(nodes[k], nnodes, e + 1, "reaint", "data mismatch reaint");
            }
        } else if (lower.holds("knotentransf.-karte")) {
            for (int32_t i = 0; i < nnodes; ++i) {
                // Nine values per card, each field eight columns after the last: node index 10 is
                // the second field of the second card and starts in column 11.
                if (i % 9 == 0) next();
                transform[i] = source.integer(card, 3 + 8 * (i % 9), 6);
            }
        } else {
            // Other sections are passed over, including their end card, which the check below
            // would otherwise demand.
            continue;
        }
        // A section that was read must be followed directly by its end card; more or fewer cards
        // than the counts say are reported as a mismatch.
        next();
        if (!card.lowered().holds("eoi - ")) mismatch();
    }
    for (int32_t e = 0; e < nele; ++e) {
        const int32_t twelve = 12;
        nanz[e] = ncorn_(knot + int64_t(e) * 12, &twelve);
    }
    // The first block of ang holds the angle around the bearing. In three dimensions the second
    // holds the axial position scaled by half the width, so z = width / 2 becomes 1; width must
    // not be zero there.
    for (int32_t i = 0; i < nnodes; ++i) {
        ang[i] = detang_(&xyz[nnodes + i], &xyz[i]);
        if (ndim == 3) ang[nnodes + i] = 2.0 * xyz[2 * nnodes + i] / width;
    }
    for (int32_t e = 0; e < nele; ++e) {
        // An element without corners is marked and skipped, as it has no angles to compare. Marks
        // are set but not cleared in this routine, so the caller has to pass seam zeroed.
        if (nanz[e] == 0) {
            seam[e] = 1;
            continue;
        }
        int32_t* nodes = knot + int64_t(e) * 12;
        // Local coordinates of up to twelve nodes in columns of twelve: angle first, axial
        // position second, the third stays zero.
        double table[36] = {};
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int32_t k = 0; k < nanz[e]; ++k) {
            if (nodes[k] == 0) continue;
            table[k] = ang[nodes[k] - 1];
            if (ndim == 3) table[12 + k] = ang[nnodes + nodes[k] - 1];
            lo = std::min(lo, table[k]);
            hi = std::max(hi, table[k]);
        }
        // A spread above pi means the element crosses the line where the angle jumps. Angles 0.1
        // and 6.2 differ by 6.1, so 0.1 becomes about 6.38 and the nodes are neighbours again. The
        // shift changes the local table, not ang.
        if (hi - lo > pi) {
            seam[e] = 1;
            for (int32_t k = 0; k < nanz[e]; ++k)
                if (nodes[k] != 0 && table[k] < pi) table[k] += 2.0 * pi;
        }
        const int32_t twelve = 12;
        int32_t swapped = 0;
        // Runs on the shifted angles, because an element across the jump would otherwise appear
        // stretched around the bearing.
        checkElementOrientation(nodes, table, &itype[e], &twelve, &swapped);
    }
    // Done last, so that the orientation check still sees the type codes as they stand on the
    // cards.
    for (int32_t e = 0; e < nele; ++e) itype[e] -= 100;
}

// Counts the cards between the two section marks, blank ones included. A missing mark is reported
// but does not stop the run: the result is 0 without the start mark and the cards counted so far
// without the end mark.
int32_t countSurfaceLines(const std::string& path)
{
    const int32_t unit = openOrStop(path, "iniflf: error", false);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    Card card;
    int32_t count = 0;
    for (;;) {
        if (!source.next(card)) {
            say("iniflf: boi - flaechenknotenkarte not found");
            return count;
        }
        if (card.lowered().holds("boi - flaechenknotenkarte")) break;
    }
    for (;;) {
        if (!source.next(card)) {
            say("iniflf: eoi - flaechenknotenkarte not found");
            return count;
        }
        if (card.lowered().holds("eoi - flaechenknotenkarte")) return count;
        ++count;
    }
}

// Reads elements until the end mark turns up in card, which readElement takes by reference and
// uses as its reading position.
void readSurfaceElements(const std::string& path, int32_t* knot, int32_t* itype, int32_t* nanz, int32_t mxkn,
                         int32_t nele)
{
    const int32_t unit = openOrStop(path, "reaflf: error", false);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    Card card;
    do source.nextOrFail(card);
    while (!card.lowered().holds("boi - flaechenknotenkarte"));
    for (int32_t k = 1;; ++k) {
        // Tested before the element is stored, so a file with more elements than nele stops
        // instead of writing past the arrays. With exactly nele elements the end mark returns
        // first.
        if (k > nele) fek::stopWithText("to many surfaces");
        int32_t* nodes = knot + int64_t(k - 1) * mxkn;
        std::fill(nodes, nodes + mxkn, 0);
        // There is no node count to compare with in this file, so the largest integer switches off
        // the upper limit.
        fek::readElement(source, card, itype, knot, k, mxkn, std::numeric_limits<int32_t>::max());
        nanz[k - 1] = ncorn_(nodes, &mxkn);
        if (card.lowered().holds("eoi - ")) return;
    }
}

// Reads one element and leaves the following card, lowered, in card for the next call. Calls must
// therefore run in order from k = 1 with the same card.
void readParameterElement(CardSource& source, Card& card, int32_t& itype, int32_t* nodes, int32_t& parameter,
                          int32_t k, int32_t mxkn, int32_t nodeLimit)
{
    // For the first element card still holds the section heading, so a fresh card is needed; later
    // calls find theirs already read.
    if (k == 1) {
        source.nextOrFail(card);
        card = card.lowered();
    }
    // Without a colon this is no element card. The outputs and card stay untouched, so the caller
    // can still examine it.
    if (!card.holds(":")) return;
    // Counts the six-column fields up to the last non-blank character: text ending in column 37
    // gives (37 - 7) / 6 = 5 fields, that is four nodes and the parameter.
    const int32_t fields = (static_cast<int32_t>(card.text().find_last_not_of(' ') + 1) - 7) / 6;
    itype = source.integer(card, 3, 3);
    // With fewer than three fields all of them are nodes, the rest is zeroed and parameter keeps
    // its old value.
    if (fields < 3) {
        const int32_t count = std::min(std::min(mxkn, 12), std::max(fields, 0));
        for (int32_t p = 0; p < std::min(mxkn, 12); ++p) nodes[p] = p < count ? source.integer(card, 8 + 6 * p, 6) : 0;
    } else {
        // A card with more node fields than an element holds would write past it.
        if (fields - 1 > mxkn) {
            say(" elmpar: element " + std::to_string(k) + " has more than " + std::to_string(mxkn) + " nodes");
            fek::stopWithText("error in reageo");
        }
        // The last field is the parameter, the others are nodes. Entries of nodes behind them keep
        // what the caller put there, and the check below covers them too.
        for (int32_t p = 0; p < fields - 1; ++p) nodes[p] = source.integer(card, 8 + 6 * p, 6);
        parameter = source.integer(card, 8 + 6 * (fields - 1), 6);
    }
    for (int32_t p = 0; p < mxkn; ++p) fek::requireNode(nodes[p], nodeLimit, k, "elmpar", "error in reageo");
    // Reading ahead means that a card must follow the last element, normally the end mark.
    source.nextOrFail(card);
    card = card.lowered();
}

// Looks for the coordinate and the element section in either order and stops reading once both are
// done.
void readParameterGeometry(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz,
                           int32_t* parameters, int32_t nele, int32_t mxkn, int32_t nnodes, int32_t ndim)
{
    const int32_t unit = openOrStop(path, "error in reageo", false);
    fek::UnitCloser closer(unit);
    CardSource source(unit, path);
    Card card;
    int sections = 0;
    bool pending = false;
    // pending is tested first so that no new card is fetched while card still holds one that has
    // not been examined.
    while (sections < 2 && (pending || source.next(card))) {
        pending = false;
        const Card lower = card.lowered();
        if (lower.holds("boi - koordinatenkarte")) {
            if (ndim != 2 && ndim != 3) fek::stopWithText("error in reageo: ndms3d");
            fek::readCoordinates(source, xyz, nnodes, ndim);
            ++sections;
        } else if (lower.holds("boi - elementknotenkarte")) {
            if (mxkn < 1) fek::stopWithText("error in reageo");
            for (int32_t k = 1; k <= nele; ++k) {
                int32_t* nodes = knot + int64_t(k - 1) * mxkn;
                readParameterElement(source, card, itype[k - 1], nodes, parameters[k - 1], k, mxkn, nnodes);
                nanz[k - 1] = ncorn_(nodes, &mxkn);
            }
            ++sections;
            // The element reader has already fetched the card after the last element, and it may
            // be the heading of the other section. With no elements nothing was read ahead.
            pending = nele > 0;
        }
    }
}

}  // namespace fel

using namespace fel;

extern "C" {

// The entry points below follow Fortran conventions: scalars by address and the length of the name
// as a trailing argument by value. They unpack these and leave the work to the functions above.
void flaanz_(int32_t* count, const char* name, int32_t nameLength)
{
    fek::runKernelRoutine([&] { *count = countAlfaTetaElements(argumentText(name, nameLength)); });
}

void raltuk_(const char* name, int32_t* itype, int32_t* knot, int32_t* nanz, double* alfa, double* teta,
             const int32_t* nele, const int32_t* mxkn, int32_t nameLength)
{
    fek::runKernelRoutine(
        [&] { readAlfaTeta(argumentText(name, nameLength), itype, knot, nanz, alfa, teta, *nele, *mxkn); });
}

void iniint_(const char* name, int32_t* nnodes, int32_t* nele, int32_t* ndim, double* diameter, double* width,
             int32_t nameLength)
{
    fek::runKernelRoutine(
        [&] { readBearingControl(argumentText(name, nameLength), *nnodes, *nele, *ndim, *diameter, *width); });
}

void reaint_(int32_t* knot, int32_t* transform, int32_t* itype, int32_t* seam, int32_t* nanz, double* xyz,
             double* ang, const int32_t* nnodes, const int32_t* nele, const int32_t* ndim, const char* name,
             const double* width, int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        readBearingSurface(argumentText(name, nameLength), knot, transform, itype, seam, nanz, xyz, ang, *nnodes,
                           *nele, *ndim, *width);
    });
}

void iniflf_(const char* name, int32_t* count, int32_t nameLength)
{
    fek::runKernelRoutine([&] { *count = countSurfaceLines(argumentText(name, nameLength)); });
}

void reaflf_(const char* name, int32_t* knot, int32_t* itype, int32_t* nanz, const int32_t* mxkn,
             const int32_t* nele, int32_t nameLength)
{
    fek::runKernelRoutine(
        [&] { readSurfaceElements(argumentText(name, nameLength), knot, itype, nanz, *mxkn, *nele); });
}

// Unlike its neighbours this works on a unit the caller has opened and leaves it open. The
// caller's card buffer carries the card read ahead from one call to the next.
void elmpar_(int32_t* itype, int32_t* nodes, int32_t* parameter, const int32_t* unit, const int32_t* k, char* card,
             const int32_t* mxkn, int32_t cardLength)
{
    fek::runKernelRoutine([&] {
        fek::CardSource source(*unit, "unit " + std::to_string(*unit));
        fek::Card buffer(std::string_view(card, static_cast<size_t>(std::max(cardLength, 0))));
        readParameterElement(source, buffer, *itype, nodes, *parameter, *k, *mxkn,
                             std::numeric_limits<int32_t>::max());
        // Hands the card read ahead back to the caller; without it the next call would process the
        // same element again.
        fek::storePadded(card, cardLength, buffer.text());
    });
}

void reapar_(int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz, int32_t* parameters, const int32_t* nele,
             const int32_t* mxkn, const int32_t* nnodes, const int32_t* ndim, const char* name, int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        readParameterGeometry(argumentText(name, nameLength), itype, knot, nanz, xyz, parameters, *nele, *mxkn,
                              *nnodes, *ndim);
    });
}
}
