#include "inverse/WEI_WeighterResolutionKernelPartial_c.h"

#include "Error.h"
#include "linearalgebra/LIN_Auxil.h"

#include <iostream>
#include <string>

void WEI_WeighterResolutionKernelPartial_c::run(CON_Matrix_t<double> L, CON_Matrix_t<double> G, int k,
                                                CON_Matrix_t<double> X)
{
    m_SingularNodes.clear();
    if (k < 1) throw Error("WEI_WeighterResolutionKernelPartial_c::run()", "components must be at least 1", wq_error_array_dimmatch);
    const int N = static_cast<int>(L.length()) / k;
    const long sources = static_cast<long>(k) * N;
    const unsigned M = L.height();
    if (static_cast<long>(G.height()) < sources || (sources > 0 && G.length() != M) ||
        static_cast<long>(X.height()) < sources)
        throw Error("WEI_WeighterResolutionKernelPartial_c::run()",
                    "the general inverse (" + std::to_string(G.height()) + " x " + std::to_string(G.length()) +
                        ") or the estimate (" + std::to_string(X.height()) + " rows) does not fit the lead field (" +
                        std::to_string(M) + " x " + std::to_string(L.length()) + ") of " + std::to_string(N) +
                        " nodes x " + std::to_string(k) + " components",
                    wq_error_array_dimmatch);

    // Lᵀ row by row: the block entries become dot products of two contiguous rows.
    CON_Matrix_t<double> Lt(L);
    Lt.transpose();
    CON_Matrix_t<double> block(k, k, 0.0), unused;
    std::vector<double> f(static_cast<size_t>(k)), y(static_cast<size_t>(k));
    for (int i = 0; i < N; ++i) {
        for (int a = 0; a < k; ++a)
            for (int c = a; c < k; ++c) {
                const double* g = G.rowdata(a * N + i);
                const double* l = Lt.rowdata(c * N + i);
                double sum = 0.0;
                for (unsigned r = 0; r < M; ++r) sum += g[r] * l[r];
                block[a][c] = block[c][a] = sum;
            }
        const bool invertible = Matrixinversion_lapack(block, unused);
        if (!invertible) {
            m_SingularNodes.push_back(i);
            std::cout << "WEI_WeighterResolutionKernelPartial_c::run(): the resolution block of node " << i + 1
                      << " is singular; its values are set to 0." << std::endl;
        }
        for (unsigned t = 0; t < X.length(); ++t) {
            double F = 0.0;
            if (invertible) {
                for (int c = 0; c < k; ++c) f[size_t(c)] = X[c * N + i][int(t)];
                for (int a = 0; a < k; ++a) {
                    y[size_t(a)] = 0.0;
                    for (int c = 0; c < k; ++c) y[size_t(a)] += block[a][c] * f[size_t(c)];
                }
                for (int c = 0; c < k; ++c) F += f[size_t(c)] * y[size_t(c)];
            }
            for (int c = 0; c < k; ++c) X[c * N + i][int(t)] = F;
        }
    }
    m_Result = std::move(X);
}
