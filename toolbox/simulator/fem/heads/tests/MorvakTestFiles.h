// Morvak ASCII files for the head-model tests, written in the card formats the kernel
// readers take: geometry (control, coordinate and element sections), node-number lists,
// scalar node values and element tensors.
#ifndef FEM_HEADS_TESTS_MORVAKTESTFILES_H
#define FEM_HEADS_TESTS_MORVAKTESTFILES_H

#include "testsupport/HeadTestMeshes.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

// Declared separately because GCC does not take the attribute in this place on a definition; with
// it the compiler checks the arguments against the format.
inline std::string card(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one line and ends it with a newline; text beyond 255 characters is cut. Callers that
// join several pieces on one card must remove that newline first.
inline std::string card(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return std::string(line) + "\n";
}

/// Geometry: type codes by node count (4: 303, 8: 323, 3: 302), or the types given; a
/// 2-D geometry keeps x and y.
inline void writeMorvakGeometry(const std::string& path, const std::vector<Point>& points,
                                const std::vector<Element>& elements, const std::vector<int>& types = {},
                                int declaredNodes = -1, int dimension = 3)
{
    std::ofstream out(path);
    // A declaredNodes of 0 or more is written as it stands, so a test can make the header disagree
    // with the coordinates, such as 5 declared for 4 points.
    out << "Morvak geometry written by the head-model tests\nBOI - STEUERKARTE\n"
        << card("  ANZAHL DER KNOTEN             :%20d", declaredNodes >= 0 ? declaredNodes : int(points.size()))
        << card("  ANZAHL DER ELEMENTE           :%20d", int(elements.size()))
        << card("  GEOMETR. STRUKTUR - DIMENSION :%20d", dimension) << "EOI - STEUERKARTE\nBOI - KOORDINATENKARTE\n";
    for (size_t v = 0; dimension == 2 && v < points.size(); v += 3) {
        // Three points share a card; substr keeps the 2 + 12 + 12 characters of one point and
        // drops the newline.
        for (size_t k = v; k < points.size() && k < v + 3; ++k) out << card("  %12.6f%12.6f", points[k][0], points[k][1]).substr(0, 26);
        out << "\n";
    }
    // Two points share a card, the second after four blanks. With an odd count the last point
    // stands alone: 5 points give 3 cards.
    for (size_t v = 0; dimension == 3 && v < points.size(); v += 2) {
        std::string line = card("  %12.6f%12.6f%12.6f", points[v][0], points[v][1], points[v][2]);
        if (v + 1 < points.size()) {
            line.pop_back();
            line += card("    %12.6f%12.6f%12.6f", points[v + 1][0], points[v + 1][1], points[v + 1][2]);
        }
        out << line;
    }
    out << "EOI - KOORDINATENKARTE\nBOI - ELEMENTKNOTENKARTE\n";
    for (size_t e = 0; e < elements.size(); ++e) {
        const size_t m = elements[e].size();
        // A given type wins, and elements beyond the end of types fall back to the code for their
        // node count; any count other than 4 or 8 gets 302.
        const int type = e < types.size() ? types[e] : m == 4 ? 303 : m == 8 ? 323 : 302;
        std::string line = card("  %3d:", type);
        line.pop_back();
        // The cut to six characters removes the newline, and would also drop the last digits of a
        // number longer than six.
        for (int v : elements[e]) line += card("%6d", v).substr(0, 6);
        out << line << "\n";
    }
    out << "EOI - ELEMENTKNOTENKARTE\n";
}

/// A node-number list (12 numbers per card from column 8).
inline void writeMorvakNodeList(const std::string& path, const std::vector<int>& nodes)
{
    std::ofstream out(path);
    out << "boi - knotenfile\nboi - knotennummernkarte\n";
    // 25 nodes give cards of 12, 12 and 1 numbers.
    for (size_t i = 0; i < nodes.size(); i += 12) {
        out << "       ";
        for (size_t k = i; k < nodes.size() && k < i + 12; ++k) out << card("%6d", nodes[k]).substr(0, 6);
        out << "\n";
    }
    out << "eoi - knotennummernkarte\n";
}

/// Scalar node values, three (node, value) pairs per card.
inline void writeMorvakNodeValues(const std::string& path, const std::vector<std::pair<int, double>>& values)
{
    std::ofstream out(path);
    out << "boi - knotenwertefile\nboi - skalar\n";
    for (size_t i = 0; i < values.size(); i += 3) {
        for (size_t k = i; k < values.size() && k < i + 3; ++k)
            out << card("%8d%14.6f", values[k].first, values[k].second).substr(0, 22);
        out << "\n";
    }
    out << "eoi - skalar\neoi - knotenwertefile\n";
}

/// Element tensors: per element two cards of three values.
inline void writeMorvakTensors(const std::string& path, const std::vector<std::pair<int, std::array<double, 6>>>& tensors)
{
    std::ofstream out(path);
    out << "boi - tensorvaluefile\nboi - tensor\n";
    // The second card has ten blanks where the first has the element number, so both rows of
    // values stand in the same columns.
    for (const auto& t : tensors)
        out << card("%10d%13.6f%13.6f%13.6f", t.first, t.second[0], t.second[1], t.second[2])
            << card("          %13.6f%13.6f%13.6f", t.second[3], t.second[4], t.second[5]);
    out << "eoi - tensor\neoi - tensorvaluefile\n";
}

#endif
