// The tetrahedral right-hand side with the quadrature degree chosen per element by its
// distance to the dipole, and the helpers that come with it: cofactors of a tensor, the
// closed-form partial derivatives of u_inf, a strict-interior source search, a
// boundary-face test, face normals and the sensor-node writer.
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

const char* const volumeRoutine =
    "void compute_vecbgo_volume_part_newSub(double*, double*, double*, int, int, double, Grid_c&, double*)";
const char* const surfaceRoutine =
    "void compute_vecbgo_surface_part_newSub(double*, double*, double*, int, int, double, Grid_c&, Grid_c&, "
    "double*)";

// Only degree 0 is refused here. Other unsupported degrees are caught later by ruleOfDegree, when
// an element or face actually selects them.
void checkArguments(const char* routine, double* y, double* M, double* s, int first, int second, double* result)
{
    WQ_CHECK(y != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(M != nullptr, "dipolMom != __null", SubtractionStop{routine});
    WQ_CHECK(s != nullptr, "dipolSigma != __null", SubtractionStop{routine});
    WQ_CHECK(first != 0, "quadratur_degree_first != 0", SubtractionStop{routine});
    WQ_CHECK(second != 0, "quadratur_degree_second != 0", SubtractionStop{routine});
    WQ_CHECK(result != nullptr, "result_vector != __null", SubtractionStop{routine});
}

using TetRule = double (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);
using TriangleRule = double (*)(double*, double*, double*, int, double*, double*, double*, double*);

/// The rule of a degree; another degree stops with the condition "0".
template <class RuleFn>
RuleFn ruleOfDegree(const char* routine, int degree, RuleFn r1, RuleFn r2, RuleFn r3, RuleFn r5, RuleFn r7)
{
    // All candidates have the same signature, so the caller can pick a rule once and call it for
    // every corner. Degrees 4 and 6 have no rule and end in the default branch.
    switch (degree) {
    case 1: return r1;
    case 2: return r2;
    case 3: return r3;
    case 5: return r5;
    case 7: return r7;
    // subtractionStop does not return, so no value is needed after the switch.
    default: subtractionStop(routine, "0");
    }
}

}  // namespace

void compute_vecbgo_volume_part_newSub(double* dipolPos, double* dipolMom, double* dipolSigma,
                                       int quadratur_degree_first, int quadratur_degree_second,
                                       double min_distance_to_dipole, Grid_c& grid, double* result_vector)
{
    checkArguments(volumeRoutine, dipolPos, dipolMom, dipolSigma, quadratur_degree_first, quadratur_degree_second,
                   result_vector);
    const int* nodes = grid.getGridElementNodes();
    const int* counts = grid.getGridElementNumberNodes();
    const int* types = grid.getGridElementType();
    for (long e = 0; e < grid.n_GridElements; ++e) {
        WQ_CHECK(counts[e] == 4, "nodespelem == 4", SubtractionStop{volumeRoutine});
        double D[6];
        // Elements without a contribution leave the loop here, before the geometry, distance test
        // and rule selection are done for them.
        if (!conductivityDifference(grid, e, dipolSigma, D)) continue;
        double corners[12], derivatives[12];
        int local[4];
        for (int j = 0; j < 4; ++j) {
            // These node numbers stay 1-based, as nodeCoordinates and tetrahedronDerivatives
            // receive them; the 1 is subtracted only when result_vector is indexed.
            local[j] = nodes[GRID_ElementNodeStride * e + j];
            nodeCoordinates(grid, local[j], corners + 3 * j);
        }
        // Fills three derivatives per corner, which the rules read below. A false return stops the
        // run, so no rule works with unusable derivatives.
        WQ_CHECK(tetrahedronDerivatives(types[e], local, corners, derivatives), shapeFunctionCondition,
                 SubtractionStop{volumeRoutine});
        // An element is far only if none of its four corners is closer than the minimum. With a
        // minimum of 2 and corner distances 1.5, 3, 3 and 4 it is near and gets the first degree;
        // far elements get the second. A minimum of 0 makes every element far.
        const bool far = test_distance_tetraeder_dipole(dipolPos, corners, corners + 3, corners + 6, corners + 9,
                                                        min_distance_to_dipole) == 1;
        const TetRule rule = ruleOfDegree<TetRule>(volumeRoutine, far ? quadratur_degree_second : quadratur_degree_first,
                                                   stroud_t_3_1, stroud_t_3_2, stroud_t_3_3, stroud_t_3_5,
                                                   stroud_t_3_7);
        // The geometry and D are the same for all four calls; only the derivative triple changes
        // with the corner. The results are added, since a node belongs to several elements.
        for (int j = 0; j < 4; ++j)
            result_vector[local[j] - 1] += rule(corners, corners + 3, corners + 6, corners + 9, dipolPos, dipolMom,
                                                dipolSigma, D, derivatives + 3 * j);
    }
}

void compute_vecbgo_surface_part_newSub(double* dipolPos, double* dipolMom, double* dipolSigma,
                                        int quadratur_degree_first, int quadratur_degree_second,
                                        double min_distance_to_dipole, Grid_c& grid, Grid_c& surfaceGrid,
                                        double* result_vector)
{
    checkArguments(surfaceRoutine, dipolPos, dipolMom, dipolSigma, quadratur_degree_first, quadratur_degree_second,
                   result_vector);
    const int* faceNodes = surfaceGrid.getGridElementNodes();
    const int* counts = surfaceGrid.getGridElementNumberNodes();
    for (long f = 0; f < surfaceGrid.n_GridElements; ++f) {
        WQ_CHECK(counts[f] == 3, "nodespelem == 3", SubtractionStop{surfaceRoutine});
        double corners[9], normal[3];
        // The face lists node numbers of the volume grid, so the corners are looked up in grid and
        // not in surfaceGrid.
        for (int j = 0; j < 3; ++j) nodeCoordinates(grid, faceNodes[12 * f + j], corners + 3 * j);
        faceNormal(surfaceGrid, f, normal);
        const bool far =
            test_distance_triangle_dipole(dipolPos, corners, corners + 3, corners + 6, min_distance_to_dipole) == 1;
        // Near and far faces use the same two degrees as the volume part, but each face is judged
        // by its own three corners, so a face and the element behind it can end up with different
        // degrees.
        const TriangleRule rule = ruleOfDegree<TriangleRule>(
            surfaceRoutine, far ? quadratur_degree_second : quadratur_degree_first, stroud_t_2_1, stroud_t_2_2,
            stroud_t_2_3, stroud_t_2_5, stroud_t_2_7);
        // The triangle rules take the corner as k = 1 to 3. The index therefore subtracts 1 twice:
        // once for the position in the face record and once for the 1-based node number.
        for (int k = 1; k <= 3; ++k)
            result_vector[faceNodes[12 * f + k - 1] - 1] +=
                rule(corners, corners + 3, corners + 6, k, dipolPos, dipolMom, dipolSigma, normal);
    }
}

int test_distance_tetraeder_dipole(double* dipolPos, double* tet_point1, double* tet_point2, double* tet_point3,
                                   double* tet_point4, double min_distance_to_dipole)
{
    const char* routine =
        "int test_distance_tetraeder_dipole(double*, double*, double*, double*, double*, double)";
    WQ_CHECK(dipolPos != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(tet_point1 != nullptr, "tet_point1 != __null", SubtractionStop{routine});
    WQ_CHECK(tet_point2 != nullptr, "tet_point2 != __null", SubtractionStop{routine});
    WQ_CHECK(tet_point3 != nullptr, "tet_point3 != __null", SubtractionStop{routine});
    WQ_CHECK(tet_point4 != nullptr, "tet_point4 != __null", SubtractionStop{routine});
    WQ_CHECK(min_distance_to_dipole >= 0.0, "min_distance_to_dipole >= 0.0", SubtractionStop{routine});
    // Only the corners are measured, not the edges, faces or interior. The comparison is strict,
    // so a corner at exactly the minimum distance still counts as far. The first closer corner
    // settles the answer.
    for (double* p : {tet_point1, tet_point2, tet_point3, tet_point4})
        if (distance_of_two_points(dipolPos, p) < min_distance_to_dipole) return 0;
    return 1;
}

int test_distance_triangle_dipole(double* dipolPos, double* p1, double* p2, double* p3,
                                  double min_distance_to_dipole)
{
    const char* routine = "int test_distance_triangle_dipole(double*, double*, double*, double*, double)";
    WQ_CHECK(dipolPos != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(p1 != nullptr, "p1 != __null", SubtractionStop{routine});
    WQ_CHECK(p2 != nullptr, "p2 != __null", SubtractionStop{routine});
    WQ_CHECK(p3 != nullptr, "p3 != __null", SubtractionStop{routine});
    // Same rule as for the tetrahedron, with three corners: 0 as soon as one is closer than the
    // minimum, otherwise 1.
    for (double* p : {p1, p2, p3})
        if (distance_of_two_points(dipolPos, p) < min_distance_to_dipole) return 0;
    return 1;
}

// Returns the 0-based index of the first tetrahedron that strictly contains y, or -1 if none does;
// the console messages count elements from 1. It goes through the elements in grid order and
// solves for barycentric coordinates only where the first node is near enough.
long find_source_Element_newSub(Grid_c& grid, double* y, int searchRadius)
{
    const int* nodes = grid.getGridElementNodes();
    const int* counts = grid.getGridElementNumberNodes();
    for (long e = 0; e < grid.n_GridElements; ++e) {
        double p[4][3];
        nodeCoordinates(grid, nodes[GRID_ElementNodeStride * e], p[0]);
        // A cheap filter on the first node alone. A point inside a tetrahedron can be almost as
        // far from that node as the longest edge leaving it, so searchRadius should be no smaller
        // than the longest edge; otherwise the containing element may be passed over.
        if (!(distance_of_two_points(y, p[0]) < searchRadius)) continue;
        // Other element types are reported and skipped, not fatal. Since the filter comes first,
        // only those near the point produce a message.
        if (counts[e] != 4) {
            std::cout << "[New SUBTRACTION] Dipole in element test currently only implemented for tetrahedra! "
                         "Problem with element "
                      << e + 1 << std::endl;
            continue;
        }
        for (int j = 1; j < 4; ++j) nodeCoordinates(grid, nodes[GRID_ElementNodeStride * e + j], p[j]);
        // Gaussian elimination without pivoting on [p2-p1 p3-p1 p4-p1 | y-p1].
        double a[3][4];
        // The columns are the edges from p[0] to the other corners and the last column is the
        // offset of y from p[0]. The solution is the weights of corners 1 to 3.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) a[r][c] = p[c + 1][r] - p[0][r];
            a[r][3] = y[r] - p[0][r];
        }
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(a[k][k]) < 1e-20) a[k][k] = 1e-20;
            for (int r = k + 1; r < 3; ++r) {
                const double factor = a[r][k] / a[k][k];
                // The inner loop runs to column 3, so the right-hand side is reduced along with
                // the matrix.
                for (int c = k; c < 4; ++c) a[r][c] -= factor * a[k][c];
            }
        }
        double lambda[4];
        // Back substitution from the last row up. Unknown k is stored in lambda[k + 1], because
        // lambda[0] is kept for the corner the edges start from.
        for (int k = 2; k >= 0; --k) {
            double v = a[k][3];
            for (int c = k + 1; c < 3; ++c) v -= a[k][c] * lambda[c + 1];
            lambda[k + 1] = v / a[k][k];
        }
        // Barycentric weights add up to 1: with 0.2, 0.3 and 0.4 for the other corners, the first
        // one gets 0.1.
        lambda[0] = 1 - lambda[1] - lambda[2] - lambda[3];
        // All four weights must be strictly positive, so a point on a face, edge or corner belongs
        // to no element, not even to one of its neighbours. Written as a negation, the test also
        // rejects NaN.
        if (!(lambda[0] > 0 && lambda[1] > 0 && lambda[2] > 0 && lambda[3] > 0)) continue;
        std::cout << "Found tetrahedra with element # " << e + 1 << " for dipole: dipolPos[0]: " << y[0]
                  << " dipolPos[1]: " << y[1] << " dipolPos[2]: " << y[2] << "!" << std::endl;
        std::cout << "Tetrahedra # " << e + 1 << "has the following coordinates: " << std::endl;
        for (int j = 0; j < 4; ++j)
            std::cout << "[New SUBTRACTION]: xloc[" << j << "][0]: " << p[j][0] << " xloc[" << j << "][1]: " << p[j][1]
                      << " xloc[" << j << "][2]: " << p[j][2] << std::endl;
        // Rebuilds the point from the weights and subtracts y. The length of the difference is
        // only printed and does not change the result.
        double check[3];
        for (int c = 0; c < 3; ++c)
            check[c] = lambda[0] * p[0][c] + lambda[1] * p[1][c] + lambda[2] * p[2][c] + lambda[3] * p[3][c] - y[c];
        std::cout << "[New SUBTRACTION]: Test, if dipole is really inside the element (the following number has to "
                     "be very small): "
                  << std::sqrt(check[0] * check[0] + check[1] * check[1] + check[2] * check[2]) << std::endl;
        return e;
    }
    std::cout << "[New SUBTRACTION] No SourceElement found" << std::endl;
    return -1;
}

// Returns the determinant, not an inverse. The six values are stored as xx, yy, zz, xy, yz, xz, so
// a diagonal tensor with 1, 2 and 3 gives 6.
double getInverse_newSub(double* s)
{
    const double a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5];
    return a * b * c - a * e * e + 2 * d * e * f - d * d * c - b * f * f;
}
// These six functions return plain 2x2 minors of the symmetric tensor, without the alternating
// sign. In row and column terms they are 01, 11, 12, 00, 02 and 22; anisoDerivative adds the minus
// signs for 01 and 12.
double getSig_1_newSub(double* s) { return s[3] * s[2] - s[4] * s[5]; }
double getSig_2_newSub(double* s) { return s[0] * s[2] - s[5] * s[5]; }
double getSig_3_newSub(double* s) { return s[0] * s[4] - s[5] * s[3]; }
double getSig_4_newSub(double* s) { return s[1] * s[2] - s[4] * s[4]; }
double getSig_5_newSub(double* s) { return s[3] * s[4] - s[1] * s[5]; }
double getSig_6_newSub(double* s) { return s[0] * s[1] - s[3] * s[3]; }

namespace {

/// Component k of grad u_inf from the cofactors: (1/det)[[g4,-g1,g5],[-g1,g2,-g3],[g5,-g3,g6]].
double anisoDerivative(int k, double* sigma, double x, double y, double z, double yx, double yy, double yz,
                       double Mx, double My, double Mz)
{
    // The tensor must be positive definite: the determinant goes under a square root and divides
    // the minors, and Q below is raised to fractional powers.
    const double det = getInverse_newSub(sigma);
    const double g1 = getSig_1_newSub(sigma), g2 = getSig_2_newSub(sigma), g3 = getSig_3_newSub(sigma);
    const double g4 = getSig_4_newSub(sigma), g5 = getSig_5_newSub(sigma), g6 = getSig_6_newSub(sigma);
    const double inv[3][3] = {{g4 / det, -g1 / det, g5 / det}, {-g1 / det, g2 / det, -g3 / det},
                              {g5 / det, -g3 / det, g6 / det}};
    const double r[3] = {x - yx, y - yy, z - yz}, M[3] = {Mx, My, Mz};
    double a[3], b[3];
    // a is the inverse tensor times the offset from the source, b the inverse tensor times the
    // moment. Both are needed in full, since Q and Ma run over all components even though only
    // component k is returned.
    for (int i = 0; i < 3; ++i) {
        a[i] = inv[i][0] * r[0] + inv[i][1] * r[1] + inv[i][2] * r[2];
        b[i] = inv[i][0] * M[0] + inv[i][1] * M[1] + inv[i][2] * M[2];
    }
    const double Q = r[0] * a[0] + r[1] * a[1] + r[2] * a[2];
    const double Ma = M[0] * a[0] + M[1] * a[1] + M[2] * a[2];
    // These constants agree with 1/pi and 3/(8 pi) to about nine digits, so replacing them by
    // exact values changes results in the later digits.
    const double oneOverPi = 0.31830988614222805, threeOverEightPi = 0.11936620730333551;
    const double root = std::sqrt(det);
    // Derivative of Ma / (4 pi root Q^1.5) by the quotient rule. For the unit tensor, offset (1,
    // 0, 0) and moment (1, 0, 0), component 0 is 1/(4 pi) - 3/(4 pi), about -0.159. The point must
    // differ from the source, because Q is 0 there and the quotients are not finite.
    return oneOverPi / 4 * b[k] / (root * std::pow(Q, 1.5)) - 2 * threeOverEightPi * Ma * a[k] / (root * std::pow(Q, 2.5));
}

}  // namespace

// The three public derivatives differ only in the component index. Each call computes the
// determinant and the inverse again, so a full gradient does that work three times.
double aniso_du_dx_newSub(double* s, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz)
{
    return anisoDerivative(0, s, x, y, z, yx, yy, yz, Mx, My, Mz);
}
double aniso_du_dy_newSub(double* s, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz)
{
    return anisoDerivative(1, s, x, y, z, yx, yy, yz, Mx, My, Mz);
}
double aniso_du_dz_newSub(double* s, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz)
{
    return anisoDerivative(2, s, x, y, z, yx, yy, yz, Mx, My, Mz);
}

double distanceToDipole_newSub(double x, double y, double z, double yx, double yy, double yz)
{
    // Nested hypot gives the three-dimensional length without squaring large or tiny differences
    // directly. Offsets 3, 4 and 12 give 13.
    return std::hypot(x - yx, std::hypot(y - yy, z - yz));
}

// Returns the largest extent of the box and reports its flat axis through direction. For cmin (0,
// 0, 5) and cmax (2, 2, 5) the result is 2 with direction 2.
double special_calculate_h(double* cmin, double* cmax, int* direction)
{
    const char* routine = "double special_calculate_h(double*, double*, int*)";
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    double h = std::fmax(cmax[0] - cmin[0], 0.0);
    h = std::fmax(h, cmax[1] - cmin[1]);
    h = std::fmax(h, cmax[2] - cmin[2]);
    // If several axes are flat, the last one wins. If none is below 1e-8, direction keeps the
    // value the caller gave it, so it should be set beforehand.
    for (int axis = 0; axis < 3; ++axis)
        if (cmax[axis] - cmin[axis] < 1e-8) *direction = axis;
    return h;
}

bool checkIfSurface_newSub(int a, int b, int c, std::set<int>* sets)
{
    std::vector<int> ab, abc;
    // set_intersection needs sorted input. A std::set delivers that, and the first result stays
    // sorted for the second call.
    std::set_intersection(sets[a].begin(), sets[a].end(), sets[b].begin(), sets[b].end(), std::back_inserter(ab));
    std::set_intersection(ab.begin(), ab.end(), sets[c].begin(), sets[c].end(), std::back_inserter(abc));
    // True when fewer than two entries are common to all three sets. With sets of the elements
    // around each node, an inner face has two common elements and a boundary face one.
    return abc.size() < 2;
}

// Entries 1 to 3 of nodes are the face and entry 4 is the remaining corner; entry 0 is not read.
// The numbers index X, Y and Z directly. The three face nodes must not lie on one line, as the
// cross product would then have length 0.
void getNormalVec_newSub(double* normal, double* X, double* Y, double* Z, int* nodes)
{
    const double P[4][3] = {{X[nodes[1]], Y[nodes[1]], Z[nodes[1]]},
                            {X[nodes[2]], Y[nodes[2]], Z[nodes[2]]},
                            {X[nodes[3]], Y[nodes[3]], Z[nodes[3]]},
                            {X[nodes[4]], Y[nodes[4]], Z[nodes[4]]}};
    double u[3], v[3], w[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = P[1][c] - P[0][c];
        v[c] = P[2][c] - P[0][c];
        w[c] = P[3][c] - P[0][c];
    }
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Turns the normal away from the fourth corner. For the face (0,0,0), (1,0,0), (0,1,0) and
    // fourth corner (0,0,1) the cross product is (0,0,1) and its product with w is 1, so the
    // result is (0,0,-1).
    const double sign = n[0] * w[0] + n[1] * w[1] + n[2] * w[2] > 0 ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c) normal[c] = sign * n[c] / length + 0.0;  // no negative zero
    // Append mode adds one line per call to the file in the working directory. If it cannot be
    // opened, the normal is still returned, as it is already set.
    if (std::FILE* file = std::fopen("NormalDir.mat", "a")) {
        std::fprintf(file, "%g\t%g\t%g\n", normal[0], normal[1], normal[2]);
        std::fclose(file);
    }
}

void write_error_points_newSub(Grid_c& grid, CON_Vector_t<int>& nodes)
{
    std::FILE* file = std::fopen("SensorNodes.pts", "w");
    if (!file) {
        std::cout << "Fehler bei Oeffnen der SensorNode.pts\n" << std::endl;
        return;
    }
    std::cout << "Writing Error Nodes equal to EEG-Electrodes ... " << std::flush;
    // The count comes from the shared record inf1_, not from the length of nodes, so that record
    // must be filled before this call.
    const int count = inf1_.evaluationNodes;
    std::fprintf(file, "%d\n", count);
    const long n = grid.n_GridNodes;
    const double* xyz = grid.getGridNodePosition();
    // The second bound keeps the loop within nodes when the shared count is larger than the list.
    for (int i = 0; i < count && i < static_cast<int>(nodes.length()); ++i) {
        const int node = nodes[i];
        // Positions are stored by component: first all x, then all y, then all z. With n = 100,
        // node 7 is read at 7, 107 and 207; the entries of nodes are used as 0-based indices.
        std::fprintf(file, "%e\t%e\t%e\n", xyz[node], xyz[n + node], xyz[2 * n + node]);
    }
    std::cout << "DONE" << std::endl;
    std::fclose(file);
}
