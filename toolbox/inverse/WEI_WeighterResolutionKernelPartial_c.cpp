#include "toolbox/inverse/WEI_WeighterResolutionKernelPartial_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>

namespace {

/// Eigenvalues below this fraction of a block's largest one are rounding: over a sphere an
/// MEG source's radial orientation is silent, and its block has an eigenvalue at that level.
constexpr double kNumericalRange = 1e-8;

/// Nodes whose lead-field columns are gathered at once: k x 64 columns of M doubles stay
/// in cache while their blocks are formed.
constexpr int kNodesPerChunk = 64;

}  // namespace

void WEI_WeighterResolutionKernelPartial_c::run(const CON_Matrix_t<double>& L, const CON_Matrix_t<double>& G, int k,
                                                const CON_Matrix_t<double>& estimate)
{
    m_SingularNodes.clear();
    if (k < 1) throw Error("WEI_WeighterResolutionKernelPartial_c::run()", "components must be at least 1", wq_error_array_dimmatch);
    const int N = static_cast<int>(L.length()) / k;
    const long sources = static_cast<long>(k) * N;
    const unsigned M = L.height();
    if (static_cast<long>(G.height()) < sources || (sources > 0 && G.length() != M) ||
        static_cast<long>(estimate.height()) < sources)
        throw Error("WEI_WeighterResolutionKernelPartial_c::run()",
                    "the general inverse (" + std::to_string(G.height()) + " x " + std::to_string(G.length()) +
                        ") or the estimate (" + std::to_string(estimate.height()) + " rows) does not fit the lead field (" +
                        std::to_string(M) + " x " + std::to_string(L.length()) + ") of " + std::to_string(N) +
                        " nodes x " + std::to_string(k) + " components",
                    wq_error_array_dimmatch);

    // The result is written straight from the estimate (its storage kept when the last run
    // had the same shape); rows beyond k N are taken over as they are.
    CON_Matrix_t<double>& X = m_Result;
    const unsigned T = estimate.length();
    if (X.height() != estimate.height() || X.length() != T || !X.owns_storage() || !X.is_compact()) {
        X.clear();
        X.allocate_or_clear(estimate.height(), T);
    }
    for (unsigned r = static_cast<unsigned>(sources); r < estimate.height(); ++r)
        std::copy(estimate.rowdata(static_cast<int>(r)), estimate.rowdata(static_cast<int>(r)) + T,
                  X.rowdata(static_cast<int>(r)));
    std::vector<double> columns(static_cast<size_t>(k) * kNodesPerChunk * M);  // column c N + i at ((c 64 + j) M)
    CON_Matrix_t<double> block(k, k, 0.0);
    for (int first = 0; first < N; first += kNodesPerChunk) {
        const int count = std::min(kNodesPerChunk, N - first);
        for (unsigned r = 0; r < M; ++r) {
            const double* row = L.rowdata(static_cast<int>(r));
            for (int c = 0; c < k; ++c)
                for (int j = 0; j < count; ++j)
                    columns[(static_cast<size_t>(c) * kNodesPerChunk + j) * M + r] = row[static_cast<long>(c) * N + first + j];
        }
        for (int j = 0; j < count; ++j) {
            const int i = first + j;
            for (int a = 0; a < k; ++a)
                for (int c = a; c < k; ++c) {
                    const double* g = G.rowdata(a * N + i);
                    const double* l = &columns[(static_cast<size_t>(c) * kNodesPerChunk + j) * M];
                    double sum = 0.0;
                    for (unsigned r = 0; r < M; ++r) sum += g[r] * l[r];
                    block[a][c] = block[c][a] = sum;
                }
            standardiseNode(i, N, k, block, estimate, X);
        }
    }
}

void WEI_WeighterResolutionKernelPartial_c::standardiseNode(int i, int N, int k, CON_Matrix_t<double>& block,
                                                            const CON_Matrix_t<double>& estimate,
                                                            CON_Matrix_t<double>& X)
{
    const bool invertible = SymmetricInverseOnRange(block, kNumericalRange, false) > 0;
    if (!invertible) {
        m_SingularNodes.push_back(i);
        std::cout << "WEI_WeighterResolutionKernelPartial_c::run(): the resolution block of node " << i + 1
                  << " is singular; its values are set to 0." << std::endl;
    }
    // Row pointers of the node's k components in the estimate and in the result.
    std::vector<const double*> in(static_cast<size_t>(k));
    std::vector<double*> out(static_cast<size_t>(k));
    for (int c = 0; c < k; ++c) {
        in[size_t(c)] = estimate.rowdata(c * N + i);
        out[size_t(c)] = X.rowdata(c * N + i);
    }
    std::vector<double> B(static_cast<size_t>(k) * k);
    for (int a = 0; a < k; ++a)
        for (int c = 0; c < k; ++c) B[size_t(a * k + c)] = block[a][c];
    const unsigned T = X.length();
    for (unsigned t = 0; t < T; ++t) {
        double F = 0.0;
        if (invertible)
            for (int a = 0; a < k; ++a) {
                double y = 0.0;
                for (int c = 0; c < k; ++c) y += B[size_t(a * k + c)] * in[size_t(c)][t];
                F += in[size_t(a)][t] * y;
            }
        for (int c = 0; c < k; ++c) out[size_t(c)][t] = F;
    }
}
