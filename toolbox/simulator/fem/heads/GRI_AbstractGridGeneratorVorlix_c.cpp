// Node-to-element sets, the Dirichlet node, the compact patterns and the element check
// shared by the FEM grid generators.
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

// Turns the element-to-node list around. Node numbers are 1-based and element numbers 0-based, so
// element 0 naming node 5 puts 0 into set 4. The node numbers index the sets directly and must
// therefore lie in 1..N beforehand. The list is read with the fixed GRID_ElementNodeStride, not
// with a stride given by the caller.
void GRI_AbstractGridGeneratorVorlix_c::setNodalElementStructure()
{
    const int n = m_Grid.n_GridNodes, e = m_Grid.n_GridElements;
    m_Grid.allocateGridNodeElements(n + 1);
    std::cout << "\n  Fill nodal sets with related element numbers" << std::endl;
    std::set<int>* sets = m_Grid.getGridNodeElements();
    const int* counts = m_Grid.getGridElementNumberNodes();
    const int* nodes = m_Grid.getGridElementNodes();
    for (int element = 0; element < e; ++element)
        for (int k = 0; k < counts[element]; ++k) sets[nodes[GRID_ElementNodeStride * element + k] - 1].insert(element);
}

// Only the flag is written here; the potential stays as the allocation left it.
void GRI_AbstractGridGeneratorVorlix_c::allocateAndSetDirichlet(int node)
{
    const int n = m_Grid.n_GridNodes;
    std::cout << "\n  Compute vector for dirichlet boundary condition" << std::endl;
    m_Grid.allocateGridNodeDirichletIndex(n);
    m_Grid.allocateGridNodeDirichletPotential(n);
    int* flags = m_Grid.getGridNodeDirichletIndex();
    const double* potentials = m_Grid.getGridNodeDirichletPotential();
    // Must precede the write below, since node 0 would address the entry before the array.
    // gridFailure throws, so no flag is set for a bad number.
    if (node < 1 || node > n)
        gridFailure("GRI_AbstractGridGeneratorVorlix_c::allocateAndSetDirichlet",
                    "  Dirichlet node " + std::to_string(node) + " is not a node of the grid");
    flags[node - 1] = 1;
    for (int k = 1; k <= n; ++k)
        if (flags[k - 1] != 0)
            std::cout << "\n  Dirichlet value of node " << k << " is: " << potentials[k - 1] << "\n" << std::endl;
}

// Builds the symmetric pattern first because its length sizes the buffers of the full one. Each
// pass lets the kernel fill oversized scratch buffers, then allocates the grid's array at the
// exact length and copies only the used part.
void GRI_AbstractGridGeneratorVorlix_c::compactStorage(int nodesPerElement, int& symmetricLength,
                                                       int& asymmetricLength)
{
    const char* where = "GRI_AbstractGridGeneratorVorlix_c::compactStorage";
    const int n = m_Grid.n_GridNodes, e = m_Grid.n_GridElements;
    const int* knot = m_Grid.getGridElementNodes();
    std::cout << "  Establishing compact storage for grid structure" << std::endl;
    m_Grid.allocateGridNodeMapDiagonalIndexSymmetric(n);
    // Room for 30 entries per node on average; the kernel is given this limit for the column
    // buffer.
    const int32_t capacity = 30 * n;
    std::vector<int32_t> columns(static_cast<size_t>(capacity)), work(2 * static_cast<size_t>(capacity));
    int32_t length = 0, error = 0;
    // A kernel failure can show in two ways: one raised inside the step becomes a grid failure
    // there, and a returned error code is tested after it.
    kernelStep(where, [&] {
        error = fek::buildSymmetricStorage(knot, m_Grid.getGridNodeMapDiagonalIndexSymmetric(), columns.data(),
                                           work.data(), n, e, nodesPerElement, length, capacity, capacity);
    });
    if (error != 0) gridFailure(where, "error in cstoss geofile");
    symmetricLength = length;
    std::cout << "  Compact storage established length: " << length << std::endl;
    // Relates the length to a triangle with its diagonal, n(n + 1)/2 entries. For n = 4 and length
    // 7 that is 7 of 10, or 70 %.
    std::cout << "  Sparseness of matrix is " << double(length) / n / (n + 1.0) * 100 * 2 << " [%]" << std::endl;
    m_Grid.allocateGridNodeMapIndexSymmetric(length);
    std::copy(columns.begin(), columns.begin() + length, m_Grid.getGridNodeMapIndexSymmetric());

    m_Grid.allocateGridNodeMapDiagonalIndexAsymmetric(n + 1);
    std::cout << "  Establishing compact storage for unsymmetric structure " << std::endl;
    // Twice the symmetric length is enough: the full pattern holds each off-diagonal entry twice
    // but the diagonal once. With n = 4 and length 7 it needs 2 * 7 - 4 = 10 of the 14 places.
    const int32_t fullCapacity = 2 * length;
    columns.assign(static_cast<size_t>(fullCapacity), 0);
    work.assign(2 * static_cast<size_t>(fullCapacity), 0);
    int32_t fullLength = 0;
    kernelStep(where, [&] {
        error = fek::buildUnsymmetricStorage(knot, m_Grid.getGridNodeMapDiagonalIndexAsymmetric(), columns.data(),
                                             work.data(), n, e, nodesPerElement, fullLength, fullCapacity,
                                             fullCapacity);
    });
    if (error != 0) gridFailure(where, "error in cstous asygeo - to many nonzero el.");
    asymmetricLength = fullLength;
    std::cout << "  Compact storage established length: " << fullLength << std::endl;
    // Here the base is the full square of n * n entries.
    std::cout << "  Sparseness of matrix is " << double(fullLength) / n / n * 100 << " [%]" << std::endl;
    m_Grid.allocateGridNodeMapIndexAsymmetric(fullLength);
    std::copy(columns.begin(), columns.begin() + fullLength, m_Grid.getGridNodeMapIndexAsymmetric());
}

void GRI_AbstractGridGeneratorVorlix_c::checkElementNodes(int stride, const char* where)
{
    const int n = m_Grid.n_GridNodes, e = m_Grid.n_GridElements;
    const int* counts = m_Grid.getGridElementNumberNodes();
    const int* nodes = m_Grid.getGridElementNodes();
    for (int element = 0; element < e; ++element) {
        const int m = counts[element];
        // The count is tested before any slot is read, because a larger one would run into the
        // slots of the next element.
        if (m < 1 || m > stride)
            gridFailure(where, "  Element " + std::to_string(element + 1) + " has " + std::to_string(m) +
                                   " nodes (1 to " + std::to_string(stride) + " possible)");
        for (int k = 0; k < m; ++k) {
            // The cast widens the product where long is wider than int. Unused slots after the
            // first m are not examined, so their zeros do not count as bad nodes.
            const int v = nodes[static_cast<long>(stride) * element + k];
            if (v < 1 || v > n)
                gridFailure(where, "  Element " + std::to_string(element + 1) + " names node " + std::to_string(v) +
                                       " outside 1 to " + std::to_string(n));
        }
    }
}

void GRI_AbstractGridGeneratorVorlix_c::completeSourceSpace(int directionMode, int stride)
{
    // Any mode other than 1 or 2 computes no directions, and only the patterns are built.
    if (directionMode == 1) computeNormals();
    if (directionMode == 2) computeTangetialSources();
    try {
        // The grid's own length members are passed as references, so each is set as soon as its
        // pattern has been built.
        compactStorage(stride, m_Grid.n_GridNodeMapLengthSymmetric, m_Grid.n_GridNodeMapLengthAsymmetric);
    } catch (const Error& failure) {
        // A node in no element leaves its row of the pattern empty, which the kernel
        // refuses in its own words: name the node and the rule it breaks.
        const int node = firstNodeInNoElement(stride);
        // Zero means every node is used, so the failure has another cause and is passed on
        // unchanged.
        if (node == 0) throw;
        // Positions are stored one coordinate after the other: with 10 nodes, node 3 has its x, y
        // and z at indexes 2, 12 and 22. The factor 1000 turns metres into millimetres.
        const double* xyz = m_Grid.getGridNodePosition();
        const long n = m_Grid.n_GridNodes;
        char at[96];
        std::snprintf(at, sizeof at, "(%.1f, %.1f, %.1f) mm", xyz[node - 1] * 1000, xyz[n + node - 1] * 1000,
                      xyz[2 * n + node - 1] * 1000);
        const bool volume = stride == 8;
        gridFailure(failure.where(), std::string(failure.what()) + ": node " + std::to_string(node) + " of " +
                                         std::to_string(n) + ", at " + at + ", belongs to no element: every node of " +
                                         (volume ? "a volume source space must be a corner of one of its cubes "
                                                   "(or tetrahedra)"
                                                 : "a surface source space must be a corner of one of its triangles "
                                                   "(or quadrilaterals)"));
    }
    // Reached only when both patterns were built, as every way out of the handler throws.
    geo1_.lastGridSymmetricEntries = m_Grid.n_GridNodeMapLengthSymmetric;
}

// Marks the nodes named by the elements, then returns the lowest unmarked number: with five nodes
// and elements naming only 1, 2 and 5, the result is 3.
int GRI_AbstractGridGeneratorVorlix_c::firstNodeInNoElement(int stride)
{
    const int n = m_Grid.n_GridNodes, e = m_Grid.n_GridElements;
    const int* counts = m_Grid.getGridElementNumberNodes();
    const int* nodes = m_Grid.getGridElementNodes();
    // One extra entry lets node numbers index directly; entry 0 stays unused.
    std::vector<bool> used(static_cast<size_t>(n) + 1, false);
    for (int element = 0; element < e; ++element)
        for (int k = 0; k < counts[element]; ++k) {
            const int v = nodes[static_cast<long>(stride) * element + k];
            // Numbers outside 1..N are skipped, so the search also works on a list that was not
            // checked.
            if (v >= 1 && v <= n) used[static_cast<size_t>(v)] = true;
        }
    for (int v = 1; v <= n; ++v)
        if (!used[static_cast<size_t>(v)]) return v;
    return 0;
}
