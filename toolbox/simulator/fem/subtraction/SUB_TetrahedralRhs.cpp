// Right-hand side of the subtraction model on linear tetrahedra: the volume part over the
// elements whose tensor differs from sigma_inf (four-point rule of degree 2) and the
// surface part over the boundary triangles (three-point rule of degree 2), in blocks of
// at most 100000 records so that large meshes are integrated in bounded memory.
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"
#include "toolbox/simulator/fem/subtraction/SUB_Internal.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Both parts pass this one signature to their checks, so a stop inside volumePart or surfacePart
// is reported under the public entry point.
const char* const routine =
    "void compute_vecbgo_optimized_newSub(double*, double*, double*, Grid_c&, Grid_c&, double*, double*)";
// Caps the tetrahedron array at 100000 * 34 doubles, about 27 MB at 8 bytes each.
constexpr long blockSize = 100000;
// The offsets into a record are literals in volumePart: corners at 0, tensor at 12, derivatives at
// 18, contributions at 30. A change of layout must change them too.
constexpr int tetRecord = 34;  // 12 corners, 6 tensor, 12 derivatives, 4 contributions
// Corners start at 0, the normal at 9 and the contributions at 12, again as literals in
// surfacePart.
constexpr int triRecord = 15;  // 9 corners, 3 normal, 3 contributions

/// Allocates a block array; a failed allocation stops with the given condition.
std::vector<double> blockArray(size_t size, const char* condition)
{
    std::vector<double> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        subtractionStop(routine, condition);
    }
    return block;
}

// Adds the integral of (D grad u_inf) . grad phi_j, with D = sigmaInf minus the element tensor, to
// the entry of corner j. Each block takes three passes: fill copies geometry and tensor into
// records, compute works on those records alone, and accumulate scatters the results to the nodes.
// The signed determinant is kept, so elements in the kernel's orientation (negative determinant)
// yield the negated load.
void volumePart(double* y, double* M, double* sigmaInf, Grid_c& grid, double* volume)
{
    static double x[12];
    static bool filled = false;
    if (!filled) {
        // Each point has three barycentric coordinates a and one b, with 3a + b = 1. The point (a,
        // a, a) therefore leans towards the first corner, whose coordinate is 1 - 3a = b.
        const double a = 0.1381966011250105, b = 0.5854101966249685;
        const double points[12] = {a, a, a, b, a, a, a, b, a, a, a, b};
        std::copy(points, points + 12, x);
        filled = true;
    }
    const long elements = grid.n_GridElements;
    const int* nodes = grid.getGridElementNodes();
    const int* counts = grid.getGridElementNumberNodes();
    const int* types = grid.getGridElementType();
    std::vector<double> block = blockArray(tetRecord * std::min(elements, blockSize), "tetraeder_array != __null");
    for (long first = 0; first < elements; first += blockSize) {
        // The last block may be short: 250000 elements give blocks of 100000, 100000 and 50000.
        const long size = std::min(blockSize, elements - first);
        for (long i = 0; i < size; ++i) {  // fill
            const long e = first + i;
            WQ_CHECK(counts[e] == 4, "nodespelem == 4", SubtractionStop{routine});
            double* r = &block[tetRecord * i];
            int local[4];
            for (int j = 0; j < 4; ++j) {
                local[j] = nodes[GRID_ElementNodeStride * e + j];
                nodeCoordinates(grid, local[j], r + 3 * j);
            }
            get_cond_tens_of_elem_newSub(e, elements, grid.getGridElementConductivity(), r + 12);
            // Contribution slot 0 carries whether the kernel gave derivatives until computed.
            std::fill(r + 30, r + 34, 0.0);
            // A failure is only noted here, because the derivatives are not needed when the
            // element's tensor equals sigmaInf.
            r[30] = tetrahedronDerivatives(types[e], local, r, r + 18) ? 0.0 : 1.0;
        }
        for (long i = 0; i < size; ++i) {  // compute
            double* r = &block[tetRecord * i];
            double D[6];
            bool differs = false;
            for (int k = 0; k < 6; ++k) {
                D[k] = sigmaInf[k] - r[12 + k];
                // The tolerance is absolute and applies per component: 0.33 against 0.13 gives 0.2
                // and is integrated, while equal tensors are skipped.
                differs = differs || std::fabs(D[k]) > 1e-8;
            }
            const bool withoutDerivatives = r[30] != 0.0;
            // The flag must be cleared before the skip below, or accumulate would add 1.0 to the
            // first corner's node.
            r[30] = 0.0;
            // This also avoids evaluating the singular gradient inside the dipole's own element
            // when that element carries sigmaInf.
            if (!differs) continue;
            WQ_CHECK(!withoutDerivatives, shapeFunctionCondition, SubtractionStop{routine});
            double xt[12];
            simplex_trafo_of_points(x, xt, 4, r, r + 3, r + 6, r + 9);
            double grad[12];
            grad_infinity_potential_optimized(grad, 4, xt, y, M, sigmaInf);
            double w[3] = {0, 0, 0};
            for (int q = 0; q < 4; ++q) {
                double wq[3];
                symmetricTimesVector(D, grad + 3 * q, wq);
                // The shape gradients are constant on a linear tetrahedron, so the point values
                // can be summed first and multiplied by each corner's gradient once.
                for (int c = 0; c < 3; ++c) w[c] += wq[c];
            }
            const double det = det_of_simplex_trafo(r, r + 3, r + 6, r + 9);
            for (int j = 0; j < 4; ++j) {
                const double* g = r + 18 + 3 * j;
                // The determinant is six times the signed volume and each of the four points
                // weighs a quarter of the volume, hence 1/24.
                r[30 + j] = (w[0] * g[0] + w[1] * g[1] + w[2] * g[2]) * det / 24.0;
            }
        }
        for (long i = 0; i < size; ++i) {  // accumulate
            const long e = first + i;
            WQ_CHECK(counts[e] == 4, "nodespelem == 4", SubtractionStop{routine});
            for (int j = 0; j < 4; ++j)
                volume[nodes[GRID_ElementNodeStride * e + j] - 1] += block[tetRecord * i + 30 + j];
        }
    }
}

// Adds the integral of phi_j (sigmaInf grad u_inf) . n over each boundary triangle to the entry of
// corner j. The sign follows the normal stored in surfaceGrid.
void surfacePart(double* y, double* M, double* sigmaInf, Grid_c& grid, Grid_c& surfaceGrid, double* surface)
{
    static double surf_x[6], surf_phi[9];
    static bool filled = false;
    if (!filled) {
        const double points[6] = {1.0 / 6, 1.0 / 6, 2.0 / 3, 1.0 / 6, 1.0 / 6, 2.0 / 3};
        std::copy(points, points + 6, surf_x);
        for (int q = 0; q < 3; ++q) {
            const double s = surf_x[2 * q], t = surf_x[2 * q + 1];
            // Row q holds the three corner functions at point q; the first point (1/6, 1/6) gives
            // 2/3, 1/6, 1/6.
            surf_phi[3 * q] = 1 - s - t;
            surf_phi[3 * q + 1] = s;
            surf_phi[3 * q + 2] = t;
        }
        filled = true;
    }
    const long faces = surfaceGrid.n_GridElements;
    const int* faceNodes = surfaceGrid.getGridElementNodes();
    const int* counts = surfaceGrid.getGridElementNumberNodes();
    // The array has a record for every face, so records are indexed by f here, not by the position
    // in the block as in volumePart.
    std::vector<double> block = blockArray(triRecord * static_cast<size_t>(faces), "triangle_array != __null");
    // The literal 15 must follow triRecord.
    WQ_CHECK(block.size() % 15 == 0, "count % 15 == 0", SubtractionStop{routine});
    for (long first = 0; first < faces; first += blockSize) {
        const long size = std::min(blockSize, faces - first);
        for (long i = 0; i < size; ++i) {
            const long f = first + i;
            WQ_CHECK(counts[f] == 3, "nodespelem == 3", SubtractionStop{routine});
            double* r = &block[triRecord * f];
            // Face node numbers refer to the volume grid, which supplies the positions;
            // surfaceGrid supplies only connectivity and normals.
            for (int j = 0; j < 3; ++j) nodeCoordinates(grid, faceNodes[12 * f + j], r + 3 * j);
            faceNormal(surfaceGrid, f, r + 9);
            std::fill(r + 12, r + 15, 0.0);
        }
        for (long i = 0; i < size; ++i) {
            double* r = &block[triRecord * (first + i)];
            double e1[3], e2[3], xt[9];
            for (int c = 0; c < 3; ++c) {
                e1[c] = r[3 + c] - r[c];
                e2[c] = r[6 + c] - r[c];
            }
            for (int q = 0; q < 3; ++q)
                for (int c = 0; c < 3; ++c) xt[3 * q + c] = r[c] + surf_x[2 * q] * e1[c] + surf_x[2 * q + 1] * e2[c];
            const double e11 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            const double e22 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const double e12 = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
            // This is |e1 x e2|, twice the triangle's area; unit edges at a right angle give L =
            // 1.
            const double L = std::sqrt(e11 * e22 - e12 * e12);
            double grad[9], flux[3];
            grad_infinity_potential_optimized(grad, 3, xt, y, M, sigmaInf);
            for (int q = 0; q < 3; ++q) {
                double t[3];
                symmetricTimesVector(sigmaInf, grad + 3 * q, t);
                flux[q] = t[0] * r[9] + t[1] * r[10] + t[2] * r[11];
            }
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                for (int q = 0; q < 3; ++q) sum += surf_phi[3 * q + j] * flux[q];
                // Each point weighs a third of the area, L / 6. A constant flux F thus gives every
                // corner F * L / 6, and the three together F times the area.
                r[12 + j] = sum * L / 6.0;
            }
        }
        for (long i = 0; i < size; ++i) {
            const long f = first + i;
            for (int j = 0; j < 3; ++j) surface[faceNodes[12 * f + j] - 1] += block[triRecord * f + 12 + j];
        }
    }
}

}  // namespace

// Both vectors need an entry for each node of grid, and the caller must initialise them. The two
// parts are independent and only add, so one vector passed for both would receive their sum.
void compute_vecbgo_optimized_newSub(double* dipolPos, double* dipolMom, double* dipolSigma, Grid_c& grid,
                                     Grid_c& surfaceGrid, double* volume_vector, double* surface_vector)
{
    WQ_CHECK(dipolPos != nullptr, "dipolPos != __null", SubtractionStop{routine});
    WQ_CHECK(dipolMom != nullptr, "dipolMom != __null", SubtractionStop{routine});
    WQ_CHECK(dipolSigma != nullptr, "dipolSigma != __null", SubtractionStop{routine});
    WQ_CHECK(volume_vector != nullptr, "volume_vector != __null", SubtractionStop{routine});
    WQ_CHECK(surface_vector != nullptr, "surface_vector != __null", SubtractionStop{routine});
    volumePart(dipolPos, dipolMom, dipolSigma, grid, volume_vector);
    surfacePart(dipolPos, dipolMom, dipolSigma, grid, surfaceGrid, surface_vector);
}
