// The element that holds the dipole: a breadth-first walk outward from the nearest FE
// node, a full scan as the last resort; and the small geometric helpers of the model.
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cmath>
#include <deque>
#include <iostream>

namespace {

// Locates the grid element containing a dipole position and supplies geometric helpers for
// tetrahedra and axis-parallel cubes. The search starts at the nearest node, tests the elements
// around it, and spreads through their nodes until a containment test succeeds; if the walk runs
// dry, every element is scanned in index order. Node numbers are 1-based in the element lists and
// 0-based inside the search, and the returned element index is 0-based. The remaining helpers
// compute bounding boxes, sort cube and face nodes into a fixed order, check inverses and map
// reference points.
constexpr int slots = GRID_ElementNodeStride;

/// Coordinates of the element's nodes in slot order; returns the node count.
/// With a queue, appends every node that never was in it (neither visited nor queued).
int elementCorners(Grid_c& grid, long e, double* X, double* Y, double* Z, std::deque<int>* queue = nullptr,
                   std::set<int>* everQueued = nullptr)
{
    const long n = grid.n_GridNodes;
    const double* xyz = grid.getGridNodePosition();
    const int* nodes = grid.getGridElementNodes() + slots * e;
    const int m = grid.getGridElementNumberNodes()[e];
    // The loop is bounded by the buffer size as well as by the node count; the returned m is the
    // grid's own count. X, Y and Z need room for slots values.
    for (int j = 0; j < m && j < slots; ++j) {
        const int node = nodes[j] - 1;
        X[j] = xyz[node];
        Y[j] = xyz[n + node];
        Z[j] = xyz[2 * n + node];
        // insert reports true just the first time a node is seen, which keeps it from being queued
        // twice. everQueued must be given whenever queue is.
        if (queue && everQueued->insert(node).second) queue->push_back(node);
    }
    return m;
}

/// Containment test of the element's type; an unknown type ends the process.
bool elementHolds(Grid_c& grid, long e, double* position, double* X, double* Y, double* Z)
{
    const int type = grid.getGridElementType()[e];
    if (type == GRID_TetrahedronType) return point_in_tet(position, X, Y, Z) == 1;
    if (type == GRID_HexahedronType) return point_in_cube(position, X, Y, Z) == 1;
    std::cout << "[New SUBTRACTION] ERROR: Element type unknown! " << std::endl;
    std::cout << "                         Exit." << std::endl;
    UTI_fatalExit(-1);
}

void reportElement(long e, const double* X, const double* Y, const double* Z)
{
    static const char* const labels[4] = {" Element co-ordinates 1st vertex: ", "                      2nd vertex: ",
                                          "                      3rd vertex: ", "                      4th vertex: "};
    // The printed element number is 1-based, unlike the index the search returns. Four corners are
    // printed for a hexahedron too.
    std::cout << " Element in which the dipole is located: " << e + 1 << std::endl;
    for (int j = 0; j < 4; ++j) std::cout << labels[j] << X[j] << " " << Y[j] << " " << Z[j] << std::endl;
}

}  // namespace

// Returns the 0-based index of the element holding position, or -1 when neither the walk nor the
// full scan finds one, so callers must test the result before indexing with it.
long find_source_elem(Grid_c& grid, double* position)
{
    const long n = grid.n_GridNodes;
    const double* xyz = grid.getGridNodePosition();
    long nearest = -1;
    double best = 0.0;
    for (long i = 0; i < n; ++i) {
        const double d = std::hypot(xyz[i] - position[0], std::hypot(xyz[n + i] - position[1], xyz[2 * n + i] - position[2]));
        // The strict comparison keeps the lowest index among equally near nodes. On a grid without
        // nodes, nearest stays -1 and the walk is skipped.
        if (nearest < 0 || d < best) {
            best = d;
            nearest = i;
        }
    }
    // Closeness is reported but does not stop the search: 1e-7 prints the "very close" text, 1e-12
    // the "too close" one.
    if (nearest >= 0 && best < 1e-5) {
        if (best >= 1e-10)
            std::cout << "[New SUBTRACTION] Warning: Source very close to next FE node (Node index = " << nearest << ").";
        else
            std::cout << "[New SUBTRACTION] WARNING: Source too close to next FE node (Node index = " << nearest << ").";
        std::cout << " Distance: " << best << std::endl;
    }

    double X[slots], Y[slots], Z[slots];
    std::set<int> everQueued;  // visited nodes and those waiting in the queue
    // An element is met again from each of its nodes; remembering it avoids repeating the
    // containment test.
    std::set<long> tested;
    std::deque<int> queue;
    if (nearest >= 0) {
        queue.push_back(static_cast<int>(nearest));
        everQueued.insert(static_cast<int>(nearest));
    }
    std::set<int>* sets = grid.getGridNodeElements();
    while (!queue.empty()) {
        const int k = queue.front();
        long found = -1;
        for (int e : sets[k]) {
            // The corners are read before the test because the same call queues the element's
            // nodes, which is how the walk reaches the next ring of elements.
            elementCorners(grid, e, X, Y, Z, &queue, &everQueued);
            if (tested.count(e)) continue;
            if (elementHolds(grid, e, position, X, Y, Z)) {
                found = e;
                // A containing hexahedron lets later ones win.
                if (grid.getGridElementType()[e] == GRID_TetrahedronType) break;
            }
            tested.insert(e);
        }
        queue.pop_front();
        if (found >= 0) {
            // The buffers may hold a later element of the loop by now, so the corners of the found
            // one are read again before printing.
            elementCorners(grid, found, X, Y, Z);
            reportElement(found, X, Y, Z);
            return found;
        }
    }

    // The walk spreads through shared nodes, so a mesh part with no node in common with the
    // starting part is reached just here. The first containing element wins in this scan, unlike
    // the walk's choice among hexahedra.
    for (long e = 0; e < grid.n_GridElements; ++e) {
        elementCorners(grid, e, X, Y, Z);
        if (elementHolds(grid, e, position, X, Y, Z)) {
            std::cout << " There seems to be a bug in the fast/proper version of find_source_elem!!!!!" << std::endl;
            std::cout << " Within a last check of all elements, the source element was found." << std::endl;
            reportElement(e, X, Y, Z);
            return e;
        }
    }
    std::cout << "[New SUBTRACTION] ERROR: Even after again checking all elements, the source element was not found! "
              << std::endl;
    std::cout << "[New SUBTRACTION]        The source seems to be outside the FEM model. " << std::endl;
    return -1;
}

// Solves for the barycentric coordinates of p and accepts it when none is negative and they sum to
// at most 1. Faces count as inside, so a point on a shared face can belong to both neighbours. In
// the unit tetrahedron (0.2, 0.3, 0.4) sums to 0.9 and returns 1, while (0.5, 0.5, 0.5) sums to
// 1.5 and returns 0.
int point_in_tet(double* p, double* X, double* Y, double* Z)
{
    // Columns of A are the edges from corner 0; lambda = A^-1 (p - x0).
    const double A[9] = {X[1] - X[0], X[2] - X[0], X[3] - X[0], Y[1] - Y[0], Y[2] - Y[0],
                         Y[3] - Y[0], Z[1] - Z[0], Z[2] - Z[0], Z[3] - Z[0]};
    const double det = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
                       A[2] * (A[3] * A[7] - A[4] * A[6]);
    // Rejects exactly flat elements before the division. Either sign is accepted, so corner
    // orientation does not matter.
    WQ_CHECK(det != 0.0, "det != 0.0", SubtractionStop{"int point_in_tet(double*, double*, double*, double*)"});
    // Row-major inverse of A from its cofactors.
    double B[9] = {(A[4] * A[8] - A[5] * A[7]) / det, (A[2] * A[7] - A[1] * A[8]) / det,
                   (A[1] * A[5] - A[2] * A[4]) / det, (A[5] * A[6] - A[3] * A[8]) / det,
                   (A[0] * A[8] - A[2] * A[6]) / det, (A[2] * A[3] - A[0] * A[5]) / det,
                   (A[3] * A[7] - A[4] * A[6]) / det, (A[1] * A[6] - A[0] * A[7]) / det,
                   (A[0] * A[4] - A[1] * A[3]) / det};
    double Acopy[9];
    // test_inverse2 takes non-const pointers while A is const, hence the copy.
    for (int i = 0; i < 9; ++i) Acopy[i] = A[i];
    test_inverse2(B, Acopy);
    const double r[3] = {p[0] - X[0], p[1] - Y[0], p[2] - Z[0]};
    double lambda[3];
    for (int i = 0; i < 3; ++i) lambda[i] = B[3 * i] * r[0] + B[3 * i + 1] * r[1] + B[3 * i + 2] * r[2];
    if (lambda[2] < 0) return 0;
    if (lambda[1] < 0 || lambda[0] < 0) return 0;
    // lambda holds the weights of corners 1 to 3; the weight of corner 0 is 1 minus their sum, so
    // this comparison tests its sign.
    return lambda[0] + lambda[1] + lambda[2] <= 1 ? 1 : 0;
}

// Tests p against the bounding box of the eight corners, which equals the element just when its
// edges are parallel to the axes. The bounds are inclusive, so a point on a common face is inside
// both cubes.
int point_in_cube(double* p, double* Posx, double* Posy, double* Posz)
{
    const char* routine = "int point_in_cube(double*, double*, double*, double*)";
    WQ_CHECK(p != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(Posx != nullptr, "Posx != __null", SubtractionStop{routine});
    WQ_CHECK(Posy != nullptr, "Posy != __null", SubtractionStop{routine});
    WQ_CHECK(Posz != nullptr, "Posz != __null", SubtractionStop{routine});
    double* axes[3] = {Posx, Posy, Posz};
    for (int c = 0; c < 3; ++c) {
        double lo = axes[c][0], hi = axes[c][0];
        for (int j = 1; j < 8; ++j) {
            lo = std::fmin(lo, axes[c][j]);
            hi = std::fmax(hi, axes[c][j]);
        }
        // Written as a negated range so that a NaN coordinate in p counts as outside.
        if (!(lo <= p[c] && p[c] <= hi)) return 0;
    }
    return 1;
}

namespace {

/// Checks a row-major product against the identity; the first entry out of range stops.
void checkIdentity(const char* routine, const double* e)
{
    static const char* const texts[9] = {
        "0.9 < e[0] && e[0] < 1.1",     "-0.01 < e[1] && e[1] < 0.01", "-0.01 < e[2] && e[2] < 0.01",
        "-0.01 < e[3] && e[3] < 0.01", "0.9 < e[4] && e[4] < 1.1",     "-0.01 < e[5] && e[5] < 0.01",
        "-0.01 < e[6] && e[6] < 0.01", "-0.01 < e[7] && e[7] < 0.01", "0.9 < e[8] && e[8] < 1.1"};
    // The diagonal is checked first, so a wrongly scaled inverse is reported by a diagonal entry
    // even if other entries are off as well.
    static const int order[9] = {0, 4, 8, 1, 2, 3, 5, 6, 7};
    for (int i : order) {
        // In a row-major 3x3 matrix the diagonal sits at 0, 4 and 8, the multiples of 4.
        const bool diagonal = i % 4 == 0;
        const bool ok = diagonal ? (0.9 < e[i] && e[i] < 1.1) : (-0.01 < e[i] && e[i] < 0.01);
        WQ_CHECK(ok, texts[i], SubtractionStop{routine});
    }
}

// Row-major product e = A B. e must not overlap A or B, because entries are written while the
// inputs are still being read.
void multiply(const double* A, const double* B, double* e)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[3 * i + j] = A[3 * i] * B[j] + A[3 * i + 1] * B[3 + j] + A[3 * i + 2] * B[6 + j];
}

}  // namespace

// Both matrices are full and row-major. A failure is signalled through WQ_CHECK; the return value
// is 0 and carries no information.
int test_inverse2(double* B, double* A)
{
    double e[9];
    multiply(A, B, e);
    checkIdentity("int test_inverse2(double*, double*)", e);
    return 0;
}

// inverse is a full row-major matrix. The layout of sigma differs from the [xx, yy, zz, xy, yz,
// xz] order used elsewhere, so callers must reorder first, as grad_infinity_potential_robust does.
int test_inverse(double* inverse, double* sigma)
{
    // sigma holds the upper triangle [xx, xy, xz, yy, yz, zz].
    const double S[9] = {sigma[0], sigma[1], sigma[2], sigma[1], sigma[3], sigma[4], sigma[2], sigma[4], sigma[5]};
    double e[9];
    multiply(S, inverse, e);
    checkIdentity("int test_inverse(double*, double*)", e);
    return 0;
}

namespace {

void boundingBox(const double* corners, int count, double* cmin, double* cmax)
{
    // Seeding from the first corner means count must be at least 1. The results are exact copies
    // of corner coordinates, which the node-ordering routines depend on.
    for (int c = 0; c < 3; ++c) cmin[c] = cmax[c] = corners[c];
    for (int i = 1; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            cmin[c] = std::fmin(cmin[c], corners[3 * i + c]);
            cmax[c] = std::fmax(cmax[c], corners[3 * i + c]);
        }
}

}  // namespace

// cube holds eight corners as consecutive x, y, z triples, 24 values.
void compute_min_max_of_cube(double* cube, double* cmin, double* cmax)
{
    const char* routine = "void compute_min_max_of_cube(double*, double*, double*)";
    WQ_CHECK(cube != nullptr, "cube != __null", SubtractionStop{routine});
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    boundingBox(cube, 8, cmin, cmax);
}

// The same for the four corners of a face, 12 values; the extent along the face normal comes out
// as zero or nearly so.
void compute_min_max_for_surface_cube(double* surface, double* cmin, double* cmax)
{
    const char* routine = "void compute_min_max_for_surface_cube(double*, double*, double*)";
    WQ_CHECK(surface != nullptr, "surface != __null", SubtractionStop{routine});
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    boundingBox(surface, 4, cmin, cmax);
}

// Sorts the cube's nodes by position: a slot is 4 for maximal x, plus 2 for maximal y, plus 1 for
// maximal z. In the unit cube the node at (1, 0, 1) goes to slot 5. cnode_specific receives the
// entries of cnode, not their positions.
void calculate_specific_node_ordering(double* cmin, double* cmax, double* cube, int* cnode, int* cnode_specific)
{
    const char* routine = "void calculate_specific_node_ordering(double*, double*, double*, int*, int*)";
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    WQ_CHECK(cube != nullptr, "cube != __null", SubtractionStop{routine});
    WQ_CHECK(cnode != nullptr, "cnode != __null", SubtractionStop{routine});
    WQ_CHECK(cnode_specific != nullptr, "cnode_specific != __null", SubtractionStop{routine});
    for (int s = 0; s < 8; ++s) cnode_specific[s] = -1;
    for (int i = 0; i < 8; ++i) {
        int slot = 0;
        bool exact = true;
        for (int c = 0; c < 3; ++c) {
            const double v = cube[3 * i + c];
            // Comparison is exact, so cmin and cmax must come from these same corners, as
            // compute_min_max_of_cube delivers them. A corner matching neither bound is left out,
            // its slot stays -1 and the final check fails.
            if (v == cmax[c]) slot += 4 >> c;
            else if (v != cmin[c]) exact = false;
        }
        if (exact) cnode_specific[slot] = cnode[i];
    }
    for (int s = 0; s < 8; ++s) WQ_CHECK(cnode_specific[s] != -1, "cnode_specific[i] != -1", SubtractionStop{routine});
}

// Orders a face's nodes by its two in-plane axes u and v: slot 2 for maximal u plus 1 for maximal
// v. For a face at x = 3 spanning 0 to 1 in y and z, u is y and v is z, so the node at (3, 1, 0)
// goes to slot 2.
void calculate_specific_node_ordering_surface(double* cmin, double* cmax, double* surface, int* cnode,
                                              int* cnode_specific)
{
    const char* routine = "void calculate_specific_node_ordering_surface(double*, double*, double*, int*, int*)";
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    WQ_CHECK(surface != nullptr, "surface != __null", SubtractionStop{routine});
    WQ_CHECK(cnode != nullptr, "cnode != __null", SubtractionStop{routine});
    WQ_CHECK(cnode_specific != nullptr, "cnode_specific != __null", SubtractionStop{routine});
    for (int s = 0; s < 4; ++s) cnode_specific[s] = -1;
    int u = 0, v = 1;  // a face normal to z varies in x and y
    // The thin direction decides the plane, tried in the order z, y, x. A face thin in none of
    // them fails the check in the last branch.
    if (std::fabs(cmax[2] - cmin[2]) < 1e-6) {
        u = 0, v = 1;
    } else if (std::fabs(cmax[1] - cmin[1]) < 1e-6) {
        u = 0, v = 2;
    } else {
        WQ_CHECK(cmax[0] - cmin[0] < 0.00001, "fabs(cmax[0] - cmin[0] < 0.00001)", SubtractionStop{routine});
        u = 1, v = 2;
    }
    for (int i = 0; i < 4; ++i) {
        const double pu = surface[3 * i + u], pv = surface[3 * i + v];
        // Just the in-plane coordinates need to match a bound exactly; small differences along the
        // normal are tolerated.
        const bool exact = (pu == cmin[u] || pu == cmax[u]) && (pv == cmin[v] || pv == cmax[v]);
        if (exact) cnode_specific[2 * (pu == cmax[u]) + (pv == cmax[v])] = cnode[i];
    }
    // An unfilled slot means the four nodes do not form a rectangle parallel to the axes.
    for (int s = 0; s < 4; ++s) WQ_CHECK(cnode_specific[s] != -1, "cnode_specific[i] != -1", SubtractionStop{routine});
}

// Affine map taking the reference origin to x1 and the three unit points to x2, x3 and x4; (0.25,
// 0.25, 0.25) lands on the centroid. x_transformed must be a separate buffer, since the inputs of
// a point are read again after its first output is written.
void simplex_trafo_of_points(double* x, double* x_transformed, int count, double* x1, double* x2, double* x3,
                             double* x4)
{
    const char* routine = "void simplex_trafo_of_points(double*, double*, int, double*, double*, double*, double*)";
    WQ_CHECK(x != nullptr, "x != __null", SubtractionStop{routine});
    WQ_CHECK(x_transformed != nullptr, "x_transformed != __null", SubtractionStop{routine});
    WQ_CHECK(x1 != nullptr, "x1 != __null", SubtractionStop{routine});
    WQ_CHECK(x2 != nullptr, "x2 != __null", SubtractionStop{routine});
    WQ_CHECK(x3 != nullptr, "x3 != __null", SubtractionStop{routine});
    WQ_CHECK(x4 != nullptr, "x4 != __null", SubtractionStop{routine});
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            x_transformed[3 * i + c] = x1[c] + (x2[c] - x1[c]) * x[3 * i] + (x3[c] - x1[c]) * x[3 * i + 1] +
                                       (x4[c] - x1[c]) * x[3 * i + 2];
}

// Expects three coordinates per point, both in the same unit; the result does not depend on the
// order of the points.
double distance_of_two_points(double* p1, double* p2)
{
    const char* routine = "double distance_of_two_points(double*, double*)";
    WQ_CHECK(p1 != nullptr, "p1 != __null", SubtractionStop{routine});
    WQ_CHECK(p2 != nullptr, "p2 != __null", SubtractionStop{routine});
    const double d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
