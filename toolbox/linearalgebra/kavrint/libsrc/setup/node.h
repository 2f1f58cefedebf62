// Coarse/fine splitting of one level of the multigrid hierarchy: the strength graph of
// the level matrix (one neighbour record per row) and the greedy choice of coarse nodes.
// The graph itself is built by the derived classes for scalar and block matrices.
#ifndef KAVRINT_SETUP_NODE_H
#define KAVRINT_SETUP_NODE_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

#include <vector>

namespace RS_AMG {

/// Node type codes.
enum : Integer { kUndecided = 0, kFine = 1, kCoarse = 2, kDirichlet = 5 };

/// A plain list of node numbers, entries 1..acts.
struct Set {
    std::vector<Integer> elem;
    Integer size = 0;
    Integer acts = 0;
    /// An empty set with room for s entries.
    explicit Set(Integer s = 0) : elem(static_cast<size_t>(s < 0 ? 0 : s) + 1, 0), size(s < 0 ? 0 : s) {}
};

/// A list of node numbers kept in a pool of its node object, used from index 1. The
/// pool may grow; the list stays valid.
class NodeList {
public:
    NodeList() = default;
    NodeList(std::vector<Integer>* pool, size_t offset) : pool_(pool), offset_(offset) {}
    Integer* begin() const { return pool_ ? pool_->data() + offset_ : nullptr; }
    Integer& operator[](size_t l) const { return begin()[l]; }

private:
    std::vector<Integer>* pool_ = nullptr;
    size_t offset_ = 0;
};

/// The neighbour record of one node; every list is used from index 1 and has room for
/// size entries.
struct LocalSet {
    NodeList nh;  // neighbours, acts entries
    NodeList s1;  // nodes this one strongly depends on, rize entries
    NodeList s2;  // nodes strongly depending on this one, tize entries
    Integer size = 0;
    Integer tize = 0;
    Integer rize = 0;
    Integer acts = 0;
    Integer search = 1;
};

/// The edge numbers of one node's record (edge-element systems only).
struct EdgeRecord {
    std::vector<Integer> edf;  // fine edge number per neighbour
    std::vector<Integer> nhc;  // neighbours on the coarser matrix, actc entries
    std::vector<Integer> edc;  // coarse edge number per coarse neighbour
    Integer actc = 0;
};

class Node {
public:
    explicit Node(Integer s);
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual Node& GetNode() { return *this; }
    virtual void SetNeighbour(const Matrix& a) = 0;
    virtual void UpdateSplitting(const Matrix& a) = 0;
    /// Greedy coarse-node selection; split := 1 when a coarse node was found, and then
    /// rsw[j] := the initial prolongation row capacity of node j. Returns the last
    /// coarse node chosen after the first one.
    virtual Integer MakeSplitting(Integer* split, Integer* rsw, Integer lastpoint);
    virtual Integer GetNextC(Integer p);
    virtual Integer ReGetNextC(Integer p, Integer* h);
    virtual Integer Pick();
    virtual Integer CountFine(Integer p);
    virtual Integer ReCountFine(Integer p, Integer* h);
    virtual void GetNeighbour(Set& h, Integer p) const;
    virtual void GetNeighbourC(Set& h, Integer p) const;
    virtual void GetNeighbourF(Set& h, Integer p) const;
    virtual Integer Member(const LocalSet& h, Integer p, Integer q) const;
    virtual void Insert(LocalSet& h, Integer p, Integer q);
    virtual void Insert(Set& h, Integer p);
    virtual Integer GetNSize(const LocalSet& h) const { return h.acts; }
    virtual Integer GetSSize(const LocalSet& h) const { return h.tize; }
    virtual Integer GetRSize(const LocalSet& h) const { return h.rize; }
    virtual void SetNSize(LocalSet& h, Integer n) { h.acts = n; }
    virtual void SetSSize(LocalSet& h, Integer n) { h.tize = n; }
    virtual void SetRSize(LocalSet& h, Integer n) { h.rize = n; }
    virtual Integer IsCoarse(Integer p) const { return ntype[At(p)] == kCoarse; }
    virtual Integer IsFine(Integer p) const { return ntype[At(p)] == kFine; }
    virtual Integer CoarseNodeNumber(Integer p) const { return cnn[At(p)]; }
    virtual Integer NeighbourNumber(Integer p) const { return node[At(p)].size; }
    virtual Integer GetSize() const { return size; }
    virtual Integer GetCSize() const { return csize; }
    virtual Integer GetEdgeCSize() const { return csize_ed; }
    virtual void SortLocalSet(LocalSet& h);
    virtual void StrongSet(LocalSet& h, Integer p);
    virtual Integer GetIndex(Integer p) const { return index.empty() ? 0 : index[At(p)]; }
    virtual Integer GetFineEdge(Integer p1, Integer p2) const;
    virtual Integer GetCoarseEdge(Integer p1, Integer p2) const;
    virtual void SetIndex();
    virtual void UpdateFineEdge();
    virtual void UpdateCoarseEdge(const Matrix& a) = 0;
    virtual void UpdateBlockSmooth(Matrix& a) = 0;
    virtual void UnVisible();
    virtual void ResetNewVisible();
    virtual void SetNewVisible(Integer* list, Integer nlist, Integer* list2, Integer nlist2);
    virtual void RestrictNeighborhood(Integer* list, Integer nlist);
    virtual void RemoveIsolatedNodes();
    virtual void PrintSet(Integer p, const Set& h) const;
    virtual void ReMakeSplitting(Integer* split, Integer* h);
    virtual Integer RePick(Integer* h);
    virtual Integer GetType(Integer p) const { return ntype[At(p)]; }

    /// Coarse entries among the neighbours of p.
    Integer CountCoarse(Integer p) const;
    void ReDefineNewVisible(Integer* h);
    /// The types and coarse numbers to the output log.
    void Print() const;

    Integer GetVisibility(Integer p) const { return nact[At(p)]; }
    const LocalSet& GetRecord(Integer p) const { return node[At(p)]; }
    /// The type codes and coarse numbers of nodes 1..GetSize(), for loops over many nodes.
    const Integer* Types() const { return ntype.data(); }
    const Integer* CoarseNumbers() const { return cnn.data(); }

protected:
    static size_t At(Integer p) { return static_cast<size_t>(p); }
    /// Allocates the types, coarse numbers and empty records of the derived classes.
    void AllocateRecords(const char* where);
    /// Gives the record of row i room for m - 1 neighbours.
    void AllocateRecord(Integer i, Integer m);
    /// The records of rows 1..lengths.size() - 1 at once: row i with lengths[i] > 0 gets
    /// room for lengths[i] - 1 neighbours, as AllocateRecord in row order gives it; the
    /// others get none.
    void LayRecords(const std::vector<Integer>& lengths);
    /// s2 of every node from the s1 lists of its neighbours, on the worker threads.
    void BuildDependents();
    /// The edge records, made on first use.
    EdgeRecord& Edges(Integer p);
    /// Numbers the edges of the lists nh/edf (fine) or nhc/edc (coarse); returns the count.
    Integer NumberEdges(bool coarse);
    /// Makes p coarse with the next coarse number.
    void MakeCoarse(Integer p) { ntype[At(p)] = kCoarse; cnn[At(p)] = ++csize; }

    Integer size = 0;
    Integer startpoint = 1;
    std::vector<Integer> ntype;
    std::vector<Integer> cnn;
    std::vector<Integer> index;
    std::vector<Integer> nact;
    std::vector<LocalSet> node;
    std::vector<EdgeRecord> edges;
    Integer csize = 0;
    Integer csize_ed = 0;

private:
    /// The greedy selection of MakeSplitting for the coarsenings with a measure (1 to 3):
    /// the measure of every node that may still become coarse is kept up to date as nodes
    /// turn fine, and candidates are taken from it.
    class Selection;
    /// Makes the coarse nodes from startpoint on; returns the last one after the first.
    Integer SelectWithMeasure();
    Integer SelectWithoutMeasure();
    /// Step 4 of the selection around the new coarse node p; the selection, when given,
    /// learns of every new fine node.
    void MarkFineAround(Integer p, Selection* selection);
    /// The first undecided visible node from *from on (0 if none, with Pick's report); *from
    /// moves past the nodes that can no longer be picked.
    Integer PickFrom(Integer* from);

    std::vector<Integer> nhPool_, s1Pool_, s2Pool_;
};

}  // namespace RS_AMG

#endif
