// Element-wise store of a finite-element system: one dense matrix per element, its node
// list, and for every node the sorted lists of its neighbour nodes and of its elements.
// Builds the sparse (or block) pattern from them and assembles the element matrices.
// The node lists are kept as the connections given (one node list per element and call)
// and sorted into compressed rows once, when first read: taking an element in costs the
// same however many came before. Reading them is not safe from several threads.
#ifndef KAVRINT_PREPRO_ELEMENT_MATRIX_H
#define KAVRINT_PREPRO_ELEMENT_MATRIX_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"

#include <list>
#include <memory>
#include <vector>

namespace RS_AMG {

/// Sorted list without duplicates; appending above the last or prepending below the
/// first costs constant time (the list Insert works on).
struct EListHead {
    std::list<Integer> items;
    Integer size = 0;
};

/// A sorted list of the store (neighbour nodes or elements of a node): a view, valid until
/// the store next takes a connection or is emptied.
struct ENodeList {
    const Integer* first = nullptr;
    Integer size = 0;
    const Integer* begin() const { return first; }
    const Integer* end() const { return first + size; }
};

struct EElementRow {
    std::unique_ptr<FullMatrix> mat;  // absent until the element is first given
    std::vector<Integer> pos;         // pos[1..k]: global nodes of the present entries
    Integer elempre = 0;              // 1 full, 2 start matrix, 3 rectangle, else none
    Integer nullspace = 0;            // 0 none, 1 constants, 2 special
    Double weight = 0;
};

/// The order of the leading block of an n x n element matrix that MatrixDiff compares under
/// NULLSPACE: n (0), n - 1 (1, the constants in the null space, n > 1), else 0 (none).
Integer ComparedOrder(Integer n);
/// MatrixDiff's test of two m x m blocks a and b (0-based, rows strideA and strideB
/// apart): every row's sum of |a(i, j) - b(i, j)| is at most the tolerance.
bool RowsWithin(const Double* a, Integer strideA, const Double* b, Integer strideB, Integer m, Double tolerance);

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
    /// Empties the store: element matrices, their table and the node lists.
    void DeleteElements();

    void SetMatrix(Integer q, FullMatrix& t);
    void GetElemPatch(Integer* y, Integer q) const;
    Boolean Member(Integer p, Integer q) const;
    void GetPatch(FullMatrix& p, Integer q) const;

    // Access for the element preconditioning. An emptied store holds no table of elements:
    // reading gives an element without matrix, writing makes the table anew.
    EElementRow& Element(Integer q);
    const EElementRow& Element(Integer q) const;
    /// The neighbour nodes of node i (itself included) and the elements containing it.
    ENodeList Neighbours(Integer i) const { return ListOf(neighbours_, i); }
    ENodeList Elements(Integer i) const { return ListOf(elements_, i); }

    // The matrix interface as answered by the store.
    void AssembleElement(Double*, Integer*, Integer, Integer, Integer) override {}
    Integer GetDiagPos(Integer) const override { return 0; }
    void SetDiagPos(Integer, Integer) override {}
    void SetRowSize(Integer, Integer) override {}
    Integer GetRowSize(Integer i) const override { return Neighbours(i).size; }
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
    /// Sorted rows of node lists: row i is items[start[i] .. start[i + 1]).
    struct CompressedLists {
        std::vector<size_t> start;  // 1..size + 1
        std::vector<Integer> items;
    };

    void CheckElement(Integer q, const char* where) const;
    /// The table of esize elements without matrices (ends the process when it cannot be made).
    void MakeTable(const char* where);
    /// The pattern rows of a sparse or block matrix.
    void LayPattern(Matrix& a);
    /// The node lists from the connections, when a connection came since they were built.
    void BuildLists() const;
    ENodeList ListOf(const CompressedLists& lists, Integer i) const;

    std::vector<EElementRow> b;  // 1..esize; empty once the store is emptied
    // The connections in the order given: element, and its mapped present nodes.
    std::vector<Integer> connectedElement_;
    std::vector<size_t> connectionStart_{0};
    std::vector<Integer> connectionNodes_;
    mutable CompressedLists neighbours_, elements_;
    mutable bool listsBuilt_ = false;
    // SetElement's row places and factors, kept to save an allocation per element.
    std::vector<Integer> place_;
    std::vector<Double> factor_;
};

}  // namespace RS_AMG

#endif
