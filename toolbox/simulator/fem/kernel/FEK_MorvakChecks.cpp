// Checks run around reading a mesh: required files, surface element types, number
// ranges, degenerate bars, and the bounding box of the nodes.
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fek {

namespace {

// The slots that mode 2 requires, from the switches of the run.
std::vector<int> requiredSlots(int32_t mode)
{
    // Mode 1 has a fixed list. Modes other than 1 and 2 require nothing, so the check passes for
    // them.
    if (mode == 1) return {2, 3, 4, 5, 6, 12};
    if (mode != 2) return {};
    auto on = [](int word) { return log1(word) != 0; };
    std::vector<int> slots;
    if (inv1_.nodadjMode == 2) slots.push_back(7);
    if (on(7)) slots.push_back(18);
    if (on(39)) slots.insert(slots.end(), {35, 36, 37, 41});
    if (on(10)) slots.push_back(27);
    if (on(48)) slots.push_back(42);
    if (on(4)) {
        slots.push_back(17);
        if (on(15)) slots.insert(slots.end(), {22, 23});
    }
    if (on(2) && !on(4) && !on(7)) slots.push_back(8);
    // With only switch 3 on, this block adds slots 11, 13 and 9; switch 39 adds 38 here, besides
    // its own four slots above.
    if (on(1) || on(3) || on(4) || on(35)) {
        slots.push_back(11);
        if (on(3)) {
            if (!on(1)) slots.push_back(13);
            if (!on(2)) {
                slots.push_back(9);
                if (on(39)) slots.push_back(38);
            }
            if (on(37)) {
                slots.push_back(14);
                if (on(39)) slots.push_back(39);
            }
        }
    }
    if (tol1_.solverMethod == 3) slots.push_back(44);
    return slots;
}

}  // namespace

void checkRequiredFiles(int32_t mode)
{
    // Missing files are all reported before the stop, so one run shows the complete list.
    int missing = 0;
    for (int slot : requiredSlots(mode)) {
        if (qfilda_(file1_.filnam[slot - 1], fekFileNameLength)) continue;
        writeText(terminalUnit, "Attention! File: filnam(" + editI(slot, 2) + ")= " + fileName(slot) + " is missing!");
        ++missing;
    }
    if (missing == 0) return;
    writeText(terminalUnit, " " + editI(missing, 3) + " essential input files are missing!");
    stopWithText("FILES ARE MISSING!");
}

// Counts the bars that are too short or name nodes outside the mesh, and stops only after the
// whole mesh has been scanned. Elements of types other than 301 and 201 are ignored.
void checkBars(const int32_t* knot, const int32_t* itype, const double* xyz)
{
    const int32_t nodes = geo1_.nodes, dims = geo1_.dimension;
    int64_t improper = 0;
    for (int32_t e = 0; e < geo1_.elements; ++e) {
        if (itype[e] != 301 && itype[e] != 201) continue;
        // knot holds eight positions per element; the first two are the bar's end nodes, numbered
        // from 1.
        const int32_t a = knot[8 * int64_t(e)], b = knot[8 * int64_t(e) + 1];
        // A bar whose nodes are not in the mesh cannot be measured: it is improper too.
        if (a < 1 || a > nodes || b < 1 || b > nodes) {
            ++improper;
            continue;
        }
        double squared = 0.0;
        for (int j = 0; j < dims; ++j) {
            const double d = xyz[int64_t(j) * nodes + b - 1] - xyz[int64_t(j) * nodes + a - 1];
            squared += d * d;
        }
        // The limit is in the length unit of xyz. It also catches a bar that names the same node
        // twice, whose length is 0.
        if (std::sqrt(squared) < 3.0e-8) ++improper;
    }
    if (improper == 0) return;
    writeText(terminalUnit, " Number of improper beam elements " + editI(improper, 8));
    stopWithText("volchk");
}

}  // namespace fek

using namespace fek;

extern "C" {

void chkfil_(const int32_t* mode)
{
    runKernelRoutine([&] { checkRequiredFiles(*mode); });
}

// Accepts types of at least 302 whose last digit is 2: 302 and 312 pass, 202 and 303 set ierr to
// 1. An empty list passes.
void chkflf_(const int32_t* itype, const int32_t* n, int32_t* ierr)
{
    *ierr = 0;
    for (int32_t k = 0; k < *n; ++k)
        if (itype[k] < 302 || itype[k] % 10 != 2) *ierr = 1;
}

// Both bounds are inclusive, and an empty list gives 0.
void chknum_(const int32_t* list, const int32_t* n, const int32_t* lo, const int32_t* hi, int32_t* ierr)
{
    *ierr = 0;
    for (int32_t k = 0; k < *n; ++k)
        if (list[k] < *lo || list[k] > *hi) *ierr = 1;
}

void rodchk_(const int32_t* knot, const int32_t* itype, const int32_t* /*nanz*/, const double* xyz)
{
    runKernelRoutine([&] { checkBars(knot, itype, xyz); });
}

// Reads three coordinate columns whatever the mesh's dimension, so xyz must hold 3 * n values.
void extgeo_(const double* xyz)
{
    const int32_t n = geo1_.nodes;
    // An empty mesh leaves the shared records unchanged; minmax_element would have no element to
    // point to.
    if (n < 1) return;
    double extentMax = 0.0, diagonal = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double* column = xyz + int64_t(j) * n;
        const auto [low, high] = std::minmax_element(column, column + n);
        geo2_.largest[j] = *high;
        geo2_.smallest[j] = *low;
        geo2_.extent[j] = *high - *low;
        extentMax = std::max(extentMax, geo2_.extent[j]);
        diagonal += geo2_.extent[j] * geo2_.extent[j];
    }
    // Extents of 3, 4 and 12 give a half extent of 6 and a diagonal of 13.
    dip1_.halfLargestExtent = extentMax / 2.0;
    dip1_.diagonal = std::sqrt(diagonal);
}

}  // extern "C"
