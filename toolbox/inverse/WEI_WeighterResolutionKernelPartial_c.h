// Second stage of sLORETA: standardises a minimum-norm estimate X = G D by the diagonal
// blocks of the resolution kernel R = G L. For node i with k components x (at one sample)
// and its k x k block R_ii, the standardised value is F = xᵀ R_ii⁺ x (R_ii⁺ the inverse on
// the block's numerical range), written into all k rows of the node. Only the N diagonal
// blocks of R are formed.
//
// Layouts (N nodes, M sensors, T samples): L is M x (k N) with column c N + i for
// component c of node i; G is (k N) x M and X (k N) x T with row c N + i.
#ifndef INVERSE_WEI_WEIGHTERRESOLUTIONKERNELPARTIAL_C_H
#define INVERSE_WEI_WEIGHTERRESOLUTIONKERNELPARTIAL_C_H

#include "toolbox/container/CON_Matrix_t.h"

#include <vector>

class WEI_WeighterResolutionKernelPartial_c {
public:
    /// Standardises the estimate (N = L's columns / k; columns of L and rows of X beyond
    /// k N are left as they are). The block is built from its upper triangle and taken as
    /// symmetric, and inverted on its numerical range: eigenvalues below 1e-8 of its largest
    /// are rounding (an MEG source's silent radial orientation) and do not enter. A block
    /// without a positive eigenvalue is not used: the node is reported on standard output,
    /// listed in getSingularNodes() and its values become 0. G with fewer than k N rows or
    /// other than M columns, or X with fewer than k N rows, throws Error code 4. The
    /// caller's matrices are not changed.
    void run(const CON_Matrix_t<double>& leadfield, const CON_Matrix_t<double>& generalInverse, int components,
             const CON_Matrix_t<double>& estimate);
    void getResult(CON_Matrix_t<double>& result) const { result = m_Result; }
    /// The 0-based nodes of the last run whose block was singular, ascending.
    const std::vector<int>& getSingularNodes() const { return m_SingularNodes; }

private:
    /// Writes F = xᵀ block⁻¹ x (x: node i's values of the estimate) into node i's rows of X
    /// at every sample; a singular block flags the node and writes 0.
    void standardiseNode(int i, int N, int k, CON_Matrix_t<double>& block, const CON_Matrix_t<double>& estimate,
                         CON_Matrix_t<double>& X);

    CON_Matrix_t<double> m_Result;
    std::vector<int> m_SingularNodes;
};

#endif
