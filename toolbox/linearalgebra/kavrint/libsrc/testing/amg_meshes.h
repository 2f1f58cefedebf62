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

/// A cube of m^3 trilinear hexahedra: node lists (1-based nodes) and the element matrix
/// (of every element, unless perElement holds one per element).
struct HexMesh {
    int m, n;
    std::vector<std::array<RS_AMG::Integer, 8>> elements;
    std::array<RS_AMG::Double, 64> k{};
    std::vector<std::array<RS_AMG::Double, 64>> perElement;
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
        for (size_t el = 0; el < elements.size(); ++el) {
            const auto& e = elements[el];
            const auto& ke = perElement.empty() ? k : perElement[el];
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) t.emplace_back(e[a] - 1, e[b] - 1, ke[static_cast<size_t>(a * 8 + b)]);
        }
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

/// The stiffness matrix of a trilinear hexahedron of sides hx, hy, hz and conductivity
/// sigma, corner a at the offsets (a & 1, a >> 1 & 1, a >> 2 & 1) as in HexMesh: the sum over
/// the axes of the 1-D stiffness along one axis times the 1-D masses along the others.
inline std::array<RS_AMG::Double, 64> boxStiffness(RS_AMG::Double hx, RS_AMG::Double hy, RS_AMG::Double hz,
                                                   RS_AMG::Double sigma)
{
    const RS_AMG::Double h[3] = {hx, hy, hz};
    std::array<RS_AMG::Double, 64> k{};
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            RS_AMG::Double sum = 0;
            for (int d = 0; d < 3; ++d) {
                RS_AMG::Double term = sigma;
                for (int e = 0; e < 3; ++e) {
                    const bool same = ((a >> e) & 1) == ((b >> e) & 1);
                    term *= e == d ? (same ? 1 : -1) / h[e] : h[e] * (same ? 2.0 : 1.0) / 6;
                }
                sum += term;
            }
            k[static_cast<size_t>(a * 8 + b)] = sum;
        }
    return k;
}

/// A cube of m^3 hexahedra of uneven sides and conductivities (changing from element to
/// element in a fixed pattern), whose matrix has couplings of both signs and many strengths.
inline HexMesh unevenCube(int cells)
{
    HexMesh mesh(cells);
    const RS_AMG::Double sides[4][3] = {{1, 1, 1}, {1, 1, 3}, {2.5, 1, 1}, {1, 0.4, 1}};
    const RS_AMG::Double sigma[3] = {1, 10, 0.1};
    for (size_t e = 0; e < mesh.elements.size(); ++e) {
        const RS_AMG::Double* s = sides[(e * 7 + e / 5) % 4];
        mesh.perElement.push_back(boxStiffness(s[0], s[1], s[2], sigma[(e * 11 + e / 3) % 3]));
    }
    return mesh;
}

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
    for (size_t e = 0; e < mesh.elements.size(); ++e) {
        auto k = mesh.perElement.empty() ? mesh.k : mesh.perElement[e];
        fe->GetElement(k.data(), const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, 0, 1, 1, 1);
    }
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
