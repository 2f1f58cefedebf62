// Solid-angle weights of linear triangles: the collocation matrix of the EEG BEM system,
// one row per node, filled on several threads (every row is independent of the others).
#include "simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"

#include "container/CON_MatrixProduct.h"
#include "simulator/bem/DV_SIM_TriangleGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr double twoPi = 6.283185307179586;

using namespace dv_sim_geometry;

/// Node positions and triangles of one surface, read once from its grid.
struct SurfaceTable {
    std::vector<double> nodes;  // x, y, z per node
    std::vector<int> triangles; // three node indices per triangle
    std::vector<double> edges;  // lengths of the edges p1 - p0, p2 - p1, p0 - p2 per triangle
    int nodeCount = 0;
};

SurfaceTable readSurface(const Grid_c& grid)
{
    SurfaceTable s;
    s.nodeCount = static_cast<int>(grid.getNumberofGridNodes());
    s.nodes.resize(3 * static_cast<size_t>(s.nodeCount));
    for (int i = 0; i < s.nodeCount; ++i)
        for (int c = 0; c < 3; ++c) s.nodes[3 * static_cast<size_t>(i) + c] = grid.getNodePositionComp(c, i);
    const int elements = static_cast<int>(grid.getNumberofGridElements());
    s.triangles.resize(3 * static_cast<size_t>(elements));
    for (int e = 0; e < elements; ++e)
        for (int k = 0; k < 3; ++k) s.triangles[3 * static_cast<size_t>(e) + k] = grid.getNodeOfElement(e, k);
    s.edges.resize(s.triangles.size());
    for (size_t e = 0; e < s.triangles.size(); e += 3)
        for (int j = 0; j < 3; ++j) {
            const double* a = &s.nodes[3 * static_cast<size_t>(s.triangles[e + j])];
            const double* b = &s.nodes[3 * static_cast<size_t>(s.triangles[e + (j + 1) % 3])];
            const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            s.edges[e + j] = norm(d);
        }
    return s;
}

/// The weights of one triangle from its vertices y relative to the observation point, their
/// lengths and the lengths of its edges y1 - y0, y2 - y1, y0 - y2.
bool triangleWeights(const double* const y[3], const double lengths[3], const double edges[3], double omega[3])
{
    const double Omega = solidAngle(y[0], y[1], y[2], lengths[0], lengths[1], lengths[2]);
    if (std::fabs(Omega) <= 1e-20) return false;

    // Edge terms: the logarithmic potential of each edge (from y_j to y_j+1).
    double gamma[3];
    for (int j = 0; j < 3; ++j) {
        const double* a = y[j];
        const double* b = y[(j + 1) % 3];
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double length = edges[j];
        const double num = lengths[j] * length + dot(a, d);
        const double den = lengths[(j + 1) % 3] * length + dot(b, d);
        const double q = (std::fabs(num) > 1e-30 && std::fabs(den) > 1e-30) ? num / den : num;
        const double L = q > 0.0 ? std::log(q) : 0.0;
        gamma[j] = length > 1e-30 ? -L / length : L;
    }
    double z[3][3], n[3] = {0.0, 0.0, 0.0}, w[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        cross(y[(k + 1) % 3], y[(k + 2) % 3], z[k]);
        for (int c = 0; c < 3; ++c) {
            n[c] += z[k][c];
            w[c] += (y[k][c] - y[(k + 1) % 3][c]) * gamma[k];
        }
    }
    const double s3 = dot(y[0], z[0]);
    const double nLength = norm(n);
    const double q2 = nLength > 1e-30 ? nLength * nLength : 1.0;
    for (int k = 0; k < 3; ++k) {
        const double* a = y[(k + 1) % 3];
        const double* b = y[(k + 2) % 3];
        const double edge[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        omega[k] = (dot(z[k], n) * Omega + dot(edge, w) * s3) / q2;
    }
    return true;
}

} // namespace

void DV_SIM_AnalyzerSystemMatrixComputation_c::Crossprod(CON_Vector_t<double>& out, const CON_Vector_t<double>& a,
                                                         const CON_Vector_t<double>& b)
{
    const double x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
    double r[3];
    cross(x, y, r);
    for (int c = 0; c < 3; ++c) out[c] = r[c];
}

double DV_SIM_AnalyzerSystemMatrixComputation_c::SpatProd(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b,
                                                          const CON_Vector_t<double>& c)
{
    const double x[3] = {b[0], b[1], b[2]}, y[3] = {c[0], c[1], c[2]};
    double r[3];
    cross(x, y, r);
    return a[0] * r[0] + a[1] * r[1] + a[2] * r[2];
}

double DV_SIM_AnalyzerSystemMatrixComputation_c::Scalar(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::SolidAngle(double& omega, const CON_Vector_t<double>& y1,
                                                          const CON_Vector_t<double>& y2,
                                                          const CON_Vector_t<double>& y3)
{
    const double a[3] = {y1[0], y1[1], y1[2]}, b[3] = {y2[0], y2[1], y2[2]}, c[3] = {y3[0], y3[1], y3[2]};
    omega = solidAngle(a, b, c);
}


bool DV_SIM_AnalyzerSystemMatrixComputation_c::LinearWeights(const double y[3][3], double omega[3])
{
    const double* const vertices[3] = {y[0], y[1], y[2]};
    double lengths[3], edges[3];
    for (int j = 0; j < 3; ++j) {
        const double* a = y[j];
        const double* b = y[(j + 1) % 3];
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        lengths[j] = norm(a);
        edges[j] = norm(d);
    }
    return triangleWeights(vertices, lengths, edges, omega);
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::ComputePotMatrix(int first, int last, CON_Vector_t<float>&,
                                                                 CON_Vector_t<float>&, CON_Vector_t<int>& offsets)
{
    fillWeights(m_ResultMatrix, first, last, offsets);
    return true;
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::fillWeights(CON_Matrix_t<double>& target, int first, int last,
                                                           const CON_Vector_t<int>& offsets)
{
    const std::vector<Grid_c>& grids = m_GridGenerator.getGrids();
    std::vector<SurfaceTable> surfaces;
    for (int s = first; s <= last; ++s) surfaces.push_back(readSurface(grids[s]));
    const int count = last - first + 1;
    const int J = offsets[count];
    target.clear();
    if (J <= 0) return;
    target.allocate(J, J);

    // Row r belongs to surface (index into `surfaces`) rowSurface[r], node r - offsets[s].
    std::vector<int> rowSurface(J);
    for (int s = 0; s < count; ++s)
        for (int r = offsets[s]; r < offsets[s + 1]; ++r) rowSurface[r] = s;

    // Per thread: the source nodes relative to the row's node and their lengths, computed
    // once per row and surface instead of once per triangle corner.
    auto fillRow = [&](int r, std::vector<double>& relative, std::vector<double>& lengths) {
        const int s = rowSurface[r];
        const int node = r - offsets[s];
        const double* x = &surfaces[s].nodes[3 * static_cast<size_t>(node)];
        double* row = target.rowdata(r);
        for (int t = 0; t < count; ++t) {
            const SurfaceTable& source = surfaces[t];
            for (int i = 0; i < source.nodeCount; ++i) {
                double* y = &relative[3 * static_cast<size_t>(i)];
                for (int c = 0; c < 3; ++c) y[c] = source.nodes[3 * static_cast<size_t>(i) + c] - x[c];
                lengths[i] = norm(y);
            }
            double* out = row + offsets[t];
            for (size_t e = 0; e < source.triangles.size(); e += 3) {
                const int* a = &source.triangles[e];
                if (s == t && (a[0] == node || a[1] == node || a[2] == node)) continue;
                const double* const y[3] = {&relative[3 * static_cast<size_t>(a[0])],
                                            &relative[3 * static_cast<size_t>(a[1])],
                                            &relative[3 * static_cast<size_t>(a[2])]};
                const double corner[3] = {lengths[a[0]], lengths[a[1]], lengths[a[2]]};
                double omega[3];
                if (!triangleWeights(y, corner, &source.edges[e], omega)) continue;
                for (int k = 0; k < 3; ++k) out[a[k]] += omega[k] / twoPi;
            }
        }
        // Self term: the row's weights over its own surface sum to one.
        double sum = 0.0;
        for (int c = offsets[s]; c < offsets[s + 1]; ++c) sum += row[c];
        row[r] = 1.0 - sum;
    };

    const unsigned threads = std::max(1u, std::min(con_kernel_threads(), static_cast<unsigned>(J / 32 + 1)));
    std::atomic<int> next{0};
    int largest = 0;
    for (const SurfaceTable& t : surfaces) largest = std::max(largest, t.nodeCount);
    auto worker = [&] {
        std::vector<double> relative(3 * static_cast<size_t>(largest)), lengths(largest);
        constexpr int chunk = 8;
        for (int begin = next.fetch_add(chunk); begin < J; begin = next.fetch_add(chunk))
            for (int r = begin; r < std::min(J, begin + chunk); ++r) fillRow(r, relative, lengths);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& th : pool) th.join();
}
