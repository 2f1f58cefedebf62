#include "setup/prolongation.h"

#include <cmath>
#include <algorithm>
#include <new>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

SparseMatrix& AsSparse(Matrix& a) { return dynamic_cast<SparseMatrix&>(a.GetMatrix()); }
const SparseMatrix& AsSparse(const Matrix& a) { return dynamic_cast<const SparseMatrix&>(a.GetMatrix()); }

}  // namespace

Prolongation::Prolongation(Integer s, Integer t) : size(s), nsize(s)
{
    if (t != 0) {
        bsize = t;
        nsize = s * t;
    }
}

SparseProlongation::SparseProlongation(Integer s, const Integer* rsw) : Prolongation(s, 0)
{
    try {
        c.row.resize(At(s) + 1);
        for (Integer i = 1; i <= s; ++i) {
            SPRow& r = c.row[At(i)];
            r.size = rsw && rsw[i] > 0 ? rsw[i] : 0;
            r.val.assign(At(r.size) + 1, 0.0);
            r.pos.assign(At(r.size) + 1, 0);
            r.ind.assign(At(r.size) + 1, 0);
        }
        if (s >= 0 && c.row.empty()) c.row.resize(1);
        c.row[0].ind.assign(1, 0);
    } catch (const std::bad_alloc&) {
        Fatal({"... error in memory allocation", "... exit in RS_AMG::SparseProlongation::SparseProlongation"});
    }
}

void SparseProlongation::Alloc(SPRow& h)
{
    const size_t n = At(h.size) + 101;
    h.val.resize(n, 0.0);
    h.pos.resize(n, 0);
    h.ind.resize(n, 0);
    h.size += 100;
}

void SparseProlongation::Insert(SPRow& h, Integer j, Double val)
{
    auto newSlot = [&](Integer next) {
        if (h.acts == h.size) Alloc(h);
        const Integer s = ++h.acts;
        h.pos[At(s)] = j;
        h.val[At(s)] = val;
        h.ind[At(s)] = next;
        return s;
    };
    if (h.acts == 0) {
        if (h.ind.empty()) h.ind.assign(1, 0);
        h.ind[0] = newSlot(0);
        return;
    }
    Integer prev = 0;
    for (Integer s = h.ind[0]; s != 0; prev = s, s = h.ind[At(s)]) {
        if (h.pos[At(s)] == j) {
            h.val[At(s)] += val;
            return;
        }
        if (h.pos[At(s)] > j) {
            const Integer n = newSlot(s);
            h.ind[At(prev)] = n;  // prev 0 links the new head through ind[0]
            return;
        }
    }
    h.ind[At(prev)] = newSlot(0);
}

void SparseProlongation::SparseVecAdd(SPRow& h, const SPRow& g, Double val)
{
    Integer sh = h.acts ? h.ind[0] : 0;
    for (Integer sg = g.acts ? g.ind[0] : 0; sg != 0; sg = g.ind[At(sg)]) {
        const Integer col = g.pos[At(sg)];
        while (sh != 0 && h.pos[At(sh)] < col) sh = h.ind[At(sh)];
        if (sh != 0 && h.pos[At(sh)] == col) h.val[At(sh)] += val * g.val[At(sg)];
        else Insert(h, col, val * g.val[At(sg)]);
    }
}

Double SparseProlongation::Get(Integer i, Integer j) const
{
    Double w = 0;
    ForEach(i, [&](Integer col, Double v) {
        if (col == j) w = v;
    });
    return w;
}

void SparseProlongation::Mult(const Vector& uu, Vector& vv) const
{
    const Double* u = VectorData(uu, 0, "RS_AMG::SparseProlongation::Mult");
    Double* v = VectorData(vv, size, "RS_AMG::SparseProlongation::Mult");
    for (Integer i = 1; i <= size; ++i) {
        const SPRow& r = c.row[At(i)];
        Double s = 0;
        for (Integer k = 1; k <= r.acts; ++k) s += r.val[At(k)] * u[r.pos[At(k)]];
        v[i] = s;
    }
}

void SparseProlongation::MultT(const Vector& uu, Vector& vv) const
{
    const Double* u = VectorData(uu, size, "RS_AMG::SparseProlongation::MultT");
    Double* v = VectorData(vv, 0, "RS_AMG::SparseProlongation::MultT");
    for (Integer i = 1; i <= size; ++i) {
        const SPRow& r = c.row[At(i)];
        for (Integer k = 1; k <= r.acts; ++k) v[r.pos[At(k)]] += r.val[At(k)] * u[i];
    }
}

void SparseProlongation::Print() const
{
    outfile << "$$$ ----------- prolongation operator ----------- $$$" << std::endl;
    for (Integer i = 1; i <= size; ++i) {
        outfile << "*** point " << i << std::endl;
        ForEach(i, [](Integer, Double w) { outfile << w << ","; });
        outfile << std::endl;
        ForEach(i, [](Integer col, Double) { outfile << col << ","; });
        outfile << std::endl;
    }
    outfile << std::endl;
}

Double SparseProlongation::Computecij(const Set& h, const SparseMatrix& a, Integer i, Integer j, const Double* sum) const
{
    Double n = 0;
    for (Integer l = 1; l <= h.acts; ++l) {
        const Integer k = h.elem[At(l)];
        const Double aik = *a.Fetch(i, k);
        if (std::fabs(sum[k] + aik) > 1e-20) n += aik * *a.Fetch(j, k) / (sum[k] + aik);
    }
    return n;
}

void SparseProlongation::CalcFineRow(const SparseMatrix& a, Node& np, Integer i, Integer* prol, Set& fine, Set& coarse)
{
    SPRow& row = c.row[At(i)];
    np.GetNeighbourC(coarse, i);
    if (coarse.acts == 0) return;
    auto cnn = [&](Integer j) { return np.CoarseNodeNumber(j); };
    switch (INTERPOLATION) {
    case 1: {
        // Each needed row is scanned once against markers of the sets F_i and C_i.
        np.GetNeighbourF(fine, i);
        if (mark_.size() < At(a.GetSize()) + 1) {
            mark_.assign(At(a.GetSize()) + 1, 0);
            slot_.assign(At(a.GetSize()) + 1, 0);
        }
        ++stamp_;
        const Integer fineStamp = 2 * stamp_, coarseStamp = 2 * stamp_ + 1;
        for (Integer f = 1; f <= fine.acts; ++f) {
            mark_[At(fine.elem[At(f)])] = fineStamp;
            slot_[At(fine.elem[At(f)])] = f;
        }
        for (Integer l = 1; l <= coarse.acts; ++l) {
            mark_[At(coarse.elem[At(l)])] = coarseStamp;
            slot_[At(coarse.elem[At(l)])] = l;
        }
        Double* S = WorkDoubles(fine.acts);
        std::vector<Double>& aik = aik_;
        std::vector<Double>& aij = aij_;
        aik.assign(At(fine.acts) + 1, 0.0);
        aij.assign(At(coarse.acts) + 1, 0.0);
        for (Integer l = 1; l <= a.GetRowSize(i); ++l) {
            const Integer col = a.Pos(i, l);
            if (mark_[At(col)] == fineStamp) aik[At(slot_[At(col)])] += a.Get(i, l);
            else if (mark_[At(col)] == coarseStamp) aij[At(slot_[At(col)])] += a.Get(i, l);
        }
        // A fine coupling a_ik is carried over to C_i through k's couplings of the sign
        // opposite to the diagonal only (for M-matrices these are all of them). Mixed
        // signs on coarse levels would otherwise let S_k + a_ik nearly cancel and give
        // weights of many times 1; a coupling that cannot be carried goes into the
        // diagonal.
        auto opposes = [&](Double v, Integer row) { return v * a.GetDiag(row) < 0; };
        for (Integer f = 1; f <= fine.acts; ++f) {
            const Integer k = fine.elem[At(f)];
            Double s = 0;
            for (Integer l = 1; l <= a.GetRowSize(k); ++l)
                if (mark_[At(a.Pos(k, l))] == coarseStamp && opposes(a.Get(k, l), k)) s += a.Get(k, l);
            S[f] = s;
        }
        auto carried = [&](Integer f) { return S[f] != 0 && opposes(aik[At(f)], i); };
        Double D = 0;
        for (Integer f = 1; f <= fine.acts; ++f)
            D += carried(f) ? aik[At(f)] * aik[At(f)] / (S[f] + aik[At(f)]) : aik[At(f)];
        const Double d = a.GetDiag(i);
        for (Integer l = 1; l <= coarse.acts; ++l) {
            const Integer j = coarse.elem[At(l)];
            Double N = 0;
            for (Integer q = 1; q <= a.GetRowSize(j); ++q) {
                const Integer col = a.Pos(j, q);
                if (mark_[At(col)] != fineStamp) continue;
                const Integer f = slot_[At(col)];
                if (carried(f) && opposes(a.Get(j, q), j)) N += aik[At(f)] * a.Get(j, q) / (S[f] + aik[At(f)]);
            }
            const Double w = -(aij[At(l)] + N) / (d + D);
            if (std::fabs(w) > EPS_INT) Insert(row, cnn(j), w);
        }
        break;
    }
    case 2: {
        Double s = 0;
        for (Integer l = 1; l <= coarse.acts; ++l) s += *a.Fetch(i, coarse.elem[At(l)]);
        for (Integer l = 1; l <= coarse.acts; ++l) {
            const Double w = *a.Fetch(i, coarse.elem[At(l)]) / s;
            if (std::fabs(w) > EPS_INT) Insert(row, cnn(coarse.elem[At(l)]), w);
        }
        break;
    }
    case 3:
        for (Integer l = 1; l <= coarse.acts; ++l) Insert(row, cnn(coarse.elem[At(l)]), 1.0 / coarse.acts);
        break;
    case 5: {
        // Without a flag array every fine node takes the equal weights of its strongest
        // coarse couplings.
        if (prol && prol[i] == 2) {
            Double s = 0;
            for (Integer l = 1; l <= coarse.acts; ++l) s += *a.Fetch(i, coarse.elem[At(l)]);
            for (Integer l = 1; l <= coarse.acts; ++l) {
                const Double w = *a.Fetch(i, coarse.elem[At(l)]) / s;
                if (w > EPS_INT) Insert(row, cnn(coarse.elem[At(l)]), w);
            }
        } else {
            Double t = 0;
            for (Integer l = 1; l <= coarse.acts; ++l) t = std::fmax(t, std::fabs(*a.Fetch(i, coarse.elem[At(l)])));
            t *= 0.1;
            Integer n = 0;
            for (Integer l = 1; l <= coarse.acts; ++l)
                if (std::fabs(*a.Fetch(i, coarse.elem[At(l)])) > t) ++n;
            for (Integer l = 1; l <= coarse.acts; ++l)
                if (std::fabs(*a.Fetch(i, coarse.elem[At(l)])) > t) Insert(row, cnn(coarse.elem[At(l)]), 1.0 / n);
        }
        break;
    }
    default:
        break;
    }
}

void SparseProlongation::CalcEdges(Node& np)
{
    Set nb;
    for (Integer k = 1; k <= np.GetSize(); ++k) {
        np.GetNeighbour(nb, k);
        for (Integer l = 1; l <= nb.acts; ++l) {
            const Integer j = nb.elem[At(l)];
            const Integer e = np.GetFineEdge(k, j);
            const Integer Ik = np.GetIndex(k), Ij = np.GetIndex(j);
            if (e < 1 || e > size || Ik == Ij || c.row[At(e)].acts != 0) continue;
            const bool plus = (j < k && Ij < Ik) || (k < j && Ik < Ij);
            Insert(c.row[At(e)], np.GetCoarseEdge(Ik, Ij), plus ? 1.0 : -1.0);
        }
    }
}

void SparseProlongation::Calc(const Matrix& m, Node& np, Integer* prol)
{
    if (m.GetSize() != np.GetSize()) {
        CalcEdges(np);
    } else if (INTERPOLATION >= 1 && INTERPOLATION <= 5) {
        const SparseMatrix& a = AsSparse(m);
        Set fine, coarse;
        for (Integer i = 1; i <= size; ++i) {
            if (np.IsCoarse(i)) {
                Insert(c.row[At(i)], np.CoarseNodeNumber(i), 1.0);
                if (INTERPOLATION == 4) {
                    np.GetNeighbourF(fine, i);
                    for (Integer l = 1; l <= fine.acts; ++l) {
                        const Integer k = fine.elem[At(l)];
                        if (np.GetIndex(k) == np.GetIndex(i)) Insert(c.row[At(i)], np.CoarseNodeNumber(i), 1.0);
                    }
                }
            } else if (np.IsFine(i) && INTERPOLATION != 4) {
                CalcFineRow(a, np, i, prol, fine, coarse);
            }
        }
    }
    if (SHOW_DISPLAY > 1) Print();
}

void SparseProlongation::CoarseMatrix(const Matrix& m, Matrix& mh)
{
    const SparseMatrix& a = AsSparse(m);
    SparseMatrix& ah = AsSparse(mh);
    const Integer nc = ah.GetSize();
    // A P row by row (columns scattered into a dense accumulator), then P^T (A P) through
    // the transpose pattern of P; every coarse row comes out in ascending column order.
    std::vector<Double> acc(At(nc) + 1, 0.0);
    std::vector<Integer> mark(At(nc) + 1, 0);
    std::vector<Integer> cols;
    std::vector<std::vector<std::pair<Integer, Double>>> ap(At(size) + 1);
    for (Integer j = 1; j <= size; ++j) {
        cols.clear();
        for (Integer l = 1; l <= a.GetRowSize(j); ++l) {
            const Integer col = a.Pos(j, l);
            const Double v = a.Get(j, l);
            if (col < 1 || col > size) continue;
            ForEach(col, [&](Integer J, Double w) {
                if (J < 1 || J > nc) return;
                if (mark[At(J)] != j) {
                    mark[At(J)] = j;
                    acc[At(J)] = 0;
                    cols.push_back(J);
                }
                acc[At(J)] += v * w;
            });
        }
        auto& out = ap[At(j)];
        out.reserve(cols.size());
        for (Integer J : cols) out.emplace_back(J, acc[At(J)]);
    }
    // Transpose pattern of P: for each coarse column I, the fine rows with their weights.
    std::vector<std::vector<std::pair<Integer, Double>>> pt(At(nc) + 1);
    for (Integer j = 1; j <= size; ++j)
        ForEach(j, [&](Integer I, Double w) {
            if (I >= 1 && I <= nc) pt[At(I)].emplace_back(j, w);
        });
    const Double f = INTERPOLATION == 4 ? 0.5 : 1.0;
    std::fill(mark.begin(), mark.end(), 0);
    for (Integer I = 1; I <= nc; ++I) {
        cols.clear();
        for (const auto& [j, w] : pt[At(I)])
            for (const auto& [J, v] : ap[At(j)]) {
                if (mark[At(J)] != I) {
                    mark[At(J)] = I;
                    acc[At(J)] = 0;
                    cols.push_back(J);
                }
                acc[At(J)] += w * v;
            }
        std::sort(cols.begin(), cols.end());
        ah.SetRowSize(I, static_cast<Integer>(cols.size()));
        for (Integer J : cols) ah.SetValue(I, J, f * acc[At(J)]);
    }
}

void SparseProlongation::CopyMatrix(const SPro& bh, Matrix& mh)
{
    SparseMatrix& ah = AsSparse(mh);
    const Double f = INTERPOLATION == 4 ? 0.5 : 1.0;
    for (Integer I = 1; I <= ah.GetSize() && At(I) < bh.row.size(); ++I) {
        const SPRow& r = bh.row[At(I)];
        ah.SetRowSize(I, r.acts);
        for (Integer s = r.acts ? r.ind[0] : 0; s != 0; s = r.ind[At(s)]) ah.SetValue(I, r.pos[At(s)], f * r.val[At(s)]);
    }
}

}  // namespace RS_AMG
