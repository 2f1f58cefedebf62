// Writers of the Morvak node-value and geometry files in the card layouts the kernel's
// readers take, the radially displaced bearing surface and the gnuplot point file.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using fek::editG;
using fek::editI;

// One node-value section: lines of the flagged nodes in the layout of dimension d.
void writeNodeValues(int32_t unit, const int32_t* flags, const double* values, int32_t n, int32_t d)
{
    // Both arrays hold all nodes of one component before the next, so component c of node i is at
    // c * n + i.
    auto flag = [&](int32_t i, int c) { return flags[static_cast<int64_t>(c) * n + i]; };
    auto value = [&](int32_t i, int c) { return values[static_cast<int64_t>(c) * n + i]; };
    if (d == 1) {
        fek::writeText(unit, "BOI - SKALAR");
        std::string line;
        int onLine = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A positive flag selects the value here and for two components, whereas three
            // components need a flag of exactly 1.
            if (flag(i, 0) <= 0) continue;
            line += "  " + editI(i + 1, 6) + "  " + editG(value(i, 0), 12, 5);
            if (++onLine == 3) {
                fek::writeText(unit, line);
                line.clear();
                onLine = 0;
            }
        }
        fek::writeText(unit, line);  // the remaining pairs; empty after a full line
        fek::writeText(unit, "EOI - SKALAR");
    } else if (d == 2) {
        fek::writeText(unit, "BOI - 2D-VEKTOR");
        std::string line;
        int onLine = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The sum of both flags decides whether the node is listed; each component is then
            // tested by itself.
            if (flag(i, 0) + flag(i, 1) <= 0) continue;
            line += "  " + editI(i + 1, 6) + "  ";
            // Each digit names a component that is given, or is 0. Flags (0, 1) give \"02\",
            // followed by 0.0 and the second value.
            for (int c = 0; c < 2; ++c) line += editI(flag(i, c) > 0 ? c + 1 : 0, 1);
            for (int c = 0; c < 2; ++c) line += editG(flag(i, c) > 0 ? value(i, c) : 0.0, 12, 5);
            if (++onLine == 2) {
                fek::writeText(unit, line);
                line.clear();
                onLine = 0;
            }
        }
        // Unlike the scalar section, no line is written here when the last one was full.
        if (onLine) fek::writeText(unit, line);
        fek::writeText(unit, "EOI - 2D-VEKTOR");
    } else {
        fek::writeText(unit, "BOI - 3D-VEKTOR");
        for (int32_t i = 0; i < n; ++i) {
            // A node is listed when at least one component has flag 1; its other components get
            // the digit 0 and the value 0.0.
            if (flag(i, 0) != 1 && flag(i, 1) != 1 && flag(i, 2) != 1) continue;
            std::string line = "  " + editI(i + 1, 6) + "  ";
            for (int c = 0; c < 3; ++c) line += editI(flag(i, c) == 1 ? c + 1 : 0, 1);
            line += "  ";
            for (int c = 0; c < 3; ++c) line += editG(flag(i, c) == 1 ? value(i, c) : 0.0, 12, 5);
            fek::writeText(unit, line);
        }
        fek::writeText(unit, "EOI - 3D-VEKTOR");
    }
}

// The control section and the start of the coordinate section of a geometry file.
void writeGeometryHead(int32_t unit, int32_t nnodes, int32_t nele, int32_t ndim)
{
    // Leaves the coordinate section open, so writeCoordinates, startElements and writeGeometryTail
    // must follow in this order.
    fek::writeText(unit, "BOI - GEOMETRIEFILE");
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, "BOI - STEUERKARTE");
    fek::writeText(unit, "  ANZAHL DER KNOTEN             : " + editI(nnodes, 6));
    fek::writeText(unit, "  ANZAHL DER ELEMENTE           : " + editI(nele, 6));
    fek::writeText(unit, "  GEOMETR. STRUKTUR - DIMENSION :      " + editI(ndim, 1));
    fek::writeText(unit, "EOI - STEUERKARTE");
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, "BOI - KOORDINATENKARTE");
}

// All coordinates node after node: two nodes per card in 3-D ("(bn,2x,3d12.5,4x,3d12.5)"),
// three per card otherwise ("(bn,3(2x,2d12.5))").
void writeCoordinates(int32_t unit, const std::vector<double>& values, int32_t perNode)
{
    const size_t perCard = 6;  // two nodes of three values or three of two
    std::string line;
    for (size_t k = 0; k < values.size(); ++k) {
        const size_t inCard = k % perCard;
        // In 3-D the first node of a card follows two blanks and the second four; otherwise two
        // blanks go before each pair of values.
        if (perNode == 3) line += inCard == 0 ? "  " : inCard == 3 ? "    " : "";
        else if (inCard % 2 == 0) line += "  ";
        line += fel::editD(values[k], 12, 5);
        if (inCard == perCard - 1) {
            fek::writeText(unit, line);
            line.clear();
        }
    }
    // Writes the last, partly filled card: five nodes in 3-D give two full cards and one with
    // three values.
    if (!line.empty()) fek::writeText(unit, line);
}

// Closes the element section that startElements opened, then the whole file.
void writeGeometryTail(int32_t unit)
{
    fek::writeText(unit, "EOI - ELEMENTKNOTENKARTE");
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, "EOI - GEOMETRIEFILE");
}

// Ends the coordinate section before opening the element section, so it must come after the last
// coordinate card.
void startElements(int32_t unit)
{
    fek::writeText(unit, "EOI - KOORDINATENKARTE");
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, fel::rule());
    fek::writeText(unit, "BOI - ELEMENTKNOTENKARTE");
}

}  // namespace

extern "C" {

void wriknw_(const int32_t* flags, const double* values, const int32_t* n, const int32_t* d, const char* name,
             int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        const int32_t unit = fel::openOnFreeUnit(fel::argumentText(name, nameLength), true);
        if (unit == 0) {
            fel::say("error filnam in wriknw");
            fek::plainStop();
        }
        fek::writeText(unit, "BOI - KNOTENWERTEFILE");
        // The dimension is tested after the opening line is written, so a rejected call leaves a
        // file with that line. The unit is closed before the stop.
        if (*d < 1 || *d > 3) {
            fel::closeWritten(unit);
            fek::stopWithText("wriknw: degree of freedom not implemented");
        }
        writeNodeValues(unit, flags, values, *n, *d);
        fek::writeText(unit, "EOI - KNOTENWERTEFILE");
        fel::closeWritten(unit);
    });
}

void wrigeo_(const char* name, const int32_t*, const int32_t* itype, const int32_t* nanz, const int32_t* knot,
             const double* xyz, const int32_t* ndim, const int32_t* nele, const int32_t* nnodes, const int32_t* mxkn,
             int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        const int32_t unit = fel::openOnFreeUnit(fel::argumentText(name, nameLength), true);
        if (unit == 0) fek::stopWithText("wrigeo");
        writeGeometryHead(unit, *nnodes, *nele, *ndim);
        if (*ndim != 2 && *ndim != 3) {
            fel::closeWritten(unit);
            fek::stopWithText("error of -ndim-, subroutine wrigeo");
        }
        std::vector<double> values;
        // xyz holds all first coordinates, then all second ones; the cards need them node by node,
        // so the order is changed here.
        for (int32_t i = 0; i < *nnodes; ++i)
            for (int32_t k = 0; k < *ndim; ++k) values.push_back(xyz[static_cast<int64_t>(k) * *nnodes + i]);
        writeCoordinates(unit, values, *ndim);
        startElements(unit);
        // "(bn,2x,i3,': ',12i6,:,/,7x,12i6,:,/,7x,12i6)": at most 36 corners.
        for (int32_t e = 0; e < *nele; ++e) {
            // A negative count becomes 0, and the row length mxkn of knot and the 36 places of the
            // format limit the rest.
            const int32_t corners = std::min(std::max(nanz[e], 0), std::min(*mxkn, 36));
            std::string line = "  " + editI(itype[e], 3) + ": ";
            for (int32_t k = 0; k < corners; ++k) {
                // The line is broken only when another corner follows, so 12 corners fill one line
                // and 20 give lines of 12 and 8. The seven blanks match the width of the type
                // field and its separators.
                if (k > 0 && k % 12 == 0) {
                    fek::writeText(unit, line);
                    line = "       ";
                }
                line += editI(knot[static_cast<int64_t>(e) * *mxkn + k], 6);
            }
            fek::writeText(unit, line);
        }
        writeGeometryTail(unit);
        fel::closeWritten(unit);
    });
}

// Writes the surface with each radius a changed in proportion to v, so that the node values appear
// as bumps and dents. Angles are taken in radians, and the connectivity is copied with 100 added
// to the type.
void georad_(const int32_t* itype, const int32_t* nanz, const int32_t* knot, const double* ang, const double* v,
             const char* name, const int32_t* nameUsed, const int32_t* nele, const int32_t* nnodes,
             const int32_t* mxkn, const double* a, const int32_t* ndim, int32_t nameLength)
{
    // Keeps the used length of the name within 0 and the actual length of the argument.
    const int32_t used = std::max(0, std::min(*nameUsed, nameLength));
    // The open status is not examined: when the open fails nothing is written.
    const int32_t unit = fel::openOnFreeUnit(fel::argumentText(name, used), true);
    if (unit == 0) return;
    writeGeometryHead(unit, *nnodes, *nele, *ndim);
    const int32_t n = *nnodes;
    int32_t largest = 0;
    for (int32_t i = 1; i < n; ++i)
        if (std::fabs(v[i]) > std::fabs(v[largest])) largest = i;
    // Scales v so that its largest magnitude moves a node by a third of the radius. With a = 90
    // and a largest magnitude of 0.5, s is 60 and the radii lie between 60 and 120.
    const double s = n > 0 ? *a / (3.0 * std::fabs(v[largest])) : 0.0;
    std::vector<double> values;
    for (int32_t i = 0; i < n; ++i) {
        const double rho = s * v[i] + *a;
        const double phi = ang[i];
        values.push_back(rho * std::cos(phi));
        values.push_back(rho * std::sin(phi));
        // The second column of ang is multiplied by the radius a, not by the displaced rho, so v
        // does not change this coordinate.
        if (*ndim == 3) values.push_back(*a * ang[n + i]);
    }
    writeCoordinates(unit, values, *ndim == 3 ? 3 : 2);
    startElements(unit);
    // "(bn,2x,i3,': ',12i6)", reverted for more than 12 corners.
    for (int32_t e = 0; e < *nele; ++e) {
        std::vector<int32_t> items{itype[e] + 100};
        const int32_t corners = std::min(std::max(nanz[e], 0), *mxkn);
        for (int32_t k = 0; k < corners; ++k) items.push_back(knot[static_cast<int64_t>(e) * *mxkn + k]);
        std::string line;
        for (size_t k = 0; k < items.size(); ++k) {
            // The type and the corners share one list of 13 places per line. With 13 corners the
            // last one starts a new line in the three-wide place that the type had on the first.
            const size_t slot = k % 13;
            if (slot == 0) {
                if (k > 0) fek::writeText(unit, line);
                line = "  " + editI(items[k], 3) + ": ";
            } else {
                line += editI(items[k], 6);
            }
        }
        fek::writeText(unit, line);
    }
    writeGeometryTail(unit);
    fel::closeWritten(unit);
}

void gnupl3_(const char* name, const double* x, const double* y, const double* z, int32_t* idx, const int32_t* n,
             const double* tol, int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        // A first index below 1 asks for the natural order 1 to n; otherwise the caller's order is
        // the starting point. Testing n first avoids reading an empty idx.
        if (*n >= 1 && idx[0] < 1)
            for (int32_t i = 0; i < *n; ++i) idx[i] = i + 1;
        gnsort_(x, y, idx, n, tol);
        const int32_t unit = fel::openOnFreeUnit(fel::argumentText(name, nameLength), true);
        if (unit == 0) fek::stopWithText("error while creating a gnuplot file !");
        for (int32_t i = 0; i < *n; ++i) {
            const int32_t p = idx[i] - 1;
            // An empty line separates blocks of points for gnuplot. It is written where x changes
            // by more than 0.01 between neighbours in the sorted order, whatever tol is.
            if (i > 0 && std::fabs(x[p] - x[idx[i - 1] - 1]) > 0.01) fek::writeText(unit, "");
            fek::writeText(unit, fek::editF(x[p], 12, 5) + " " + fek::editF(y[p], 12, 5) + " " + editG(z[p], 12, 5));
        }
        fel::closeWritten(unit);
    });
}
}
