/*
 * Applies one of three preconditioners to a linear system: a recursive multigrid cycle, damped
 * Jacobi, or substitution with an incomplete factor. A step works either on the vectors z and u
 * stored in the level or on vectors passed by the caller. The hierarchy in the setup object must
 * be built first. Multigrid walks down its levels, passing the residual to the next one and adding
 * back the correction found there. Jacobi and the incomplete factor work on the finest level alone
 * and read their preconditioning matrix from mat[1]. Step levels count from 1, so level l is found
 * at mat[l - 1].
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/solve.h"

#include <cmath>
#include <vector>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

Double* Data(Vector& v) { return VectorData(v, 0, "RS_AMG::Solve"); }

}  // namespace

void CycleShape(Integer level, Integer* nu, Integer* gamma)
{
    *nu = SMOOTHING_STEP;
    *gamma = 1;
    // CYCLE 2 is the W-cycle with two coarse visits. CYCLE 3 keeps one visit but doubles the
    // sweeps from level to level: with SMOOTHING_STEP 2 they are 2, 4, 8 on levels 1, 2, 3. CYCLE
    // 4 makes no coarse visit, which leaves pure smoothing. Other values give the V-cycle.
    if (CYCLE == 2) *gamma = 2;
    else if (CYCLE == 3) *nu = static_cast<Integer>(std::pow(2.0, level + SMOOTHING_STEP - 2));
    else if (CYCLE == 4) *gamma = 0;
}

void AMGSolve::Step(Setup& su, Integer level)
{
    MHierachyNode& n = su.ahier.mat[At(level) - 1];
    // On the finest level z carries the current iterate and must survive. On the coarser levels it
    // is a correction and starts from zero.
    Cycle(su, *n.z, *n.u, level, level > 1);
}

void AMGSolve::Step(Setup& su, Vector& x, Vector& f, Integer level) { Cycle(su, x, f, level, false); }

void AMGSolve::Cycle(Setup& su, Vector& x, Vector& f, Integer level, bool fromZero)
{
    MHierachyNode& n = su.ahier.mat[At(level) - 1];
    // The coarsest level is solved directly, whatever start x brings. This ends the recursion, and
    // with a single level the whole cycle is this solve.
    if (level == su.ahier.size) {
        x.Init();
        n.b->Solve(x, f);
        return;
    }
    Integer nu = 0, gamma = 0;
    CycleShape(level, &nu, &gamma);
    if (fromZero) x.Init();
    for (Integer s = 0; s < nu; ++s) n.a->SmoothF(x, f);
    n.v->Init();
    n.a->Mult(x, *n.v);
    // w becomes the residual f - A x, with the product taken from v.
    n.w->Add(f, 1.0, *n.v, -1.0);
    if (CYCLE != 4) {
        // Levels count from 1 and the array from 0, so index level is the next coarser level.
        MHierachyNode& c = su.GetSetup().ahier.mat[At(level)];
        c.u->Init();
        n.p->MultT(*n.w, *c.u);
        // The first visit starts the correction from zero; a W-cycle's second visit
        // improves the correction of the first instead of repeating it.
        for (Integer g = 0; g < gamma; ++g) Cycle(su, *c.z, *c.u, level + 1, g == 0);
        // The recursion worked on vectors of deeper levels, and the product in v has already gone
        // into w, so v is free to take the interpolated correction.
        n.v->Init();
        n.p->Mult(*c.z, *n.v);
        x.Add(*n.v, 1.0);
    }
    for (Integer s = 0; s < nu; ++s) n.a->SmoothB(x, f);
}

void AMGSolve::Stat(Setup& su) const
{
    statfile << "... statistics for AMG preconditioner" << std::endl;
    const Integer levels = su.ahier.size;
    if (MATRIX_TYPE == 1 || MATRIX_TYPE == 2) {
        Double nneSum = 0, rowSum = 0, nne1 = 0, rows1 = 0;
        for (Integer l = 1; l <= levels; ++l) {
            const Matrix& m = su.ahier.mat[At(l) - 1].a->GetMatrix();
            const Double bs = MATRIX_TYPE == 2 ? m.GetBlockSize() : 1;
            const Integer n = m.GetSize();
            Double nne = 0;
            for (Integer i = 1; i <= n; ++i) nne += m.GetRowSize(i);
            const Double rows = n * bs;
            nne *= bs;
            statfile << "... size on level " << l << " = " << rows << std::endl;
            // A level without rows prints 0 instead of dividing by zero.
            statfile << "... nne on level  " << l << " = " << (rows > 0 ? nne / rows : 0.0) << std::endl << std::endl;
            if (l == 1) {
                nne1 = nne;
                rows1 = rows;
            }
            nneSum += nne;
            rowSum += rows;
        }
        // Entries of all levels over those of the finest: 500 and 175 entries give 675 / 500 =
        // 1.35.
        statfile << "... operator complexity " << " = " << nneSum / nne1 << std::endl;
        statfile << "... grid complexity     " << " = " << rowSum / rows1 << std::endl << std::endl;
    } else if (MATRIX_TYPE == 3) {
        for (Integer i = 0; i < levels; ++i)
            statfile << "... size on level " << i << " = " << su.ahier.mat[At(i)].a->GetSize() << std::endl << std::endl;
    }
}

namespace {

// Damps the stationary step. The step on the caller's vectors applies the diagonal without it.
constexpr Double kJacobiDamping = 0.6666666;

/// Entry count and rows of the preconditioning matrix.
void MatrixStat(const Matrix& m, const char* heading)
{
    Integer nne = 0;
    for (Integer i = 1; i <= m.GetSize(); ++i) nne += m.GetRowSize(i);
    statfile << heading << std::endl << std::endl;
    statfile << "... size of the matrix " << m.GetSize() << std::endl;
    statfile << "... nne of the matrix  " << nne << std::endl;
    statfile << "... entries per row    " << static_cast<Double>(nne) / m.GetSize() << std::endl;
}

/// x := (L D L^T)^-1 f with the factor m; y is scratch of n + 1 entries. x may equal y's input.
void ApplyIldlt(const Matrix& mm, const Double* f, Double* x, Double* y)
{
    // The pivots are the rows' diagonal values; the rows hold the off-diagonal factors.
    const auto& m = dynamic_cast<const SparseMatrix&>(mm.GetMatrix());
    const Integer n = m.GetSize();
    // Without rows, x[n] below would be index 0, outside the range counted from 1.
    if (n < 1) return;
    // Forward substitution with L. The entries left of the diagonal are used, so the columns of a
    // row must ascend. The result goes to y, which leaves x untouched until f has been read
    // completely.
    for (Integer j = 1; j <= n; ++j) {
        Double s = f[j];
        const Integer dp = m.GetDiagPos(j);
        for (Integer l = 1; l < dp; ++l) {
            const Integer c = m.Pos(j, l);
            if (c >= j) break;
            s -= m.Get(j, l) * y[c];
        }
        y[j] = s;
    }
    for (Integer i = 1; i <= n; ++i) y[i] /= m.GetDiag(i);
    x[n] = y[n];
    // Back substitution with L^T. Row i is read from its end down to the diagonal, and these
    // columns belong to unknowns already computed.
    for (Integer i = n - 1; i >= 1; --i) {
        Double s = y[i];
        for (Integer l = m.GetRowSize(i); l >= 1; --l) {
            const Integer c = m.Pos(i, l);
            if (c <= i) break;
            s -= m.Get(i, l) * x[c];
        }
        x[i] = s;
    }
}

}  // namespace

void SparseJACSolve::Step(Setup& su, Integer level)
{
    if (level != 1) return;
    MHierachyNode& n = su.ahier.mat[0];
    const Matrix& a = *n.a;
    const Matrix& m = *su.ahier.mat[1].a;
    const Integer rows = a.GetSize();
    Double* z = Data(*n.z);
    const Double* u = Data(*n.u);
    Double* h = WorkDoubles(rows);
    // All residuals are formed from the old z before any entry of z changes. Updating in this loop
    // would let later rows see new values and turn the step into Gauss-Seidel.
    for (Integer k = 1; k <= rows; ++k) {
        Double r = u[k];
        for (Integer l = 1; l <= a.GetRowSize(k); ++l) r -= a.Get(k, l) * z[a.Pos(k, l)];
        // The first entry in row k of the preconditioning matrix acts as the inverse of the
        // diagonal.
        h[k] = kJacobiDamping * m.Get(k, 1) * r;
    }
    for (Integer k = 1; k <= rows; ++k) z[k] += h[k];
}

void SparseJACSolve::Step(Setup& su, Vector& xv, Vector& fv, Integer level)
{
    if (level != 1) return;
    const Matrix& d = su.ahier.mat[1].a->GetMatrix();
    const Integer n = d.GetSize();
    Double* x = Data(xv);
    const Double* f = Data(fv);
    // x is overwritten with f and then scaled in place, so its former content has no influence and
    // f stays as it was.
    for (Integer k = 1; k <= n; ++k) x[k] = f[k];
    su.ConvertVector(1, xv);
    for (Integer k = 1; k <= n; ++k) x[k] *= d.Get(k, 1);
}

void SparseJACSolve::Stat(Setup& su) const { MatrixStat(*su.ahier.mat[1].a, "... statistics for JACOBI preconditioner"); }

void SparseILUSolve::Step(Setup& su, Integer level)
{
    if (level != 1) return;
    MHierachyNode& n = su.ahier.mat[0];
    const Matrix& a = *n.a;
    const Matrix& m = *su.ahier.mat[1].a;
    const Integer rows = m.GetSize();
    Double* z = Data(*n.z);
    const Double* u = Data(*n.u);
    Double* y = WorkDoubles(rows);
    std::vector<Double> t(At(rows) + 1, 0.0);
    for (Integer k = 1; k <= rows; ++k) {
        Double r = u[k];
        for (Integer l = 1; l <= a.GetRowSize(k); ++l) r -= a.Get(k, l) * z[a.Pos(k, l)];
        t[At(k)] = r;
        y[k] = 0;
    }
    // t is right-hand side and result at once. z has to wait for the full solution, since the
    // residuals above were taken from its old values.
    ApplyIldlt(m, t.data(), t.data(), y);
    for (Integer k = 1; k <= rows; ++k) z[k] += t[At(k)];
}

void SparseILUSolve::Step(Setup& su, Vector& xv, Vector& fv, Integer level)
{
    if (level != 1) return;
    const Matrix& m = *su.ahier.mat[1].a;
    ApplyIldlt(m, Data(fv), Data(xv), WorkDoubles(m.GetSize()));
}

void SparseILUSolve::Stat(Setup& su) const { MatrixStat(*su.ahier.mat[1].a, "... statistic for ILU preconditioner"); }

}  // namespace RS_AMG
