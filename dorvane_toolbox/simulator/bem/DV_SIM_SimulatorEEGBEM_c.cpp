/*
 * Computes EEG gains of dipoles in a boundary-element model. Preparation takes the generator's
 * surfaces, moves the electrodes onto the outer one, reduces the full system matrix to the node
 * rows they need and folds it with the interpolation and the average reference into
 * m_ElectrodeTransfer. computeGainMatrix multiplies that transfer with the dipoles' node terms, so
 * a successful preparation must come first. DoSetParameterValues swaps the reduced matrix when the
 * skull conductivity changes and rebuilds the transfer, relying on the node flags and projection
 * of the last preparation. PrimaryPotential, NumericalPotentials and PotentialsAtElectrodes take
 * one dipole through the same steps, without the average reference.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_BlockThreads.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_PrimaryTerms.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SurfaceChecks.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The constructor registers the parameter under this text and DoSetParameterValues compares the
// whole of it, trailing blank included, so both must use this constant.
const char* const skullName = "Conductivity Skull: ";
// Compared with == in DoSetParameterValues, so only exactly this double selects the matrix handed
// over.
constexpr double standardSkull = 0.0042;
constexpr double inverseTwoPi = 0.1591549431;

[[noreturn]] void fail(const char* what)
{
    throw Error("DV_SIM_SimulatorEEGBEM_c::computeGainMatrix", what, wq_error_wrongmodel);
}

/// reduced := the rows of full of the flagged nodes (ascending), columns 0 .. T - 1, as float.
template <class T>
void reduceRows(const CON_Matrix_t<T>& full, const CON_Vector_t<bool>& used, int usedCount, int columns,
                CON_Matrix_t<float>& reduced)
{
    // Rows are packed in node order: flags {0,1,0,1,1} put full rows 1, 3 and 4 into reduced rows
    // 0, 1 and 2, the ranks reducedRows() gives. usedCount must equal the number of set flags,
    // since it sizes the target, and full must have a row for each flag and at least `columns`
    // columns; the callers check the size of full beforehand.
    reduced.clear();
    if (usedCount <= 0 || columns <= 0) return;
    reduced.allocate(usedCount, columns);
    int next = 0;
    for (int n = 0; n < static_cast<int>(used.length()); ++n) {
        if (!used[n]) continue;
        const T* from = full.rowdata(n);
        float* to = reduced.rowdata(next++);
        for (int c = 0; c < columns; ++c) to[c] = static_cast<float>(from[c]);
    }
}

CON_Vector_t<float> floatVector(const float* v)
{
    CON_Vector_t<float> out(3, 0.0f);
    for (int c = 0; c < 3; ++c) out[c] = v[c];
    return out;
}

float distance(const float* a, const float* b)
{
    CON_Vector_t<float> d(3, 0.0f);
    for (int c = 0; c < 3; ++c) d[c] = a[c] - b[c];
    return Norm(d);
}

float dotf(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Position parameter of P's nearest point on the segment from start along edge, in [0, 1].
float clampedEdgeParameter(const float* P, const float* start, const float* edge)
{
    const float d[3] = {P[0] - start[0], P[1] - start[1], P[2] - start[2]};
    const float length2 = dotf(edge, edge);
    if (!(length2 > 0.0f)) return 0.0f; // an edge of zero length: its start point
    // The unclamped foot of the perpendicular, in units of the edge: for an edge (2,0,0) and P at
    // (3,1,0) from the start, s = 6/4 = 1.5, which is clamped to 1, the end point.
    const float s = dotf(edge, d) / length2;
    return std::min(1.0f, std::max(0.0f, s));
}

/// Weights (u, v) of Q - p0 = u a + v b, solved on two coordinate axes.
void planeWeights(const float* a, const float* b, const float* d, float& u, float& v)
{
    auto solvable = [&](int i1, int i2) {
        // The test of a[i1] comes first because the second test divides by it.
        return std::fabs(a[i1]) >= 1e-30f && std::fabs(b[i2] - b[i1] * a[i2] / a[i1]) >= 1e-30f;
    };
    int i1 = 0, i2 = 1;
    if (!solvable(i1, i2)) i1 = 1, i2 = 2;
    if (!solvable(i1, i2)) i1 = 2, i2 = 0;
    v = 0.0f;
    u = 0.0f;
    if (std::fabs(a[i1]) < 1e-30f) return;
    // Eliminating u through a[i1] leaves one equation for v. With a = (2,0,0), b = (0,4,0) and d =
    // (1,1,0) on axes 0 and 1, the denominator is 4, v = 1/4 and u = 1/2.
    const float denominator = b[i2] - b[i1] * a[i2] / a[i1];
    if (std::fabs(denominator) >= 1e-30f) v = (d[i2] - d[i1] * a[i2] / a[i1]) / denominator;
    u = (d[i1] - v * b[i1]) / a[i1];
}

} // namespace

DV_SIM_SimulatorEEGBEM_c::DV_SIM_SimulatorEEGBEM_c(anEEGSensorConfiguration_c& electrodes,
                                                   DV_GRI_AbstractGridGenerator_c& generator)
    : m_EEGSensors(electrodes), m_GridGenerator(generator)
{
    m_Parameters.emplace_back(skullName, "S/m", 0.0, 1e36, standardSkull, 0.022, standardSkull);
}

int DV_SIM_SimulatorEEGBEM_c::totalNodes() const
{
    long total = 0;
    for (const Grid_c& g : m_Surfaces) total += g.getNumberofGridNodes();
    return static_cast<int>(total);
}

// Counts the flags in the order in which reduceRows packs the rows: {0,1,0,1,1} gives ranks
// {0,0,0,1,2}. An unused node shares rank 0 with the first used one, so the result may be read
// only for flagged nodes.
std::vector<int> DV_SIM_SimulatorEEGBEM_c::reducedRows() const
{
    const int N0 = static_cast<int>(m_bNodeUsed.length());
    std::vector<int> rank(N0, 0);
    for (int n = 0, next = 0; n < N0; ++n)
        if (m_bNodeUsed[n]) rank[n] = next++;
    return rank;
}

void DV_SIM_SimulatorEEGBEM_c::setSystemMatrix(const CON_Matrix_t<float>& systemMatrix)
{
    // Matrices kept for skull conductivities belong to the previous matrix and projection.
    m_SystemMatrixStandard.clear();
    m_SystemMatrixDeviant.clear();
    // The rows kept are read from the caller's matrix: no copy of the whole of it is made,
    // unless the preparation fails and a later prepareBEMSimulator() may need it.
    if (!prepareFrom(systemMatrix)) m_SystemMatrix = systemMatrix;
}

void DV_SIM_SimulatorEEGBEM_c::prepareBEMSimulator()
{
    // prepareFrom writes the reduced matrix into m_SystemMatrix while it reads the full one, so
    // the full one is moved out first. It goes back only on failure; after a success the member
    // holds reduced rows.
    CON_Matrix_t<float> full(std::move(m_SystemMatrix));
    if (!prepareFrom(full)) m_SystemMatrix = std::move(full);
}

bool DV_SIM_SimulatorEEGBEM_c::prepareFrom(const CON_Matrix_t<float>& full)
{
    // Cleared before the first check, so that each early return below leaves the simulator invalid
    // and computeGainMatrix refuses to work with a transfer from an earlier preparation.
    m_bValidSimulator = false;
    if (!m_GridGenerator.isValidGridGenerator()) return false;
    m_Surfaces = m_GridGenerator.generate_n_Grids();
    // One unusable surface discards them all: leaving it out alone would shift the node numbering
    // against the columns of the system matrix.
    if (!std::all_of(m_Surfaces.begin(), m_Surfaces.end(), DV_SIM_isUsableSurface)) m_Surfaces.clear();
    if (m_Surfaces.empty()) return false;
    // Sets the node flags that the count and the reduction below depend on. It runs before the
    // matrix is checked, so the electrodes are moved even when a later check returns false.
    projectPositionsOnSurface();
    m_NumberUsedNodes = 0;
    for (int n = 0; n < static_cast<int>(m_bNodeUsed.length()); ++n) m_NumberUsedNodes += m_bNodeUsed[n] ? 1 : 0;

    const int N0 = static_cast<int>(m_Surfaces[0].getNumberofGridNodes());
    const int T = totalNodes();
    if (full.height() == 0 || full.length() == 0 || !full.exist()) return false;
    // A stored matrix of another model would be read outside its rows or columns.
    if (full.height() < static_cast<unsigned>(N0) || full.length() < static_cast<unsigned>(T)) return false;
    // Without a flagged node there is no matrix row to interpolate from. A model with no
    // electrodes passes: its reduced matrix and transfer stay empty, and computeGainMatrix returns
    // before it needs them.
    if (m_EEGSensors.getNumberEEGElectrodes() > 0 && m_NumberUsedNodes == 0) return false;

    m_NodeTolerance = DV_SIM_nodeTolerance(m_Surfaces);
    // Must precede buildElectrodeTransfer, which reads the reduced rows from m_SystemMatrix.
    reduceRows(full, m_bNodeUsed, m_NumberUsedNodes, T, m_SystemMatrix);
    buildElectrodeTransfer();
    m_bValidSimulator = true;
    return true;
}

void DV_SIM_SimulatorEEGBEM_c::buildElectrodeTransfer()
{
    m_ElectrodeTransfer.clear();
    const int E = static_cast<int>(m_ElectrodeProjection.height());
    const int T = static_cast<int>(m_SystemMatrix.length());
    if (E == 0 || T == 0 || m_SystemMatrix.height() == 0 || m_Surfaces.empty()) return;
    // The projection stores triangles of the outer surface, whose corners are node numbers of the
    // full model; the ranks turn them into rows of the reduced matrix. The corners were flagged
    // when the projection was recorded, so each has a row of its own.
    const std::vector<int> rank = reducedRows();
    const Grid_c& outer = m_Surfaces[0];
    m_ElectrodeTransfer.allocate(E, T);
    for (int i = 0; i < E; ++i) {
        const int e = static_cast<int>(m_ElectrodeProjection[i][0]);
        const float u = m_ElectrodeProjection[i][1], v = m_ElectrodeProjection[i][2];
        // The weight of corner 0 is what the other two leave of 1: u = 0.25 and v = 0.5 give w0 =
        // 0.25, so the row is 0.25 s0 + 0.25 s1 + 0.5 s2.
        const double w0 = (1.0f - u) - v;
        const float* s0 = m_SystemMatrix.rowdata(rank[outer.getNodeOfElement(e, 0)]);
        const float* s1 = m_SystemMatrix.rowdata(rank[outer.getNodeOfElement(e, 1)]);
        const float* s2 = m_SystemMatrix.rowdata(rank[outer.getNodeOfElement(e, 2)]);
        double* row = m_ElectrodeTransfer.rowdata(i);
        for (int k = 0; k < T; ++k)
            row[k] = w0 * static_cast<double>(s0[k]) + u * static_cast<double>(s1[k]) + v * static_cast<double>(s2[k]);
    }
    // The average reference: every column of the transfer sums to zero over the electrodes.
    std::vector<double> mean(static_cast<size_t>(T), 0.0);
    // Summed row by row, because the transfer is stored by rows. A column with the entries 1, 2
    // and 6 has the mean 3 and becomes -2, -1 and 3. E is not 0 here, as the function has returned
    // in that case.
    for (int i = 0; i < E; ++i) {
        const double* row = m_ElectrodeTransfer.rowdata(i);
        for (int k = 0; k < T; ++k) mean[k] += row[k];
    }
    for (double& m : mean) m /= E;
    for (int i = 0; i < E; ++i) {
        double* row = m_ElectrodeTransfer.rowdata(i);
        for (int k = 0; k < T; ++k) row[k] -= mean[k];
    }
}

// For each electrode, finds the nearest node of the outer surface, then projects onto the
// triangles that have this node as a corner and keeps the closest result. Besides the triangle and
// weights it sets the node flags that decide which matrix rows survive, so a reduced matrix made
// from earlier flags no longer fits after a call.
bool DV_SIM_SimulatorEEGBEM_c::projectPositionsOnSurface()
{
    if (m_Surfaces.empty()) return true;
    const Grid_c& outer = m_Surfaces[0];
    const int N0 = static_cast<int>(outer.getNumberofGridNodes());
    const int elements = static_cast<int>(outer.getNumberofGridElements());
    const int E = m_EEGSensors.getNumberEEGElectrodes();

    std::vector<float> nodes(3 * static_cast<size_t>(N0));
    for (int n = 0; n < N0; ++n)
        for (int c = 0; c < 3; ++c) nodes[3 * static_cast<size_t>(n) + c] = static_cast<float>(outer.getNodePositionComp(c, n));

    m_ElectrodeProjection.clear();
    if (E > 0) m_ElectrodeProjection.allocate(E, 3);
    m_bNodeUsed.allocate(N0);
    for (int n = 0; n < N0; ++n) m_bNodeUsed[n] = false;

    for (int i = 0; i < E; ++i) {
        const CON_Vector_t<double> position = m_EEGSensors.getEEGElectrodePosition(i);
        // A copy of the position before any move: the electrode may be moved several times in the
        // triangle loop, yet each triangle is measured from this point.
        const float P[3] = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                            static_cast<float>(position[2])};
        int nearest = -1;
        float nearestDistance = 1e30f;
        for (int n = 0; n < N0; ++n) {
            const float d = distance(P, &nodes[3 * static_cast<size_t>(n)]);
            // The strict comparison keeps the lowest-numbered node when two are equally near.
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = n;
            }
        }
        float best = 1e30f;
        for (int e = 0; e < elements && nearest >= 0; ++e) {
            const int k[3] = {outer.getNodeOfElement(e, 0), outer.getNodeOfElement(e, 1), outer.getNodeOfElement(e, 2)};
            // Only triangles around the nearest node compete, which spares the projection onto the
            // rest of the surface.
            if (k[0] != nearest && k[1] != nearest && k[2] != nearest) continue;
            float p[3][3], a[3], b[3];
            for (int c = 0; c < 3; ++c) {
                for (int m = 0; m < 3; ++m) p[m][c] = static_cast<float>(outer.getNodePositionComp(c, k[m]));
                // The difference is taken in double and rounded afterwards, which keeps more
                // digits of a short edge than subtracting two rounded positions.
                a[c] = static_cast<float>(outer.getNodePositionComp(c, k[1]) - outer.getNodePositionComp(c, k[0]));
                b[c] = static_cast<float>(outer.getNodePositionComp(c, k[2]) - outer.getNodePositionComp(c, k[0]));
            }
            // The cross product of the edges, left unnormalised: t below counts in lengths of this
            // vector, so the same vector must be used again to step from P to Q.
            const float normal[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};

            // Orthogonal projection onto the triangle's plane and its weights there.
            CON_Vector_t<float> from = floatVector(P);
            const float along[3] = {P[0] + normal[0], P[1] + normal[1], P[2] + normal[2]};
            CON_Vector_t<float> to = floatVector(along);
            const float t = CrossSectionLinePlane(from, to, floatVector(normal), floatVector(p[0]));
            const float Q[3] = {P[0] + t * normal[0], P[1] + t * normal[1], P[2] + t * normal[2]};
            const float d[3] = {Q[0] - p[0][0], Q[1] - p[0][1], Q[2] - p[0][2]};
            float u = 0.0f, v = 0.0f;
            planeWeights(a, b, d, u, v);
            // All three corner weights must be non-negative, and the sum tests the one of corner
            // 0: u = 0.7 and v = 0.6 are each in range, but their sum of 1.3 puts the point
            // outside.
            const bool inside = u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && u + v <= 1.0f;
            if (!inside) {
                // The nearest point of the triangle's edges.
                float s = clampedEdgeParameter(P, p[0], a);
                float W[3] = {p[0][0] + s * a[0], p[0][1] + s * a[1], p[0][2] + s * a[2]};
                float bestEdge = distance(P, W);
                u = s;
                v = 0.0f;
                // On the edge from p0 along b it is corner 1 that has no share, so u becomes 0 if
                // this edge is closer.
                s = clampedEdgeParameter(P, p[0], b);
                for (int c = 0; c < 3; ++c) W[c] = p[0][c] + s * b[c];
                if (distance(P, W) < bestEdge) {
                    bestEdge = distance(P, W);
                    u = 0.0f;
                    v = s;
                }
                const float edge[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                s = clampedEdgeParameter(P, p[1], edge);
                for (int c = 0; c < 3; ++c) W[c] = p[1][c] + s * edge[c];
                if (distance(P, W) < bestEdge) {
                    // The point p1 + s (b - a) equals p0 + (1 - s) a + s b, so s = 0.25 on this
                    // edge gives the weights u = 0.75 and v = 0.25.
                    u = 1.0f - s;
                    v = s;
                }
            }
            // Rebuilt from the weights that are stored, so that the electrode's new position and
            // its interpolation describe the same point.
            const float R[3] = {p[0][0] + u * a[0] + v * b[0], p[0][1] + u * a[1] + v * b[1],
                                p[0][2] + u * a[2] + v * b[2]};
            const float dist = inside ? distance(Q, P) : distance(R, P);
            // A tie keeps the triangle found first.
            if (dist < best) {
                best = dist;
                m_ElectrodeProjection[i][0] = static_cast<float>(e);
                m_ElectrodeProjection[i][1] = u;
                m_ElectrodeProjection[i][2] = v;
                // Flags are not taken back when a later triangle turns out closer, so the reduced
                // matrix can hold rows that no electrode uses. The ranks still fit, because they
                // are counted from the same flags.
                for (int m = 0; m < 3; ++m) m_bNodeUsed[k[m]] = true;
                const float* moved = inside ? Q : R;
                CON_Vector_t<double> projected(3, 0.0);
                for (int c = 0; c < 3; ++c) projected[c] = moved[c];
                m_EEGSensors.changeEEGElectrodePosition(i, projected);
            }
        }
    }
    return true;
}

// The term of one dipole, with the entries in surface order and then node order, as
// DV_SIM_NodeArrays and the columns of the system matrix number them.
void DV_SIM_SimulatorEEGBEM_c::PrimaryPotential(const CON_Vector_t<double>& position, const CON_Vector_t<double>& moment,
                                                CON_Vector_t<double>& primary)
{
    primary.allocate(totalNodes());
    int index = 0;
    for (const Grid_c& g : m_Surfaces)
        for (int n = 0; n < g.getNumberofGridNodes(); ++n, ++index) {
            double R[3];
            for (int c = 0; c < 3; ++c) R[c] = g.getNodePositionComp(c, n) - position[c];
            const double length = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
            const double qR = moment[0] * R[0] + moment[1] * R[1] + moment[2] * R[2];
            // The same floor that computeGainMatrix requests through cubeFloor. At a distance of 0
            // the product qR is 0 as well, so the entry becomes 0 rather than 0/0.
            const double cube = length > 1e-25 ? length * length * length : 1e-6 * 1e-6 * 1e-6;
            primary[index] = inverseTwoPi * qR / cube;
        }
}

// The formula of PrimaryPotential for a single difference vector: a moment (0,0,1) and a
// difference (0,0,2) give 0.1591549431 * 2 / 8, about 0.0398.
double DV_SIM_SimulatorEEGBEM_c::PrimPhi(const CON_Vector_t<double>& moment, const CON_Vector_t<double>& difference)
{
    const double length = std::sqrt(difference[0] * difference[0] + difference[1] * difference[1] +
                                    difference[2] * difference[2]);
    const double qR = moment[0] * difference[0] + moment[1] * difference[1] + moment[2] * difference[2];
    const double cube = length > 1e-25 ? length * length * length : 1e-6 * 1e-6 * 1e-6;
    return inverseTwoPi * qR / cube;
}

void DV_SIM_SimulatorEEGBEM_c::NumericalPotentials(CON_Vector_t<double>& primary, CON_Vector_t<double>& surface)
{
    // One entry per reduced row, so the result is indexed by the ranks of reducedRows() and not by
    // node number. primary must have an entry for each of the T matrix columns.
    surface.allocate(m_NumberUsedNodes);
    const int T = static_cast<int>(m_SystemMatrix.length());
    for (int j = 0; j < m_NumberUsedNodes; ++j) {
        const float* row = m_SystemMatrix.rowdata(j);
        double sum = 0.0;
        for (int k = 0; k < T; ++k) sum += static_cast<double>(row[k]) * primary[k];
        surface[j] = sum;
    }
}

// Expects surface in rank order, as NumericalPotentials leaves it, and uses the triangles and
// weights of the last projection. The average over the electrodes is not subtracted here; in the
// block path that is part of the transfer.
void DV_SIM_SimulatorEEGBEM_c::PotentialsAtElectrodes(CON_Vector_t<double>& surface, CON_Vector_t<double>& electrodes)
{
    const int E = m_EEGSensors.getNumberEEGElectrodes();
    electrodes.allocate(E);
    const std::vector<int> rank = reducedRows();
    const Grid_c& outer = m_Surfaces[0];
    for (int i = 0; i < E; ++i) {
        const int e = static_cast<int>(m_ElectrodeProjection[i][0]);
        const float u = m_ElectrodeProjection[i][1], v = m_ElectrodeProjection[i][2];
        const float w0 = (1.0f - u) - v;
        electrodes[i] = w0 * surface[rank[outer.getNodeOfElement(e, 0)]] +
                        u * surface[rank[outer.getNodeOfElement(e, 1)]] +
                        v * surface[rank[outer.getNodeOfElement(e, 2)]];
    }
}

void DV_SIM_SimulatorEEGBEM_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                                 const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles;
    const int D = DV_SIM_directionCount(directions);
    const int E = m_EEGSensors.getNumberEEGElectrodes();
    // Done before the validity checks, so a request without dipoles, directions or electrodes
    // returns normally even from an invalid simulator.
    DV_SIM_resetGain(gain, E, D * n);
    if (D == 0 || n <= 0 || E == 0) return;
    if (!m_bValidSimulator) {
        gain.clear();
        fail("The BEM simulator has no system matrix that fits its surfaces.");
    }
    // The transfer has one row per electrode of the preparation, and the product below reads E
    // rows of it.
    if (m_ElectrodeTransfer.height() != static_cast<unsigned>(E)) {
        gain.clear();
        fail("The electrode set changed after the BEM system matrix was handed over.");
    }
    // A block of dipoles at a time: the infinite-medium terms of every dipole and direction
    // are the columns of W (T x columns), and the block's gain is the product of the
    // electrode transfer with W, written straight in the layout of DV_SIM_DipoleBlock.
    const DV_SIM_NodeArrays nodes(m_Surfaces);
    const int T = static_cast<int>(m_ElectrodeTransfer.length());
    const unsigned threads = DV_SIM_gainThreads(n);
    // One buffer per worker, so that blocks running at the same time do not write into each
    // other's terms.
    std::vector<std::vector<double>> W(threads);
    DV_SIM_gainInBlocks(n, E, D, threads, gain, [&](int first, int count, DV_SIM_DipoleBlock& block, unsigned thread) {
        std::vector<double>& w = W[thread];
        // Sized for the largest block, so a worker's later blocks need no new allocation; a
        // shorter last block fills only the leading columns. The cast makes the whole product run
        // in size_t.
        w.resize(static_cast<size_t>(std::min(DV_SIM_DipoleBlock::dipoles, n)) * D * T);
        if (DV_SIM_blockPrimaryTerms(nodes, positions, directions, n, first, count, D, w.data(), true,
                                     m_NodeTolerance))
            fail("A dipole lies on a node of a BEM surface.");
        const int columns = count * D;
        const double one = 1.0, zero = 0.0;
        // BLAS reads matrices by columns, so the row-major E x T transfer looks like a T x E
        // matrix, and "T" turns it back. With E = 64, T = 3000 and 8 dipoles of 3 directions, W is
        // 3000 x 24 and the block 64 x 24. Beta is zero, so the block's previous contents do not
        // enter.
        lin_dgemm("T", "N", &E, &columns, &T, &one, m_ElectrodeTransfer.rowdata(0), &T, w.data(), &T, &zero,
                  block.column(0, 0), &E, 1, 1);
    });
}

bool DV_SIM_SimulatorEEGBEM_c::DoSetParameterValues()
{
    // Matrix and transfer are changed together, since computeGainMatrix reads only the transfer.
    // The projection stays valid, because each reduced matrix here was made with the same node
    // flags.
    auto activate = [this](const CON_Matrix_t<float>& reduced) {
        m_SystemMatrix = reduced;
        buildElectrodeTransfer();
    };
    const int count = getNumberofParameters();
    for (int index = 0; index < count; ++index) {
        std::string name;
        ParameterNgetName(index, name);
        if (name != skullName) continue;
        double sigma = 0.0;
        ParameterNgetValue(index, sigma);
        // Saved before the first switch overwrites m_SystemMatrix. setSystemMatrix empties the
        // saved matrix, so the next call picks up the new one.
        if (m_SystemMatrixStandard.height() == 0) m_SystemMatrixStandard = m_SystemMatrix;
        if (sigma == standardSkull) {
            activate(m_SystemMatrixStandard);
            continue;
        }
        // The key is the exact double: a value that differs in the last digit is computed and
        // stored separately.
        auto known = m_SystemMatrixDeviant.find(sigma);
        if (known != m_SystemMatrixDeviant.end()) {
            activate(known->second);
            continue;
        }
        CON_Vector_t<float> conductivities(4, 0.0f);
        conductivities[0] = 0.33f;
        conductivities[1] = static_cast<float>(sigma);
        conductivities[2] = 0.33f;
        CON_Matrix_t<double> full;
        {
            DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(m_GridGenerator, conductivities);
            analyzer.run();
            // A failure returns with the previously active matrix and transfer still in force.
            if (!analyzer.getExecutionState()) return false;
            full = std::move(analyzer.m_ResultMatrix); // no second full copy

        }
        const int T = totalNodes();
        if (full.height() < m_bNodeUsed.length() || full.length() < static_cast<unsigned>(T)) return false;
        // Creates the map entry only after the checks have passed; an empty entry left by a failed
        // attempt would be taken for a known matrix the next time.
        CON_Matrix_t<float>& reduced = m_SystemMatrixDeviant[sigma];
        reduceRows(full, m_bNodeUsed, m_NumberUsedNodes, T, reduced);
        activate(reduced);
    }
    return true;
}
