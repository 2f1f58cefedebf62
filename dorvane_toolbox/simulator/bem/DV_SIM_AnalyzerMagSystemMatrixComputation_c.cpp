#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerMagSystemMatrixComputation_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_MEGCoilPoints.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SurfaceChecks.h"
#include "toolbox/container/CON_MatrixProduct.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_TriangleGeometry.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"
#include "toolbox/utilities/UTI_Threads.h"
#include "toolbox/utilities/Error.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace dv_sim_geometry;

/// One triangle's geometry, fixed for every field point.
struct Triangle {
    double v[3][3];     // vertices
    double unit[3];     // unit normal along (v1 - v0) x (v2 - v0)
    double twiceArea;   // |(v1 - v0) x (v2 - v0)|
    double edge[3][3];  // v[j + 1] - v[j]
    double edgeLength[3];
    int node[3];        // column of each vertex
    double jump;        // conductivity jump across the triangle's surface
};

/// False for a triangle without area (it contributes nothing).
bool makeTriangle(const double* a, const double* b, const double* c, Triangle& t)
{
    const double* v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) t.v[k][i] = v[k][i];
    const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3];
    cross(ab, ac, n);
    const double squared = dot(n, n);
    t.twiceArea = norm(n);
    if (squared == 0.0 || t.twiceArea < 1e-50) return false;
    for (int i = 0; i < 3; ++i) t.unit[i] = n[i] / t.twiceArea;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) t.edge[j][i] = t.v[(j + 1) % 3][i] - t.v[j][i];
        t.edgeLength[j] = norm(t.edge[j]);
    }
    return true;
}

/// ln((|y_end| |d| + y_end . d) / (|y_start| |d| + y_start . d)) / |d|: the edge term of the
/// integral. A field point on the line of the edge makes an argument vanish; as for the
/// solid-angle weights of the EEG matrix, the numerator then stands alone and a
/// non-positive quotient gives 0.
double edgeTerm(const double* yStart, double startLength, const double* yEnd, double endLength, const double* d,
                double dLength)
{
    const double num = endLength * dLength + dot(yEnd, d);
    const double den = startLength * dLength + dot(yStart, d);
    const double q = std::fabs(num) > 1e-30 && std::fabs(den) > 1e-30 ? num / den : num;
    const double L = q > 0.0 ? std::log(q) : 0.0;
    return dLength > 1e-30 ? L / dLength : L;
}

/// The integral of 1 / |r - r'| over the triangle, r' running over it.
double inverseDistanceIntegral(const Triangle& t, const double* r)
{
    double y[3][3], length[3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) y[k][i] = t.v[k][i] - r[i];
        length[k] = norm(y[k]);
    }
    const double* n = t.unit;
    const double h = dot(y[0], n) / dot(n, n);
    const double omega = solidAngle(y[0], y[1], y[2], length[0], length[1], length[2]);
    // p_j = v_j - foot of r in the plane = y_j - h n.
    double p[3][3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) p[k][i] = y[k][i] - h * n[i];
    double S = -(h * dot(n, n)) * omega;
    for (int j = 0; j < 3; ++j) {
        const int next = (j + 1) % 3;
        double c[3];
        cross(p[j], p[next], c);
        S += dot(n, c) * edgeTerm(y[j], length[j], y[next], length[next], t.edge[j], t.edgeLength[j]);
    }
    return S;
}

} // namespace

DV_SIM_AnalyzerMagSystemMatrixComputation_c::DV_SIM_AnalyzerMagSystemMatrixComputation_c(
    DV_GRI_AbstractGridGenerator_c& generator, anMEGSensorConfiguration_c& sensors,
    CON_Matrix_t<double>& EEGSystemMatrix, const CON_Vector_t<float>& conductivities)
    : m_GridGenerator(generator), m_MEGSensors(sensors), m_EEGSystemMatrix(EEGSystemMatrix)
{
    m_Conductivities = conductivities;
}

float DV_SIM_AnalyzerMagSystemMatrixComputation_c::conductivityJump(int l) const
{
    const int Q = static_cast<int>(m_Conductivities.length());
    auto inner = [&](int s) { return s >= 0 && s < Q ? m_Conductivities[s] : 0.0f; };
    return inner(l) - inner(l - 1);
}

bool DV_SIM_AnalyzerMagSystemMatrixComputation_c::getResult(CON_Matrix_t<double>& out) const
{
    if (m_bExecutionState) out = m_ResultMatrix;
    return m_bExecutionState;
}

void DV_SIM_AnalyzerMagSystemMatrixComputation_c::SolidAngle(double& omega, const CON_Vector_t<double>& y1,
                                                             const CON_Vector_t<double>& y2,
                                                             const CON_Vector_t<double>& y3)
{
    const double a[3] = {y1[0], y1[1], y1[2]}, b[3] = {y2[0], y2[1], y2[2]}, c[3] = {y3[0], y3[1], y3[2]};
    omega = solidAngle(a, b, c, norm(a), norm(b), norm(c));
}

void DV_SIM_AnalyzerMagSystemMatrixComputation_c::CompIndCoeff(const CON_Vector_t<double>& va,
                                                               const CON_Vector_t<double>& vb,
                                                               const CON_Vector_t<double>& vc,
                                                               const CON_Vector_t<double>& r, CON_Vector_t<double>& out)
{
    const double a[3] = {va[0], va[1], va[2]}, b[3] = {vb[0], vb[1], vb[2]}, c[3] = {vc[0], vc[1], vc[2]};
    const double point[3] = {r[0], r[1], r[2]};
    Triangle t;
    if (!makeTriangle(a, b, c, t)) {
        for (int i = 0; i < 3; ++i) out[i] = 0.0;
        return;
    }
    const double scale = inverseDistanceIntegral(t, point) / t.twiceArea;
    for (int i = 0; i < 3; ++i) out[i] = (b[i] - c[i]) * scale;
}

CON_Matrix_t<double> DV_SIM_AnalyzerMagSystemMatrixComputation_c::coefficients()
{
    CON_Matrix_t<double> F;
    const std::vector<Grid_c> surfaces = m_GridGenerator.generate_n_Grids();
    if (surfaces.empty() || !std::all_of(surfaces.begin(), surfaces.end(), DV_SIM_isUsableSurface)) return F;

    std::vector<Triangle> triangles;
    int offset = 0;
    for (size_t l = 0; l < surfaces.size(); ++l) {
        const Grid_c& g = surfaces[l];
        const double jump = conductivityJump(static_cast<int>(l));
        for (int e = 0; e < g.getNumberofGridElements(); ++e) {
            double v[3][3];
            int node[3];
            for (int k = 0; k < 3; ++k) {
                node[k] = g.getNodeOfElement(e, k);
                for (int i = 0; i < 3; ++i) v[k][i] = g.getNodePositionComp(i, node[k]);
            }
            Triangle t;
            // Without a jump (or an area) the triangle adds nothing.
            if (jump == 0.0 || !makeTriangle(v[0], v[1], v[2], t)) continue;
            for (int k = 0; k < 3; ++k) t.node[k] = offset + node[k];
            t.jump = jump;
            triangles.push_back(t);
        }
        offset += static_cast<int>(g.getNumberofGridNodes());
    }
    const int N = offset;
    const int Nc = m_MEGSensors.getNumberOfChannels();
    const DV_SIM_MEGCoilPoints points(m_MEGSensors);
    if (Nc == 0 || N == 0) return F;
    F.allocate(Nc, N);

    // Every channel's row is independent of the others: rows are shared out to threads.
    auto fillRow = [&](int k) {
        double* row = F.rowdata(k);
        const double weberToTesla = m_MEGSensors.WeberToTesla(k);
        for (const Triangle& t : triangles) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (size_t i = points.first[k]; i < points.first[k + 1]; ++i) {
                const DV_SIM_MEGCoilPoints::Point& p = points.points[i];
                const double S = inverseDistanceIntegral(t, p.r) / t.twiceArea;
                // The coefficient of vertex j is the opposite edge v[j+1] - v[j+2] times S / |n|.
                const double c = p.factor * S;
                sum[0] -= c * dot(p.normal, t.edge[1]);
                sum[1] -= c * dot(p.normal, t.edge[2]);
                sum[2] -= c * dot(p.normal, t.edge[0]);
            }
            for (int j = 0; j < 3; ++j) row[t.node[j]] += t.jump * (sum[j] / weberToTesla);
        }
    };
    const unsigned threads = std::max(1u, std::min(con_kernel_threads(), static_cast<unsigned>(Nc)));
    std::atomic<int> next{0};
    UTI_ProgressLine_c progress("BEM magnetic coefficients (channels)", Nc);
    auto worker = [&] {
        for (int k = next.fetch_add(1); k < Nc; k = next.fetch_add(1), progress.advance()) fillRow(k);
    };
    std::vector<std::thread> pool;
    uti_start_threads(pool, threads - 1, [&](unsigned) { worker(); });
    worker();
    for (std::thread& th : pool) th.join();
    return F;
}

void DV_SIM_AnalyzerMagSystemMatrixComputation_c::run()
{
    long nodes = 0;
    for (const Grid_c& g : m_GridGenerator.generate_n_Grids()) nodes += g.getNumberofGridNodes();
    // The product F . T needs one row of T per node: refused before the coefficient work.
    if (static_cast<unsigned long>(nodes) != m_EEGSystemMatrix.height())
        throw Error("CON_Matrix_t::multiply(...)", "Dimension mismatch!", wq_error_array_dimmatch);
    const int Nc = m_MEGSensors.getNumberOfChannels();
    CON_Matrix_t<double> F = coefficients();
    m_ResultMatrix.clear();
    if (Nc > 0 && nodes > 0 && m_EEGSystemMatrix.length() > 0) {
        if (F.height() != static_cast<unsigned>(Nc)) return; // surfaces that cannot be used
        m_ResultMatrix = Multiply_Matrix_lapack(F, m_EEGSystemMatrix);
    }
    m_bExecutionState = true;
}
