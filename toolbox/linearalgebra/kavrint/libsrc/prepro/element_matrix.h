// Element-wise store of a finite-element system: one dense matrix per element, its node
// list, and for every node the sorted lists of its neighbour nodes and of its elements.
// Builds the sparse (or block) pattern from them and assembles the element matrices.
#ifndef KAVRINT_PREPRO_ELEMENT_MATRIX_H
#define KAVRINT_PREPRO_ELEMENT_MATRIX_H

#include "matrix/full_matrix.h"

#include <list>
#include <memory>
#include <vector>

namespace RS_AMG {

/// Sorted list without duplicates; appending above the last or prepending below the
/// first costs constant time.
struct EListHead {
    std::list<Integer> items;
    Integer size = 0;
};

struct EElementRow {
    std::unique_ptr<FullMatrix> mat;  // absent until the element is first given
    std::vector<Integer> pos;         // pos[1..k]: global nodes of the present entries
    Integer elempre = 0;              // 1 full, 2 start matrix, 3 rectangle, else none
    Integer nullspace = 0;            // 0 none, 1 constants, 2 special
    Double weight = 0;
};

struct ENodeRow {
    EListHead nnh;  // neighbour nodes, the node itself included
    EListHead enh;  // elements containing the node
};

class ElementMatrix : public Matrix {
public:
    /// s elements, t nodes, e values per node, r constraint entries.
    ElementMatrix(Integer s, Integer t, Integer e, Integer r);
    ~ElementMatrix() override = default;

    /// Registers the node list p (w entries, offset z) of element q in the node lists.
    void SetConnection(Integer* p, Integer q, Integer w, Integer z);
    /// Adds the dense element matrix v (w * bsize square, row-major) of element q.
    void SetElement(Double* v, Integer* p, Integer q, Integer w, Integer y, Integer ns, Integer z);
    /// Sorted insertion of p into h.
    void Insert(EListHead& h, Integer p);
    /// The pattern of a from the node lists, with zero values.
    void CreateMatrix(Matrix& a);
    /// The pattern of a and the sum of every stored element matrix in it.
    void Assemble(Matrix& a);
    /// Whether elements w and z have the same matrix within MATRIX_DIFF (under NULLSPACE).
    Boolean MatrixDiff(Integer w, Integer z) const;
    /// Empties the store: element matrices and node lists.
    void DeleteElements();

    void SetMatrix(Integer q, FullMatrix& t);
    void GetElemPatch(Integer* y, Integer q) const;
    Boolean Member(Integer p, Integer q) const;
    void GetPatch(FullMatrix& p, Integer q) const;

    // Access for the element preconditioning.
    EElementRow& Element(Integer q) { return b[static_cast<size_t>(q)]; }
    const EElementRow& Element(Integer q) const { return b[static_cast<size_t>(q)]; }
    const EListHead& Neighbours(Integer i) const { return c[static_cast<size_t>(i)].nnh; }
    const EListHead& Elements(Integer i) const { return c[static_cast<size_t>(i)].enh; }

    // The matrix interface as answered by the store.
    void AssembleElement(Double*, Integer*, Integer, Integer, Integer) override {}
    Integer GetDiagPos(Integer) const override { return 0; }
    void SetDiagPos(Integer, Integer) override {}
    void SetRowSize(Integer, Integer) override {}
    Integer GetRowSize(Integer i) const override { return c[static_cast<size_t>(i)].nnh.size; }
    Double* Fetch(Integer, Integer, Integer*) const override { return nullptr; }
    Double* Fetch(Integer, Integer) const override { return nullptr; }
    Double Get(Integer, Integer) const override { return 0; }
    /// Position (from 1) of node j in the neighbour list of i, 0 when absent.
    Integer Pos(Integer i, Integer j) const override;
    void Init() override {}
    void Swap(Integer, Integer, Integer) override {}
    /// The node at position j of the neighbour list of i.
    Integer GetPos(Integer i, Integer j) const override;
    void DeleteEntries() override {}
    void Mult(const Vector&, Vector&) const override;
    void Mult(Double*, Double*, Integer) const override;
    void SmoothF(Vector&, Vector&) override {}
    void SmoothB(Vector&, Vector&) override {}
    void JAC(const Matrix&) override {}
    void ILU(const Matrix&) override {}
    void Factor(const Matrix&) override {}
    void Solve(Vector&, const Vector&) override {}
    void Print() const override;

private:
    void CheckElement(Integer q, const char* where) const;
    /// The pattern rows of a sparse or block matrix.
    void LayPattern(Matrix& a);

    std::vector<EElementRow> b;  // 1..esize
    std::vector<ENodeRow> c;     // 1..size
};

}  // namespace RS_AMG

#endif
