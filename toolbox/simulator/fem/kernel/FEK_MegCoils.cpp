// The MEG coils: the system file, checks and sorting of the coil loops, the
// transformations into head coordinates, the coil integration tables, the kernel G and
// the primary flux.
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"

#include "toolbox/simulator/fem/kernel/FEK_CardSource.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fek {

namespace {

// The one type code that checkAndSortMegGeometry accepts for coil elements.
constexpr int32_t barType = 301;


// Offset of a 1-based (row, col) in a column-major array with ld rows: at(3, 2, 5) is 4 * 3 + 1 =
// 13, the second node of element 5 in elnodes.
int64_t at(int64_t ld, int64_t row, int64_t col) { return (col - 1) * ld + row - 1; }

// The type lines of the system file: "typ/begin/end/factor  : " (24), 3i5, 1x, f12.0.
struct TypeLine {
    int32_t type, first, last;
    double factor;
};

// The limits come from meg1_, so sensorTypes and coilElements must be set before the call. Since
// last has to exceed first, an accepted type spans at least two elements.
TypeLine readTypeLine(CardSource& source, const char* routine)
{
    Card card;
    source.nextOrFail(card);
    TypeLine line{source.integer(card, 25, 5), source.integer(card, 30, 5), source.integer(card, 35, 5),
                  source.real(card, 41, 12)};
    if (line.type < 1 || line.type > meg1_.sensorTypes) {
        say("not allowed typ number ");
        stopWithText(std::string("in ") + routine);
    }
    if (line.first < 1 || line.last <= line.first || line.last > meg1_.coilElements) {
        say("not allowed element number ");
        stopWithText(std::string("in ") + routine);
    }
    return line;
}

int32_t openSystemFile(const std::string& path, const char* routine)
{
    // Unit 0 means the file could not be opened. The message is written here, which is why a plain
    // stop follows.
    const int32_t unit = openInputUnit(path);
    if (unit == 0) {
        say(std::string("fehler filakt in ") + routine);
        plainStop();
    }
    return unit;
}

// The three counts at the head of the system file, label width 24 and i5.
void readCounts(CardSource& source)
{
    Card card;
    // One count per card, in this order, stored straight into meg1_; the caller checks their
    // ranges.
    int32_t* words[3] = {&meg1_.channels, &meg1_.sensorTypes, &meg1_.systems};
    for (int32_t* word : words) {
        source.nextOrFail(card);
        *word = source.integer(card, 25, 5);
    }
}

// Nodes 1 and 2 of element e (its first and second node).
int32_t node(const int32_t* elnodes, int32_t e, int k) { return elnodes[at(3, k, e)]; }

// Last element of loop l (1-based) of type t, and its first element.
void loopRange(const int32_t* typetab, int32_t types, int32_t t, int l, int32_t& first, int32_t& last)
{
    // A loop starts right after the end of the one before it, and an end of zero means it runs to
    // the end of the type's range. With range 1-12 and ends 4, 8, 0, loop 2 is 5-8 and loop 3 is
    // 9-12. The test l <= 3 keeps loop 4 from reading a sixth column.
    const int32_t rangeFirst = typetab[at(types, t, 1)], rangeLast = typetab[at(types, t, 2)];
    first = rangeFirst;
    for (int k = 1; k < l; ++k) first = typetab[at(types, t, 2 + k)] + 1;
    last = (l <= 3 && typetab[at(types, t, 2 + l)] != 0) ? typetab[at(types, t, 2 + l)] : rangeLast;
}

int loopCount(const int32_t* typetab, int32_t types, int32_t t)
{
    // The last loop has no end in the table, hence the start at 1: ends 4, 8, 0 give three loops,
    // and three non-zero ends give four.
    int count = 1;
    while (count <= 3 && typetab[at(types, t, 2 + count)] != 0) ++count;
    return count;
}

// Shape values and the bar's tangent at integration point p of element e.
struct BarPoint {
    double weight;
    double shape[32];
    double tangent[3];
    double point[3];
};

// Fills points with one entry per integration point of bar e, in the coordinates of the xyz handed
// in. Returns false with failure 1, 2 or 3 when the point count, the rule or the shape functions
// fail; callers put that number into their stop text. A node number outside the geometry throws
// instead.
bool barPoints(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
               int32_t ldxyz, int32_t e, std::vector<BarPoint>& points, int& failure)
{
    int32_t nodes[32] = {};
    double local[3 * 32] = {};
    const int32_t n = std::min<int32_t>(elcount[e - 1], 3);
    for (int i = 0; i < n; ++i) {
        nodes[i] = node(elnodes, e, i + 1);
        // A zero slot holds no node: it is passed on as 0 and its local coordinates stay zero.
        if (nodes[i] == 0) continue;
        if (nodes[i] < 1 || nodes[i] > ldxyz) stopWithText("MEG geometry element " + std::to_string(e) +
                                                            " names a node outside the geometry");
        for (int c = 0; c < 3; ++c) local[3 * i + c] = xyz[at(ldxyz, nodes[i], c + 1)];
    }
    // A copy of the degree: the point-count routine may lower what it is handed.
    int32_t degree = tol1_.integrationDegree, count = 0, ierr = 0;
    // The degree as itpanz_ leaves it goes on to itpdat_, so that the count and the points belong
    // to the same rule.
    itpanz_(&eltypes[e - 1], &n, &degree, &count, &ierr);
    if (ierr != 0) {
        failure = 1;
        return false;
    }
    points.resize(static_cast<size_t>(count));
    for (int32_t p = 1; p <= count; ++p) {
        double rule[4];
        itpdat_(&eltypes[e - 1], &degree, &p, rule, &ierr);
        if (ierr != 0) {
            failure = 2;
            return false;
        }
        BarPoint& bp = points[p - 1];
        double grad[3 * 32], detj = 0.0;
        std::fill(bp.shape, bp.shape + 32, 0.0);
        fofagn_(&eltypes[e - 1], &rule[0], &rule[1], &rule[2], nodes, local, bp.shape, grad, &detj, &ierr);
        if (ierr != 0) {
            failure = 3;
            return false;
        }
        double jac[9];
        // getjac_ is told neither element nor point, so it has to follow the fofagn_ call for this
        // point directly.
        getjac_(jac);
        // detj is left out on purpose: the tangent dx/dxi is not normalised, so weight times
        // tangent is already the line element, and another length factor would count the length
        // twice.
        bp.weight = rule[3];
        for (int c = 0; c < 3; ++c) {
            bp.tangent[c] = jac[3 * c];   // J(1, c) = dx_c / dxi
            bp.point[c] = 0.0;
            for (int i = 0; i < n; ++i) bp.point[c] += bp.shape[i] * local[3 * i + c];
        }
    }
    return true;
}

// Area as the line integral of x dy around the loop (Green's theorem). For the unit square only
// the side at x = 1 contributes, 1 * 1 = 1. This measures the projection onto the x-y plane, so it
// equals the loop's own area only where z is constant.
double loopArea(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
                int32_t first, int32_t last)
{
    double sum = 0.0;
    std::vector<BarPoint> points;
    for (int32_t e = first; e <= last; ++e) {
        int failure = 0;
        if (!barPoints(elnodes, eltypes, elcount, xyz, meg1_.coilNodes, e, points, failure))
            stopWithText("flaemm " + std::to_string(failure));
        for (const BarPoint& p : points) sum += p.weight * p.point[0] * p.tangent[1];
    }
    // The sign depends only on the direction in which the loop is run through, so it is dropped.
    return std::fabs(sum);
}

// Reorders the elements from first onwards into a head-to-tail chain and returns the position
// where it closes. For (1,2), (3,1), (2,3) the open end is 2, so the third element is swapped into
// second place; then (3,1) leads back to node 1 and the result is 3. A chain that does not close
// within last stops the run.
int32_t findLoop(int32_t* elnodes, int32_t* elcount, int32_t first, int32_t last)
{
    const int32_t start = node(elnodes, first, 1);
    int32_t end = node(elnodes, first, 2);
    for (int32_t p = first + 1;; ++p) {
        if (p > last) break;
        int32_t match = 0;
        // Only first nodes are compared, so the bars of a loop must point the same way round; a
        // reversed bar is not found.
        for (int32_t e = p; e <= last && match == 0; ++e)
            if (node(elnodes, e, 1) == end) match = e;
        if (match == 0) break;
        // After the swap, first to p is the chain so far and the unused elements lie behind it,
        // where the search for the next loop begins.
        swapel_(elnodes, elcount, &p, &match);
        end = node(elnodes, p, 2);
        if (end == start) return p;
    }
    say(" A loop has to be closed!");
    stopWithText("in findlp");
}

}  // namespace

// First reading of the system file, which yields only sizes: the counts and the longest element
// range of a type. With ranges 1-4 and 5-12, elementsPerType becomes 8. The caller can then size
// the arrays that readMegSystem and prepareCoilIntegration fill.
void readMegSystemHead(const std::string& path)
{
    const int32_t unit = openSystemFile(path, "inimeg");
    UnitCloser closer(unit);
    CardSource source(unit, path);
    readCounts(source);
    // Checked before the type lines, because readTypeLine measures type numbers against
    // sensorTypes.
    if (meg1_.sensorTypes < 1 || meg1_.channels < 0 || meg1_.systems < 0) stopWithText("error in inimeg");
    meg1_.elementsPerType = 0;
    for (int32_t t = 0; t < meg1_.sensorTypes; ++t) {
        const TypeLine line = readTypeLine(source, "inimeg");
        meg1_.elementsPerType = std::max(meg1_.elementsPerType, line.last - line.first + 1);
    }
}

// Second reading, which fills the tables. It relies on the counts readMegSystemHead left in meg1_
// and on arrays of matching size: 5 columns per type, 2 per channel. Type and channel cards may
// come in any order, as each carries its own number.
void readMegSystem(const std::string& path, int32_t* typetab, int32_t* chantab, double* factor)
{
    const int32_t types = meg1_.sensorTypes, channels = meg1_.channels;
    std::fill(typetab, typetab + 5 * static_cast<int64_t>(types), 0);
    std::fill(chantab, chantab + 2 * static_cast<int64_t>(channels), 0);
    const int32_t unit = openSystemFile(path, "reameg");
    UnitCloser closer(unit);
    CardSource source(unit, path);
    // The counts were read by inimeg_; the arrays are sized by them, so they must not change.
    Card card;
    for (int i = 0; i < 3; ++i) source.nextOrFail(card);
    for (int32_t t = 0; t < types; ++t) {
        const TypeLine line = readTypeLine(source, "reameg");
        typetab[at(types, line.type, 1)] = line.first;
        typetab[at(types, line.type, 2)] = line.last;
        factor[line.type - 1] = line.factor;
    }
    // A first element is at least 1, so 0 marks a type without a line. As exactly as many lines as
    // types were read, this also catches a type given twice: with two types, two lines for type 1
    // leave type 2 at zero.
    for (int32_t t = 1; t <= types; ++t)
        if (typetab[at(types, t, 1)] == 0) {
            say("meg typ " + editI(t, 5) + " not defined");
            stopWithText("in reameg");
        }
    for (int32_t i = 1; i <= channels; ++i) {
        source.nextOrFail(card);
        const int32_t c = source.integer(card, 21, 5), t = source.integer(card, 26, 5), s = source.integer(card, 31, 5);
        if (c < 1 || c > channels || t < 1 || t > types) {
            say("not allowed typ number " + editI(i, 5));
            stopWithText("in reameg");
        }
        if (s < 1 || s > meg1_.systems) {
            say("meg typ " + editI(i, 5) + " not defined");
            stopWithText("in reameg");
        }
        chantab[at(channels, c, 1)] = t;
        chantab[at(channels, c, 2)] = s;
    }
    // The same zero test for channels: a channel number used twice leaves another one unset.
    for (int32_t c = 1; c <= channels; ++c)
        if (chantab[at(channels, c, 1)] == 0) {
            say("typ of meg-channel " + editI(c, 5) + " not defined");
            stopWithText("in reameg");
        }
}

// Works in two passes. The first sorts each type's elements into closed loops and records their
// ends in columns 3 to 5 of typetab; the second uses those ends to check that loops are flat in z
// and equal in area. Elements are moved in place, so it has to run before anything that uses loop
// ranges.
void checkAndSortMegGeometry(const double* xyz, int32_t* elnodes, const int32_t* eltypes, int32_t* elcount,
                             int32_t* typetab)
{
    say(" Checking and sorting meg-geometrie ");
    const int32_t types = meg1_.sensorTypes;
    for (int32_t t = 1; t <= types; ++t) {
        const int32_t first = typetab[at(types, t, 1)], last = typetab[at(types, t, 2)];
        if (first < 1 || last > meg1_.coilElements || last < first) stopWithText("in srtmeg");
        // This must come before the sorting: swapel_ does not move type codes, which does no harm
        // only while the codes in the range are equal.
        for (int32_t e = first; e <= last; ++e)
            if (eltypes[e - 1] != barType) {
                say(" Magneto-/gradiometer elements have to be bar elements!");
                stopWithText("in srtmeg");
            }
        for (int col = 3; col <= 5; ++col) typetab[at(types, t, col)] = 0;
        int loops = 0;
        for (int32_t start = first; start <= last;) {
            // One element left over cannot form a loop.
            if (start == last) {
                say(" A loop has to consist of at least two elements!");
                stopWithText("in srtmeg");
            }
            const int32_t end = findLoop(elnodes, elcount, start, last);
            // The loop that reaches the end of the range is not recorded; loopRange and loopCount
            // treat a zero end that way.
            if (end >= last) break;
            // Only ends before the last loop are counted, so three table columns allow four loops.
            if (++loops > 3) {
                say(" Increase allowed number of loops !");
                say(" parameter mxloop in > morvak.inc < ");
                stopWithText("in srtmeg");
            }
            typetab[at(types, t, 2 + loops)] = end;
            start = end + 1;
        }
    }
    for (int32_t t = 1; t <= types; ++t) {
        const int loops = loopCount(typetab, types, t);
        double areaSum = 0.0, areaSquares = 0.0;
        for (int l = 1; l <= loops; ++l) {
            int32_t first, last;
            loopRange(typetab, types, t, l, first, last);
            // L, S and Q are the count, sum and sum of squares of z. L * Q - S * S is L squared
            // times the variance, hence zero for a flat loop; z values 0 and 1 give 2 * 1 - 1 = 1
            // and stop the run. Nodes shared by two bars count twice, which does not disturb the
            // test.
            double L = 0.0, S = 0.0, Q = 0.0;
            for (int32_t e = first; e <= last; ++e)
                for (int k = 1; k <= 3; ++k) {
                    const int32_t n = node(elnodes, e, k);
                    if (n < 1 || n > meg1_.coilNodes) continue;
                    const double z = xyz[at(meg1_.coilNodes, n, 3)];
                    L += 1.0;
                    S += z;
                    Q += z * z;
                }
            if (std::fabs(L * Q - S * S) > 0.001) {
                say(" The z-value of each loop has to be constant!");
                stopWithText("in premeg");
            }
            const double area = loopArea(elnodes, eltypes, elcount, xyz, first, last);
            areaSum += area;
            areaSquares += area * area;
        }
        // The same variance test on areas: 100 and 101 give 2 * 20201 - 201 * 201 = 1, above the
        // limit. This is only reported and the run goes on, with the first loop's area setting the
        // scale in prepareCoilIntegration.
        if (std::fabs(loops * areaSquares - areaSum * areaSum) > 0.001)
            say(" The loops of each sensor typ have to have equal area!");
    }
}

// Reads n blocks of one card with the matrix number and four cards with a row each. The number
// decides the slot, so blocks may come in any order, and a repeated number overwrites the earlier
// matrix.
void readTransformations(int32_t n, double* matrices, const std::string& path)
{
    if (n > 0) std::fill(matrices, matrices + 16 * static_cast<int64_t>(n), 0.0);
    const int32_t unit = openInputUnit(path);
    if (unit == 0) {
        say(" error in reatra because of file: " + path);
        plainStop();
    }
    UnitCloser closer(unit);
    if (n < 1) {
        say("not allowed number of transformation matrices");
        plainStop();
    }
    CardSource source(unit, path);
    Card card;
    for (int32_t i = 0; i < n; ++i) {
        source.nextOrFail(card);
        const int32_t m = source.integer(card, 31, 5);
        if (m < 1 || m > n) {
            say("illegal number of transformation matrix: " + editI(m, 5));
            plainStop();
        }
        double* A = matrices + 16 * static_cast<int64_t>(m - 1);
        for (int row = 1; row <= 4; ++row) {
            source.nextOrFail(card);
            // The file gives rows while storage is column-major, so at() does the transposing. The
            // fields start in columns 2, 14, 26 and 38.
            for (int col = 1; col <= 4; ++col) A[at(4, row, col)] = source.real(card, 2 + 12 * (col - 1), 12);
        }
    }
}

// Builds the table that gamint_ sums over: for each channel and each bar of its type, the scaled
// line elements and the points in that channel's transformed position. It needs the loop ends from
// checkAndSortMegGeometry and the finished channel matrices. Unused entries stay zero.
void prepareCoilIntegration(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount,
                            const double* xyz, int32_t* pointcount, double* Q, double* xyzwork,
                            const double* channelmatrices, const int32_t* typetab, const int32_t* chantab,
                            const double* factor)
{
    const int32_t channels = meg1_.channels, types = meg1_.sensorTypes;
    const int64_t w6 = meg1_.barPoints, w9 = meg1_.elementsPerType;
    std::fill(pointcount, pointcount + w9 * channels, 0);
    std::fill(Q, Q + 6 * w6 * w9 * channels, 0.0);
    std::vector<BarPoint> points;
    for (int32_t c = 1; c <= channels; ++c) {
        const int32_t t = chantab[at(channels, c, 1)];
        int32_t loopFirst, loopLast;
        loopRange(typetab, types, t, 1, loopFirst, loopLast);
        // Taken from the untransformed xyz, where loops lie at constant z; a tilted coil would
        // show loopArea only its projection.
        const double area = loopArea(elnodes, eltypes, elcount, xyz, loopFirst, loopLast);
        // Written as a negation so that a NaN area stops here too, before the division.
        if (!(area > 0.0)) {
            say(" The first loop of meg typ " + editI(t, 5) + " encloses no area");
            stopWithText("gampre 4");
        }
        // With factor 1 and an area of 100 the scale is 1000.
        const double scale = factor[t - 1] * 100000.0 / area;
        // xyzwork holds one channel's coil at a time and is overwritten for the next.
        mapmeg_(channelmatrices, xyz, xyzwork, &c);
        const int32_t first = typetab[at(types, t, 1)], last = typetab[at(types, t, 2)];
        for (int32_t j = first; j <= last; ++j) {
            // The tables count bars from 1 within the type, not by element number; gamint_ uses
            // the same count.
            const int64_t jj = j - first + 1;
            int failure = 0;
            if (!barPoints(elnodes, eltypes, elcount, xyzwork, meg1_.coilNodes, j, points, failure))
                stopWithText("gampre " + std::to_string(failure));
            // More points than barPoints would spill into the next bar's block of Q.
            if (static_cast<int64_t>(points.size()) > w6) stopWithText("enlarge mgagam");
            pointcount[at(w9, jj, c)] = static_cast<int32_t>(points.size());
            for (size_t k = 0; k < points.size(); ++k) {
                // Six values per point, then points, bars and channels. With w6 = 2 and w9 = 8,
                // the second point of bar 3 in channel 2 starts at 6 * ((8 + 2) * 2 + 1) = 126.
                double* q = Q + 6 * (((c - 1) * w9 + (jj - 1)) * w6 + static_cast<int64_t>(k));
                for (int v = 0; v < 3; ++v) {
                    q[v] = scale * points[k].weight * points[k].tangent[v];
                    q[3 + v] = points[k].point[v];
                }
            }
        }
    }
}

}  // namespace fek

using namespace fek;

// The set-up order matters: inimeg_ for the sizes, reameg_ for the tables, premeg_ for the loops,
// reatra_ and gettra_ for the matrices, then gampre_. Only after that can gamint_ and primeg_ be
// called.
void inimeg_(const char* name, int32_t nameLength)
{
    runKernelRoutine([&] { readMegSystemHead(meaningfulText(name, nameLength)); });
}

void reameg_(const char* name, int32_t* typetab, int32_t* chantab, double* factor, int32_t nameLength)
{
    runKernelRoutine([&] { readMegSystem(meaningfulText(name, nameLength), typetab, chantab, factor); });
}

void premeg_(const double* xyz, int32_t* elnodes, const int32_t* eltypes, int32_t* elcount, int32_t* typetab)
{
    runKernelRoutine([&] { checkAndSortMegGeometry(xyz, elnodes, eltypes, elcount, typetab); });
}

void findlp_(int32_t* elnodes, int32_t* elcount, const int32_t* first, const int32_t* last, int32_t* loopend)
{
    runKernelRoutine([&] { *loopend = findLoop(elnodes, elcount, *first, *last); });
}

// Exchanges nodes and node counts but not type codes, so both elements should be of the same type.
void swapel_(int32_t* elnodes, int32_t* elcount, const int32_t* a, const int32_t* b)
{
    if (*a == *b) return;
    for (int k = 1; k <= 3; ++k) std::swap(elnodes[at(3, k, *a)], elnodes[at(3, k, *b)]);
    std::swap(elcount[*a - 1], elcount[*b - 1]);
}

void flaemm_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             const int32_t* first, const int32_t* last, double* area)
{
    runKernelRoutine([&] { *area = loopArea(elnodes, eltypes, elcount, xyz, *first, *last); });
}

void reatra_(const int32_t* n, double* matrices, const char* name, int32_t nameLength)
{
    runKernelRoutine([&] { readTransformations(*n, matrices, meaningfulText(name, nameLength)); });
}

// Replaces each channel matrix M by S * M, so a point passes through the channel's matrix first
// and its system's second. As the result overwrites M, a second call would apply S again.
void gettra_(const int32_t* chantab, const double* systemmatrices, double* channelmatrices)
{
    for (int32_t c = 1; c <= meg1_.channels; ++c) {
        const int32_t s = chantab[at(meg1_.channels, c, 2)];
        const double* S = systemmatrices + 16 * static_cast<int64_t>(s - 1);
        double* M = channelmatrices + 16 * static_cast<int64_t>(c - 1);
        // M is still being read while the product forms, so the result is collected here and
        // copied afterwards.
        double product[16];
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) {
                double sum = 0.0;
                for (int k = 1; k <= 4; ++k) sum += S[at(4, i, k)] * M[at(4, k, j)];
                product[at(4, i, j)] = sum;
            }
        std::copy(product, product + 16, M);
    }
}

// Applies the upper three rows of the channel's matrix to the coil nodes, the fourth column being
// the shift; the bottom row is not read.
void mapmeg_(const double* channelmatrices, const double* xyz, double* xyzout, const int32_t* c)
{
    const double* A = channelmatrices + 16 * static_cast<int64_t>(*c - 1);
    const int64_t n = meg1_.coilNodes;
    for (int64_t k = 1; k <= n; ++k) {
        // The node is copied before anything is written, so xyzout may be the same array as xyz.
        const double x[3] = {xyz[at(n, k, 1)], xyz[at(n, k, 2)], xyz[at(n, k, 3)]};
        for (int i = 1; i <= 3; ++i)
            xyzout[at(n, k, i)] = A[at(4, i, 1)] * x[0] + A[at(4, i, 2)] * x[1] + A[at(4, i, 3)] * x[2] + A[at(4, i, 4)];
    }
}

void gampre_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             int32_t* pointcount, double* Q, double* xyzwork, const double* channelmatrices, const int32_t* typetab,
             const int32_t* chantab, const double* factor)
{
    runKernelRoutine([&] {
        prepareCoilIntegration(elnodes, eltypes, elcount, xyz, pointcount, Q, xyzwork, channelmatrices, typetab,
                               chantab, factor);
    });
}

// Evaluates G at r for channel c by summing the stored line elements over their distance from r,
// and overwrites g with weight times the result. A stored vector (2, 0, 0) at distance 5 adds 2 *
// 0.2 = 0.4 to the x component.
void gamint_(const int32_t* pointcount, const double* Q, const double* r, const int32_t* chantab,
             const int32_t* typetab, double* g, const int32_t* c, const double* weight)
{
    const int64_t w6 = meg1_.barPoints, w9 = meg1_.elementsPerType;
    const int32_t types = meg1_.sensorTypes;
    const int32_t t = chantab[at(meg1_.channels, *c, 1)];
    const int64_t bars = typetab[at(types, t, 2)] - typetab[at(types, t, 1)] + 1;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int64_t j = 1; j <= bars; ++j) {
        const int32_t points = pointcount[at(w9, j, *c)];
        const double* q = Q + 6 * ((*c - 1) * w9 + (j - 1)) * w6;
        for (int32_t k = 0; k < points; ++k, q += 6) {
            const double dx = q[3] - r[0], dy = q[4] - r[1], dz = q[5] - r[2];
            // r must not coincide with an integration point, where the distance is zero.
            const double inverse = 1.0 / std::sqrt(dx * dx + dy * dy + dz * dz);
            sum[0] += q[0] * inverse;
            sum[1] += q[1] * inverse;
            sum[2] += q[2] * inverse;
        }
    }
    for (int i = 0; i < 3; ++i) g[i] = *weight * sum[i];
}

// Adds the primary flux of source isrc, the dot product of its direction with G at its position,
// to each channel. Since flux is added to, the caller clears it before the first source and may
// then call once per source.
void primeg_(const int32_t* pointcount, const double* Q, const int32_t* chantab, const int32_t* typetab,
             const double* positions, const double* directions, double* flux, const int32_t* isrc)
{
    if (meg1_.channels <= 0) return;   // nothing to add to, and nothing of the source is read
    // The source arrays are laid out with the volume mesh's node count as their column length,
    // whatever the number of sources.
    const int64_t ld = fla1_.nodes;
    const double r0[3] = {positions[at(ld, *isrc, 1)], positions[at(ld, *isrc, 2)], positions[at(ld, *isrc, 3)]};
    const double d[3] = {directions[at(ld, *isrc, 1)], directions[at(ld, *isrc, 2)], directions[at(ld, *isrc, 3)]};
    const double one = 1.0;
    for (int32_t c = 1; c <= meg1_.channels; ++c) {
        double g[3];
        gamint_(pointcount, Q, r0, chantab, typetab, g, &c, &one);
        flux[c - 1] += g[0] * d[0] + g[1] * d[1] + g[2] * d[2];
    }
}
