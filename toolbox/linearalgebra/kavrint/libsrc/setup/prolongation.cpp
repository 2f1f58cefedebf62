#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <new>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

/// v when keep holds, else +0: the bits of v cleared, so that adding it changes no sum.
Double Kept(Double v, bool keep)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= -static_cast<uint64_t>(keep);
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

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

void SparseProlongation::CollectCouplings(const SparseMatrix& a, const Integer* types)
{
    coarseCouplings_ = CompressedRows(size);
    fineCouplings_ = CompressedRows(size);
    coarseCouplings_.Reserve(size_t(size) * 8);
    for (Integer k = 1; k <= size; ++k) {
        const Integer* column = a.RowColumns(k);
        const Double* value = a.RowValues(k);
        const Double dk = a.GetDiag(k);
        for (Integer l = 1; l <= a.GetRowSize(k); ++l) {
            if (column[l] < 1 || column[l] > size || !(value[l] * dk < 0)) continue;
            if (types[column[l]] == kCoarse) coarseCouplings_.Append(column[l], value[l]);
            else if (types[column[l]] == kFine && types[k] == kCoarse) fineCouplings_.Append(column[l], value[l]);
        }
        coarseCouplings_.EndRow(k);
        fineCouplings_.EndRow(k);
    }
}

void SparseProlongation::SplitNeighbours(const Node& np, Integer i)
{
    const LocalSet& r = np.GetRecord(i);
    const Integer* types = np.Types();
    const Integer* nh = r.nh.begin();
    fine_.clear();
    coarse_.clear();
    for (Integer l = 1; l <= r.acts; ++l) {
        if (types[nh[l]] == kCoarse) coarse_.push_back(nh[l]);
        else if (types[nh[l]] == kFine) fine_.push_back(nh[l]);
    }
}

void SparseProlongation::StandardWeights(const SparseMatrix& a, const Integer* cnn, Integer i)
{
    // Each needed row is scanned once against the marks of F_i and C_i.
    const std::vector<Integer>& fine = fine_;
    const std::vector<Integer>& coarse = coarse_;
    const Integer nf = static_cast<Integer>(fine.size()), nc = static_cast<Integer>(coarse.size());
    if (mark_.size() < At(a.GetSize()) + 1) mark_.assign(At(a.GetSize()) + 1, Mark());
    ++stamp_;
    const Integer fineStamp = 2 * stamp_, coarseStamp = 2 * stamp_ + 1;
    for (Integer f = 1; f <= nf; ++f) mark_[At(fine[At(f - 1)])] = {fineStamp, f};
    for (Integer l = 1; l <= nc; ++l) mark_[At(coarse[At(l - 1)])] = {coarseStamp, l};
    Double* S = WorkDoubles(nf);
    aik_.assign(At(nf) + 1, 0.0);
    aij_.assign(At(nc) + 1, 0.0);
    {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        for (Integer l = 1; l <= a.GetRowSize(i); ++l) {
            const Mark& m = mark_[At(column[l])];
            if (m.stamp == fineStamp) aik_[At(m.slot)] += value[l];
            else if (m.stamp == coarseStamp) aij_[At(m.slot)] += value[l];
        }
    }
    // A fine coupling a_ik is carried over to C_i through k's couplings of the sign
    // opposite to the diagonal only (for M-matrices these are all of them). Mixed signs on
    // coarse levels would otherwise let S_k + a_ik nearly cancel and give weights of many
    // times 1; a coupling that cannot be carried goes into the diagonal.
    // S_k: k's couplings of that sign to coarse nodes, those to C_i summed in k's row
    // order. Every such coupling is non-zero, so adding 0 for the others leaves S_k alone.
    for (Integer f = 1; f <= nf; ++f) {
        const Integer k = fine[At(f - 1)];
        Double s = 0;
        for (size_t t = coarseCouplings_.Begin(k); t < coarseCouplings_.End(k); ++t)
            s += Kept(coarseCouplings_.entry[t].value, mark_[At(coarseCouplings_.entry[t].column)].stamp == coarseStamp);
        S[f] = s;
    }
    const Double di = a.GetDiag(i);
    carried_.assign(At(nf) + 1, 0);  // slot 0 stands for nodes outside F_i
    for (Integer f = 1; f <= nf; ++f) carried_[At(f)] = S[f] != 0 && aik_[At(f)] * di < 0;
    Double D = 0;
    for (Integer f = 1; f <= nf; ++f) D += carried_[At(f)] ? aik_[At(f)] * aik_[At(f)] / (S[f] + aik_[At(f)]) : aik_[At(f)];
    // N_j over j's couplings of the sign opposite to its diagonal to carried nodes of F_i,
    // in j's row order: they are gathered first, then summed.
    SPRow& row = c.row[At(i)];
    for (Integer l = 1; l <= nc; ++l) {
        const Integer j = coarse[At(l - 1)];
        size_t hits = 0;
        if (terms_.size() < fineCouplings_.End(j) - fineCouplings_.Begin(j)) terms_.resize(fineCouplings_.End(j) - fineCouplings_.Begin(j));
        for (size_t t = fineCouplings_.Begin(j); t < fineCouplings_.End(j); ++t) {
            const Mark& m = mark_[At(fineCouplings_.entry[t].column)];
            const Integer f = m.slot & -static_cast<Integer>(m.stamp == fineStamp);  // 0 outside F_i
            terms_[hits] = {f, fineCouplings_.entry[t].value};
            hits += carried_[At(f)];
        }
        Double N = 0;
        for (size_t h = 0; h < hits; ++h) {
            const Integer f = terms_[h].slot;
            N += aik_[At(f)] * terms_[h].value / (S[f] + aik_[At(f)]);
        }
        const Double w = -(aij_[At(l)] + N) / (di + D);
        if (std::fabs(w) > EPS_INT) Insert(row, cnn[j], w);
    }
}

void SparseProlongation::CalcFineRow(const SparseMatrix& a, Node& np, Integer i, Integer* prol, Set& coarse)
{
    SPRow& row = c.row[At(i)];
    np.GetNeighbourC(coarse, i);
    if (coarse.acts == 0) return;
    auto cnn = [&](Integer j) { return np.CoarseNodeNumber(j); };
    switch (INTERPOLATION) {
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
        const Integer* types = np.Types();
        const Integer* cnn = np.CoarseNumbers();
        if (INTERPOLATION == 1) CollectCouplings(a, types);
        Set fine, coarse;
        for (Integer i = 1; i <= size; ++i) {
            if (types[i] == kCoarse) {
                Insert(c.row[At(i)], cnn[i], 1.0);
                if (INTERPOLATION == 4) {
                    np.GetNeighbourF(fine, i);
                    for (Integer l = 1; l <= fine.acts; ++l) {
                        const Integer k = fine.elem[At(l)];
                        if (np.GetIndex(k) == np.GetIndex(i)) Insert(c.row[At(i)], cnn[i], 1.0);
                    }
                }
            } else if (types[i] == kFine && INTERPOLATION == 1) {
                SplitNeighbours(np, i);
                if (!coarse_.empty()) StandardWeights(a, cnn, i);
            } else if (types[i] == kFine && INTERPOLATION != 4) {
                CalcFineRow(a, np, i, prol, coarse);
            }
        }
        coarseCouplings_ = fineCouplings_ = CompressedRows();
    }
    if (SHOW_DISPLAY > 1) Print();
}

void SparseProlongation::CoarseMatrix(const Matrix& m, Matrix& mh)
{
    const SparseMatrix& a = AsSparse(m);
    SparseMatrix& ah = AsSparse(mh);
    const Integer nc = ah.GetSize();
    // P by rows in column order, and its transpose: for each coarse column I the fine rows
    // j in ascending order with their weights.
    CompressedRows p(size), pt(nc);
    for (Integer j = 1; j <= size; ++j) {
        ForEach(j, [&](Integer I, Double w) {
            if (I < 1 || I > nc) return;
            p.Append(I, w);
            pt.Count(I);
        });
        p.EndRow(j);
    }
    pt.Distribute();
    for (Integer j = 1; j <= size; ++j)
        for (size_t s = p.Begin(j); s < p.End(j); ++s) pt.Place(p.entry[s].column, j, p.entry[s].value);
    // A P row by row: the columns in the order they first appear, each the sum over the
    // row's entries in storage order. Then every coarse row of P^T (A P) over the fine rows
    // in ascending order, its columns sorted.
    RowSums sums(nc);
    CompressedRows ap(size);
    ap.Reserve(p.entry.size() * 8);
    for (Integer j = 1; j <= size; ++j) {
        sums.Start();
        const Integer* column = a.RowColumns(j);
        const Double* value = a.RowValues(j);
        for (Integer l = 1; l <= a.GetRowSize(j); ++l) {
            const Integer col = column[l];
            if (col < 1 || col > size) continue;
            const Double v = value[l];
            for (size_t s = p.Begin(col); s < p.End(col); ++s) sums.Add(p.entry[s].column, v * p.entry[s].value);
        }
        for (Integer J : sums) ap.Append(J, sums.Take(J));
        ap.EndRow(j);
    }
    const Double f = INTERPOLATION == 4 ? 0.5 : 1.0;
    for (Integer I = 1; I <= nc; ++I) {
        sums.Start();
        for (size_t t = pt.Begin(I); t < pt.End(I); ++t) {
            const Integer j = pt.entry[t].column;
            const Double w = pt.entry[t].value;
            for (size_t s = ap.Begin(j); s < ap.End(j); ++s) sums.Add(ap.entry[s].column, w * ap.entry[s].value);
        }
        sums.Sort();
        ah.SetRowSize(I, static_cast<Integer>(sums.Count()));
        for (Integer J : sums) ah.SetValue(I, J, f * sums.Take(J));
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
