/*
 * Builds the level hierarchy of an algebraic multigrid solver and moves right-hand side and
 * solution in and out of it. Calc handles one level: it splits the nodes into coarse and fine,
 * builds the interpolation, forms the Galerkin matrix on the next level and calls itself on that,
 * until a level is small enough to factor. The current level is always ahier.size, and mat_a is
 * the matrix being worked on, which the helpers read as shared state. The sparse and block
 * subclasses supply the matching matrix, vector and interpolation types. Calc must run before
 * right-hand side or solution are copied, since it creates those vectors.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_inverse.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_node.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_prolongation.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/sparse_node.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <new>
#include <sstream>

namespace RS_AMG {

namespace {

// Turns the signed Integer used for rows and levels into a container index; a negative value would
// become a huge one.
size_t At(Integer i) { return static_cast<size_t>(i); }

// Processor time by the C standard, so with several threads it may advance faster than the wall
// clock.
Double CpuSeconds() { return static_cast<Double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

// A negative level count is taken as 0.
Setup::Setup(Integer s) : maxlevel(s < 0 ? 0 : s)
{
    try {
        // One entry more than maxlevel, because a level stores its coarse matrix in the next
        // entry. With maxlevel 3 the entries are 0 to 3, Calc accepts levels 0 to 2, and level 2
        // may still write to entry 3.
        ahier.mat.resize(At(maxlevel) + 1);
    } catch (const std::bad_alloc&) {
        Fatal({"... error in memory allocation", "... exit in RS_AMG::Setup::Setup"});
    }
}

Setup::~Setup()
{
    // This deletes the level 0 matrix too, so the matrix handed to Calc must be on the heap and
    // must not be deleted by the caller.
    for (MHierachyNode& n : ahier.mat) FreeLevel(n, false);
}

// Every pointer is set to null after its delete, so a level can be freed twice, as happens when
// the destructor follows DeleteEntries.
void Setup::FreeLevel(MHierachyNode& n, bool keepMatrixAndKrylov)
{
    // With COARSE_SOLVER above 4, b is the same object as a; deleting it here would destroy a
    // matrix that may be kept, or delete it twice.
    if (n.b != n.a) delete n.b;
    n.b = nullptr;
    delete n.p;
    n.p = nullptr;
    for (Vector** v : {&n.u, &n.v, &n.w, &n.z}) {
        delete *v;
        *v = nullptr;
    }
    if (keepMatrixAndKrylov) return;
    delete n.a;
    n.a = nullptr;
    // Cleared without a delete, as this pointer is not treated as owned here.
    n.ag = nullptr;
    for (Vector** v : {&n.r, &n.s, &n.d, &n.h, &n.g}) {
        delete *v;
        *v = nullptr;
    }
}

void Setup::DeleteEntries()
{
    if (ahier.mat.empty() || ahier.mat[0].a == nullptr) return;
    // Calc takes its starting level from this count, so a new setup begins at level 0 again.
    ahier.size = 0;
    if (ASSMAT == 0) ahier.mat[0].a->DeleteEntries();
    // The finest level keeps its matrix object and the vectors r, s, d, h and g, which Calc does
    // not recreate; the coarser levels are freed whole.
    FreeLevel(ahier.mat[0], true);
    for (size_t l = 1; l < ahier.mat.size(); ++l) FreeLevel(ahier.mat[l], false);
}

void Setup::Calc(Matrix& a, DirichletPoint& dp)
{
    const Integer level = ahier.size;
    mat_a = &a;
    const Integer size = a.GetSize();
    const Integer bsize = a.GetBlockSize();
    const Integer gsize = GetGlobalSize(size);
    const Integer interfacesize = GetInterfaceSize(size);
    if (SHOW_DISPLAY > 0)
        logfile << "... level, size: " << level + 1 << "," << gsize << " iface: " << interfacesize << std::endl;
    if (level >= MAX_LEVEL || level >= maxlevel) TooManyLevels(false);
    // This reference survives the recursion below because ahier.mat is sized once in the
    // constructor and never grows here.
    MHierachyNode& node = ahier.mat[At(level)];
    if (SOLVER == 2 || SOLVER == 3) {
        PreconditionerLevels(level, size, bsize);
        return;
    }
    if (SOLVER == 1) {
        // Has to be set before CalcFactor, which compares b with a to decide whether the old b may
        // be deleted.
        node.a = mat_a;
        if (gsize <= COARSE_SYSTEM) {
            const Double t0 = CpuSeconds();
            CalcFactor(level, size, bsize, size);
            TIME[8] = CpuSeconds() - t0;
            MakeVector(level, size, bsize);
            ++ahier.size;
            return;
        }
        mat_ag = GetAccuMatrix(level, a);
        // The threshold halves with each level: 0.08 on level 0, 0.04 on level 1, 0.02 on level 2.
        if (COARSENING == 3) ALPHA = 0.08 * std::pow(0.5, ahier.size);
        std::vector<Integer> rsw(At(size) + 1, 0);
        SetDiag(size, bsize);
        SetDiag(*mat_ag, size);
        MakeNode(level, size, dp);
        Double t0 = CpuSeconds();
        nd->GetNode().SetNeighbour(*mat_ag);
        // The times for entries 2 to 5 add up over the levels, while entry 8 is assigned, as only
        // the coarsest level is factored.
        TIME[2] += CpuSeconds() - t0;
        t0 = CpuSeconds();
        Integer split = 0;
        nd->GetNode().MakeSplitting(&split, rsw.data(), 0);
        if (split) {
            nd->GetNode().UpdateSplitting(*mat_ag);
            TIME[3] += CpuSeconds() - t0;
        }
        if (SHOW_DISPLAY > 1) nd->Print();
        const Integer csize = nd->GetCSize();
        const Integer gcsize = csize;
        // Made ahead of the stall test because the level needs its vectors whether it is coarsened
        // or becomes the coarsest.
        MakeVector(level, size, bsize);
        // If COARSE_FACT were 0.5, a level of 1000 rows would stop here with 501 coarse nodes and
        // go on with 500. Without any coarse node there is no next level to build.
        if (gsize * COARSE_FACT < gcsize || csize == 0) {
            // The coarsening stalls: this level becomes the coarsest, solved with its
            // inverted diagonal. The changed coarse solver lasts until the control
            // values are read again.
            nd.reset();
            COARSE_SOLVER = 3;
            t0 = CpuSeconds();
            CalcFactor(level, size, bsize, 1);
            TIME[8] = CpuSeconds() - t0;
            ++ahier.size;
            return;
        }
        if (SMOOTHING_TYPE == 5) nd->GetNode().UpdateBlockSmooth(*mat_a);
        if (INTERPOLATION == 4) nd->GetNode().SetIndex();
        Integer* prol = nullptr;
        // rsw gives the room reserved per interpolation row. Both subclasses set prol to null, for
        // which the delete[] below does nothing.
        MakeProlongation(level, size, bsize, rsw.data(), &prol);
        MakeMatrix(level + 1, csize, bsize, 0);
        t0 = CpuSeconds();
        node.p->Calc(*mat_ag, nd->GetNode(), prol);
        delete[] prol;
        TIME[4] += CpuSeconds() - t0;
        // The splitting has served its purpose: its records go before the Galerkin
        // product needs its work rows.
        nd.reset();
        t0 = CpuSeconds();
        // The weights come from mat_ag, but the product is formed with mat_a, the level's own
        // matrix.
        node.p->CoarseMatrix(*mat_a, *ahier.mat[At(level) + 1].a);
        TIME[5] += CpuSeconds() - t0;
        // Must precede the recursive call, which reads its level from this count. That call also
        // redirects mat_a, so nothing after it may rely on mat_a being this level's matrix.
        ++ahier.size;
        Calc(*ahier.mat[At(level) + 1].a, dp);
    } else {
        Fatal({"$$$ ERROR", "$$$ no preconditioner used", "$$$ exit - specify a preconditioner"});
    }
    if (level == 0 && SHOW_DISPLAY > 1) Print();
}

// The variant for a system matrix a with an auxiliary nodal matrix b. The nodal matrix is
// coarsened first, and its splitting and coarse matrix then determine the coarse edges, which are
// the unknowns of the next system matrix.
void Setup::Calc(Matrix& a, Matrix& b, DirichletPoint& dp)
{
    const Integer level = ahier.size;
    mat_a = &a;
    mat_b = &b;
    const Integer size_a = a.GetSize(), size_b = b.GetSize(), bsize = a.GetBlockSize();
    if (SHOW_DISPLAY > 0)
        logfile << "... level, size(system,auxillary): " << level + 1 << "," << size_a << "," << size_b << std::endl;
    if (level >= MAX_LEVEL || level >= maxlevel) TooManyLevels(true);
    MHierachyNode& node = ahier.mat[At(level)];
    if (SOLVER == 2 || SOLVER == 3) {
        PreconditionerLevels(level, size_a, bsize);
        return;
    }
    if (SOLVER != 1) Fatal({"$$$ ERROR", "$$$ no preconditioner used", "$$$ exit - specify a preconditioner"});
    // The nodal matrix of this level belongs to the setup: the front end's on level 0,
    // the coarse nodal matrix of the level above otherwise. It is released once used.
    std::unique_ptr<Matrix> nodal;
    // Below level 0, b is the object held by mat_t. Taking it over here keeps it alive when
    // TempMatrix assigns a new matrix to mat_t, which would otherwise destroy b while it is still
    // in use. On level 0 the setup takes ownership of the caller's b.
    if (mat_t && &b == mat_t.get()) nodal = std::move(mat_t);
    else if (level == 0) nodal.reset(&b);
    node.a = mat_a;
    if (size_a <= COARSE_SYSTEM) {
        const Double t0 = CpuSeconds();
        CalcFactor(level, size_a, bsize, size_a);
        // CalcFactor makes no factor in this case but lets b point to the matrix, so the node
        // records and block smoothing data are prepared for this level as well.
        if (COARSE_SOLVER > 4) {
            MakeNode(level, size_b, dp);
            nd->GetNode().SetNeighbour(b);
            nd->GetNode().UpdateFineEdge();
            nd->GetNode().UpdateBlockSmooth(a);
        }
        MakeVector(level, size_a, bsize);
        ++ahier.size;
        TIME[8] = CpuSeconds() - t0;
        return;
    }
    if (COARSENING == 3) ALPHA = 0.08 * std::pow(0.5, ahier.size);
    // Sized for the larger of the two matrices, as it serves the nodal interpolation first and the
    // system interpolation afterwards.
    std::vector<Integer> rsw(At(std::max(size_a, size_b)) + 1, 0);
    SetDiag(size_a, bsize);
    MakeNode(level, size_b, dp);
    Node& n = nd->GetNode();
    Double t0 = CpuSeconds();
    n.SetNeighbour(b);
    TIME[2] += CpuSeconds() - t0;
    t0 = CpuSeconds();
    Integer split = 0;
    n.MakeSplitting(&split, rsw.data(), 0);
    TempProlongation(level, size_b, bsize, rsw.data());
    if (split) n.UpdateSplitting(b);
    if (SHOW_DISPLAY > 1) n.Print();
    // Read only after UpdateSplitting, which may still change the splitting.
    const Integer csize_b = n.GetCSize();
    TempMatrix(level, csize_b, bsize, 0);
    n.SetIndex();
    pro->Calc(b, n, nullptr);
    // The coarse nodal matrix must be filled before UpdateCoarseEdge reads it, and the edge count
    // taken below is the order of the next system matrix.
    pro->CoarseMatrix(b, *mat_t);
    n.UpdateFineEdge();
    n.UpdateCoarseEdge(*mat_t);
    n.UpdateBlockSmooth(a);
    TIME[3] += CpuSeconds() - t0;
    // The row sizes left from the nodal splitting do not apply to the system matrix; each of its
    // rows starts with room for one entry.
    for (Integer i = 1; i <= size_a; ++i) rsw[At(i)] = 1;
    const Integer csize_a = n.GetEdgeCSize();
    MakeMatrix(level + 1, csize_a, bsize, csize_b);
    Integer* prol = nullptr;
    MakeProlongation(level, size_a, bsize, rsw.data(), &prol);
    t0 = CpuSeconds();
    node.p->Calc(a, n, prol);
    delete[] prol;
    TIME[4] += CpuSeconds() - t0;
    t0 = CpuSeconds();
    node.p->CoarseMatrix(a, *ahier.mat[At(level) + 1].a);
    TIME[5] += CpuSeconds() - t0;
    MakeVector(level, size_a, bsize);
    ++ahier.size;
    // Nodal matrix and splitting are released before the recursion, so they do not pile up over
    // the levels. mat_t must stay, since it is the next level's b.
    nodal.reset();
    nd.reset();
    Calc(*ahier.mat[At(level) + 1].a, *mat_t, dp);
    if (level == 0 && SHOW_DISPLAY > 1) Print();
}

// Jacobi (SOLVER 2) or ILU (SOLVER 3) without coarsening: the preconditioner has the size of the
// matrix and is stored as the matrix of the next entry. Only one level is counted, so Print shows
// the system matrix alone.
void Setup::PreconditionerLevels(Integer level, Integer size, Integer bsize)
{
    ahier.mat[At(level)].a = mat_a;
    MakeMatrix(level + 1, size, bsize, 0);
    Matrix& m = *ahier.mat[At(level) + 1].a;
    if (SOLVER == 2) m.JAC(*mat_a);
    else m.ILU(*mat_a);
    MakeVector(level, size, bsize);
    ++ahier.size;
    if (level == 0 && SHOW_DISPLAY > 1) Print();
}

void Setup::TooManyLevels(bool edges) const
{
    if (edges)
        Fatal({"... ERROR: RSAMG::SparseSetup::Calc", "... too much coarse levels",
               "... max coarse level = " + std::to_string(MAX_LEVEL),
               "... set MAX_LEVEL in /kavrint_red/kavrint/src/extern.hh"});
    // A stream prints a tiny value such as 1e-12 readably, where std::to_string would give
    // 0.000000.
    std::ostringstream eps;
    eps << EPS_MAT;
    const std::initializer_list<std::string> lines = {
        "... ERROR: RSAMG::Setup::Calc", "... too much coarse levels",
        "... max coarse level = " + std::to_string(MAX_LEVEL),
        "...    Maybe an inappropriate value of EPS_MAT (" + eps.str() + ").",
        "...    Check default configuration (<Zorbane directory>/vorlix/kavrint/kavrint/extern.hh)",
        "...    or use kavrint.inp as local configuration file."};
    for (const std::string& line : lines) std::cerr << line << std::endl;
    Fatal(lines);
}

// z is the index of f's first element subtracted from 1: with z = 1 the value f[0] goes to element
// 1, with z = 0 f is read from f[1]. The cast throws std::bad_cast if the vector is not a
// StoredVector.
void Setup::GetRHS(const Double* f, Integer z)
{
    auto& u = dynamic_cast<StoredVector&>(*ahier.mat[0].u);
    for (Integer i = 1; i <= u.Count(); ++i) u.Elem(i) = f[i - z];
}

void Setup::GetStartSol(const Double* f, Integer z)
{
    auto& u = dynamic_cast<StoredVector&>(*ahier.mat[0].z);
    for (Integer i = 1; i <= u.Count(); ++i) u.Elem(i) = f[i - z];
}

// The solution is read from z, the same vector that GetStartSol fills, so the start values are
// overwritten in place by the solver.
void Setup::PutSolution(Double* f, Integer z) const
{
    const auto& u = dynamic_cast<const StoredVector&>(*ahier.mat[0].z);
    for (Integer i = 1; i <= u.Count(); ++i) f[i - z] = u.Get(i);
}

void Setup::Print() const
{
    outfile << "$$$ ----------- matrix hierachy ----------- $$$" << std::endl << std::endl;
    for (Integer i = 1; i <= ahier.size; ++i) {
        outfile << "... matrix on level " << i << std::endl;
        ahier.mat[At(i - 1)].a->Print();
    }
}

SparseSetup::SparseSetup(Integer s, Integer t) : Setup(s)
{
    // The base constructor cannot reach overrides of this class, so the vector type is passed in
    // as a factory once the base exists.
    MakeKrylovVectors([t] { return new SparseVector(t); });
}

void SparseSetup::MakeVector(Integer l, Integer s, Integer)
{
    MHierachyNode& n = ahier.mat[At(l)];
    for (Vector** v : {&n.u, &n.v, &n.w, &n.z}) {
        delete *v;
        *v = new SparseVector(s);
    }
}

void SparseSetup::MakeMatrix(Integer l, Integer s, Integer, Integer r)
{
    MHierachyNode& n = ahier.mat[At(l)];
    // Replaces the matrix left from an earlier setup; any pointer to the old one becomes invalid.
    delete n.a;
    n.a = new SparseMatrix(s, r);
}

void SparseSetup::MakeProlongation(Integer l, Integer s, Integer, Integer* rsw, Integer** prol)
{
    MHierachyNode& n = ahier.mat[At(l)];
    delete n.p;
    n.p = new SparseProlongation(s, rsw);
    *prol = nullptr;
}

// The level is passed on counted from 1.
void SparseSetup::MakeNode(Integer l, Integer s, DirichletPoint& dp) { nd = std::make_unique<SparseNode>(s, dp, l + 1); }

// Works on mat_a, so that must already point to this level's matrix. A row without a diagonal
// entry gets 0.
void SparseSetup::SetDiag(Integer s, Integer)
{
    auto& a = dynamic_cast<SparseMatrix&>(mat_a->GetMatrix());
    for (Integer i = 1; i <= s; ++i) {
        const Integer p = a.GetDiagPos(i);
        a.SetDiag(i, p > 0 ? a.Get(i, p) : 0.0);
    }
}

void SparseSetup::SetDiag(Matrix& ai, Integer s)
{
    auto& a = dynamic_cast<SparseMatrix&>(ai.GetMatrix());
    for (Integer i = 1; i <= s; ++i) a.SetDiag(i, *a.Fetch(i, i));
}

void SparseSetup::CalcFactor(Integer l, Integer s, Integer, Integer r)
{
    MHierachyNode& n = ahier.mat[At(l)];
    if (COARSE_SOLVER > 4) {
        n.b = mat_a;
        SetDiag(s, 1);
        return;
    }
    if (n.b != n.a) delete n.b;
    // r sets how much is stored: the row count for a full factor, or 1 when a stalled level is
    // solved with its diagonal.
    n.b = new FullMatrix(s, r, 0);
    n.b->Factor(*mat_a);
}

void SparseSetup::TempMatrix(Integer, Integer s, Integer, Integer r) { mat_t = std::make_unique<SparseMatrix>(s, r); }

void SparseSetup::TempProlongation(Integer, Integer s, Integer, Integer* rsw)
{
    pro = std::make_unique<SparseProlongation>(s, rsw);
}

BlockSetup::BlockSetup(Integer s, Integer t, Integer r) : Setup(s)
{
    MakeKrylovVectors([t, r] { return new BlockVector(t, r); });
}

void BlockSetup::MakeVector(Integer l, Integer s, Integer t)
{
    MHierachyNode& n = ahier.mat[At(l)];
    for (Vector** v : {&n.u, &n.v, &n.w, &n.z}) {
        delete *v;
        *v = new BlockVector(s, t);
    }
}

void BlockSetup::MakeMatrix(Integer l, Integer s, Integer t, Integer)
{
    MHierachyNode& n = ahier.mat[At(l)];
    delete n.a;
    n.a = new BlockMatrix(s, t);
}

void BlockSetup::MakeProlongation(Integer l, Integer s, Integer t, Integer* rsw, Integer** prol)
{
    MHierachyNode& n = ahier.mat[At(l)];
    delete n.p;
    n.p = new BlockProlongation(s, t, rsw);
    *prol = nullptr;
}

void BlockSetup::MakeNode(Integer, Integer s, DirichletPoint&) { nd = std::make_unique<BlockNode>(s); }

// Stores the inverse of each diagonal block, r * r values per row, for example 9 for r = 3. A
// missing block is passed on as a block of zeros.
void BlockSetup::SetDiag(Integer s, Integer r)
{
    auto& a = dynamic_cast<BlockMatrix&>(mat_a->GetMatrix());
    const size_t t2 = At(r) * At(r);
    std::vector<Double> zero(t2, 0.0), inverse(t2 + 1, 0.0);
    for (Integer i = 1; i <= s; ++i) {
        const Double* d = a.Fetch(i, i);
        CalcBlockInverse(d ? d : zero.data(), inverse.data(), r);
        a.SetInv(i, inverse.data());
    }
}

void BlockSetup::CalcFactor(Integer l, Integer s, Integer t, Integer)
{
    MHierachyNode& n = ahier.mat[At(l)];
    if (COARSE_SOLVER > 4) {
        n.b = mat_a;
        SetDiag(s, t);
        return;
    }
    if (n.b != n.a) delete n.b;
    // The factor works on single unknowns: 50 block rows of block size 3 give a matrix of order
    // 150.
    n.b = new FullMatrix(s * t, s * t, 1);
    n.b->Factor(*mat_a);
}

void BlockSetup::TempMatrix(Integer, Integer s, Integer t, Integer) { mat_t = std::make_unique<BlockMatrix>(s, t); }

void BlockSetup::TempProlongation(Integer, Integer s, Integer t, Integer* rsw)
{
    pro = std::make_unique<BlockProlongation>(s, t, rsw);
}

}  // namespace RS_AMG
