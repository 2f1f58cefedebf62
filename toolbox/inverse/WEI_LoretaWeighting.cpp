/*
 * Computes the dense LORETA weighting from a lead field and a grid Laplacian.
 * computeLoretaWeighting runs the chain: check the sizes, form one norm per node, invert one N x N
 * matrix and copy it onto the diagonal blocks of W. One inverse is enough because the norms
 * already sum over the components and the Laplacian does not depend on them, so the k blocks are
 * equal. A caller without a lead field runs loretaLeadfield first, and the cache lets it skip the
 * chain for a W of the same size.
 */
#include "toolbox/inverse/WEI_LoretaWeighting.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/INV_GridSources.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

uint64_t loretaWeightingBytes(uint64_t nodes, uint64_t components)
{
    const long double n = static_cast<long double>(nodes), k = static_cast<long double>(components);
    // The k * k term is W and the 1 is the single block: 1000 nodes with 3 components need 10 *
    // 1000000 * 8 = 80000000 bytes. Floating point keeps huge inputs from wrapping around to a
    // small size.
    const long double bytes = (k * k + 1.0L) * n * n * sizeof(double);
    // The limit lies just below 2^64, since converting a larger value to uint64_t would be
    // undefined.
    return bytes >= 1.8e19L ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

uint64_t loretaLargestNodeCount(uint64_t bytes, uint64_t components)
{
    // The square root inverts the byte formula and the two loops correct its rounding. For
    // 80000000 bytes and 3 components it gives 1000, and 1001 nodes would need 80160080 bytes, so
    // 1000 stays.
    uint64_t n = static_cast<uint64_t>(
        std::sqrt(static_cast<long double>(bytes) / ((components * components + 1.0L) * sizeof(double))));
    while (n > 0 && loretaWeightingBytes(n, components) > bytes) --n;
    while (loretaWeightingBytes(n + 1, components) <= bytes) ++n;
    return n;
}

uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell. The 0 returned then switches off the memory
    // limit in requireLoretaWeightingFits.
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

namespace {

std::string gibibytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / 1073741824.0);
    return text;
}

}  // namespace

void requireLoretaWeightingFits(const std::string& where, uint64_t nodes, uint64_t components, uint64_t bytes)
{
    const long double side = static_cast<long double>(nodes) * components;
    // This test comes before the early return below, so it holds even without a memory limit. A
    // side of 65535 gives 4294836225 elements and passes; 65536 gives 4294967296 and is refused.
    if (side * side > static_cast<long double>(UINT32_MAX))
        throw Error(where,
                    "the LORETA weighting of " + std::to_string(nodes) + " nodes x " + std::to_string(components) +
                        " components is a square matrix of " + std::to_string(nodes * components) +
                        " rows, more than a matrix of at most 4294967295 elements holds",
                    wq_error_unknown);
    const uint64_t needed = loretaWeightingBytes(nodes, components);
    if (bytes == 0 || needed <= bytes) return;
    throw Error(where,
                "the LORETA weighting of " + std::to_string(nodes) + " nodes x " + std::to_string(components) +
                    " components needs " + gibibytes(needed) + " of dense matrices, more than the " +
                    gibibytes(bytes) + " of memory; at most " + std::to_string(loretaLargestNodeCount(bytes, components)) +
                    " nodes fit",
                wq_error_unknown);
}

void requireComponentColumns(const std::string& where, const CON_Matrix_t<double>& leadfield, int nodes,
                             int components)
{
    // Widened before multiplying so that the product is not formed in int.
    const long needed = static_cast<long>(nodes) * components;
    if (static_cast<long>(leadfield.length()) >= needed) return;
    throw Error(where,
                "the lead field has " + std::to_string(leadfield.length()) + " columns, fewer than the " +
                    std::to_string(needed) + " of " + std::to_string(nodes) + " nodes x " +
                    std::to_string(components) + " components",
                wq_error_array_dimmatch);
}

void loretaNodeNorms(int nodes, int components, const CON_Matrix_t<double>& leadfield, double exponent,
                     CON_Vector_t<double>& norms)
{
    norms.allocate_or_clear(nodes);
    for (int i = 0; i < nodes; ++i) norms[i] = 0.0;
    for (unsigned r = 0; r < leadfield.height(); ++r) {
        const double* row = leadfield.rowdata(static_cast<int>(r));
        for (int c = 0; c < components; ++c)
            for (int i = 0; i < nodes; ++i) {
                // Columns are grouped by component: with 4 nodes, component 1 of node 2 is column
                // 1 * 4 + 2 = 6. The index is not checked here, so callers must ensure k N columns
                // beforehand.
                const double v = row[static_cast<long>(c) * nodes + i];
                norms[i] += v * v;
            }
    }
    // A node with entries 3 and 4 has the sum 25, giving 5 with exponent 0.5 and about 2.236 with
    // 0.25. A node whose columns are all zero gets norm 0, which zeroes its row and column in Ω Bᵀ
    // B Ω, so that matrix is no longer positive definite.
    for (int i = 0; i < nodes; ++i) norms[i] = std::pow(norms[i], exponent);
}

void loretaNodeNorms(int nodes, int components, const CON_Matrix_t<double>& leadfield, double exponent,
                     CON_Vector_t<float>& norms)
{
    CON_Vector_t<double> exact;
    loretaNodeNorms(nodes, components, leadfield, exponent, exact);
    norms.allocate_or_clear(nodes);
    for (int i = 0; i < nodes; ++i) norms[i] = static_cast<float>(exact[i]);
}

bool loretaInverseBlock(const CON_Vector_t<double>& norms, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                        Grid_c& grid, CON_Matrix_t<double>& block)
{
    const CON_SparseMatrix_t<double> B = laplaceOperator.calcLaplaceMatrix_dbl(grid);
    CON_SparseMatrix_t<double> K;  // Ω Bᵀ
    B.transpose(K);
    // Scaling row i of Bᵀ by ω_i lets the product K Kᵀ carry Ω on both sides. It is symmetric by
    // construction, as Cholesky requires, although B itself need not be.
    K.multiplyLeftDiagonal(norms);
    CON_SparseMatrix_t<double> P;  // Ω Bᵀ B Ω
    K.A_AT(P);
    P.full(block);
    return block.invertCholesky();
}

void storeBlockDiagonal(int nodes, int components, const CON_Matrix_t<double>& block, CON_Matrix_t<double>& W)
{
    const long size = static_cast<long>(nodes) * components;
    W.clear();
    W.allocate_or_clear(size, size);  // zero-filled
    for (int b = 0; b < components; ++b)
        for (int r = 0; r < nodes; ++r) {
            const double* in = block.rowdata(r);
            // Block b is shifted by b * nodes in both rows and columns: with 4 nodes, row 1 of
            // block 2 goes to row 9, columns 8 to 11.
            double* out = W.rowdata(b * nodes + r) + static_cast<long>(b) * nodes;
            for (int c = 0; c < nodes; ++c) out[c] = in[c];
        }
}

void computeLoretaWeighting(const std::string& where, int components, const CON_Matrix_t<double>& leadfield,
                            double exponent, WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                            CON_Matrix_t<double>& W)
{
    const int nodes = static_cast<int>(grid.getNumberofGridNodes());
    requireLoretaWeightingFits(where, static_cast<uint64_t>(nodes), static_cast<uint64_t>(components),
                               physicalMemoryBytes());
    requireComponentColumns(where, leadfield, nodes, components);
    CON_Vector_t<double> norms;
    loretaNodeNorms(nodes, components, leadfield, exponent, norms);
    // The inversion works in this local matrix because a failed one leaves it partly overwritten;
    // W is touched only after success.
    CON_Matrix_t<double> block;
    if (!loretaInverseBlock(norms, laplaceOperator, grid, block))
        throw Error(where, "couldn't invert weightingmatrix!", wq_error_unknown);
    storeBlockDiagonal(nodes, components, block, W);
}

void loretaLeadfield(int components, Grid_c& grid, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                     CON_Matrix_t<double>& leadfield)
{
    const long nodes = grid.getNumberofGridNodes();
    // Only the column count is compared. After a change of grid or conductor at the same size, the
    // caller must empty the lead field to get a new one.
    if (static_cast<long>(leadfield.length()) == components * nodes) return;
    CON_Matrix_t<double> directions = sourceDirectionMatrix(grid);
    // Direction values beyond whole directions (4 or 5 for one direction) are not read.
    while (directions.height() > static_cast<unsigned>(3 * components)) directions.removerow(int(directions.height()) - 1);
    simulator.computeGainMatrix(static_cast<int>(nodes), grid.getNodePositionMatrix(), directions, leadfield);
}

bool LoretaWeightingCache::take(long size, CON_Matrix_t<double>& W)
{
    // The size is the only key: a different lead field or grid with the same k N receives the kept
    // W.
    if (m_Valid && m_Matrix.height() == size && m_Matrix.length() == size) {
        W = m_Matrix;
        return true;
    }
    m_Valid = false;
    return false;
}

void LoretaWeightingCache::keep(const CON_Matrix_t<double>& W)
{
    // Turning keeping off does not drop a matrix kept earlier; take still hands it out until a
    // call with another size.
    if (!m_KeepAfterComputation) return;
    m_Matrix = W;
    m_Valid = true;
}
