// A tensor-value file for a head model whose skull is a spherical shell with radial and
// tangential conductivities (the values are asked for on the terminal), and the centre,
// direction and signed weight of one loop of an MEG coil.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using fek::editG;
using fek::editI;

// Writes one conductivity tensor per element to a text file and computes the geometry of a coil
// loop. genani_ asks for the sphere centre, the three skull conductivities and a threshold, then
// walks through the elements: those at or above the threshold get an isotropic tensor, the others
// one built from a radial and two tangential axes. The answers must come in the order of the
// questions, and the element count and node count come from geo1_. geoana_ is independent of this
// and takes its node count from meg1_.
const std::string tensorRule(56, '=');

// One answer on standard input: the first number of the line.
double askValue(const std::string& question)
{
    fel::say(question);
    std::string line;
    if (!fek::readRecord(fek::keyboardUnit, line)) fek::readError("End of file on standard input");
    const size_t first = line.find_first_not_of(" \t,");
    const size_t last = line.find_first_of(" \t,", first);
    double value = 0;
    // The test for an empty line has to come first: substr with npos as its start would throw.
    if (first == std::string::npos ||
        !fek::parseRealField(line.substr(first, last == std::string::npos ? std::string::npos : last - first), 0,
                             value))
        fek::readError("Bad real number in item 1 of list input: '" + line + "'");
    return value;
}

// Scales v in place to length 1. The vector must not be zero, since a length of 0 would turn the
// components into NaN.
void unit(double* v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Two lines per element: the number with the diagonal, then ten blanks with the off-diagonal
// values. The blanks match the three spaces and seven digits of the first line, so the values
// stand below each other.
void writeCards(int32_t file, int32_t element, const double* diagonal, const double* offDiagonal)
{
    std::string first = "   " + editI(element, 7), second(10, ' ');
    for (int k = 0; k < 3; ++k) {
        first += " " + editG(diagonal[k], 12, 5);
        second += " " + editG(offDiagonal[k], 12, 5);
    }
    fek::writeText(file, first);
    fek::writeText(file, second);
}

}  // namespace

extern "C" {

void genani_(const int32_t* knot, const double* xyz, const double* cond, const int32_t* nanz, const char* name,
             int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        const int32_t file = qfreeu_();
        const int error = fek::connectUnit(file, fel::argumentText(name, nameLength), fek::OpenStatus::Unknown,
                                           true, fek::OpenAccess::ReadWrite);
        if (error != 0) {
            // Hands back the unit number taken from qfreeu_, as no file is connected to it.
            fek::setUnitState(file, fek::unitFree);
            fel::say("  Error when opening file: IOSTAT= " + editI(error, 3));
            fek::plainStop();
        }
        fek::markUnitOpen(file);
        fek::writeText(file, "BOI - TENSORVALUEFILE");
        fek::writeText(file, tensorRule);
        fek::writeText(file, tensorRule);
        fek::writeText(file, "BOI - TENSOR");
        double centre[3];
        centre[0] = askValue("Please enter the x-coordinate of the sphere-center-point:");
        centre[1] = askValue("Please enter the y-coordinate of the sphere-center-point:");
        centre[2] = askValue("Please enter the z-coordinate of the sphere-center-point:");
        const double radial = askValue("Please enter the radial conduct. of the skull-sphere");
        const double tang1 = askValue("Please enter the tang1-conduct. of the skull-sphere");
        const double tang2 = askValue("Please enter the tang2-conduct. of the skull-sphere");
        fel::say("Please enter the threshold cond., under which all");
        const double threshold = askValue("elements will be taken as skull-elements:");
        const int32_t n = geo1_.nodes, elements = geo1_.elements;
        // Start values for the distances of the skull nodes from the centre; they are what gets
        // reported when no element lies below the threshold.
        double largest = 0, smallest = 1e100;
        int32_t skull = 0;
        for (int32_t e = 1; e <= elements; ++e) {
            const double sigma = cond[e - 1];
            // An element exactly at the threshold still counts as isotropic: the same sigma on the
            // diagonal, zeros beside it.
            if (sigma >= threshold) {
                const double diagonal[3] = {sigma, sigma, sigma}, zero[3] = {0, 0, 0};
                writeCards(file, e, diagonal, zero);
                continue;
            }
            // The axis below is taken from nodes 1 and 7 of an eight-node element, so any other
            // node count ends the run. The file is closed first and keeps the elements written so
            // far, without its end lines.
            if (nanz[e - 1] != 8) {
                fel::closeWritten(file);
                fek::plainStop();
            }
            ++skull;
            // knot holds eight 1-based node numbers per element; xyz holds all x, then all y, then
            // all z, n of each.
            const int32_t* nodes = knot + int64_t(e - 1) * 8;
            auto at = [&](int32_t node, int c) { return xyz[int64_t(c) * n + node - 1]; };
            for (int k = 0; k < 8; ++k) {
                double d = 0;
                for (int c = 0; c < 3; ++c) d += (at(nodes[k], c) - centre[c]) * (at(nodes[k], c) - centre[c]);
                largest = std::max(largest, std::sqrt(d));
                smallest = std::min(smallest, std::sqrt(d));
            }
            double r[3], t1[3], t2[3];
            // The radial axis points from the sphere centre to the midpoint between nodes 1 and 7.
            // That midpoint must not coincide with the centre, or unit would divide by zero.
            for (int c = 0; c < 3; ++c) r[c] = 0.5 * (at(nodes[0], c) + at(nodes[6], c)) - centre[c];
            unit(r);
            // Each branch builds a vector perpendicular to r by dividing by its component of
            // largest magnitude, which cannot be zero for a unit vector. For r = (0.6, 0, 0.8) z
            // is largest, t1 becomes (0, 1, 0) and the cross product below gives t2 = (-0.8, 0,
            // 0.6).
            if (std::fabs(r[2]) > std::fabs(r[0]) && std::fabs(r[2]) > std::fabs(r[1])) {
                t1[0] = 0;
                t1[1] = 1;
                t1[2] = -r[1] / r[2];
            } else if (std::fabs(r[0]) < std::fabs(r[1])) {
                t1[0] = 0;
                t1[1] = -r[2] / r[1];
                t1[2] = 1;
            } else {
                t1[0] = -r[2] / r[0];
                t1[1] = 0;
                t1[2] = 1;
            }
            unit(t1);
            t2[0] = r[1] * t1[2] - r[2] * t1[1];
            t2[1] = r[2] * t1[0] - r[0] * t1[2];
            t2[2] = r[0] * t1[1] - r[1] * t1[0];
            // Both factors are unit vectors at right angles, so this only removes rounding.
            unit(t2);
            // For orthonormal axes the squares add up to 3 and the mixed products vanish. A
            // deviation is reported, but the element is still written.
            if (std::fabs(dot(r, r) + dot(t1, t1) + dot(t2, t2) + 2 * dot(t1, t2) + dot(r, t1) + dot(r, t2) - 3.0) >
                3e-8)
                fel::say("Tensor eigenvectors are not orthogonal: Elet " + editI(e, 7));
            double T[3][3];
            // Sum of each conductivity times the outer product of its axis. For r = (1, 0, 0) the
            // axes are t1 = (0, 0, 1) and t2 = (0, -1, 0), so the diagonal becomes radial, tang2,
            // tang1. With tang1 equal to tang2 the choice of t1 has no influence on the result.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) T[i][j] = radial * r[i] * r[j] + tang1 * t1[i] * t1[j] + tang2 * t2[i] * t2[j];
            // Adds up T * v - value * v over the three axes, which is zero when they are
            // eigenvectors with the given conductivities.
            double residual = 0;
            const double* vectors[3] = {r, t1, t2};
            const double values[3] = {radial, tang1, tang2};
            for (int v = 0; v < 3; ++v)
                for (int i = 0; i < 3; ++i)
                    residual += T[i][0] * vectors[v][0] + T[i][1] * vectors[v][1] + T[i][2] * vectors[v][2] -
                                values[v] * vectors[v][i];
            if (std::fabs(residual) > 3e-8) fel::say("Tensor wrong: Element " + editI(e, 7));
            // The off-diagonal order in the file is xy, yz, xz.
            const double diagonal[3] = {T[0][0], T[1][1], T[2][2]}, offDiagonal[3] = {T[0][1], T[1][2], T[0][2]};
            writeCards(file, e, diagonal, offDiagonal);
        }
        fel::say("Written tensorvalued conduct.:" + editI(elements, 7));
        fel::say("Written skull sphere elements:" + editI(skull, 7));
        fel::say("Maximum skull node norm:" + fek::editF(largest, 12, 0));
        fel::say("Minimum skull node norm:" + fek::editF(smallest, 12, 0));
        fek::writeText(file, "EOI - TENSOR");
        fek::writeText(file, tensorRule);
        fek::writeText(file, tensorRule);
        fek::writeText(file, "EOI - TENSORVALUEFILE");
        fel::closeWritten(file);
    });
}

// Elements p to q (1-based, both included) form the loop, and p must not exceed q, because their
// number is the divisor of the mean.
void geoana_(const double* coil, const int32_t* elements, const double* channels, const double* weights,
             double* centre, double* direction, double* weight, const int32_t* p, const int32_t* q,
             const int32_t* channel, const int32_t* weightNumber)
{
    const int32_t ld = meg1_.coilNodes;
    auto at = [&](int32_t node, int c) { return coil[int64_t(c) * ld + node - 1]; };
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        // Averages the first node of each element, so in a closed chain of elements each corner
        // enters once.
        for (int32_t e = *p; e <= *q; ++e) sum += at(elements[3 * (e - 1)], c);
        centre[c] = sum / (*q - *p + 1);
        // A channel occupies 16 values; the direction is the 9th to 11th of them.
        direction[c] = channels[int64_t(*channel - 1) * 16 + 8 + c];
    }
    double d[3], x[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = at(elements[3 * (*p - 1) + 1], c) - at(elements[3 * (*p - 1)], c);
        x[c] = at(*p, c) - centre[c];
    }
    // d runs along the first element, so d x direction points away from the centre when the loop
    // runs counterclockwise about direction. With direction = (0, 0, 1), d = (0, 1, 0) and x = (1,
    // 0, 0) the product is (1, 0, 0), its dot product with x is 1 and the weight stays w; zero or
    // a negative value gives -w.
    const double cross[3] = {d[1] * direction[2] - d[2] * direction[1], d[2] * direction[0] - d[0] * direction[2],
                             d[0] * direction[1] - d[1] * direction[0]};
    const double w = weights[*weightNumber - 1];
    *weight = dot(cross, x) > 0 ? w : -w;
}
}
