/*
 * Classifies the couplings of a scalar sparse level matrix and prepares the dense blocks of the
 * block smoothers. SetNeighbour measures the rows, lays out the records and fills them in parallel
 * through StrengthRow. UpdateSplitting needs those records and a finished splitting, and may turn
 * further fine nodes coarse. UpdateBlockSmooth gathers blocks, inverts them with CalcInverse where
 * the smoother type asks for it, and stores them in the matrix. Global control values such as
 * COARSENING, BETA and SMOOTHING_TYPE choose the rules.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/sparse_node.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_inverse.h"
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"

#include <cmath>
#include <iostream>
#include <string>

namespace RS_AMG {

namespace {

const SparseMatrix& AsSparse(const Matrix& a, const char* where)
{
    const auto* s = dynamic_cast<const SparseMatrix*>(&a.GetMatrix());
    if (!s) Fatal({"... matrix is not a sparse matrix", std::string("... exit in ") + where});
    return *s;
}

}  // namespace

SparseNode::SparseNode(Integer s) : Node(s)
{
    AllocateRecords("RS_AMG::SparseNode::SparseNode");
}

SparseNode::SparseNode(Integer s, const DirichletPoint& dp, Integer level) : SparseNode(s)
{
    if (level != 1) return;
    for (Integer j = 1; j <= dp.GetSize(); ++j) {
        const Integer k = dp.GetNode(j);
        // Node numbers outside 1..size are passed over, since At(k) would otherwise index beyond
        // ntype and nact.
        if (k < 1 || k > size) continue;
        ntype[At(k)] = kDirichlet;
        nact[At(k)] = -1;
    }
}

void SparseNode::SetNeighbour(const Matrix& m)
{
    const SparseMatrix& a = AsSparse(m, "RS_AMG::SparseNode::SetNeighbour");
    if (SHOW_DISPLAY > 1) logfile << (a.IsSymmetric() ? "... a is symmetric" : "... a is not symmetric") << std::endl;
    const Integer rows = size < a.GetSize() ? size : a.GetSize();
    // Dirichlet rows keep length 0 and are skipped by the StrengthRow loop, while an empty row of
    // another node ends in Fatal. With three rows of 5, 3 and 4 entries and row 2 Dirichlet,
    // lengths becomes {0, 5, 0, 4}.
    std::vector<Integer> lengths(At(rows) + 1, 0);
    for (Integer i = 1; i <= rows; ++i) {
        if (ntype[At(i)] == kDirichlet) continue;
        lengths[At(i)] = a.GetRowSize(i);
        if (lengths[At(i)] == 0)
            Fatal({"... matrix is singular", "... row number " + std::to_string(i),
                   "... exit in RS_AMG::SparseNode::SetNeighbour"});
    }
    LayRecords(lengths);
    const Integer threads = WorkerThreads();
    // StrengthRow writes only the record of its own row, which lets the rows be divided among
    // threads. It fills the lists without resizing them, so LayRecords has to come first.
    ForRowChunks(rows, threads, [&](Integer first, Integer last, Integer) {
        for (Integer i = first; i <= last; ++i)
            if (lengths[At(i)] > 0) StrengthRow(a, i);
    });
    if (COARSENING == 1)
        ForRowChunks(size, threads, [&](Integer first, Integer last, Integer) {
            for (Integer i = first; i <= last; ++i) SortLocalSet(node[At(i)]);
        });
    if (COARSENING == 1 || COARSENING == 3) BuildDependents();
}

void SparseNode::StrengthRow(const SparseMatrix& a, Integer i)
{
    LocalSet& r = node[At(i)];
    Integer* nh = r.nh.begin();
    Integer* s1 = r.s1.begin();
    const Double d = a.GetDiag(i);
    // Both limits are fixed for the row. With a diagonal of 4, EPS_MAT 0.25, ALPHA 0.5 and a row
    // minimum of -2, entries smaller than 1 in magnitude are dropped and, in mode 1, those at or
    // below -1 are strong.
    const Double neighbour = EPS_MAT * d, strongBelow = ALPHA * a.Min(i);
    const Integer* column = a.RowColumns(i);
    const Double* value = a.RowValues(i);
    for (Integer l = 1; l <= a.GetRowSize(i); ++l) {
        const Integer j = column[l];
        if (j == i) continue;
        const Double v = value[l];
        if (std::fabs(v) < neighbour) continue;
        if (r.acts >= r.size) continue;  // a column stored twice: the row is full
        bool strong = false;
        // Mode 1 compares signed values, so with a negative row minimum and a positive ALPHA a
        // positive entry can be a neighbour but not a strong one. Mode 3 compares magnitudes with
        // both diagonals: for 4 and 16 and ALPHA 0.25 the limit is 0.25 * 8 = 2.
        if (COARSENING == 1) strong = v <= strongBelow;
        else if (COARSENING == 3) strong = std::fabs(v) >= ALPHA * std::sqrt(d * a.GetDiag(j));
        else if (COARSENING != 2) continue;
        nh[++r.acts] = j;
        if (strong) s1[++r.rize] = j;
    }
}

void SparseNode::UpdateSplitting(const Matrix& m)
{
    if (COARSENING != 1) {
        if (BETA != 0 && SHOW_DISPLAY > 0)
            errfile << "$$$ WARNING" << std::endl
                    << "... UpdateSetup not availvable for this kind of coarsening" << std::endl
                    << "... KAVRINT makes nothing - RS_AMG::SparseNode::UpdateSetup" << std::endl;
        return;
    }
    if (BETA == 0) return;
    const SparseMatrix& a = AsSparse(m, "RS_AMG::SparseNode::UpdateSplitting");
    Integer c = csize;
    Set fine, coarse;
    for (Integer i = 1; i <= size; ++i) {
        if (ntype[At(i)] != kFine) continue;
        // Fine nodes already visited stay undecided until the last loop, which turns back only
        // those that have not become coarse meanwhile.
        ntype[At(i)] = kUndecided;
        GetNeighbourF(fine, i);
        GetNeighbourC(coarse, i);
        Integer t = 0;
        for (Integer l = 1; l <= fine.acts; ++l) {
            const Integer k = fine.elem[At(l)];
            Double s = 0;
            for (Integer q = 1; q <= coarse.acts; ++q) s += *a.Fetch(k, coarse.elem[At(q)]);
            // Dividing by the row minimum makes couplings of different rows comparable. With BETA
            // 0.5, a(i, k) = -1, s = -1 and both minima -2, 0.25 < 0.5 holds and k needs no new
            // coarse node.
            if (BETA * *a.Fetch(i, k) / a.Min(i) < s / a.Min(k)) continue;
            // The first neighbour that fails the test joins the local coarse set at once, so the
            // neighbours after it are measured with its help too.
            if (t == 0) {
                Insert(coarse, k);
                t = k;
            } else {
                ntype[At(k)] = kCoarse;
                cnn[At(k)] = ++c;
                break;
            }
        }
        if (t != 0) {
            ntype[At(t)] = kCoarse;
            cnn[At(t)] = ++c;
        }
        csize = c;
    }
    for (Integer i = 1; i <= size; ++i)
        if (ntype[At(i)] == kUndecided) ntype[At(i)] = kFine;
}

void SparseNode::UpdateCoarseEdge(const Matrix& a)
{
    if (a.GetSize() == 0) {
        csize_ed = 0;
        return;
    }
    // The records are indexed by the rows of the coarse matrix.
    if (a.GetSize() > size) {
        node.resize(At(a.GetSize()) + 1);
        size = a.GetSize();
    }
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        EdgeRecord& r = Edges(i);
        const Integer m_i = a.GetRowSize(i);
        r.actc = 0;
        // Slot 0 is unused and the diagonal is left out, so a row of 4 entries needs 4 elements
        // for its 3 neighbours. An empty row still gets one element.
        r.nhc.assign(At(m_i > 0 ? m_i : 1), 0);
        for (Integer l = 1; l <= m_i; ++l)
            if (a.Pos(i, l) != i && r.actc < m_i - 1) r.nhc[At(++r.actc)] = a.Pos(i, l);
    }
    csize_ed = NumberEdges(true);
}

void SparseNode::UpdateBlockSmooth(Matrix& m)
{
    auto* a = dynamic_cast<SparseMatrix*>(&m.GetMatrix());
    if (!a) return;
    // The buffers are allocated once for the largest block; 10 is the lower bound because type 5
    // calls GetMaxStrong with n = 10.
    Integer nmax = 10;
    for (Integer i = 1; i <= size; ++i)
        if (node[At(i)].acts > nmax) nmax = node[At(i)].acts;
    std::vector<Integer> ind(At(nmax) + 1, 0);
    std::vector<Double> block(At(nmax) * At(nmax) + 1, 0.0);
    const Integer rows = size < a->GetBlockCount() ? size : a->GetBlockCount();
    if (SMOOTHING_TYPE == 5) {
        for (Integer i = 1; i <= rows; ++i) {
            Integer n = 10;
            a->GetMaxStrong(i, ind.data(), &n);
            for (Integer r = 1; r <= n; ++r)
                for (Integer c = 1; c <= n; ++c) block[At((r - 1) * n + c)] = *a->Fetch(ind[At(r)], ind[At(c)]);
            CalcInverse(n, block.data());
            a->SetBlockSmooth1(i, n, ind.data(), block.data());
        }
    } else if (SMOOTHING_TYPE == 3 || SMOOTHING_TYPE == 4) {
        // Signs and weights of the rank-one smoother live in a buffer of their own size.
        std::vector<Double> sign(At(nmax) + 1, 0.0), weight(At(nmax) + 1, 0.0);
        Set nb;
        for (Integer i = 1; i <= rows; ++i) {
            GetNeighbour(nb, i);
            const Integer n = nb.acts;
            for (Integer r = 1; r <= n; ++r) {
                ind[At(r)] = GetFineEdge(i, nb.elem[At(r)]);
                // The sign gives each edge a direction by node number: for i = 5 the edge to node
                // 3 counts as 1 and the edge to node 8 as -1.
                sign[At(r)] = nb.elem[At(r)] < i ? 1.0 : -1.0;
            }
            if (SMOOTHING_TYPE == 3) {
                for (Integer r = 1; r <= n; ++r)
                    for (Integer c = 1; c <= n; ++c) block[At((r - 1) * n + c)] = *a->Fetch(ind[At(r)], ind[At(c)]);
                CalcInverse(n, block.data());
                a->SetBlockSmooth1(i, n, ind.data(), block.data());
            } else {
                Double sum = 0;
                for (Integer r = 1; r <= n; ++r) {
                    Double w = 0;
                    for (Integer c = 1; c <= n; ++c) w += *a->Fetch(ind[At(r)], ind[At(c)]) * sign[At(c)];
                    weight[At(r)] = w;
                    sum += w * sign[At(r)];
                }
                // sum is the edge block multiplied by the sign vector from both sides. A result
                // below EPS in magnitude is handed on as exactly 0, so a rounding residue does not
                // pass for a real value.
                if (std::fabs(sum) < EPS) sum = 0;
                a->SetBlockSmooth2(i, n, ind.data(), sign.data(), sum);
            }
        }
    }
}

void SparseNode::CalcInverse(Integer p, Double* v)
{
    auto singular = [](Integer k) {
        Fatal({"... singular matrix", "... exit in RS_AMG::SparseNode::CalcInverse " + std::to_string(k)});
    };
    if (p <= 0) return;
    if (p <= 3) {
        if (!InvertSmallBlock(v + 1, v + 1, p)) singular(p);
        return;
    }
    auto at = [&](Integer r, Integer c) -> Double& { return v[(r - 1) * p + c]; };
    // The factors go into a copy, because the columns of the inverse are written to v while the
    // factors are still being read. For p = 4, element (2, 3) is v[7] but lu[6], since lu has no
    // unused first slot.
    std::vector<Double> lu(v + 1, v + 1 + static_cast<size_t>(p) * p);
    auto LU = [&](Integer r, Integer c) -> Double& { return lu[static_cast<size_t>((r - 1) * p + c - 1)]; };
    // Doolittle factorisation without pivoting: unit lower triangle below the diagonal.
    for (Integer k = 1; k <= p; ++k) {
        for (Integer j = k; j <= p; ++j) {
            Double s = 0;
            for (Integer m = 1; m < k; ++m) s += LU(k, m) * LU(m, j);
            LU(k, j) -= s;
        }
        if (LU(k, k) == 0) {
            std::cout << "SHIT " << 0 << "," << LU(k, k) << std::endl;
            continue;
        }
        for (Integer i = k + 1; i <= p; ++i) {
            Double s = 0;
            for (Integer m = 1; m < k; ++m) s += LU(i, m) * LU(m, k);
            LU(i, k) = (LU(i, k) - s) / LU(k, k);
        }
    }
    for (Integer k = 1; k <= p; ++k)
        if (std::fabs(LU(k, k)) < 1e-14) std::cout << "problem with matrix inversion!" << std::endl << LU(k, k) << std::endl;
    std::vector<Double> x(static_cast<size_t>(p) + 1);
    // Column col of the inverse solves the system for unit vector col. The forward pass needs no
    // division because the lower diagonal is 1, and the backward pass can work in place since the
    // entries it reads beyond i are already final.
    for (Integer col = 1; col <= p; ++col) {
        for (Integer i = 1; i <= p; ++i) {
            Double s = i == col ? 1.0 : 0.0;
            for (Integer m = 1; m < i; ++m) s -= LU(i, m) * x[static_cast<size_t>(m)];
            x[static_cast<size_t>(i)] = s;
        }
        for (Integer i = p; i >= 1; --i) {
            Double s = x[static_cast<size_t>(i)];
            for (Integer m = i + 1; m <= p; ++m) s -= LU(i, m) * x[static_cast<size_t>(m)];
            x[static_cast<size_t>(i)] = s / LU(i, i);
        }
        for (Integer i = 1; i <= p; ++i) at(i, col) = x[static_cast<size_t>(i)];
    }
}

Double SparseNode::Distance(Integer i, const Set& h, const Matrix& m) const
{
    const SparseMatrix& a = AsSparse(m, "RS_AMG::SparseNode::Distance");
    Double s = 0;
    for (Integer l = 1; l <= h.acts; ++l) s += *a.Fetch(i, h.elem[At(l)]);
    // Couplings of -1 and -2 to the set with a row minimum of -4 give 0.75.
    return s / a.Min(i);
}

Double SparseNode::Distance(Integer i, Integer k, const Matrix& m) const
{
    const SparseMatrix& a = AsSparse(m, "RS_AMG::SparseNode::Distance");
    return *a.Fetch(i, k) / a.Min(i);
}

}  // namespace RS_AMG
