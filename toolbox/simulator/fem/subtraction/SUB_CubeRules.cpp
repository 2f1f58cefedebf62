// Right-hand side of the subtraction model on regular hexahedral meshes (axis-aligned
// cubes of one edge length): trilinear corner functions of the cube and product and
// Stroud rules on the cube and on the square.
//
// The corner-function gradient G used here is the negative of the true gradient, so the
// volume part added here is the negative of the tetrahedral routine's; the surface part
// has the same sign on both mesh types. The caller that forms the right-hand side relies
// on exactly this pairing.
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cmath>
#include <iostream>

namespace {

/// The linear factor of a corner function: flag 1 is the minimum side.
double linearFactor(int flag, double t) { return flag == 1 ? (1 - t) / 2 : (1 + t) / 2; }

/// Edge lengths of an axis-parallel box; stops when an edge is not positive. The corner
/// functions and rules take each axis with its own edge: the voxels of a mesh read from a
/// file need not be exact cubes (a coordinate may be rounded or shifted by a fraction of a
/// micrometre), and they must not stop the run for it.
void boxEdges(const char* routine, const double* cmin, const double* cmax, double* h)
{
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    static const char* const positive[3] = {"cmax[0] - cmin[0] > 0", "cmax[1] - cmin[1] > 0", "cmax[2] - cmin[2] > 0"};
    for (int k = 0; k < 3; ++k) {
        h[k] = cmax[k] - cmin[k];
        // The comparison is also false for NaN, so a bad coordinate stops here. The mapping in
        // local and the corner gradients divide by these edges, which is why zero cannot pass.
        WQ_CHECK(h[k] > 0, positive[k], SubtractionStop{routine});
    }
}

// Maps [xmin, xmin + h] onto [-1, 1]. With xmin = 2, h = 4 and x = 3 it gives -0.5, for which
// linearFactor returns 0.75 on the minimum side and 0.25 on the maximum side.
double local(double x, double xmin, double h) { return 2 * (x - xmin) / h - 1; }

// Four-point Gauss-Legendre nodes on [-1, 1], exact for polynomials up to degree 7. The inner pair
// stands before the outer pair, and the weights must keep that same order; they add up to 2, the
// length of the interval.
const double gaussNodes[4] = {-0.33998104358485626, 0.33998104358485626, -0.8611363115940525, 0.8611363115940525};
const double gaussWeights[4] = {0.6521451548625461, 0.6521451548625461, 0.3478548451374539, 0.3478548451374539};

/// The volume integral of one corner over one cube with the rule's local points.
double cubeRule(const char* routine, const double* t, const double* W, int count, double* cmin, double* cmax, int a,
                int b, int c, double* D, double* y, double* M, double* sigmaInf, bool printOutside = false)
{
    double h[3];
    boxEdges(routine, cmin, cmax, h);
    // Room for 64 points, the count of the largest cube rule here, stroud_c_3_7. A rule with more
    // points needs larger arrays.
    double x[3 * 64], grad[3 * 64];
    static const char* const inside[3] = {"cmin[0] <= x_trans[i*3] && x_trans[i*3] <= cmax[0]",
                                          "cmin[1] <= x_trans[i*3 + 1] && x_trans[i*3 +1 ] <= cmax[1]",
                                          "cmin[2] <= x_trans[i*3 + 2] && x_trans[i*3 + 2] <= cmax[2]"};
    for (int q = 0; q < count; ++q)
        for (int k = 0; k < 3; ++k) {
            // Reference coordinate -1 lands on cmin and +1 on cmax. With cmin = 2, h = 4 and t =
            // 0.5 the point is 2 + 2 * 1.5 = 5.
            x[3 * q + k] = cmin[k] + h[k] / 2 * (1 + t[3 * q + k]);
            const bool ok = cmin[k] <= x[3 * q + k] && x[3 * q + k] <= cmax[k];
            // Printing has to come before the check, because a failed check ends the process. Only
            // a caller that passes printOutside gets this line, and only for the x coordinate.
            if (!ok && printOutside && k == 0) std::cout << cmin[0] << " " << x[3 * q] << " " << cmax[0] << " " << t[3 * q] << std::endl;
            WQ_CHECK(ok, inside[k], SubtractionStop{routine});
        }
    // The gradients of u_inf are fetched for all points in one call, so the points must be
    // complete before it.
    grad_infinity_potential_optimized(grad, count, x, y, M, sigmaInf);
    double sum = 0;
    // Each point adds its weight times (D grad u_inf) . G, with D the packed symmetric
    // conductivity difference of the element.
    for (int q = 0; q < count; ++q) {
        double w[3], G[3];
        symmetricTimesVector(D, grad + 3 * q, w);
        // The corner indices a, b and c are 0 or 1, while the corner functions take flag 1 for the
        // minimum side and 2 for the maximum side, hence the + 1.
        cube_gradient_phi(x[3 * q], x[3 * q + 1], x[3 * q + 2], cmin, cmax, G, a + 1, b + 1, c + 1);
        sum += W[q] * (w[0] * G[0] + w[1] * G[1] + w[2] * G[2]);
    }
    // The reference cube has volume 8 and the weights of each rule add up to 8, so this factor
    // turns the sum into an integral over the real box. A constant integrand of 1 would give
    // exactly the box volume.
    return h[0] * h[1] * h[2] / 8 * sum;
}

/// The surface integral of face corner k over one axis-parallel square face.
double squareRule(const char* routine, const double* st, const double* W, int count, double* cmin, double* cmax,
                  int k, double* y, double* M, double* sigmaInf, double* normal)
{
    WQ_CHECK(cmin != nullptr, "cmin != __null", SubtractionStop{routine});
    WQ_CHECK(cmax != nullptr, "cmax != __null", SubtractionStop{routine});
    WQ_CHECK(y != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(M != nullptr, "dipolMom != __null", SubtractionStop{routine});
    WQ_CHECK(sigmaInf != nullptr, "dipolSigma != __null", SubtractionStop{routine});
    // The flat axis is the one whose extent is below 1e-8. The z axis is tested first, then y, and
    // x is assumed when neither is flat. The in-plane axes u and v stay in ascending order, which
    // the meaning of k below depends on.
    int axis = 0, u = 1, v = 2;
    if (cmax[2] - cmin[2] < 1e-8) axis = 2, u = 0, v = 1;
    else if (cmax[1] - cmin[1] < 1e-8) axis = 1, u = 0, v = 2;
    const double hu = cmax[u] - cmin[u], hv = cmax[v] - cmin[v];
    // Room for 16 points, as many as stroud_c_2_7 uses.
    double x[3 * 16], grad[3 * 16];
    static const char* const lower[3] = {"cmin[0] <= x_trans[i*3 + 0]", "cmin[1] <= x_trans[i*3 + 1]",
                                         "cmin[2] <= x_trans[i*3 + 2]"};
    static const char* const upper[3] = {"x_trans[i*3 + 0] <= cmax[0]", "x_trans[i*3 + 1] <= cmax[1]",
                                         "x_trans[i*3 + 2] <= cmax[2]"};
    for (int q = 0; q < count; ++q) {
        // On the flat axis every point takes the lower bound, so it lies in the plane of the face
        // and passes the bounds check on that axis.
        x[3 * q + axis] = cmin[axis];
        x[3 * q + u] = cmin[u] + hu / 2 * (1 + st[2 * q]);
        x[3 * q + v] = cmin[v] + hv / 2 * (1 + st[2 * q + 1]);
        for (int j = 0; j < 3; ++j) {
            WQ_CHECK(cmin[j] <= x[3 * q + j], lower[j], SubtractionStop{routine});
            WQ_CHECK(x[3 * q + j] <= cmax[j], upper[j], SubtractionStop{routine});
        }
    }
    grad_infinity_potential_optimized(grad, count, x, y, M, sigmaInf);
    double sum = 0;
    // Corner k is split into two bits: k / 2 chooses the side along u and k % 2 the side along v.
    // So k = 2 gives flags 2 and 1, the corner at maximum u and minimum v.
    for (int q = 0; q < count; ++q) {
        // The face is the minimum-side face of the cube above it: the normal factor is 1.
        const double phi = linearFactor(k / 2 + 1, local(x[3 * q + u], cmin[u], hu)) *
                           linearFactor(k % 2 + 1, local(x[3 * q + v], cmin[v], hv));
        // The flux is sigmaInf times the gradient. Only its component along the flat axis enters
        // the sum, since the normal of an axis-parallel face has no other component.
        double tau[3];
        symmetricTimesVector(sigmaInf, grad + 3 * q, tau);
        sum += W[q] * phi * normal[axis] * tau[axis];
    }
    // The reference square has area 4, as do the weights in total, so hu * hv / 4 scales the sum
    // to the real face.
    return hu * hv / 4 * sum;
}

}  // namespace

// Product of one linear factor per axis. It is 1 at the corner named by the flags, 0 at the other
// seven corners and 1/8 at the centre of the box; over the eight corners the values add up to 1 at
// every point.
double cube_phi(double x, double y, double z, double* cmin, double* cmax, int fx, int fy, int fz)
{
    double h[3];
    boxEdges("double cube_phi(double, double, double, double*, double*, int, int, int)", cmin, cmax, h);
    return linearFactor(fx, local(x, cmin[0], h[0])) * linearFactor(fy, local(y, cmin[1], h[1])) *
           linearFactor(fz, local(z, cmin[2], h[2]));
}

// One component of the negated gradient. The own coordinate is left unnamed because a linear
// factor has a constant slope, so only the two other coordinates matter. With all edges 2, ownFlag
// 1 and a point at the centre, the result is 1/2 * 1/2 * 1/2 = 0.125, where the true derivative is
// -0.125.
double cube_part_of_gradient(double, double u, double v, double* cmin, double* cmax, int ownFlag, int uFlag,
                             int vFlag, int ownAxis, int uAxis, int vAxis)
{
    double h[3];
    boxEdges("double cube_part_of_gradient(double, double, double, double*, double*, int, int, int, int, int, int)",
             cmin, cmax, h);
    // The true slope is -1/h on the minimum side and +1/h on the maximum side; both signs are
    // turned round here.
    const double s = ownFlag == 1 ? 1 / h[ownAxis] : -1 / h[ownAxis];
    return s * linearFactor(uFlag, local(u, cmin[uAxis], h[uAxis])) *
           linearFactor(vFlag, local(v, cmin[vAxis], h[vAxis]));
}

void cube_gradient_phi(double x, double y, double z, double* cmin, double* cmax, double* gradient, int fx, int fy,
                       int fz)
{
    const SubtractionStop stop{
        "void cube_gradient_phi(double, double, double, double*, double*, double*, int, int, int)"};
    WQ_CHECK(gradient != nullptr, "gradient != __null", stop);
    // Coordinates, flags and axis numbers rotate together: (x, y, z), then (y, z, x), then (z, x,
    // y). If one of the three groups were permuted differently, a factor would be evaluated with
    // the edge or side of another axis.
    gradient[0] = cube_part_of_gradient(x, y, z, cmin, cmax, fx, fy, fz, 0, 1, 2);
    gradient[1] = cube_part_of_gradient(y, z, x, cmin, cmax, fy, fz, fx, 1, 2, 0);
    gradient[2] = cube_part_of_gradient(z, x, y, cmin, cmax, fz, fx, fy, 2, 0, 1);
}

#define SUB_CUBE_ARGS double *cmin, double *cmax, int a, int b, int c, double *D, double *y, double *M, double *s
// Joined to the routine name by string literal concatenation, so the message of a failed check
// shows the full signature. It has to be kept in step with the parameter macro above.
#define SUB_CUBE_SIG "(double*, double*, int, int, int, double*, double*, double*, double*)"

// Midpoint rule: one evaluation at the centre with the whole weight 8, exact for linear
// integrands.
double stroud_c_3_1(SUB_CUBE_ARGS)
{
    static const double t[3] = {0, 0, 0}, W[1] = {8};
    return cubeRule("double stroud_c_3_1" SUB_CUBE_SIG, t, W, 1, cmin, cmax, a, b, c, D, y, M, s);
}

double stroud_c_3_2(SUB_CUBE_ARGS)
{
    // Here r is the square root of 2/3. The four points lie on two levels, z and -z, and each has
    // weight 2. The squares of every coordinate then sum to 8/3, the integral over the reference
    // cube, which makes the rule exact to degree 2.
    const double r = 0.816496580927726, z = 1 / std::sqrt(3.0);
    const double t[12] = {r, 0, z, 0, r, -z, -r, 0, z, 0, -r, -z}, W[4] = {2, 2, 2, 2};
    return cubeRule("double stroud_c_3_2" SUB_CUBE_SIG, t, W, 4, cmin, cmax, a, b, c, D, y, M, s);
}

double stroud_c_3_3(SUB_CUBE_ARGS)
{
    const double g = 0.5773502691896257;
    double t[24], W[8];
    // The bits of q choose the signs of the two-point Gauss nodes, with bit 4 for x, 2 for y and 1
    // for z: q = 5 gives (g, -g, g). Eight unit weights again add up to 8.
    for (int q = 0; q < 8; ++q) {
        t[3 * q] = q & 4 ? g : -g;
        t[3 * q + 1] = q & 2 ? g : -g;
        t[3 * q + 2] = q & 1 ? g : -g;
        W[q] = 1;
    }
    return cubeRule("double stroud_c_3_3" SUB_CUBE_SIG, t, W, 8, cmin, cmax, a, b, c, D, y, M, s);
}

double stroud_c_3_7(SUB_CUBE_ARGS)
{
    // Tensor product of the four-point Gauss rule, 4 * 4 * 4 = 64 points. The weight must be built
    // from the same i, j and k as the point.
    double t[3 * 64], W[64];
    for (int i = 0, q = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k, ++q) {
                t[3 * q] = gaussNodes[i];
                t[3 * q + 1] = gaussNodes[j];
                t[3 * q + 2] = gaussNodes[k];
                W[q] = gaussWeights[i] * gaussWeights[j] * gaussWeights[k];
            }
    return cubeRule("double stroud_c_3_7" SUB_CUBE_SIG, t, W, 64, cmin, cmax, a, b, c, D, y, M, s, true);
}

#define SUB_SQUARE_ARGS double *cmin, double *cmax, int k, double *y, double *M, double *s, double *normal
#define SUB_SQUARE_SIG "(double*, double*, int, double*, double*, double*, double*)"

double stroud_c_2_1(SUB_SQUARE_ARGS)
{
    static const double st[2] = {0, 0}, W[1] = {4};
    return squareRule("double stroud_c_2_1" SUB_SQUARE_SIG, st, W, 1, cmin, cmax, k, y, M, s, normal);
}

double stroud_c_2_2(SUB_SQUARE_ARGS)
{
    // Three points on a circle of radius sqrt(2/3) around the centre, 120 degrees apart. Equal
    // weights of 4/3 add up to the area 4.
    static const double st[6] = {0.816496580927726, 0, -0.40824829046386285, 0.7071067811865476,
                                 -0.4082482904638634, -0.7071067811865474};
    static const double W[3] = {4.0 / 3, 4.0 / 3, 4.0 / 3};
    return squareRule("double stroud_c_2_2" SUB_SQUARE_SIG, st, W, 3, cmin, cmax, k, y, M, s, normal);
}

double stroud_c_2_3(SUB_SQUARE_ARGS)
{
    const double g = 0.5773502691896257;
    const double st[8] = {-g, -g, -g, g, g, -g, g, g}, W[4] = {1, 1, 1, 1};
    return squareRule("double stroud_c_2_3" SUB_SQUARE_SIG, st, W, 4, cmin, cmax, k, y, M, s, normal);
}

double stroud_c_2_7(SUB_SQUARE_ARGS)
{
    // The two-dimensional counterpart of stroud_c_3_7: 16 points, each weighted by the product of
    // its two one-dimensional weights.
    double st[32], W[16];
    for (int i = 0, q = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j, ++q) {
            st[2 * q] = gaussNodes[i];
            st[2 * q + 1] = gaussNodes[j];
            W[q] = gaussWeights[i] * gaussWeights[j];
        }
    return squareRule("double stroud_c_2_7" SUB_SQUARE_SIG, st, W, 16, cmin, cmax, k, y, M, s, normal);
}

void compute_vecbgo_volume_part_newSub_cube(double* dipolPos, double* dipolMom, double* dipolSigma,
                                            int quadratur_order, Grid_c& grid, double* result_vector)
{
    const char* routine =
        "void compute_vecbgo_volume_part_newSub_cube(double*, double*, double*, int, Grid_c&, double*)";
    WQ_CHECK(dipolPos != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(dipolMom != nullptr, "dipolMom != __null", SubtractionStop{routine});
    WQ_CHECK(dipolSigma != nullptr, "dipolSigma != __null", SubtractionStop{routine});
    WQ_CHECK(quadratur_order != 0, "quadratur_order!= 0", SubtractionStop{routine});
    WQ_CHECK(result_vector != nullptr, "result_vector != __null", SubtractionStop{routine});
    const int* nodes = grid.getGridElementNodes();
    const int* counts = grid.getGridElementNumberNodes();
    for (long e = 0; e < grid.n_GridElements; ++e) {
        WQ_CHECK(counts[e] == 8, "nodespelem == 8", SubtractionStop{routine});
        double D[6];
        // An element for which conductivityDifference returns false contributes nothing and is
        // skipped before its coordinates are read.
        if (!conductivityDifference(grid, e, dipolSigma, D)) continue;
        double corners[24], cmin[3], cmax[3];
        int cnode[8], cnode_specific[8];
        for (int j = 0; j < 8; ++j) {
            // The grid numbers its nodes from 1. The copy in cnode counts from 0 to index
            // result_vector, while nodeCoordinates is given the number as stored.
            cnode[j] = nodes[GRID_ElementNodeStride * e + j] - 1;
            nodeCoordinates(grid, nodes[GRID_ElementNodeStride * e + j], corners + 3 * j);
        }
        compute_min_max_of_cube(corners, cmin, cmax);
        // The file order of the nodes need not match the corner numbering used below. After this
        // call cnode_specific[corner] has to be the node at the corner described by a, b and c, or
        // values would go to the wrong nodes.
        calculate_specific_node_ordering(cmin, cmax, corners, cnode, cnode_specific);
        for (int corner = 0; corner < 8; ++corner) {
            // Splits the corner number into sides, x first: corner 5 gives a = 1, b = 0, c = 1,
            // that is maximum x, minimum y and maximum z.
            const int a = corner / 4, b = (corner / 2) % 2, c = corner % 2;
            double value = 0;
            switch (quadratur_order) {
            case 1: value = stroud_c_3_1(cmin, cmax, a, b, c, D, dipolPos, dipolMom, dipolSigma); break;
            case 2: value = stroud_c_3_2(cmin, cmax, a, b, c, D, dipolPos, dipolMom, dipolSigma); break;
            case 3: value = stroud_c_3_3(cmin, cmax, a, b, c, D, dipolPos, dipolMom, dipolSigma); break;
            case 7: value = stroud_c_3_7(cmin, cmax, a, b, c, D, dipolPos, dipolMom, dipolSigma); break;
            default:
                std::cout << "The quadrature order " << quadratur_order << " is not implemented!" << std::endl;
                UTI_fatalExit(0);
            }
            // Adds to what is already there, because neighbouring elements share nodes. The vector
            // is not cleared here, so the caller decides its starting content.
            result_vector[cnode_specific[corner]] += value;
        }
    }
}

void compute_vecbgo_surface_part_newSub_cube(double* dipolPos, double* dipolMom, double* dipolSigma, int order,
                                             Grid_c& grid, Grid_c& surfaceGrid, double* surface_vector)
{
    const char* routine = "void compute_vecbgo_surface_part_newSub_cube(double*, double*, double*, int, Grid_c&, "
                          "Grid_c&, double*)";
    const int* faceNodes = surfaceGrid.getGridElementNodes();
    const int* counts = surfaceGrid.getGridElementNumberNodes();
    for (long f = 0; f < surfaceGrid.n_GridElements; ++f) {
        WQ_CHECK(counts[f] == 4, "nodespelem == 4", SubtractionStop{routine});
        double corners[12], cmin[3], cmax[3], normal[3];
        int cnode[4], cnode_specific[4];
        for (int j = 0; j < 4; ++j) {
            // Face records have a stride of 12 node numbers, counted from 1. They refer to nodes
            // of the volume grid, so the coordinates come from grid, while the normal comes from
            // surfaceGrid.
            cnode[j] = faceNodes[12 * f + j] - 1;
            nodeCoordinates(grid, faceNodes[12 * f + j], corners + 3 * j);
        }
        faceNormal(surfaceGrid, f, normal);
        compute_min_max_for_surface_cube(corners, cmin, cmax);
        // Puts the nodes into the order that squareRule uses for k, with the side along the lower
        // in-plane axis in the high bit.
        calculate_specific_node_ordering_surface(cmin, cmax, corners, cnode, cnode_specific);
        for (int k = 0; k < 4; ++k) {
            double value = 0;
            switch (order) {
            case 1: value = stroud_c_2_1(cmin, cmax, k, dipolPos, dipolMom, dipolSigma, normal); break;
            case 2: value = stroud_c_2_2(cmin, cmax, k, dipolPos, dipolMom, dipolSigma, normal); break;
            case 3: value = stroud_c_2_3(cmin, cmax, k, dipolPos, dipolMom, dipolSigma, normal); break;
            case 7: value = stroud_c_2_7(cmin, cmax, k, dipolPos, dipolMom, dipolSigma, normal); break;
            default:
                std::cout << "You choose a not implemented quadrature order for the cubus surface integration \n"
                          << std::flush;
                UTI_fatalExit(0);
            }
            // Corners shared by several faces collect a value from each of them.
            surface_vector[cnode_specific[k]] += value;
        }
    }
}
