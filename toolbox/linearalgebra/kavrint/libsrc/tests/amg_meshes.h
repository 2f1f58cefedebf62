// Finite-element test problems of the multigrid library.
#ifndef KAVRINT_TESTS_AMG_MESHES_H
#define KAVRINT_TESTS_AMG_MESHES_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/// A cube of m^3 trilinear hexahedra: node lists (1-based nodes) and the element matrix.
struct HexMesh {
    int m, n;
    std::vector<std::array<RS_AMG::Integer, 8>> elements;
    std::array<RS_AMG::Double, 64> k{};
    explicit HexMesh(int cells) : m(cells), n(cells + 1)
    {
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b) {
                const int differ = ((a ^ b) & 1) + (((a ^ b) >> 1) & 1) + (((a ^ b) >> 2) & 1);
                k[static_cast<size_t>(a * 8 + b)] = differ == 0 ? 1.0 / 3 : differ == 1 ? 0.0 : -1.0 / 12;
            }
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x) {
                    std::array<RS_AMG::Integer, 8> e{};
                    for (int a = 0; a < 8; ++a)
                        e[static_cast<size_t>(a)] = ((z + ((a >> 2) & 1)) * n + y + ((a >> 1) & 1)) * n + x + (a & 1) + 1;
                    elements.push_back(e);
                }
    }
    RS_AMG::Integer nodes() const { return n * n * n; }
    /// The assembled stiffness matrix.
    Eigen::SparseMatrix<double> assembled() const
    {
        std::vector<Eigen::Triplet<double>> t;
        for (const auto& e : elements)
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) t.emplace_back(e[a] - 1, e[b] - 1, k[static_cast<size_t>(a * 8 + b)]);
        Eigen::SparseMatrix<double> s(nodes(), nodes());
        s.setFromTriplets(t.begin(), t.end());
        return s;
    }
    /// The direct solution with the first node's diagonal raised by the penalty.
    Eigen::VectorXd directSolve(const Eigen::VectorXd& f, RS_AMG::Double penalty) const
    {
        Eigen::SparseMatrix<double> s = assembled();
        s.coeffRef(0, 0) += penalty;
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(s);
        return direct.solve(f);
    }
};

/// A scalar front end over the mesh (element input, node 1 held at 0) with its hierarchy
/// built; configure runs after the control file was read, before the matrices are made.
inline std::unique_ptr<RS_AMG::SparseOutBack> BuildHexFrontEnd(const HexMesh& mesh,
                                                              const std::function<void()>& configure = [] {})
{
    using RS_AMG::Integer;
    auto fe = std::make_unique<RS_AMG::SparseOutBack>(mesh.nodes(), static_cast<Integer>(mesh.elements.size()), 1, 0, 1, 0);
    fe->Init(1);
    configure();
    fe->Create();
    for (size_t e = 0; e < mesh.elements.size(); ++e)
        fe->GetConnection(const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, 1, 1);
    fe->CreateMatrix(0);
    auto k = mesh.k;
    for (size_t e = 0; e < mesh.elements.size(); ++e)
        fe->GetElement(k.data(), const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, 0, 1, 1, 1);
    fe->GetDirichlet(1, 1, 1, 0.0, 1);
    fe->SetCount();
    fe->ConstructMatrixHierarchy();
    return fe;
}


/// A non-symmetric front end of the 2x2 matrix [[1, a12], [a21, 1]] given row by row,
/// without Dirichlet points, with its hierarchy built; configure runs after the control
/// file was read. With a unit diagonal the Jacobi preconditioner, and the inverted-diagonal
/// coarse solve of a one-level AMG hierarchy, are the identity.
inline std::unique_ptr<RS_AMG::SparseOutBack> BuildUnitDiagonal2x2FrontEnd(RS_AMG::Double a12, RS_AMG::Double a21,
                                                                          const std::function<void()>& configure)
{
    using RS_AMG::Integer;
    auto fe = std::make_unique<RS_AMG::SparseOutBack>(2, 0, 0, 0, 0, 0);
    fe->Init(1);
    RS_AMG::ELEMENT_PRECOND = 0;
    configure();
    fe->Create();
    Integer pos[] = {1, 2};
    RS_AMG::Double row1[] = {1, a12}, row2[] = {a21, 1};
    fe->GetMatrixRow(1, 2, pos, row1, 1, 1);
    fe->GetMatrixRow(2, 2, pos, row2, 1, 1);
    fe->SetCount();
    fe->ConstructMatrixHierarchy();
    return fe;
}

#endif
