// Solid-angle weights of linear triangles: the collocation matrix of the EEG BEM system,
// one row per node, filled on several threads (every row is independent of the others).
// The line integral of 1/|y| along an edge does not depend on the triangle it is taken
// for: each row computes it once per edge and both triangles of the edge share it.
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"

#include "toolbox/container/CON_MatrixProduct.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_TriangleGeometry.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"
#include "toolbox/utilities/UTI_Threads.h"
#if DV_SIM_AVX2_WEIGHTS
#include "dorvane_toolbox/simulator/bem/DV_SIM_BEMWeightsAvx2.h"
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr double twoPi = 6.283185307179586;

#if DV_SIM_AVX2_WEIGHTS
/// True where the four-at-a-time routines of DV_SIM_BEMWeightsAvx2.cpp may run.
bool weightsVectorized()
{
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return usable;
}
#endif

size_t edgeIntegralsVectorized(size_t edges, const int* ends, const double* edgeLengths, const double* relative,
                               const double* lengths, double* gamma)
{
#if DV_SIM_AVX2_WEIGHTS
    if (weightsVectorized()) return dv_sim_edge_integrals_avx2(edges, ends, edgeLengths, relative, lengths, gamma);
#endif
    (void)edges, (void)ends, (void)edgeLengths, (void)relative, (void)lengths, (void)gamma;
    return 0;
}

size_t triangleWeightsVectorized(size_t triangles, const int* corners, const int* triangleEdges,
                                 const double* relative, const double* lengths, const double* gamma, int skipNode,
                                 double* out)
{
#if DV_SIM_AVX2_WEIGHTS
    if (weightsVectorized())
        return dv_sim_triangle_weights_avx2(triangles, corners, triangleEdges, relative, lengths, gamma, skipNode,
                                            twoPi, out);
#endif
    (void)triangles, (void)corners, (void)triangleEdges, (void)relative, (void)lengths, (void)gamma, (void)skipNode,
        (void)out;
    return 0;
}

using namespace dv_sim_geometry;

/// Node positions and triangles of one surface, read once from its grid.
struct SurfaceTable {
    std::vector<double> nodes;        // x, y, z per node
    std::vector<int> triangles;       // three node indices per triangle
    std::vector<int> edgeEnds;        // two node indices per edge, each edge once
    std::vector<double> edgeLengths;  // per edge
    std::vector<int> triangleEdges;   // per triangle the edges p0-p1, p1-p2, p2-p0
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
    // Every edge once, found from the sorted (lower, upper, triangle slot) records.
    std::vector<std::array<long, 3>> records;
    records.reserve(s.triangles.size());
    for (size_t e = 0; e < s.triangles.size(); e += 3)
        for (int j = 0; j < 3; ++j) {
            const int a = s.triangles[e + j], b = s.triangles[e + (j + 1) % 3];
            records.push_back({std::min(a, b), std::max(a, b), static_cast<long>(e + j)});
        }
    std::sort(records.begin(), records.end());
    s.triangleEdges.resize(s.triangles.size());
    for (size_t k = 0; k < records.size(); ++k) {
        if (k == 0 || records[k][0] != records[k - 1][0] || records[k][1] != records[k - 1][1]) {
            const int a = static_cast<int>(records[k][0]), b = static_cast<int>(records[k][1]);
            s.edgeEnds.push_back(a);
            s.edgeEnds.push_back(b);
            const double* pa = &s.nodes[3 * static_cast<size_t>(a)];
            const double* pb = &s.nodes[3 * static_cast<size_t>(b)];
            const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
            s.edgeLengths.push_back(norm(d));
        }
        s.triangleEdges[static_cast<size_t>(records[k][2])] = static_cast<int>(s.edgeLengths.size()) - 1;
    }
    return s;
}

/// The line integral of 1/|y| along the edge from ya to yb (lengths la, lb, edge length L):
/// ln((|yb| L + yb.d) / (|ya| L + ya.d)) / L with d = yb - ya. The sums cancel for a point
/// near the edge's line beyond yb; the same integral taken from yb to ya has no such
/// cancellation there, so the edge is taken in the direction that points away from the
/// point. A vanishing numerator or denominator leaves the numerator as the argument and a
/// non-positive argument gives 0, as in the solid angle.
double edgeIntegral(const double* ya, double la, const double* yb, double lb, double L)
{
    const double d[3] = {yb[0] - ya[0], yb[1] - ya[1], yb[2] - ya[2]};
    const double da = dot(ya, d), db = dot(yb, d);
    const bool forward = da + db >= 0.0;
    const double num = forward ? lb * L + db : la * L - da;
    const double den = forward ? la * L + da : lb * L - db;
    const double q = (std::fabs(num) > 1e-30 && std::fabs(den) > 1e-30) ? num / den : num;
    const double logarithm = q > 0.0 ? std::log(q) : 0.0;
    return L > 1e-30 ? logarithm / L : logarithm;
}

/// The weights of one triangle from its vertices y relative to the observation point, their
/// lengths and the line integrals of 1/|y| along its edges y0-y1, y1-y2, y2-y0.
bool triangleWeights(const double* const y[3], const double lengths[3], const double gamma[3], double omega[3])
{
    const double Omega = solidAngle(y[0], y[1], y[2], lengths[0], lengths[1], lengths[2]);
    if (std::fabs(Omega) <= 1e-20) return false;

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
    double lengths[3], gamma[3];
    for (int j = 0; j < 3; ++j) lengths[j] = norm(y[j]);
    for (int j = 0; j < 3; ++j) {
        const int k = (j + 1) % 3;
        const double d[3] = {y[k][0] - y[j][0], y[k][1] - y[j][1], y[k][2] - y[j][2]};
        gamma[j] = edgeIntegral(y[j], lengths[j], y[k], lengths[k], norm(d));
    }
    return triangleWeights(vertices, lengths, gamma, omega);
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::ComputePotMatrix(int first, int last, CON_Vector_t<float>&,
                                                                 CON_Vector_t<float>&, CON_Vector_t<int>& offsets)
{
    fillWeights(m_ResultMatrix, first, last, offsets);
    return true;
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::fillWeights(CON_Matrix_t<double>& target, int first, int last,
                                                           const CON_Vector_t<int>& offsets,
                                                           UTI_ProgressLine_c* progress)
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

    // Per thread: the source nodes relative to the row's node with their lengths, and the
    // edge integrals, computed once per row and surface.
    struct Scratch {
        std::vector<double> relative, lengths, gamma;
    };
    auto fillRow = [&](int r, Scratch& scratch) {
        const int s = rowSurface[r];
        const int node = r - offsets[s];
        const double* x = &surfaces[s].nodes[3 * static_cast<size_t>(node)];
        double* row = target.rowdata(r);
        double* const relative = scratch.relative.data();
        double* const lengths = scratch.lengths.data();
        double* const gamma = scratch.gamma.data();
        for (int t = 0; t < count; ++t) {
            const SurfaceTable& source = surfaces[t];
            for (int i = 0; i < source.nodeCount; ++i) {
                double* y = &relative[3 * static_cast<size_t>(i)];
                for (int c = 0; c < 3; ++c) y[c] = source.nodes[3 * static_cast<size_t>(i) + c] - x[c];
                lengths[i] = norm(y);
            }
            const size_t edges = source.edgeLengths.size();
            for (size_t e = edgeIntegralsVectorized(edges, source.edgeEnds.data(), source.edgeLengths.data(), relative,
                                                    lengths, gamma);
                 e < edges; ++e) {
                const int a = source.edgeEnds[2 * e], b = source.edgeEnds[2 * e + 1];
                gamma[e] = edgeIntegral(&relative[3 * static_cast<size_t>(a)], lengths[a],
                                        &relative[3 * static_cast<size_t>(b)], lengths[b], source.edgeLengths[e]);
            }
            double* out = row + offsets[t];
            const size_t done = triangleWeightsVectorized(source.triangles.size() / 3, source.triangles.data(),
                                                          source.triangleEdges.data(), relative, lengths, gamma,
                                                          s == t ? node : -1, out);
            for (size_t e = 3 * done; e < source.triangles.size(); e += 3) {
                const int* a = &source.triangles[e];
                if (s == t && (a[0] == node || a[1] == node || a[2] == node)) continue;
                const double* const y[3] = {&relative[3 * static_cast<size_t>(a[0])],
                                            &relative[3 * static_cast<size_t>(a[1])],
                                            &relative[3 * static_cast<size_t>(a[2])]};
                const double corner[3] = {lengths[a[0]], lengths[a[1]], lengths[a[2]]};
                const int* edges = &source.triangleEdges[e];
                const double edgeGamma[3] = {gamma[edges[0]], gamma[edges[1]], gamma[edges[2]]};
                double omega[3];
                if (!triangleWeights(y, corner, edgeGamma, omega)) continue;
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
    size_t largest = 0, mostEdges = 0;
    for (const SurfaceTable& t : surfaces) {
        largest = std::max(largest, static_cast<size_t>(t.nodeCount));
        mostEdges = std::max(mostEdges, t.edgeLengths.size());
    }
    auto worker = [&] {
        Scratch scratch{std::vector<double>(3 * largest), std::vector<double>(largest), std::vector<double>(mostEdges)};
        constexpr int chunk = 8;
        for (int begin = next.fetch_add(chunk); begin < J; begin = next.fetch_add(chunk)) {
            for (int r = begin; r < std::min(J, begin + chunk); ++r) fillRow(r, scratch);
            if (progress) progress->advance((std::min(J, begin + chunk) - begin) * fillWork(J));
        }
    };
    std::vector<std::thread> pool;
    uti_start_threads(pool, threads - 1, [&](unsigned) { worker(); });
    worker();
    for (std::thread& th : pool) th.join();
}
