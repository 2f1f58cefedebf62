// Coarse/fine splitting of one level of the multigrid hierarchy: the strength graph of
// the level matrix (one neighbour record per row) and the greedy choice of coarse nodes.
// The graph itself is built by the derived classes for scalar and block matrices.
#ifndef KAVRINT_SETUP_NODE_H
#define KAVRINT_SETUP_NODE_H

#include "matrix/matrix.h"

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

/// The neighbour record of one node; every list is used from index 1.
struct LocalSet {
    std::vector<Integer> nh;   // neighbours, acts entries
    std::vector<Integer> s1;   // nodes this one strongly depends on, rize entries
    std::vector<Integer> s2;   // nodes strongly depending on this one, tize entries
    std::vector<Integer> edf;  // fine edge number per neighbour
    std::vector<Integer> nhc;  // neighbours on the coarser matrix, actc entries
    std::vector<Integer> edc;  // coarse edge number per coarse neighbour
    Integer size = 0;
    Integer tize = 0;
    Integer rize = 0;
    Integer acts = 0;
    Integer actc = 0;
    Integer search = 1;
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

protected:
    static size_t At(Integer p) { return static_cast<size_t>(p); }
    /// Allocates the types, coarse numbers and empty records of the derived classes.
    void AllocateRecords(const char* where);
    /// Gives the record of row i room for m - 1 neighbours.
    void AllocateRecord(Integer i, Integer m);
    /// s2 of every node from the s1 lists of its neighbours.
    void BuildDependents();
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
    Integer csize = 0;
    Integer csize_ed = 0;
};

}  // namespace RS_AMG

#endif
