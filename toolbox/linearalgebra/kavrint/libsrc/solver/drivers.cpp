/*
 * Three iterative solvers and two estimates of convergence speed, all working on the vectors
 * stored in the finest level of the hierarchy. There u is the right-hand side and z the start
 * vector, which each Calc turns into the solution; the other vectors are scratch, so only one
 * solve at a time may use a Setup. ITSolve repeats the multigrid step itself, while CGSolve and
 * BiCGStabSolve use it as a preconditioner. Each Calc leaves its iteration count in k and returns
 * whether it met the tolerance. The Cond methods overwrite u and z with their own test data.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/drivers.h"

#include <cmath>
#include <fstream>
#include <iostream>

namespace RS_AMG {

namespace {

/// target := P^-1 source, PRECOND_STEP applications from zero.
void Precondition(Setup& su, Solve& so, Vector& target, Vector& source)
{
    target.Init();
    for (Integer s = 0; s < PRECOND_STEP; ++s) so.Step(su, target, source, 1);
}

/// The convergence file, truncated; not opened for a solve that records nothing.
std::ofstream OpenHistory(bool record)
{
    return record ? std::ofstream(FilePath("kavrint.con"), std::ios::trunc) : std::ofstream();
}

void LogIterations(bool show, Integer k)
{
    if (show) logfile << "... number of iterations = " << k << std::endl;
}

}  // namespace

SolveStatus ITSolve::Calc(Setup& su, Solve& so)
{
    const bool show = record_ && SHOW_DISPLAY > 0;
    // Depends on record_ alone, so a recording solve empties the file even when SHOW_DISPLAY is 0
    // and nothing is written to it.
    std::ofstream con = OpenHistory(record_);
    MHierachyNode& n = su.ahier.mat[0];
    Matrix& a = *n.a;
    n.v->Init();
    a.Mult(*n.z, *n.v);
    // This is A z - u, the negative residual; only its norm is used, so the sign does not matter.
    n.v->Add(*n.u, -1.0);
    const Double r0 = n.v->L2Norm();
    k = 0;
    // The test is absolute, against EPS_ITER, not relative to r0. A start vector that already
    // meets it returns with k = 0.
    bool converged = r0 <= EPS_ITER;
    if (!converged && MAX_NUMBER_ITER >= 0) {
        for (;;) {
            ++k;
            so.Step(su, 1);
            n.v->Init();
            a.Mult(*n.z, *n.v);
            n.v->Add(*n.u, -1.0);
            const Double res = n.v->L2Norm();
            if (show) {
                logfile << "... l2 residual(abs) = " << res << std::endl;
                std::cout << "... l2 residual(abs) = " << res << std::endl;
                con << k << " " << res / r0 << std::endl;
            }
            if (res <= EPS_ITER) {
                converged = true;
                break;
            }
            // Tested after the step, so a limit of 10 ends with step 11, and a limit of 0 still
            // allows one step.
            if (k > MAX_NUMBER_ITER) break;
        }
    }
    LogIterations(show, k);
    return converged ? SolveStatus::Converged : SolveStatus::IterationLimit;
}

// A power iteration: with a zero right-hand side the exact solution is zero, so z is itself the
// error and each step applies the error reduction to it. z is scaled to energy norm 1 before each
// step, so the norm found in the next pass is the factor of that step. The first pass only
// measures the random start.
Double ITSolve::Cond(Setup& su, Solve& so)
{
    MHierachyNode& n = su.ahier.mat[0];
    n.u->Init();
    n.z->Rand();
    Double lambda = 0;
    for (int pass = 0; pass < 20; ++pass) {
        n.v->Init();
        n.a->Mult(*n.z, *n.v);
        lambda = std::sqrt(n.v->Inner(*n.z));
        Double* z = VectorData(*n.z, 0, "RS_AMG::ITSolve::Cond");
        const Integer count = dynamic_cast<StoredVector&>(*n.z).Count();
        for (Integer i = 1; i <= count; ++i) z[i] /= lambda;
        so.Step(su, 1);
    }
    return lambda;
}

SolveStatus CGSolve::Calc(Setup& su, Solve& so, const Matrix& a)
{
    const bool show = record_ && SHOW_DISPLAY > 0;
    std::ofstream con = OpenHistory(record_);
    MHierachyNode& n = su.ahier.mat[0];
    Vector &u = *n.u, &z = *n.z, &r = *n.r, &s = *n.s, &d = *n.d;
    k = 1;
    d.Init();
    a.Mult(z, d);
    r.Add(u, 1.0, d, -1.0);
    Precondition(su, so, s, r);
    const Double rho0 = s.Inner(r);
    Double rho = rho0;
    auto current = [&] { return NORM == 3 ? r.Max() : r.L2Norm(); };
    // For NORM 1 the reference is the starting energy product rho0, otherwise the norm of the
    // right-hand side, not of the first residual.
    const Double reference = NORM == 1 ? rho0 : (NORM == 3 ? u.Max() : u.L2Norm());
    bool converged;
    if (NORM == 1) converged = !(rho0 > EPS_PCG * EPS_PCG * rho0 && std::sqrt(std::fabs(rho0)) > EPS);
    else converged = !(current() > EPS_PCG * reference && current() > EPS);
    if (show) {
        logfile << (NORM == 1 ? "... using relative energy norm" : NORM == 2 ? "... using relative l2 norm" : "... using relative max norm")
                << std::endl;
        logfile << 1 << " " << 1 << std::endl;
        con << 1 << std::endl;
    }
    while (!converged && k <= MAX_NUMBER_ITER) {
        ++k;
        d.Init();
        a.Mult(s, d);
        // The step length that minimises the energy norm of the error along s; d holds A s until
        // the preconditioner overwrites it below.
        const Double alpha = rho / d.Inner(s);
        z.Add(s, alpha);
        r.Add(d, -alpha);
        Precondition(su, so, d, r);
        const Double rhoNew = d.Inner(r);
        // rhoNew is a squared norm, so the relative tolerance is squared as well: EPS_PCG 1e-3
        // asks for a drop of rho by 1e-6. EPS is compared with the root.
        if (NORM == 1) converged = rhoNew <= EPS_PCG * EPS_PCG * rho0 || std::sqrt(std::fabs(rhoNew)) <= EPS;
        else converged = current() <= EPS_PCG * reference || current() <= EPS;
        s.Add(s, rhoNew / rho, d, 1.0);
        // For a symmetric positive definite preconditioner this product cannot be negative. The
        // check comes before the root taken for the log and before the loop can end as converged.
        if (rhoNew < 0) {
            errfile << "... the preconditioner seems to be indefinite " << std::endl
                    << "... check if your sytem matrix is positive definite" << std::endl;
            std::cout << "... EXIT in PCG-SOLVER" << std::endl;
            Fatal({});
        }
        if (show) {
            const Double rel = NORM == 1 ? std::sqrt(rhoNew / rho0) : current() / reference;
            logfile << k << " " << rel << std::endl;
            con << rel << std::endl;
        }
        rho = rhoNew;
    }
    // k started at 1, so five steps are logged as 6.
    LogIterations(show, k);
    return converged ? SolveStatus::Converged : SolveStatus::IterationLimit;
}

Double CGSolve::Cond(Setup& su, Solve& so, const Matrix& a)
{
    MHierachyNode& n = su.ahier.mat[0];
    Vector &u = *n.u, &z = *n.z, &r = *n.r, &s = *n.s, &d = *n.d;
    z.Init();
    u.Rand();
    for (Integer i = 0; i < PRECOND_STEP; ++i) so.Step(su, 1);
    d.Init();
    a.Mult(z, d);
    r.Add(u, 1.0, d, -1.0);
    Precondition(su, so, s, r);
    Double rho = s.Inner(r);
    const Double e0 = std::sqrt(rho);
    for (int it = 0; it < 20; ++it) {
        d.Init();
        a.Mult(s, d);
        const Double sigma = d.Inner(s);
        // Once the direction has practically vanished, a zero step leaves z and r as they are and
        // avoids dividing by almost nothing.
        const Double alpha = sigma > 1e-20 ? rho / sigma : 0.0;
        z.Add(s, alpha);
        r.Add(d, -alpha);
        Precondition(su, so, d, r);
        const Double rhoNew = d.Inner(r);
        s.Add(s, rhoNew / rho, d, 1.0);
        rho = rhoNew;
    }
    if (e0 <= EPS) return 0;
    // 0.05 is 1/20, so this is the mean reduction per step over the 20 steps. A total drop to
    // 1e-10 gives about 0.32.
    return std::pow(std::sqrt(rho) / e0, 0.05);
}

SolveStatus BiCGStabSolve::Calc(Setup& su, Solve& so, const Matrix& a)
{
    const bool display = record_ && SHOW_DISPLAY > 0;
    std::ofstream con = OpenHistory(record_);
    MHierachyNode& n = su.ahier.mat[0];
    Vector &u = *n.u, &z = *n.z, &r = *n.r, &s = *n.s, &d = *n.d, &h = *n.h, &g = *n.g;
    k = 1;
    d.Init();
    a.Mult(z, d);
    r.Add(u, 1.0, d, -1.0);
    // Every NORM other than 3, including 1, uses the l2 norm here.
    const bool maxNorm = NORM == 3;
    auto norm = [&](const Vector& v) { return maxNorm ? v.Max() : v.L2Norm(); };
    const Double reference = norm(u);
    // A right-hand side this small counts as solved: the loop is skipped, z stays as it was, and
    // the status is Converged.
    const bool start = reference >= 1e-15;
    auto report = [&](Double rel, Double abs, bool first) {
        if (!display) return;
        const char* head = maxNorm ? "... max residual(rel,abs) = " : "... l2 residual(rel,abs) = ";
        logfile << head << rel << ", \t\t" << abs << std::endl;
        std::cout << head << rel << ", \t\t" << abs << std::endl;
        if (!maxNorm) con << (first ? 1 : k) << " " << rel << std::endl;
    };
    report(start ? norm(r) / reference : (maxNorm ? 1.0 : 0.0), norm(r), true);
    SolveStatus status = start ? SolveStatus::IterationLimit : SolveStatus::Converged;
    auto accurate = [&](Double current) { return current < EPS_PCG * reference || current < EPS; };
    // A breakdown ends the iteration; it is a failure unless the residual of the current
    // iterate (r always belongs to z here) already meets the tolerance.
    auto afterBreakdown = [&] { return accurate(norm(r)) ? SolveStatus::Converged : SolveStatus::Breakdown; };
    // With alpha 0 the first beta is 0, so the first direction is just the preconditioned
    // residual. d must be cleared because it still holds A z.
    Double rhoOld = 1, alpha = 0, omega = 1;
    s.Init();
    d.Init();
    while (start && k <= MAX_NUMBER_ITER) {
        ++k;
        // The fixed vector of the method is the right-hand side u, which equals the first residual
        // only when z starts at zero.
        const Double rho = r.Inner(u);
        const Double beta = (rho / rhoOld) * (alpha / omega);
        h.Add(r, 1.0, d, -beta * omega);
        Precondition(su, so, g, h);
        // s holds the direction already preconditioned. As the preconditioner is linear, only the
        // new part h has to go through it, and the old s can be scaled and added.
        s.Add(s, beta, g, 1.0);
        d.Init();
        a.Mult(s, d);
        const Double sigma = d.Inner(u);
        // sigma is the divisor of alpha. At this point z and r are unchanged in this pass, so the
        // residual still fits the iterate.
        if (std::fabs(sigma) < EPS) {
            if (record_) logfile << "*** break down in BiCGStab" << std::endl << "... gamma too small" << std::endl;
            status = afterBreakdown();
            break;
        }
        alpha = rho / sigma;
        h.Add(r, 1.0, d, -alpha);
        // The half-step may already meet the tolerance (an exact preconditioner leaves no
        // residual at all): stop with it rather than form omega from a zero residual.
        const Double half = norm(h);
        if (half < EPS_PCG * reference || half < EPS) {
            z.Add(s, alpha);
            report(half / reference, half, false);
            status = SolveStatus::Converged;
            break;
        }
        Precondition(su, so, g, h);
        // The old residual now lives on in h, so r is free to take A g.
        r.Init();
        a.Mult(g, r);
        // This omega makes the l2 norm of h - omega * A g as small as possible.
        omega = r.Inner(h) / r.Inner(r);
        z.Add(s, alpha);
        z.Add(g, omega);
        r.Add(h, 1.0, r, -omega);
        // Tested only after z and r have both been updated, so they match. Going on would divide
        // by this rho in the next beta.
        if (std::fabs(rho) < EPS) {
            if (record_) logfile << "*** break down in BiCGStab" << std::endl << "... rho too small" << std::endl;
            status = afterBreakdown();
            break;
        }
        const Double current = norm(r);
        const bool done = accurate(current);
        report(current / reference, current, false);
        rhoOld = rho;
        if (done) {
            status = SolveStatus::Converged;
            break;
        }
    }
    LogIterations(display, k);
    return status;
}

}  // namespace RS_AMG
