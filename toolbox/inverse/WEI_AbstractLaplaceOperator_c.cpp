/*
 * Derives which nodes of a surface grid share an element and answers neighbour queries from the
 * result. The element lists are checked in full before the first insertion, so the build loop
 * indexes them without tests of its own. The matrix stays in the object between calls, which is
 * why createNeighbourhoodMatrix has to run before getNeighbours.
 */
#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"

#include <iostream>

namespace {

/// Empty when every element of the grid can be read in the four-slot layout with node
/// numbers 1..nodes; otherwise what is wrong with the first element that cannot.
std::string elementListProblem(const Grid_c& grid, long nodes, int slots)
{
    const CON_Vector_t<int>& counts = grid.getGridElementNumberNodesList();
    const CON_Vector_t<int>& list = grid.getGridElementNodesList();
    const long elements = grid.getNumberofGridElements();
    if (elements > static_cast<long>(counts.length()))
        return "the grid has " + std::to_string(elements) + " elements but node counts for " +
               std::to_string(counts.length());
    for (long e = 0; e < elements; ++e) {
        const int count = counts[static_cast<int>(e)];
        // A larger count would read on into the slots of the next element.
        if (count > slots)
            return "element " + std::to_string(e + 1) + " has " + std::to_string(count) + " nodes, more than its " +
                   std::to_string(slots) + " slots";
        const long first = e * slots;
        // Only the slots in use must exist. Two triangles pass with a list of 7 entries, since the
        // second starts at 4 and ends at 7; its unused fourth slot may be absent.
        if (count > 0 && first + count > static_cast<long>(list.length()))
            return "the node list ends inside element " + std::to_string(e + 1);
        for (int k = 0; k < count; ++k) {
            const int node = list[static_cast<int>(first + k)];
            // Node 0 would turn into index -1 in the build loop and wrap to a huge unsigned row.
            if (node < 1 || node > nodes)
                return "element " + std::to_string(e + 1) + " names node " + std::to_string(node) + ", outside 1.." +
                       std::to_string(nodes);
        }
    }
    return {};
}

}  // namespace

bool WEI_AbstractLaplaceOperator_c::createNeighbourhoodMatrix(Grid_c& grid)
{
    const long nodes = grid.getNumberofGridNodes();
    const std::string problem = elementListProblem(grid, nodes, kSlotsPerElement);
    if (!problem.empty()) {
        // Drops the neighbourhood of an earlier grid, so that later queries don't answer from it.
        m_neighbourhoodMatrix.clear();
        std::cout << "WEI_AbstractLaplaceOperator_c::createNeighbourhoodMatrix(): " << problem
                  << "; no neighbourhood built." << std::endl;
        return false;
    }

    m_neighbourhoodMatrix.allocate(static_cast<unsigned>(nodes), static_cast<unsigned>(nodes));
    const CON_Vector_t<int>& counts = grid.getGridElementNumberNodesList();
    const CON_Vector_t<int>& list = grid.getGridElementNodesList();
    for (long e = 0; e < grid.getNumberofGridElements(); ++e) {
        const int count = counts[static_cast<int>(e)];
        // Both orders of a pair are inserted, which makes the matrix symmetric: a triangle with
        // nodes 5, 9, 2 yields six entries, among them (4, 8) and (8, 4).
        const int first = static_cast<int>(e * kSlotsPerElement);
        // Pairs of list positions, not of node numbers: a node listed twice in one element
        // becomes its own neighbour.
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
                if (i != j)
                    m_neighbourhoodMatrix.insert(static_cast<unsigned>(list[first + i] - 1),
                                                 static_cast<unsigned>(list[first + j] - 1), 1);
    }
    return m_neighbourhoodMatrix.validate();
}

CON_Vector_t<int> WEI_AbstractLaplaceOperator_c::getNeighbours(int node, Grid_c& grid)
{
    CON_Vector_t<int> neighbours;
    const long rows = m_neighbourhoodMatrix.height();
    // The grid is matched by node count alone, so another grid with the same count needs a rebuild
    // first.
    if (rows != grid.getNumberofGridNodes() || node < 0 || node >= rows) return neighbours;
    const CON_SparseVector_t<int>& row = m_neighbourhoodMatrix[static_cast<unsigned>(node)];
    neighbours.allocate(static_cast<int>(row.nonZeros()));
    for (unsigned k = 0; k < row.nonZeros(); ++k) neighbours[static_cast<int>(k)] = static_cast<int>(row.getNonZeroIndex(k));
    return neighbours;
}
