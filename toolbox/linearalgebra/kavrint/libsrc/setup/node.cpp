#include "setup/node.h"

#include <iostream>
#include <new>
#include <utility>

namespace RS_AMG {

namespace {

bool MayBeCoarse(Integer nact) { return nact == 1 || nact == 2; }
bool MayBeFine(Integer nact) { return nact == 1 || nact > 2; }
bool ScannedThrough(Integer nact) { return nact == 1 || nact == 2 || nact == 3 || nact == -1; }

}  // namespace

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

void Node::AllocateRecord(Integer i, Integer m)
{
    LocalSet& r = node[At(i)];
    r.nh.assign(At(m) + 1, 0);
    r.s1.assign(At(m) + 1, 0);
    r.s2.assign(At(m) + 1, 0);
    r.size = m - 1;
    r.tize = r.rize = r.acts = 0;
    r.search = 1;
}

void Node::BuildDependents()
{
    for (Integer k = 1; k <= size; ++k) {
        const LocalSet& rk = node[At(k)];
        for (Integer l = 1; l <= rk.acts; ++l) {
            const Integer u = rk.nh[At(l)];
            if (Member(node[At(u)], k, 2)) StrongSet(node[At(k)], u);
        }
    }
}

Integer Node::MakeSplitting(Integer* split, Integer* rsw, Integer)
{
    startpoint = Pick();
    if (startpoint == 0) {
        *split = 0;
        return 0;
    }
    *split = 1;
    Integer p = startpoint;
    Integer last = 0;
    for (;;) {
        MakeCoarse(p);
        if (p != startpoint) last = p;
        const LocalSet& rp = node[At(p)];
        if (COARSENING == 1 || COARSENING == 3) {
            for (Integer l = 1; l <= rp.tize; ++l) {
                const Integer u = rp.s2[At(l)];
                if (ntype[At(u)] == kUndecided && MayBeFine(nact[At(u)])) ntype[At(u)] = kFine;
            }
        } else if (COARSENING == 2) {
            for (Integer l = 1; l <= rp.acts; ++l) {
                const Integer u = rp.nh[At(l)];
                if (ntype[At(u)] == kUndecided && MayBeFine(nact[At(u)]) && Member(node[At(u)], p, 1))
                    ntype[At(u)] = kFine;
            }
        }
        Integer next = GetNextC(p);
        if (next == 0) next = Pick();
        if (next == 0) break;
        p = next;
    }
    for (Integer j = 1; j <= size; ++j)
        rsw[j] = (ntype[At(j)] == kCoarse || ntype[At(j)] == kDirichlet) ? 1 : CountCoarse(j);
    return last;
}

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

Integer Node::Member(const LocalSet& h, Integer p, Integer q) const
{
    if (h.size == 0) return 0;
    const std::vector<Integer>* list = &h.nh;
    Integer count = h.acts;
    if (q == 2) {
        list = &h.s1;
        count = h.rize;
    } else if (q == 3) {
        list = &h.s2;
        count = h.tize;
    }
    for (Integer l = h.search; l <= count; ++l) {
        const Integer e = (*list)[At(l)];
        if (e >= p) return e == p;
    }
    return 0;
}

void Node::Insert(LocalSet& h, Integer p, Integer q)
{
    h.nh[At(++h.acts)] = p;
    if (q == 1) h.s1[At(++h.rize)] = p;
}

void Node::Insert(Set& h, Integer p)
{
    if (h.acts >= h.size) {
        h.size = h.size * 2 + 8;
        h.elem.resize(At(h.size) + 1, 0);
    }
    h.elem[At(++h.acts)] = p;
}

void Node::StrongSet(LocalSet& h, Integer p) { h.s2[At(++h.tize)] = p; }

namespace {

void ExchangeSort(std::vector<Integer>& v, Integer n)
{
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (Integer l = 1; l < n; ++l)
            if (v[static_cast<size_t>(l)] > v[static_cast<size_t>(l) + 1]) {
                std::swap(v[static_cast<size_t>(l)], v[static_cast<size_t>(l) + 1]);
                exchanged = true;
            }
    }
}

}  // namespace

void Node::SortLocalSet(LocalSet& h)
{
    ExchangeSort(h.nh, h.acts);
    ExchangeSort(h.s1, h.rize);
}

Integer Node::CountCoarse(Integer p) const
{
    const LocalSet& r = node[At(p)];
    Integer count = 0;
    for (Integer l = 1; l <= r.acts; ++l)
        if (ntype[At(r.nh[At(l)])] == kCoarse) ++count;
    return count;
}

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

Integer Node::NumberEdges(bool coarse)
{
    auto list = [&](Integer k) -> std::vector<Integer>& { return coarse ? node[At(k)].nhc : node[At(k)].nh; };
    auto edges = [&](Integer k) -> std::vector<Integer>& { return coarse ? node[At(k)].edc : node[At(k)].edf; };
    auto count = [&](Integer k) { return coarse ? node[At(k)].actc : node[At(k)].acts; };
    for (Integer k = 1; k <= size; ++k) edges(k).assign(At(count(k)) + 1, -1);
    Integer b = 1;
    for (Integer k = 1; k <= size; ++k) {
        for (Integer l = 1; l <= count(k); ++l) {
            const Integer j = list(k)[At(l)];
            if (j >= k) break;
            edges(k)[At(l)] = b;
            for (Integer m = 1; m <= count(j); ++m)
                if (list(j)[At(m)] == k) {
                    edges(j)[At(m)] = b;
                    break;
                }
            ++b;
        }
    }
    return b - 1;
}

void Node::UpdateFineEdge() { NumberEdges(false); }

Integer Node::GetFineEdge(Integer p1, Integer p2) const
{
    const LocalSet& r = node[At(p1)];
    for (Integer l = 1; l <= r.acts && At(l) < r.edf.size(); ++l)
        if (r.nh[At(l)] == p2) return r.edf[At(l)];
    return 0;
}

Integer Node::GetCoarseEdge(Integer p1, Integer p2) const
{
    const LocalSet& r = node[At(p1)];
    for (Integer l = 1; l <= r.actc && At(l) < r.edc.size(); ++l)
        if (r.nhc[At(l)] == p2) return r.edc[At(l)];
    return 0;
}

void Node::UnVisible()
{
    for (Integer i = 1; i <= size; ++i) nact[At(i)] = 0;
}

void Node::ResetNewVisible()
{
    for (Integer i = 1; i <= size; ++i) nact[At(i)] = ntype[At(i)] == kUndecided ? 0 : -1;
}

void Node::SetNewVisible(Integer* list, Integer nlist, Integer* list2, Integer nlist2)
{
    for (Integer l = 1; l <= nlist; ++l) nact[At(list[l])] = 1;
    for (Integer l = 1; l <= nlist2; ++l)
        if (nact[At(list2[l])] == 0) nact[At(list2[l])] = 4;
}

void Node::ReDefineNewVisible(Integer* h)
{
    for (Integer i = 1; i <= size; ++i) {
        if (nact[At(i)] != 1) continue;
        if (h[i] == 0) nact[At(i)] = 3;
        else if (h[i] == 1) nact[At(i)] = 2;
    }
}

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

Integer Node::RePick(Integer* h)
{
    for (Integer i = 1; i <= size; ++i)
        if (nact[At(i)] == 1 && ntype[At(i)] == kUndecided && h[i] > 0) return i;
    return 0;
}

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
        const Integer count = strong ? rp.tize : (COARSENING == 2 ? rp.acts : 0);
        for (Integer l = 1; l <= count; ++l) {
            const Integer u = strong ? rp.s2[At(l)] : rp.nh[At(l)];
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
