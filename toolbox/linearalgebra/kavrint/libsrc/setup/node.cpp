/*
 * Chooses the coarse nodes of a level from its strength graph. A derived class fills the neighbour
 * lists nh and the strong lists s1, BuildDependents inverts s1 into s2, and MakeSplitting then
 * repeats one step: make a node coarse, turn the nodes around it fine, move on to a nearby
 * undecided node of largest measure. Two arrays steer this: ntype holds the decision for a node
 * and nact which decisions it is open to. The rest restricts or repeats the selection on a subset
 * of nodes, repairs the result and numbers graph edges. Nodes and list entries count from 1.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/node.h"

#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <new>
#include <utility>

namespace RS_AMG {

namespace {

// The codes of nact as the code below uses them: 1 open to both choices, 2 coarse only, 3 and 4
// fine only, 0 out of play, -1 already decided. Neighbourhood searches in GetNextC and Selection
// pass through 1, 2, 3 and -1, but not through 0 or 4.
bool MayBeCoarse(Integer nact) { return nact == 1 || nact == 2; }
bool MayBeFine(Integer nact) { return nact == 1 || nact > 2; }
bool ScannedThrough(Integer nact) { return nact == 1 || nact == 2 || nact == 3 || nact == -1; }

}  // namespace

// Sets up nact alone, with every node open to both choices; AllocateRecords must run before the
// types or lists are used.
Node::Node(Integer s) : size(s < 0 ? 0 : s)
{
    nact.assign(At(size) + 1, 1);
}

void Node::AllocateRecords(const char* where)
{
    try {
        ntype.assign(At(size) + 1, 0);
        cnn.assign(At(size) + 1, 0);
        node.assign(At(size) + 1, LocalSet());
    } catch (const std::bad_alloc&) {
        Fatal({"... error in memory allocation", std::string("... exit in ") + where});
    }
}

// Appends the lists of node i to the pools. With m = 5 a list takes 5 entries, of which 1 to 4 can
// hold neighbours.
void Node::AllocateRecord(Integer i, Integer m)
{
    LocalSet& r = node[At(i)];
    // Each list: the unused entry 0 and m - 1 entries, zeroed.
    auto take = [m](std::vector<Integer>& pool) {
        // The list is given the pool and an offset rather than an element address, because a later
        // resize may move the pool's storage.
        const size_t at = pool.size();
        pool.resize(at + At(m < 1 ? 1 : m), 0);
        return NodeList(&pool, at);
    };
    r.nh = take(nhPool_);
    r.s1 = take(s1Pool_);
    r.s2 = take(s2Pool_);
    r.size = m - 1;
    r.tize = r.rize = r.acts = 0;
    r.search = 1;
}

// Does for all nodes at once what AllocateRecord does for one, with a single allocation per pool.
// Lengths 3, 0, 2 give 5 entries, node 1 at offset 0 and node 3 at offset 3; a node of length 0
// keeps its record as it is. Earlier contents of the pools are replaced.
void Node::LayRecords(const std::vector<Integer>& lengths)
{
    size_t entries = 0;
    for (size_t i = 1; i < lengths.size(); ++i)
        if (lengths[i] > 0) entries += At(lengths[i]);
    for (std::vector<Integer>* pool : {&nhPool_, &s1Pool_, &s2Pool_}) {
        try {
            pool->assign(entries, 0);
        } catch (const std::bad_alloc&) {
            FatalMemory("RS_AMG::Node::SetNeighbour");
        }
    }
    // One running offset serves the three pools, since they are laid out alike.
    size_t at = 0;
    for (size_t i = 1; i < lengths.size(); ++i) {
        if (lengths[i] <= 0) continue;
        LocalSet& r = node[i];
        r.nh = NodeList(&nhPool_, at);
        r.s1 = NodeList(&s1Pool_, at);
        r.s2 = NodeList(&s2Pool_, at);
        r.size = lengths[i] - 1;
        r.tize = r.rize = r.acts = 0;
        r.search = 1;
        at += At(lengths[i]);
    }
}

// Member(record of u, k, 2) finds k when k is in s1 of u and no entry before it is larger:
// u accepts the running maxima of its s1 list. s2 of k lists, in k's neighbour order, the
// neighbours u (1..size) that accept k. The pairs are gathered per k first, on the worker
// threads (each k's set of accepting nodes, in whatever order the threads place them), so
// that each s2 list takes one pass over the neighbours.
void Node::BuildDependents()
{
    // Visits the strong neighbours that u accepts. For s1 = 4, 2, 6 these are 4 and 6: a search
    // for 2 would stop at the larger 4 before reaching it.
    auto accepted = [&](Integer u, auto visit) {
        const LocalSet& r = node[At(u)];
        if (r.size == 0) return;
        const Integer* s1 = r.s1.begin();
        Integer top = 0;
        for (Integer l = 1; l <= r.rize; ++l)
            if (s1[l] > top) {
                top = s1[l];
                if (top <= size) visit(top);
            }
    };
    const Integer threads = WorkerThreads();
    // Counts go in one place to the right, at k + 1, so that the running sum yields the start of
    // k's group directly; this is why there are size + 2 entries.
    std::unique_ptr<std::atomic<size_t>[]> next(new std::atomic<size_t>[At(size) + 2]);
    for (size_t k = 0; k < At(size) + 2; ++k) next[k].store(0, std::memory_order_relaxed);
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer u = first; u <= last; ++u)
            accepted(u, [&](Integer k) { Bump(next[At(k) + 1], threads > 1); });
    });
    std::vector<size_t> start(At(size) + 2, 0);
    for (size_t k = 1; k < start.size(); ++k) start[k] = start[k - 1] + next[k].load(std::memory_order_relaxed);
    // From here on next holds the write position of each group instead of a count.
    for (size_t k = 0; k + 1 < start.size(); ++k) next[k].store(start[k], std::memory_order_relaxed);
    std::vector<Integer> accepting(start.back());
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer u = first; u <= last; ++u)
            accepted(u, [&](Integer k) { accepting[Bump(next[At(k)], threads > 1)] = u; });
    });
    // One mark array per worker, allocated when the worker gets its first chunk. Entries are
    // stamped with k, so no clearing is needed between nodes.
    std::vector<std::vector<Integer>> marks(At(std::max<Integer>(threads, 1)));
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer worker) {
        std::vector<Integer>& mark = marks[At(worker)];
        if (mark.empty()) mark.assign(At(size) + 1, 0);
        for (Integer k = first; k <= last; ++k) {
            for (size_t t = start[At(k)]; t < start[At(k) + 1]; ++t) mark[At(accepting[t])] = k;
            LocalSet& rk = node[At(k)];
            const Integer* nh = rk.nh.begin();
            // Walking k's own list, not the gathered group, makes s2 independent of thread timing.
            // A thread writes the records of its own k alone, so no locking is needed.
            for (Integer l = 1; l <= rk.acts; ++l)
                if (nh[l] >= 1 && nh[l] <= size && mark[At(nh[l])] == k) StrongSet(rk, nh[l]);
        }
    });
}

/// The measures of the selection: for every node that may still become coarse, its fine
/// strong dependents plus its strong dependents (modes 1, 3) or neighbours (mode 2); -1
/// for every other node. A node turning fine raises the measure of each node whose strong
/// dependents hold it.
class Node::Selection {
public:
    // Computes the starting measures and the inverse of the s2 lists, so that a node turning fine
    // finds directly the measures it affects.
    explicit Selection(Node& n) : n_(n), key_(At(n.size) + 1, -1), start_(At(n.size) + 2, 0)
    {
        for (Integer r = 1; r <= n.size; ++r) {
            const LocalSet& rr = n.node[At(r)];
            if (n.ntype[At(r)] == kUndecided && MayBeCoarse(n.nact[At(r)]))
                key_[At(r)] = n.CountFine(r) + (COARSENING == 2 ? rr.acts : rr.tize);
            for (Integer l = 1; l <= rr.tize; ++l) ++start_[At(rr.s2[At(l)]) + 1];
        }
        for (size_t u = 1; u < start_.size(); ++u) start_[u] += start_[u - 1];
        on_.resize(start_.back());
        // A copy of the starts serves as write positions, since start_ itself is still needed for
        // lookups.
        std::vector<size_t> fill(start_.begin(), start_.end() - 1);
        for (Integer r = 1; r <= n.size; ++r) {
            const LocalSet& rr = n.node[At(r)];
            for (Integer l = 1; l <= rr.tize; ++l) on_[fill[At(rr.s2[At(l)])]++] = r;
        }
    }

    // The value -1 takes a node out of the contest for good: MadeFine raises no negative measure.
    void Retire(Integer p) { key_[At(p)] = -1; }
    void MadeFine(Integer u)
    {
        key_[At(u)] = -1;
        // A node with 4 strong dependents, one of them fine, has measure 4 + 1 = 5 in mode 1; when
        // a second dependent turns fine it rises to 6.
        for (size_t t = start_[At(u)]; t < start_[At(u) + 1]; ++t)
            if (key_[At(on_[t])] >= 0) ++key_[At(on_[t])];
    }

    /// GetNextC(p) from the kept measures.
    Integer Next(Integer p) const
    {
        // Starting from 0 with a strict comparison passes over decided nodes (-1) and nodes of
        // measure 0, and keeps the first of equal candidates. A result of 0 tells the caller to
        // pick elsewhere.
        Integer best = 0, max = 0;
        // Candidates are the neighbours of p's neighbours, so the next coarse node is sought two
        // steps away from p.
        const LocalSet& rp = n_.node[At(p)];
        const Integer* nh = rp.nh.begin();
        for (Integer l = 1; l <= rp.acts; ++l) {
            const Integer c = nh[l];
            if (!ScannedThrough(n_.nact[At(c)])) continue;
            const LocalSet& rc = n_.node[At(c)];
            const Integer* candidates = rc.nh.begin();
            for (Integer m = 1; m <= rc.acts; ++m) {
                const Integer lambda = key_[At(candidates[m])];
                if (lambda > max) {
                    // A measure this large ends the search at once, even if a larger one might
                    // follow.
                    if (lambda >= MAX_NEIGHBOUR) return candidates[m];
                    best = candidates[m];
                    max = lambda;
                }
            }
        }
        return best;
    }

private:
    Node& n_;
    std::vector<Integer> key_;
    std::vector<size_t> start_;  // the nodes whose s2 holds u: on_[start_[u] .. start_[u + 1])
    std::vector<Integer> on_;
};

// Sets *split to 1 if a node could be made coarse, else to 0, in which case rsw is left unwritten.
// Returns the last node made coarse after the first one, or 0 if the starting node was the only
// one.
Integer Node::MakeSplitting(Integer* split, Integer* rsw, Integer)
{
    startpoint = Pick();
    if (startpoint == 0) {
        *split = 0;
        return 0;
    }
    *split = 1;
    const Integer last = COARSENING >= 1 && COARSENING <= 3 ? SelectWithMeasure() : SelectWithoutMeasure();
    // Counting must wait until the splitting is complete. rsw[j] becomes the number of entries to
    // expect in interpolation row j: 1 for a coarse or Dirichlet node, otherwise its count of
    // coarse neighbours.
    ForRowChunks(size, WorkerThreads(), [&](Integer first, Integer end, Integer) {
        for (Integer j = first; j <= end; ++j)
            rsw[j] = (ntype[At(j)] == kCoarse || ntype[At(j)] == kDirichlet) ? 1 : CountCoarse(j);
    });
    return last;
}

Integer Node::SelectWithMeasure()
{
    // Built before the first node turns coarse; from then on each change of type must be reported
    // to it, or the measures drift away from ntype.
    Selection selection(*this);
    Integer cursor = startpoint, p = startpoint, last = 0;
    for (;;) {
        MakeCoarse(p);
        // Without this p would keep its measure and could be offered again by Next.
        selection.Retire(p);
        if (p != startpoint) last = p;
        // Comes before the search, so that the nodes just turned fine already count in the
        // measures.
        MarkFineAround(p, &selection);
        Integer next = selection.Next(p);
        if (next == 0) next = PickFrom(&cursor);
        if (next == 0) return last;
        p = next;
    }
}

// The loop for other values of COARSENING. There MarkFineAround changes nothing, so the loop goes
// on until no undecided node that may be coarse is left.
Integer Node::SelectWithoutMeasure()
{
    Integer p = startpoint, last = 0;
    for (;;) {
        MakeCoarse(p);
        if (p != startpoint) last = p;
        MarkFineAround(p, nullptr);
        Integer next = GetNextC(p);
        if (next == 0) next = Pick();
        if (next == 0) return last;
        p = next;
    }
}

// Turns the undecided nodes that depend strongly on p fine, so that they can interpolate from it.
// Modes 1 and 3 read them from s2; mode 2 takes the neighbours of p that have p in their own list.
// selection may be null when no measures are kept.
void Node::MarkFineAround(Integer p, Selection* selection)
{
    const LocalSet& rp = node[At(p)];
    auto makeFine = [&](Integer u) {
        ntype[At(u)] = kFine;
        if (selection) selection->MadeFine(u);
    };
    if (COARSENING == 1 || COARSENING == 3) {
        for (Integer l = 1; l <= rp.tize; ++l) {
            const Integer u = rp.s2[At(l)];
            if (ntype[At(u)] == kUndecided && MayBeFine(nact[At(u)])) makeFine(u);
        }
    } else if (COARSENING == 2) {
        for (Integer l = 1; l <= rp.acts; ++l) {
            const Integer u = rp.nh[At(l)];
            if (ntype[At(u)] == kUndecided && MayBeFine(nact[At(u)]) && Member(node[At(u)], p, 1)) makeFine(u);
        }
    }
}

// Pick with a memory: the selection does not turn decided nodes back to undecided, so what lies
// before *from need not be searched again.
Integer Node::PickFrom(Integer* from)
{
    for (Integer i = *from; i <= size; ++i)
        if (ntype[At(i)] == kUndecided && MayBeCoarse(nact[At(i)])) {
            *from = i;
            return i;
        }
    *from = size + 1;
    return Pick();  // nothing is left to pick: Pick reports the nodes that can only be fine
}

// Lowest-numbered undecided node that may be coarse, or 0. Before giving up it reports undecided
// nodes with nact 3 in errfile; they stay undecided.
Integer Node::Pick()
{
    for (Integer i = 1; i <= size; ++i)
        if (ntype[At(i)] == kUndecided && MayBeCoarse(nact[At(i)])) return i;
    for (Integer i = 1; i <= size; ++i)
        if (ntype[At(i)] == kUndecided && nact[At(i)] == 3)
            errfile << "Integer Node :: Pick(): Only Fine Grid Points ! " << ntype[At(i)] << " " << nact[At(i)]
                    << " " << size << " nh= " << node[At(i)].acts << std::endl;
    return 0;
}

// The same search as Selection::Next, but with the measure counted afresh for each candidate, so
// it needs no bookkeeping between calls.
Integer Node::GetNextC(Integer p)
{
    Integer best = 0, max = 0, s = 0;
    const LocalSet& rp = node[At(p)];
    for (Integer l = 1; l <= rp.acts; ++l) {
        const Integer c = rp.nh[At(l)];
        if (!ScannedThrough(nact[At(c)])) continue;
        const LocalSet& rc = node[At(c)];
        for (Integer m = 1; m <= rc.acts; ++m) {
            const Integer r = rc.nh[At(m)];
            if (ntype[At(r)] != kUndecided || !MayBeCoarse(nact[At(r)])) continue;
            // In other modes s stays 0 and the measure is the fine count alone.
            if (COARSENING == 1 || COARSENING == 3) s = node[At(r)].tize;
            else if (COARSENING == 2) s = node[At(r)].acts;
            const Integer lambda = CountFine(r) + s;
            if (lambda > max) {
                if (lambda >= MAX_NEIGHBOUR) return r;
                best = r;
                max = lambda;
            }
        }
    }
    return best;
}

// GetNextC for the repeated selection: it passes only through neighbours with nact 1 or -1, and a
// candidate also needs a positive h.
Integer Node::ReGetNextC(Integer p, Integer* h)
{
    Integer best = 0, max = 0, s = 0;
    const LocalSet& rp = node[At(p)];
    for (Integer l = 1; l <= rp.acts; ++l) {
        const Integer c = rp.nh[At(l)];
        if (nact[At(c)] != 1 && nact[At(c)] != -1) continue;
        const LocalSet& rc = node[At(c)];
        for (Integer m = 1; m <= rc.acts; ++m) {
            const Integer r = rc.nh[At(m)];
            if (ntype[At(r)] != kUndecided || nact[At(r)] <= 0 || h[r] <= 0) continue;
            if (COARSENING == 1 || COARSENING == 3) s = node[At(r)].tize;
            else if (COARSENING == 2) s = node[At(r)].acts;
            const Integer lambda = ReCountFine(r, h) + s;
            if (lambda > max) {
                if (lambda >= MAX_NEIGHBOUR) return r;
                best = r;
                max = lambda;
            }
        }
    }
    return best;
}

// The fine count of the selection measure runs over the strong dependents of i, so that
// the measure grows with the fine nodes that would interpolate from i.
Integer Node::CountFine(Integer i)
{
    const LocalSet& r = node[At(i)];
    Integer count = 0;
    for (Integer l = 1; l <= r.tize; ++l)
        if (ntype[At(r.s2[At(l)])] == kFine) ++count;
    return count;
}

Integer Node::ReCountFine(Integer i, Integer*) { return CountFine(i); }

// The set is emptied but keeps its storage, so one Set can serve many calls. The cast is needed
// because Insert is not const, although this overload changes the set alone.
void Node::GetNeighbour(Set& h, Integer p) const
{
    const LocalSet& r = node[At(p)];
    h.acts = 0;
    for (Integer l = 1; l <= r.acts; ++l) const_cast<Node*>(this)->Insert(h, r.nh[At(l)]);
}

void Node::GetNeighbourC(Set& h, Integer p) const
{
    const LocalSet& r = node[At(p)];
    h.acts = 0;
    for (Integer l = 1; l <= r.acts; ++l)
        if (ntype[At(r.nh[At(l)])] == kCoarse) const_cast<Node*>(this)->Insert(h, r.nh[At(l)]);
}

void Node::GetNeighbourF(Set& h, Integer p) const
{
    const LocalSet& r = node[At(p)];
    h.acts = 0;
    for (Integer l = 1; l <= r.acts; ++l)
        if (ntype[At(r.nh[At(l)])] == kFine) const_cast<Node*>(this)->Insert(h, r.nh[At(l)]);
}

// Returns 1 if p is found in the list chosen by q: 2 takes s1, 3 takes s2, other values nh. The
// search ends at the first entry not below p, so it relies on ascending order: in 3, 7, 9 a search
// for 5 stops at 7 and gives 0.
Integer Node::Member(const LocalSet& h, Integer p, Integer q) const
{
    if (h.size == 0) return 0;
    const Integer* list = h.nh.begin();
    Integer count = h.acts;
    if (q == 2) {
        list = h.s1.begin();
        count = h.rize;
    } else if (q == 3) {
        list = h.s2.begin();
        count = h.tize;
    }
    for (Integer l = h.search; l <= count; ++l) {
        const Integer e = list[l];
        if (e >= p) return e == p;
    }
    return 0;
}

// The caller must keep acts below size. Lists of neighbouring nodes lie back to back in the pool,
// so an entry too many would land in another node's list.
void Node::Insert(LocalSet& h, Integer p, Integer q)
{
    h.nh[At(++h.acts)] = p;
    if (q == 1) h.s1[At(++h.rize)] = p;
}

void Node::Insert(Set& h, Integer p)
{
    if (h.acts >= h.size) {
        // Capacity goes 0, 8, 24, 56; the extra element is the unused entry 0.
        h.size = h.size * 2 + 8;
        h.elem.resize(At(h.size) + 1, 0);
    }
    h.elem[At(++h.acts)] = p;
}

void Node::StrongSet(LocalSet& h, Integer p) { h.s2[At(++h.tize)] = p; }

namespace {

// Ascending order of v[1..n]. The lists hold node numbers, so any sort leaves the same
// list as the exchange sort; rows of level matrices are mostly sorted already.
void SortAscending(Integer* v, Integer n)
{
    if (n > 1 && !std::is_sorted(v + 1, v + 1 + n)) std::sort(v + 1, v + 1 + n);
}

}  // namespace

// Leaves s2 alone, since BuildDependents fills it later in the order of the sorted nh.
void Node::SortLocalSet(LocalSet& h)
{
    SortAscending(h.nh.begin(), h.acts);
    SortAscending(h.s1.begin(), h.rize);
}

Integer Node::CountCoarse(Integer p) const
{
    const LocalSet& r = node[At(p)];
    Integer count = 0;
    for (Integer l = 1; l <= r.acts; ++l)
        if (ntype[At(r.nh[At(l)])] == kCoarse) ++count;
    return count;
}

// Labels a coarse node with its own coarse number and a fine node with that of the first coarse
// node, in node order, that lists it as a neighbour. Needs cnn to be set; a fine node that no
// coarse node lists stays 0.
void Node::SetIndex()
{
    index.assign(At(size) + 1, 0);
    Set fine;
    for (Integer k = 1; k <= size; ++k) {
        if (ntype[At(k)] != kCoarse) continue;
        index[At(k)] = cnn[At(k)];
        GetNeighbourF(fine, k);
        for (Integer l = 1; l <= fine.acts; ++l) {
            const Integer f = fine.elem[At(l)];
            if (index[At(f)] == 0) index[At(f)] = cnn[At(k)];
        }
    }
}

EdgeRecord& Node::Edges(Integer p)
{
    // Edge storage is created at the first request, so graphs whose edges are not numbered do not
    // pay for it.
    if (edges.size() < At(size) + 1) edges.resize(At(size) + 1);
    return edges[At(p)];
}

// Gives each connected pair one number, starting at 1, stores it in the lists of both ends and
// returns how many were given. The triangle 1, 2, 3 gets 1 for (2,1), 2 for (3,1), 3 for (3,2).
// With coarse set it works on nhc and edc, otherwise on nh and edf.
Integer Node::NumberEdges(bool coarse)
{
    auto list = [&](Integer k) { return coarse ? Edges(k).nhc.data() : node[At(k)].nh.begin(); };
    auto numbers = [&](Integer k) -> std::vector<Integer>& { return coarse ? Edges(k).edc : Edges(k).edf; };
    auto count = [&](Integer k) { return coarse ? Edges(k).actc : node[At(k)].acts; };
    // Marks entries as unnumbered; -1 remains where only the smaller node lists the pair.
    for (Integer k = 1; k <= size; ++k) numbers(k).assign(At(count(k)) + 1, -1);
    Integer b = 1;
    for (Integer k = 1; k <= size; ++k) {
        for (Integer l = 1; l <= count(k); ++l) {
            const Integer j = list(k)[At(l)];
            // A pair is numbered from its larger node, so the rest of the list can be skipped.
            // This needs ascending lists.
            if (j >= k) break;
            numbers(k)[At(l)] = b;
            for (Integer m = 1; m <= count(j); ++m)
                if (list(j)[At(m)] == k) {
                    numbers(j)[At(m)] = b;
                    break;
                }
            ++b;
        }
    }
    return b - 1;
}

void Node::UpdateFineEdge() { NumberEdges(false); }

// Returns 0 if p2 is not in p1's list or no edges have been numbered, which is distinct from real
// numbers as they start at 1. An entry left unnumbered comes back as -1.
Integer Node::GetFineEdge(Integer p1, Integer p2) const
{
    if (At(p1) >= edges.size()) return 0;
    const LocalSet& r = node[At(p1)];
    const std::vector<Integer>& edf = edges[At(p1)].edf;
    for (Integer l = 1; l <= r.acts && At(l) < edf.size(); ++l)
        if (r.nh[At(l)] == p2) return edf[At(l)];
    return 0;
}

Integer Node::GetCoarseEdge(Integer p1, Integer p2) const
{
    if (At(p1) >= edges.size()) return 0;
    const EdgeRecord& e = edges[At(p1)];
    for (Integer l = 1; l <= e.actc && At(l) < e.edc.size(); ++l)
        if (e.nhc[At(l)] == p2) return e.edc[At(l)];
    return 0;
}

// Takes all nodes out of play; SetNewVisible can then bring chosen ones back.
void Node::UnVisible()
{
    for (Integer i = 1; i <= size; ++i) nact[At(i)] = 0;
}

void Node::ResetNewVisible()
{
    // Decided nodes get -1 instead of 0, so the neighbourhood searches still pass through them to
    // reach undecided nodes.
    for (Integer i = 1; i <= size; ++i) nact[At(i)] = ntype[At(i)] == kUndecided ? 0 : -1;
}

// Opens the nodes of list to both choices and those of list2 to the fine choice. The first loop
// must run first: a node in both lists then has 1 already and is not lowered to 4.
void Node::SetNewVisible(Integer* list, Integer nlist, Integer* list2, Integer nlist2)
{
    for (Integer l = 1; l <= nlist; ++l) nact[At(list[l])] = 1;
    for (Integer l = 1; l <= nlist2; ++l)
        if (nact[At(list2[l])] == 0) nact[At(list2[l])] = 4;
}

// Narrows the open nodes by h: 0 leaves the fine choice, 1 the coarse one, other values keep both.
// Nodes with another nact are not touched, so SetNewVisible has to come before.
void Node::ReDefineNewVisible(Integer* h)
{
    for (Integer i = 1; i <= size; ++i) {
        if (nact[At(i)] != 1) continue;
        if (h[i] == 0) nact[At(i)] = 3;
        else if (h[i] == 1) nact[At(i)] = 2;
    }
}

// Shortens the neighbour lists of the given nodes to neighbours still in play; a fine node also
// keeps its decided coarse neighbours, from which it interpolates. s1 and s2 are not shortened.
void Node::RestrictNeighborhood(Integer* list, Integer nlist)
{
    for (Integer l = 1; l <= nlist; ++l) {
        const Integer p = list[l];
        if (COARSENING != 1 && COARSENING != 2) {
            std::cout << "COARSENING != 1,2 NOT Implemented !" << std::endl;
            continue;
        }
        if (nact[At(p)] < 1) continue;
        LocalSet& r = node[At(p)];
        // Compacts in place: kept never passes m, so no unread entry is overwritten and the order
        // stays ascending if it was.
        Integer kept = 0;
        for (Integer m = 1; m <= r.acts; ++m) {
            const Integer u = r.nh[At(m)];
            const Integer v = nact[At(u)];
            if (v == 1 || v == 2 || (v == -1 && ntype[At(u)] == kCoarse && ntype[At(p)] == kFine))
                r.nh[At(++kept)] = u;
        }
        r.acts = kept;
    }
}

// A fine node without a coarse neighbour has nothing to interpolate from and becomes coarse.
// Changes take effect at once: of two such nodes coupled only to each other, the first turns
// coarse and the second then stays fine. Only ntype changes here, not cnn.
void Node::RemoveIsolatedNodes()
{
    for (Integer i = 1; i <= size; ++i)
        if (ntype[At(i)] == kFine && CountCoarse(i) == 0) ntype[At(i)] = kCoarse;
}

void Node::PrintSet(Integer p, const Set& h) const
{
    std::cout << "Set " << p << " : ";
    for (Integer l = 1; l <= h.acts; ++l) std::cout << "  " << h.elem[At(l)];
    std::cout << std::endl;
}

// Pick for the repeated selection, limited to nodes with nact 1 and a positive h.
Integer Node::RePick(Integer* h)
{
    for (Integer i = 1; i <= size; ++i)
        if (nact[At(i)] == 1 && ntype[At(i)] == kUndecided && h[i] > 0) return i;
    return 0;
}

// Runs the selection again on nodes in play, steered by h: a positive value admits a node as
// coarse, 0 lets it turn fine. Unlike MakeSplitting it fills no row counts, and *split tells
// whether a starting node was found.
void Node::ReMakeSplitting(Integer* split, Integer* h)
{
    startpoint = RePick(h);
    if (startpoint == 0) {
        *split = 0;
        return;
    }
    *split = 1;
    Integer p = startpoint;
    for (;;) {
        MakeCoarse(p);
        const LocalSet& rp = node[At(p)];
        const bool strong = COARSENING == 1 || COARSENING == 3;
        // In modes other than 1 to 3 the count is 0 and no neighbour turns fine.
        const Integer count = strong ? rp.tize : (COARSENING == 2 ? rp.acts : 0);
        for (Integer l = 1; l <= count; ++l) {
            const Integer u = strong ? rp.s2[At(l)] : rp.nh[At(l)];
            // A dependent with a positive h stays undecided here, so it can still be chosen as
            // coarse later in the loop.
            if (ntype[At(u)] == kUndecided && nact[At(u)] > 0 && h[u] == 0) ntype[At(u)] = kFine;
        }
        Integer next = ReGetNextC(p, h);
        if (next == 0) next = RePick(h);
        if (next == 0) return;
        p = next;
    }
}

void Node::Print() const
{
    // Writes entries 1 to size, 30 to a line; both tables need AllocateRecords to have run.
    auto table = [&](const std::vector<Integer>& v) {
        for (Integer i = 1; i <= size; ++i) {
            outfile << v[At(i)] << ",";
            if (i % 30 == 0) outfile << std::endl;
        }
        outfile << std::endl << std::endl;
    };
    outfile << "$$$ ----------- splitting ----------- $$$" << std::endl
            << "    1 ... fine grid node" << std::endl
            << "    2 ... coarse grid node" << std::endl
            << "    5 ... Dirichlet node" << std::endl
            << std::endl;
    table(ntype);
    outfile << "$$$ coarse node numbers" << std::endl << "    0 indicates a fine grid or Dirichlet node" << std::endl << std::endl;
    table(cnn);
}

}  // namespace RS_AMG
