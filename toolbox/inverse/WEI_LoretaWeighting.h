// The pieces of the LORETA source weighting W = (Ω Bᵀ B Ω)⁻¹ shared by the EEG and MEG
// weighters: B the grid's Laplacian, Ω the diagonal of the nodes' lead-field norms, W
// dense and block diagonal, one N x N block per source component (N nodes, k components,
// lead-field column c N + i for component c of node i).
//
// Units: ω in the lead field's unit (EEG) or its square root (MEG); W in the inverse of the
// unit of Ω Bᵀ B Ω. Positions are the grid's and are not converted.
#ifndef INVERSE_WEI_LORETAWEIGHTING_H
#define INVERSE_WEI_LORETAWEIGHTING_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"

#include <cstdint>
#include <string>

/// Bytes of the dense matrices the weighting needs at once: W ((kN)² doubles) and the
/// N x N block.
uint64_t loretaWeightingBytes(uint64_t nodes, uint64_t components);
/// The largest node count whose weighting fits in `bytes`.
uint64_t loretaLargestNodeCount(uint64_t bytes, uint64_t components);
/// Physical memory of this machine in bytes (0 when unknown).
uint64_t physicalMemoryBytes();
/// Throws Error code 23 naming the sizes when the weighting of nodes x components does
/// not fit in `bytes` (0: no limit) or W would exceed a matrix's 2^32 - 1 elements.
void requireLoretaWeightingFits(const std::string& where, uint64_t nodes, uint64_t components, uint64_t bytes);
/// Throws Error code 4 when the lead field has fewer than k N columns.
void requireComponentColumns(const std::string& where, const CON_Matrix_t<double>& leadfield, int nodes,
                             int components);

/// ω_i = (Σ_r Σ_{c<k} L[r][c n + i]²)^exponent: exponent 1/2 for EEG, 1/4 for MEG.
void loretaNodeNorms(int nodes, int components, const CON_Matrix_t<double>& leadfield, double exponent,
                     CON_Vector_t<double>& norms);
/// The same norms stored as floats.
void loretaNodeNorms(int nodes, int components, const CON_Matrix_t<double>& leadfield, double exponent,
                     CON_Vector_t<float>& norms);
/// block = (Ω Bᵀ B Ω)⁻¹ by Cholesky, with B from the operator; false (block partly
/// overwritten) when the matrix is not positive definite.
bool loretaInverseBlock(const CON_Vector_t<double>& norms, WEI_AbstractLaplaceOperator_c& laplaceOperator,
                        Grid_c& grid, CON_Matrix_t<double>& block);
/// W = (k n) x (k n), zero but for block on each of its k diagonal blocks.
void storeBlockDiagonal(int nodes, int components, const CON_Matrix_t<double>& block, CON_Matrix_t<double>& W);

/// The whole weighting: refuses what does not fit (memory, columns), computes the node
/// norms with `exponent`, inverts Ω Bᵀ B Ω and stores W. A failed Cholesky inverse throws
/// Error code 23 "couldn't invert weightingmatrix!" at `where` with W unchanged.
void computeLoretaWeighting(const std::string& where, int components, const CON_Matrix_t<double>& leadfield,
                            double exponent, WEI_AbstractLaplaceOperator_c& laplaceOperator, Grid_c& grid,
                            CON_Matrix_t<double>& W);

/// The weighting a LORETA weighter keeps between calls: W is kept after a computation while
/// keeping is on, and handed out again for the next call whose W has the same size.
class LoretaWeightingCache {
public:
    /// start is copied; it is not handed out before a computation has been kept.
    explicit LoretaWeightingCache(const CON_Matrix_t<double>& start) : m_Matrix(start) {}
    void keepAfterComputation(bool on) { m_KeepAfterComputation = on; }
    /// True, and W the kept matrix, when one of size x size is kept; otherwise it is dropped.
    bool take(long size, CON_Matrix_t<double>& W);
    /// Keeps a computed W while keeping is on.
    void keep(const CON_Matrix_t<double>& W);

private:
    CON_Matrix_t<double> m_Matrix;
    bool m_Valid = false;
    bool m_KeepAfterComputation = false;
};

class DV_SIM_AbstractSimulatorEEGMEG_c;
/// The simulator's lead field of the grid, one column per node and direction (three per
/// node without directions), unless leadfield already has components x N columns.
void loretaLeadfield(int components, Grid_c& grid, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                     CON_Matrix_t<double>& leadfield);

#endif
