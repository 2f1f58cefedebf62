#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"

#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

/// Rows 1..rows of a sparse product into `out`, by chunks on the worker threads (each with
/// its row sums of `sums`): terms(r, add) hands row r's terms to add(column, term); the row
/// keeps each column's sum of its terms in their order, its columns in the order of their
/// first terms or, when sorted, ascending, every sum times *factor when factor is given.
template <class Terms>
void SumRows(Integer rows, Integer threads, std::vector<RowSums>& sums, bool sorted, const Double* factor,
             ChunkedRows& out, const Terms& terms)
{
    // A worker builds each chunk in its own growing rows and keeps an exact copy.
    std::vector<CompressedRows> building(sums.size());
    ForRowChunks(rows, threads, [&](Integer first, Integer last, Integer worker) {
        RowSums& row = sums[At(worker)];
        CompressedRows& build = building[At(worker)];
        build.start.assign(At(last - first) + 2, 0);
        build.entry.clear();
        for (Integer r = first; r <= last; ++r) {
            row.Start();
            terms(r, [&row](Integer column, Double term) { row.Add(column, term); });
            if (sorted) row.Sort();
            for (Integer J : row) build.Append(J, factor ? *factor * row.Take(J) : row.Take(J));
            build.EndRow(r - first + 1);
        }
        CompressedRows& chunk = out.Chunk(first, last);
        chunk.start = build.start;
        chunk.entry.assign(build.entry.begin(), build.entry.end());
    });
}

const SparseMatrix& AsSparse(const Matrix& a) { return dynamic_cast<const SparseMatrix&>(a.GetMatrix()); }


/// P by rows in column order (p) and its transpose (pt: for each coarse column I the fine
/// rows j in ascending order with their weights), the columns limited to 1..nc. Both are
/// counted, then filled on the workers; a row of the transpose is filled in any order and
/// then sorted by its (distinct) j.
void InterpolationRows(const SparseProlongation& P, Integer nc, Integer threads, CompressedRows& p, CompressedRows& pt)
{
    const Integer size = P.GetSize();
    p = CompressedRows(size);
    pt = CompressedRows(nc);
    std::unique_ptr<std::atomic<size_t>[]> place(new std::atomic<size_t>[At(nc) + 1]);
    for (Integer I = 0; I <= nc; ++I) place[At(I)].store(0, std::memory_order_relaxed);
    auto inRange = [nc](Integer I) { return I >= 1 && I <= nc; };
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer j = first; j <= last; ++j) {
            size_t count = 0;
            P.ForEach(j, [&](Integer I, Double) {
                if (!inRange(I)) return;
                ++count;
                Bump(place[At(I)], threads > 1);
            });
            p.start[At(j)] = count;
        }
    });
    for (Integer j = 1; j <= size; ++j) p.start[At(j)] += p.start[At(j) - 1];
    for (Integer I = 1; I <= nc; ++I) {
        pt.start[At(I)] = pt.start[At(I) - 1] + place[At(I)].load(std::memory_order_relaxed);
        place[At(I)].store(pt.start[At(I) - 1], std::memory_order_relaxed);
    }
    p.entry.resize(p.start.back());
    pt.entry.resize(pt.start.back());
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer j = first; j <= last; ++j) {
            CompressedRows::Entry* row = p.entry.data() + p.Begin(j);
            P.ForEach(j, [&](Integer I, Double w) {
                if (!inRange(I)) return;
                *row++ = {I, w};
                pt.entry[Bump(place[At(I)], threads > 1)] = {j, w};
            });
        }
    });
    auto byColumn = [](const CompressedRows::Entry& x, const CompressedRows::Entry& y) { return x.column < y.column; };
    ForRowChunks(nc, threads, [&](Integer first, Integer last, Integer) {
        for (Integer I = first; I <= last; ++I)
            std::sort(pt.entry.begin() + static_cast<std::ptrdiff_t>(pt.Begin(I)),
                      pt.entry.begin() + static_cast<std::ptrdiff_t>(pt.End(I)), byColumn);
    });
}

/// The rows of P^T a P (coarse columns 1..nc): a P row by row, the columns in the order they
/// first appear, each the sum over the row's entries in storage order; then every coarse row
/// over the fine rows in ascending order, its columns sorted. Everything but the result is
/// given back on return.
ChunkedRows GalerkinRows(const SparseMatrix& a, const SparseProlongation& P, Integer nc, Integer threads)
{
    const Integer size = P.GetSize();
    CompressedRows p, pt;
    InterpolationRows(P, nc, threads, p, pt);
    std::vector<RowSums> sums(At(threads), RowSums(nc));
    ChunkedRows ap(size, RowGrain(size, threads));
    SumRows(size, threads, sums, false, nullptr, ap, [&](Integer j, auto add) {
        const Integer* column = a.RowColumns(j);
        const Double* value = a.RowValues(j);
        for (Integer l = 1; l <= a.GetRowSize(j); ++l) {
            const Integer col = column[l];
            if (col < 1 || col > size) continue;
            const Double v = value[l];
            for (size_t s = p.Begin(col), end = p.End(col); s < end; ++s) add(p.entry[s].column, v * p.entry[s].value);
        }
    });
    const Double f = INTERPOLATION == 4 ? 0.5 : 1.0;
    ChunkedRows coarse(nc, RowGrain(nc, threads));
    SumRows(nc, threads, sums, true, &f, coarse, [&](Integer I, auto add) {
        for (size_t t = pt.Begin(I), end = pt.End(I); t < end; ++t) {
            const Integer j = pt.entry[t].column;
            const Double w = pt.entry[t].value;
            for (const CompressedRows::Entry *e = ap.Begin(j), *row = ap.End(j); e != row; ++e) add(e->column, w * e->value);
        }
    });
    return coarse;
}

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
            ReserveLinkedRow(c.row[At(i)], rsw && rsw[i] > 0 ? rsw[i] : 0, 1);
        }
        if (s >= 0 && c.row.empty()) c.row.resize(1);
        c.row[0].ind.assign(1, 0);
    } catch (const std::bad_alloc&) {
        Fatal({"... error in memory allocation", "... exit in RS_AMG::SparseProlongation::SparseProlongation"});
    }
}

void SparseProlongation::Insert(SPRow& h, Integer j, Double val) { InsertIntoLinkedRow(h, j, &val, 1); }

void SparseProlongation::InsertSort(Integer i, Integer j, Double val)
{
    if (isPacked_) Unpack();
    Insert(c.row[At(i)], j, val);
}

void SparseProlongation::Pack()
{
    if (isPacked_) return;
    try {
        PackedRows packed;
        packed.start.assign(c.row.size() + 1, 0);
        for (size_t i = 0; i < c.row.size(); ++i) packed.start[i + 1] = packed.start[i] + At(c.row[i].acts) + 1;
        const size_t slots = packed.start.back();
        packed.val.assign(slots, 0.0);
        packed.pos.assign(slots, 0);
        packed.ind.assign(slots, 0);
        for (size_t i = 0; i < c.row.size(); ++i) {
            const SPRow& r = c.row[i];
            const size_t first = packed.start[i];
            // A row of no capacity has no slot 0: its head stays 0.
            const size_t kept = std::min({At(r.acts) + 1, r.val.size(), r.pos.size(), r.ind.size()});
            std::copy(r.val.begin(), r.val.begin() + static_cast<std::ptrdiff_t>(kept), packed.val.begin() + static_cast<std::ptrdiff_t>(first));
            std::copy(r.pos.begin(), r.pos.begin() + static_cast<std::ptrdiff_t>(kept), packed.pos.begin() + static_cast<std::ptrdiff_t>(first));
            std::copy(r.ind.begin(), r.ind.begin() + static_cast<std::ptrdiff_t>(kept), packed.ind.begin() + static_cast<std::ptrdiff_t>(first));
        }
        packed_ = std::move(packed);
    } catch (const std::bad_alloc&) {
        return;  // too little memory to pack: the growing rows stay in use
    }
    std::vector<SPRow>().swap(c.row);
    isPacked_ = true;
}

void SparseProlongation::Unpack()
{
    std::vector<SPRow> rows(packed_.start.size() - 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t first = packed_.start[i], slots = packed_.start[i + 1] - first;
        SPRow& r = rows[i];
        r.val.assign(packed_.val.begin() + static_cast<std::ptrdiff_t>(first), packed_.val.begin() + static_cast<std::ptrdiff_t>(first + slots));
        r.pos.assign(packed_.pos.begin() + static_cast<std::ptrdiff_t>(first), packed_.pos.begin() + static_cast<std::ptrdiff_t>(first + slots));
        r.ind.assign(packed_.ind.begin() + static_cast<std::ptrdiff_t>(first), packed_.ind.begin() + static_cast<std::ptrdiff_t>(first + slots));
        r.size = r.acts = static_cast<Integer>(slots - 1);
    }
    c.row.swap(rows);
    packed_ = PackedRows();
    isPacked_ = false;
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
        const SPRowView r = Row(i);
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
        const SPRowView r = Row(i);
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

void SparseProlongation::CollectCouplings(const SparseMatrix& a, const Integer* types, Integer threads)
{
    // Each row's couplings are counted first, then written where the counts place them.
    auto visit = [&](Integer k, auto toCoarse, auto toFine) {
        const Integer* column = a.RowColumns(k);
        const Double* value = a.RowValues(k);
        const Double dk = a.GetDiag(k);
        for (Integer l = 1; l <= a.GetRowSize(k); ++l) {
            if (column[l] < 1 || column[l] > size || !(value[l] * dk < 0)) continue;
            if (types[column[l]] == kCoarse) toCoarse(column[l], value[l]);
            else if (types[column[l]] == kFine && types[k] == kCoarse) toFine(column[l], value[l]);
        }
    };
    coarseCouplings_ = CompressedRows(size);
    fineCouplings_ = CompressedRows(size);
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer k = first; k <= last; ++k) {
            size_t toCoarse = 0, toFine = 0;
            visit(k, [&](Integer, Double) { ++toCoarse; }, [&](Integer, Double) { ++toFine; });
            coarseCouplings_.start[At(k)] = toCoarse;
            fineCouplings_.start[At(k)] = toFine;
        }
    });
    for (CompressedRows* rows : {&coarseCouplings_, &fineCouplings_}) {
        for (size_t k = 1; k < rows->start.size(); ++k) rows->start[k] += rows->start[k - 1];
        rows->entry.resize(rows->start.back());
    }
    ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
        for (Integer k = first; k <= last; ++k) {
            CompressedRows::Entry* coarse = coarseCouplings_.entry.data() + coarseCouplings_.Begin(k);
            CompressedRows::Entry* fine = fineCouplings_.entry.data() + fineCouplings_.Begin(k);
            visit(k, [&](Integer j, Double v) { *coarse++ = {j, v}; }, [&](Integer j, Double v) { *fine++ = {j, v}; });
        }
    });
}

void SparseProlongation::SplitNeighbours(const Node& np, Integer i, WeightScratch& w)
{
    const LocalSet& r = np.GetRecord(i);
    const Integer* types = np.Types();
    const Integer* nh = r.nh.begin();
    w.fine.clear();
    w.coarse.clear();
    for (Integer l = 1; l <= r.acts; ++l) {
        if (types[nh[l]] == kCoarse) w.coarse.push_back(nh[l]);
        else if (types[nh[l]] == kFine) w.fine.push_back(nh[l]);
    }
}

void SparseProlongation::StandardWeights(const SparseMatrix& a, const Integer* cnn, Integer i, WeightScratch& w)
{
    // Each needed row is scanned once against the marks of F_i and C_i.
    using Mark = WeightScratch::Mark;
    const std::vector<Integer>& fine = w.fine;
    const std::vector<Integer>& coarse = w.coarse;
    const Integer nf = static_cast<Integer>(fine.size()), nc = static_cast<Integer>(coarse.size());
    std::vector<Mark>& mark = w.mark;
    if (mark.size() < At(a.GetSize()) + 1) mark.assign(At(a.GetSize()) + 1, Mark());
    ++w.stamp;
    const Integer fineStamp = 2 * w.stamp, coarseStamp = 2 * w.stamp + 1;
    for (Integer f = 1; f <= nf; ++f) mark[At(fine[At(f - 1)])] = {fineStamp, f};
    for (Integer l = 1; l <= nc; ++l) mark[At(coarse[At(l - 1)])] = {coarseStamp, l};
    std::vector<Double>& aik = w.aik;
    std::vector<Double>& aij = w.aij;
    aik.assign(At(nf) + 1, 0.0);
    aij.assign(At(nc) + 1, 0.0);
    if (w.S.size() < At(nf) + 1) w.S.resize(At(nf) + 1);
    Double* S = w.S.data();
    {
        const Integer* column = a.RowColumns(i);
        const Double* value = a.RowValues(i);
        for (Integer l = 1; l <= a.GetRowSize(i); ++l) {
            const Mark& m = mark[At(column[l])];
            if (m.stamp == fineStamp) aik[At(m.slot)] += value[l];
            else if (m.stamp == coarseStamp) aij[At(m.slot)] += value[l];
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
            s += Kept(coarseCouplings_.entry[t].value, mark[At(coarseCouplings_.entry[t].column)].stamp == coarseStamp);
        S[f] = s;
    }
    const Double di = a.GetDiag(i);
    std::vector<unsigned char>& carried = w.carried;
    carried.assign(At(nf) + 1, 0);  // slot 0 stands for nodes outside F_i
    for (Integer f = 1; f <= nf; ++f) carried[At(f)] = S[f] != 0 && aik[At(f)] * di < 0;
    Double D = 0;
    for (Integer f = 1; f <= nf; ++f) D += carried[At(f)] ? aik[At(f)] * aik[At(f)] / (S[f] + aik[At(f)]) : aik[At(f)];
    // N_j over j's couplings of the sign opposite to its diagonal to carried nodes of F_i,
    // in j's row order: they are gathered first, then summed.
    SPRow& row = c.row[At(i)];
    std::vector<WeightScratch::Term>& terms = w.terms;
    for (Integer l = 1; l <= nc; ++l) {
        const Integer j = coarse[At(l - 1)];
        size_t hits = 0;
        if (terms.size() < fineCouplings_.End(j) - fineCouplings_.Begin(j)) terms.resize(fineCouplings_.End(j) - fineCouplings_.Begin(j));
        for (size_t t = fineCouplings_.Begin(j); t < fineCouplings_.End(j); ++t) {
            const Mark& m = mark[At(fineCouplings_.entry[t].column)];
            const Integer f = m.slot & -static_cast<Integer>(m.stamp == fineStamp);  // 0 outside F_i
            terms[hits] = {f, fineCouplings_.entry[t].value};
            hits += carried[At(f)];
        }
        Double N = 0;
        for (size_t h = 0; h < hits; ++h) {
            const Integer f = terms[h].slot;
            N += aik[At(f)] * terms[h].value / (S[f] + aik[At(f)]);
        }
        const Double weight = -(aij[At(l)] + N) / (di + D);
        if (std::fabs(weight) > EPS_INT) Insert(row, cnn[j], weight);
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

void SparseProlongation::CalcRow(const SparseMatrix& a, Node& np, Integer i, Integer* prol, WeightScratch& w)
{
    const Integer* types = np.Types();
    const Integer* cnn = np.CoarseNumbers();
    if (types[i] == kCoarse) {
        Insert(c.row[At(i)], cnn[i], 1.0);
        if (INTERPOLATION == 4) {
            np.GetNeighbourF(w.fineSet, i);
            for (Integer l = 1; l <= w.fineSet.acts; ++l) {
                const Integer k = w.fineSet.elem[At(l)];
                if (np.GetIndex(k) == np.GetIndex(i)) Insert(c.row[At(i)], cnn[i], 1.0);
            }
        }
    } else if (types[i] == kFine && INTERPOLATION == 1) {
        SplitNeighbours(np, i, w);
        if (!w.coarse.empty()) StandardWeights(a, cnn, i, w);
    } else if (types[i] == kFine && INTERPOLATION != 4) {
        CalcFineRow(a, np, i, prol, w.coarseSet);
    }
}

void SparseProlongation::Calc(const Matrix& m, Node& np, Integer* prol)
{
    if (isPacked_) Unpack();
    if (m.GetSize() != np.GetSize()) {
        CalcEdges(np);
    } else if (INTERPOLATION >= 1 && INTERPOLATION <= 5) {
        // Every row of P depends on its node alone: the rows are made on the worker threads.
        const SparseMatrix& a = AsSparse(m);
        const Integer threads = WorkerThreads();
        if (INTERPOLATION == 1) CollectCouplings(a, np.Types(), threads);
        std::vector<WeightScratch> scratch(At(std::max<Integer>(threads, 1)));
        ForRowChunks(size, threads, [&](Integer first, Integer last, Integer worker) {
            for (Integer i = first; i <= last; ++i) CalcRow(a, np, i, prol, scratch[At(worker)]);
        });
        // Given back whole: a copy of an empty value would keep the capacity.
        coarseCouplings_ = CompressedRows();
        fineCouplings_ = CompressedRows();
    }
    Pack();
    if (SHOW_DISPLAY > 1) Print();
}

void SparseProlongation::CoarseMatrix(const Matrix& m, Matrix& mh)
{
    SparseMatrix& ah = AsSparse(mh);
    const Integer nc = ah.GetSize();
    const Integer threads = std::max<Integer>(WorkerThreads(), 1);
    ChunkedRows coarse = GalerkinRows(AsSparse(m), *this, nc, threads);
    // The rows' storage is laid out in row order, then filled on the workers, each chunk of
    // rows given back once copied.
    for (Integer I = 1; I <= nc; ++I) ah.SetRowSize(I, static_cast<Integer>(coarse.End(I) - coarse.Begin(I)));
    ForRowChunks(nc, threads, [&](Integer first, Integer last, Integer) {
        for (Integer I = first; I <= last; ++I)
            for (const CompressedRows::Entry *e = coarse.Begin(I), *end = coarse.End(I); e != end; ++e)
                ah.SetValue(I, e->column, e->value);
        coarse.Release(first);
    });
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
