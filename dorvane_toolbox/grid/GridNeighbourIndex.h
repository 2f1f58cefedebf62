// Spatial index (a k-d tree) over the node positions of a grid, answering the
// nearest-distance neighbour query of Grid_c without a pass over all nodes.
//
// Units: distances in the grid's length unit.
#ifndef GRID_GRIDNEIGHBOURINDEX_H
#define GRID_GRIDNEIGHBOURINDEX_H

#include "toolbox/container/CON_Matrix_t.h"

#include <cmath>
#include <vector>

/// Euclidean distance between two nodes from their coordinate differences. The index
/// and the pass over all nodes share it, so both see the same rounded distances.
inline double gridNodeDistance(double dx, double dy, double dz)
{
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// Distance from which no nearest neighbour counts (a grid of one node has none).
constexpr double kNoNearestNode = 1e36;

/// A node is a neighbour when its distance lies strictly within 2 % of the nearest one.
inline bool isInNeighbourBand(double distance, double nearest)
{
    return distance > 0.98 * nearest && distance < 1.02 * nearest;
}

class GridNeighbourIndex {
public:
    /// Indexes the columns of a 3 x N position matrix; nodes with a coordinate that is
    /// not finite are left out (their distances are never in any band).
    explicit GridNeighbourIndex(const CON_Matrix_t<double>& positions);

    /// Neighbours of node in ascending order, as the pass over all nodes finds them.
    /// False when node has a coordinate that is not finite or no other node nearer than
    /// kNoNearestNode; the caller then makes that pass itself.
    bool neighbours(int node, std::vector<int>& result) const;

private:
    struct Cell {
        int begin, end;    // range of m_points
        int low, high;     // child cells, -1 for a leaf
        int axis;
        double split;      // children: low has coordinate <= split, high >= split
    };
    struct Point {
        double c[3];
        int node;
    };

    int build(int begin, int end);
    /// Calls visit(node, distance to q) for every point of a leaf cell but self.
    template <class Visit>
    void forEachDistanceInLeaf(const Cell& cell, const double* q, int self, Visit visit) const
    {
        for (int i = cell.begin; i < cell.end; ++i) {
            const Point& p = m_points[static_cast<size_t>(i)];
            if (p.node != self) visit(p.node, gridNodeDistance(p.c[0] - q[0], p.c[1] - q[1], p.c[2] - q[2]));
        }
    }
    void nearest(int cell, const double* q, int self, double& best) const;
    void collect(int cell, const double* q, int self, double nearestDistance, double reach,
                 std::vector<int>& result) const;

    std::vector<Point> m_points;
    std::vector<Cell> m_cells;
    std::vector<double> m_xyz;  // x, y, z of every node by node number
    std::vector<char> m_finite;
};

#endif
