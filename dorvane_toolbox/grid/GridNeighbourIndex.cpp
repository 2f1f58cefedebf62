/*
 * Builds a k-d tree over the finite columns of a position matrix and answers, for one node, which
 * others lie in the band around its nearest distance. The constructor keeps the coordinates by
 * node number and hands the finite points to build, which reorders m_points in place so that each
 * cell is a contiguous range. A query descends twice from root cell 0: nearest finds the smallest
 * distance, then collect gathers the nodes in the band that this distance fixes.
 */
#include "dorvane_toolbox/grid/GridNeighbourIndex.h"

#include <algorithm>

namespace {
constexpr int kLeafSize = 8;
// A cell is skipped only when the split plane lies farther than this factor times the
// search radius, so rounding of the distances can never drop a node the pass finds.
constexpr double kPruneSlack = 1.0 + 1e-9;
}  // namespace

GridNeighbourIndex::GridNeighbourIndex(const CON_Matrix_t<double>& positions)
{
    const int count = static_cast<int>(positions.length());
    m_xyz.resize(3 * static_cast<size_t>(count));
    m_finite.assign(static_cast<size_t>(count), 0);
    // Returns before the rows are touched, since an empty matrix need not have three of them.
    if (count == 0) return;
    const double* rows[3] = {positions.rowdata(0), positions.rowdata(1), positions.rowdata(2)};
    for (int i = 0; i < count; ++i) {
        Point p{{rows[0][i], rows[1][i], rows[2][i]}, i};
        for (int a = 0; a < 3; ++a) m_xyz[3 * static_cast<size_t>(i) + a] = p.c[a];
        if (std::isfinite(p.c[0]) && std::isfinite(p.c[1]) && std::isfinite(p.c[2])) {
            m_finite[static_cast<size_t>(i)] = 1;
            m_points.push_back(p);
        }
    }
    // Without a finite point there is no root cell; neighbours never looks for it then, because
    // m_finite rejects every node first.
    if (!m_points.empty()) build(0, static_cast<int>(m_points.size()));
}

int GridNeighbourIndex::build(int begin, int end)
{
    const int id = static_cast<int>(m_cells.size());
    // The cell is stored before its children, so the root gets number 0, where both searches
    // start.
    m_cells.push_back(Cell{begin, end, -1, -1, 0, 0.0});
    if (end - begin <= kLeafSize) return id;

    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = m_points[static_cast<size_t>(begin)].c[a];
    for (int i = begin + 1; i < end; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], m_points[static_cast<size_t>(i)].c[a]);
            hi[a] = std::max(hi[a], m_points[static_cast<size_t>(i)].c[a]);
        }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;

    const int middle = begin + (end - begin) / 2;
    // Points that share the split coordinate may land on both sides. Nine points from 0 split into
    // ranges 0 to 3 and 4 to 8, so neither half is empty and the recursion ends even when all
    // points coincide.
    std::nth_element(m_points.begin() + begin, m_points.begin() + middle, m_points.begin() + end,
                     [axis](const Point& a, const Point& b) { return a.c[axis] < b.c[axis]; });
    const double split = m_points[static_cast<size_t>(middle)].c[axis];
    const int low = build(begin, middle);
    const int high = build(middle, end);
    // The reference is taken only after both recursive calls, because their push_back can move the
    // cells.
    Cell& cell = m_cells[static_cast<size_t>(id)];
    cell.low = low;
    cell.high = high;
    cell.axis = axis;
    cell.split = split;
    return id;
}

void GridNeighbourIndex::nearest(int id, const double* q, int self, double& best) const
{
    const Cell& cell = m_cells[static_cast<size_t>(id)];
    if (cell.low < 0) {
        forEachDistanceInLeaf(cell, q, self, [&best](int, double d) {
            if (d < best) best = d;
        });
        return;
    }
    const double offset = q[cell.axis] - cell.split;
    const int nearSide = offset <= 0 ? cell.low : cell.high;
    const int farSide = offset <= 0 ? cell.high : cell.low;
    // The near side goes first to shrink best early, which lets the next test skip more far cells.
    nearest(nearSide, q, self, best);
    if (std::fabs(offset) <= best * kPruneSlack) nearest(farSide, q, self, best);
}

void GridNeighbourIndex::collect(int id, const double* q, int self, double nearestDistance, double reach,
                                 std::vector<int>& result) const
{
    const Cell& cell = m_cells[static_cast<size_t>(id)];
    if (cell.low < 0) {
        forEachDistanceInLeaf(cell, q, self, [&](int node, double d) {
            if (isInNeighbourBand(d, nearestDistance)) result.push_back(node);
        });
        return;
    }
    const double offset = q[cell.axis] - cell.split;
    // With split 5, q at 5.5 and reach 1 both children are visited; with q at 7 only the high one
    // is.
    if (offset <= reach) collect(cell.low, q, self, nearestDistance, reach, result);
    if (-offset <= reach) collect(cell.high, q, self, nearestDistance, reach, result);
}

bool GridNeighbourIndex::neighbours(int node, std::vector<int>& result) const
{
    result.clear();
    if (node < 0 || static_cast<size_t>(node) >= m_finite.size() || !m_finite[static_cast<size_t>(node)])
        return false;
    const double* q = &m_xyz[3 * static_cast<size_t>(node)];
    double best = kNoNearestNode;
    nearest(0, q, node, best);
    if (!(best < kNoNearestNode)) return false;
    // A coinciding node gives best 0, whose band is empty, so the answer is true with no
    // neighbours.
    if (best > 0) {
        collect(0, q, node, best, 1.02 * best * kPruneSlack, result);
        std::sort(result.begin(), result.end());
    }
    return true;
}
