// Single forward solutions of the assembled FE system for the legacy inverse code, the
// influence matrix built from them (one solve per unit load) and its check against a
// direct solve for random loads; the right-hand side of the sources' potential in the
// unbounded conductor.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Venant.h"

#include <algorithm>
#include <cmath>
#include <vector>


namespace {

using fek::log1;
using fel::word;

int32_t nodes() { return geo1_.nodes; }
int32_t entries() { return geo1_.symmetricEntries; }
// The nodes of fla1_ count sources, those of geo1_ the unknowns of the system. This count is also
// the stride between components in sflags, mom and orient: component l of source k sits at l *
// sources() + k - 1.
int32_t sources() { return fla1_.nodes; }
int32_t components() { return fla1_.dimension; }

// y = a x in compact symmetric storage.
std::vector<double> product(const int32_t* ia, const int32_t* ja, const double* a, const double* x)
{
    std::vector<double> y(static_cast<size_t>(std::max(nodes(), 0)));
    const int32_t n = nodes(), nnz = entries();
    matpro_(a, x, y.data(), ia, ja, &nnz, &n);
    return y;
}

double sum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// The source loop: selector 0 walks every source with a flag (moments of components
// that are off set to 0), leaving the selector at s + 1; a positive selector computes
// that source only; a negative one none.
template <class Contribution>
void sourceLoop(const int32_t* flags, double* mom, int32_t& selector, Contribution&& contribute)
{
    const int32_t s = sources(), c = components();
    if (selector == 0) {
        // The caller's selector is itself the loop variable, which is why it ends at s + 1. It has
        // to be set to 0 again before another full walk, or the next call would take the positive
        // branch.
        for (selector = 1; selector <= s; ++selector) {
            int32_t on = 0;
            for (int32_t l = 0; l < c; ++l) {
                const int64_t at = int64_t(l) * s + selector - 1;
                // With flags 0, 1, 0 the source counts as on, and its first and third moments are
                // zeroed so that stale values cannot enter the load.
                on += flags[at];
                if (flags[at] == 0) mom[at] = 0.0;
            }
            if (on > 0) contribute(selector);
        }
    } else if (selector > 0) {
        // Flags are not looked at here and no moment is cleared, so mom must already hold just the
        // wanted components of this source; inflod_ sets them up for infmat_.
        contribute(selector);
    }
}

// The arrays of one forward solution, in the order of forwrd_'s 48 arguments.
struct Forward {
    // The callers fill this struct by position. Many neighbours share a pointer type, so a swapped
    // pair would still compile; fields, initialisers and the argument list have to change
    // together. It holds borrowed pointers and owns no memory.
    const int32_t *ia, *ja;
    int32_t* nb;
    const int32_t *iu, *ju;
    double* au;
    const int32_t *kenn, *sflags, *nearest;
    const void *meg10, *meg11, *meg12;
    const int32_t* marker;
    const int32_t *kn, *ktyp, *nkn;
    const double* xyz;
    double *D, *P, *y, *M, *b, *mom, *u0, *A;
    const double* dirichlet;
    double *x, *g, *p, *w, *s, *L, *z;
    const double* Vm;
    const double* loadA;
    double* dw;
    const double *Pm, *E, *loadB, *eload, *pos, *eig, *eigw, *C;
    const void* meg45;
    double* flux;
    const double* secflux;
    int32_t* selector;
};

// Builds the right-hand side b, solves for x and then finishes the potentials and MEG fluxes. b
// carries the negated load, which the modal branch undoes with its own minus sign. In
// primary-potential mode x is first a correction to u0, and the sum is formed near the end. A is
// working storage that can be changed here, so repeated solves need a fresh copy, as infmat_
// makes.
void solveForward(const Forward& f)
{
    const int32_t n = nodes(), nnz = entries();
    const int32_t loadTimer = 4, start = 0, read = 1;
    int32_t ierr = 0;
    // Timer 4 is read after the load is built and then restarted, so that load and solution times
    // are measured apart.
    qscput_(&loadTimer, &start, &ierr);
    const bool dipoles = log1(5) != 0, meg = log1(39) != 0, primary = log1(48) != 0;
    // b, flux and u0 are sums over sources and must start at 0. x is not cleared here: unless a
    // modal flag is set, solver_ receives what the caller left in it.
    std::fill(f.b, f.b + n, 0.0);
    if (meg) std::fill(f.flux, f.flux + std::max(meg1_.channels, 0), 0.0);
    if (primary) std::fill(f.u0, f.u0 + n, 0.0);
    double surfaceIntegral = 0;
    if (!dipoles) {
        if (log1(11)) {
            // Flag 11 takes the nodal loads as they are: loadA 2 and loadB 1 give b = -3. Without
            // it they are first multiplied by Vm and Pm.
            for (int32_t i = 0; i < n; ++i) f.b[i] = -(f.loadA[i] + f.loadB[i]);
        } else {
            const std::vector<double> ma = product(f.ia, f.ja, f.Vm, f.loadA), pb = product(f.ia, f.ja, f.Pm, f.loadB);
            for (int32_t i = 0; i < n; ++i) f.b[i] = -(ma[static_cast<size_t>(i)] + pb[static_cast<size_t>(i)]);
        }
        if (log1(7)) {
            // E goes into A itself, so a second solve on the same array would add it twice.
            for (int32_t k = 0; k < nnz; ++k) f.A[k] += f.E[k];
            for (int32_t i = 0; i < n; ++i) f.b[i] -= f.eload[i];
        }
    } else {
        // In primary mode the sources add up in u0 and b is formed after the loop; otherwise
        // diplod_ is handed b for each source. The MEG part of a source is its primary flux, and
        // the secondary part follows once x is known.
        sourceLoop(f.sflags, f.mom, *f.selector, [&](int32_t k) {
            if (primary) {
                avefey_(f.kn, f.ktyp, f.nkn, f.xyz, f.pos, f.mom, f.u0, &surfaceIntegral, &k);
            } else {
                int32_t used = 0;
                soldip_(f.mom, f.M, &k);
                diplod_(f.iu, f.ju, f.nb, f.ia, f.ja, f.nearest, f.xyz, f.D, f.P, f.y, f.M, f.b, f.dw, f.pos, &k,
                        &used);
            }
            if (meg)
                primeg_(static_cast<const int32_t*>(f.meg10), static_cast<const double*>(f.meg11),
                        static_cast<const int32_t*>(f.meg12), static_cast<const int32_t*>(f.meg45), f.pos, f.mom, f.flux,
                        &k);
        });
    }
    const double volume = geo3_.volume;
    // Stays 0 unless avefey_ ran with flag 49 set, the same flag that later selects this value.
    const double surfaceAverage = surfaceIntegral / volume;
    if (primary) {
        // Runs after the source loop because both products need the complete u0. Unmarked nodes
        // take their row from C, marked ones from A; C may be null when flag 48 is off, as it is
        // then not read.
        const std::vector<double> corrected = product(f.ia, f.ja, f.C, f.u0), system = product(f.ia, f.ja, f.A, f.u0);
        for (int32_t i = 0; i < n; ++i) f.b[i] += f.marker[i] == 0 ? corrected[size_t(i)] : system[size_t(i)];
    }
    const double loadSeconds = qscput_(&loadTimer, &read, &ierr);
    qscput_(&loadTimer, &start, &ierr);
    const bool modal = log1(25) != 0, modalStart = log1(26) != 0;
    if (modal || modalStart) {
        std::fill(f.x, f.x + n, 0.0);
        // The vectors lie one after another in eig, n values each. x is their sum, weighted by the
        // projection of b.
        for (int32_t i = 0; i < word<int32_t>(laso_, 11); ++i) {
            const double* v = f.eig + int64_t(i) * n;
            double projection = 0;
            for (int32_t k = 0; k < n; ++k) projection += v[k] * f.b[k];
            // eigw is a factor, not a divisor. A projection of 2 with eigw 0.5 gives c = -1; the
            // minus turns the negated load in b back to its proper sign.
            const double c = -projection * f.eigw[i];
            for (int32_t k = 0; k < n; ++k) f.x[k] += c * v[k];
        }
    }
    // With flag 25 the modal sum is the final solution. With flag 26 alone it is just the content
    // of x handed to solver_.
    if (!modal) {
        // The boundary conditions must be in A and b before the solver sees them.
        bndcon_(f.ia, f.ja, f.kenn, f.A, f.b, f.dirichlet, &n);
        solver_(f.ia, f.ja, f.A, f.b, f.x, f.g, f.p, f.w, f.s, f.L, f.z, &n, &nnz, &tol2_.tolerance,
                &tol1_.solverMethod, &tol2_.residualNorm);
        const double solveSeconds = qscput_(&loadTimer, &read, &ierr);
        // A load time of 1 s and a solve time of 3 s print as 25 %. The floor of 3e-8 avoids a
        // division by zero when both times are below the clock's resolution.
        if (log1(1) == 0 && dipoles) {
            fel::say("Ratio of load determination/total solution time " +
                     fek::editG(100.0 * loadSeconds / std::max(loadSeconds + solveSeconds, 3e-8), 12, 5) + " [%]");
            fel::say(" Residual in unscaled system: " + fek::editG(tol2_.residualNorm, 12, 5));
        }
    }
    // This is tested outside the branch above, so the system is written in modal mode too, with A
    // and b as they stand by now.
    if (tol1_.solverMethod == 3 || tol1_.solverMethod == 4) {
        fel::say(" Writing out full equation system for fast solver: ");
        std::vector<double> work(static_cast<size_t>(n));
        wriequ_(file1_.filnam[42], file1_.filnam[43], f.ia, f.ja, f.A, f.x, f.b, work.data(), f.iu, f.ju, f.au,
                fekFileNameLength, fekFileNameLength);
    }
    if (log1(19) || log1(47)) {
        // Both averages are taken before x or u0 is shifted. Each is the sum over the product with
        // Vm, divided by the volume.
        const double primaryAverage = sum(product(f.ia, f.ja, f.Vm, f.u0)) / volume;
        const double average = sum(product(f.ia, f.ja, f.Vm, f.x)) / volume;
        if (!log1(47)) fel::say(" FEM-potentials corrected by the average value " + fek::editG(average, 12, 5));
        for (int32_t i = 0; i < n; ++i) f.x[i] -= average;
        // u0 has its own average removed: the exact surface-integral value with flag 49, otherwise
        // the one computed from the nodal values.
        const double removed = primary ? (log1(49) ? surfaceAverage : primaryAverage) : 0.0;
        if (primary)
            for (int32_t i = 0; i < n; ++i) f.u0[i] -= removed;
        // Keeps the total shift so that it can be added back: averages of 1.5 and 0.25 store 1.75.
        inv3_.word[2] = average + removed;
    }
    // From here x is the full potential. This has to follow the solve and the averaging, which
    // treat x as the correction alone, and precede the flux step, which needs the sum.
    if (primary)
        for (int32_t i = 0; i < n; ++i) f.x[i] += f.u0[i];
    // secflux has one column of n nodal weights per channel. A primary flux of 5 with a weighted
    // sum of 2 leaves 3.
    if (meg && dipoles)
        for (int32_t c = 0; c < meg1_.channels; ++c) {
            double secondary = 0;
            for (int32_t i = 0; i < n; ++i) secondary += f.secflux[int64_t(c) * n + i] * f.x[i];
            f.flux[c] -= secondary;
        }
}

// Clears the loads of a run of unit or random loads.
void clearLoads(int32_t* sflags, double* mom, double* loadA, double* loadB)
{
    // Clears the arrays of the active load type only; the other type's arrays are not touched.
    if (log1(5)) {
        std::fill(sflags, sflags + int64_t(sources()) * components(), 0);
        std::fill(mom, mom + int64_t(sources()) * components(), 0.0);
    } else {
        std::fill(loadA, loadA + nodes(), 0.0);
        std::fill(loadB, loadB + nodes(), 0.0);
    }
}

// The work array of the unsymmetric values for the equation-system dump.
std::vector<double> unsymmetricWork() { return std::vector<double>(static_cast<size_t>(std::max(geo1_.unsymmetricEntries, 1))); }

}  // namespace

extern "C" {

// Entry with the flat argument list. selector is both input and output: passed as 0, it comes back
// as the number of sources plus 1 when dipoles are active, so a caller that repeats a full solve
// sets it again.
void forwrd_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju, double* au,
             const int32_t* kenn, const int32_t* sflags, const int32_t* nearest, const void* meg10, const void* meg11,
             const void* meg12, const int32_t* marker, const int32_t* kn, const int32_t* ktyp, const int32_t* nkn,
             const double* xyz, double* D, double* P, double* y, double* M, double* b, double* mom, double* u0,
             double* A, const double* dirichlet, double* x, double* g, double* p, double* w, double* s, double* L,
             double* z, const double* Vm, const double* loadA, double* dw, const double* Pm, const double* E,
             const double* loadB, const double* eload, const double* pos, const double* eig, const double* eigw,
             const double* C, const void* meg45, double* flux, const double* secflux, int32_t* selector)
{
    fek::runKernelRoutine([&] {
        solveForward(Forward{ia, ja, nb, iu, ju, au, kenn, sflags, nearest, meg10, meg11, meg12, marker, kn, ktyp,
                             nkn, xyz, D, P, y, M, b, mom, u0, A, dirichlet, x, g, p, w, s, L, z, Vm, loadA, dw,
                             Pm, E, loadB, eload, pos, eig, eigw, C, meg45, flux, secflux, selector});
    });
}

// Sets (mode > 0) or removes (mode < 0) one unit load; mode 0 stops. Removal writes zeros to the
// same entries, so it must get the same k and d as the setting call. d matters only for dipoles
// without flag 14.
void inflod_(int32_t* sflags, double* mom, double* loadA, double* loadB, const double* orient, const int32_t* k,
             const int32_t* d, const int32_t* mode)
{
    fek::runKernelRoutine([&] {
        if (*mode == 0) fek::stopWithText("not implemented yet");
        const bool set = *mode > 0;
        if (!log1(5)) {
            // The kind picks the array: 1 for loadA, 2 for loadB. Other values change nothing.
            const int32_t kind = word<int32_t>(inv1_, 6);
            if (kind == 1) loadA[*k - 1] = set ? 1.0 : 0.0;
            if (kind == 2) loadB[*k - 1] = set ? 1.0 : 0.0;
            return;
        }
        const int32_t s = sources();
        // With flag 14 the load is the source's given orientation, so three components are set
        // together and d is ignored.
        if (log1(14)) {
            for (int32_t l = 0; l < 3; ++l) {
                sflags[int64_t(l) * s + *k - 1] = set ? 1 : 0;
                mom[int64_t(l) * s + *k - 1] = set ? orient[int64_t(l) * s + *k - 1] : 0.0;
            }
        } else {
            // One component alone is switched. With 100 sources, k = 7 and d = 2 the entry is 1 *
            // 100 + 6 = 106.
            sflags[int64_t(*d - 1) * s + *k - 1] = set ? 1 : 0;
            mom[int64_t(*d - 1) * s + *k - 1] = set ? 1.0 : 0.0;
        }
    });
}

// Fills infl column by column: set one unit load, solve, store the response at the electrodes and
// MEG channels, remove the load. A first solve without loads gives ref, which is subtracted so
// that a column holds the effect of its load alone.
void infmat_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* kenn, const int32_t* loadNumbers, const int32_t* eegNodes, const int32_t* nearest,
             const void* meg10, const void* meg11, const void* meg12, const int32_t* marker, const int32_t* kn,
             const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* D, double* P, double* y, double* M,
             double* b, int32_t* sflags, double* mom, const double* A, const double* dirichlet, double* x, double* g,
             double* p, double* w, double* s, double* L, double* z, double* infl, const double* Vm, double* loadA,
             double* dw, const double* Pm, const double* E, double* loadB, const double* eload, const double* orient,
             double* ref, double* Awork, const double* pos, const double* eig, const double* eigw, const void* meg45,
             double* flux, const double* secflux, double* u0, const double* C)
{
    fek::runKernelRoutine([&] {
        // Timer 1 covers the whole run; the solves restart timer 4, so they do not disturb it.
        const int32_t timer = 1, start = 0, read = 1;
        int32_t ierr = 0;
        qscput_(&timer, &start, &ierr);
        clearLoads(sflags, mom, loadA, loadB);
        std::vector<double> au = unsymmetricWork();
        // A negative selector makes the source loop skip everything, which the reference solve
        // needs.
        int32_t selector = -1;
        auto solve = [&](double* solution) {
            // Starts from the untouched matrix, because the previous solve may have added E to
            // Awork.
            std::copy(A, A + entries(), Awork);
            solveForward(Forward{ia, ja, nb, iu, ju, au.data(), kenn, sflags, nearest, meg10, meg11, meg12, marker,
                                 kn, ktyp, nkn, xyz, D, P, y, M, b, mom, u0, Awork, dirichlet, solution, g, p, w, s,
                                 L, z, Vm, loadA, dw, Pm, E, loadB, eload, pos, eig, eigw, C, meg45, flux, secflux,
                                 &selector});
        };
        solve(ref);
        // A column holds the electrodes first and the MEG channels after them, so with flag 39
        // rows must cover both.
        const int32_t influence = inf1_.influenceNodes, rows = inf1_.evaluationNodes, eeg = meg1_.electrodes;
        const int32_t zero = 0;
        percen_(&zero, &influence);
        for (int32_t j = 1; j <= influence; ++j) {
            int32_t k = loadNumbers[j - 1];
            for (int32_t d = 1; d <= geo1_.sourceDirections; ++d) {
                const int32_t set = 1, clear = -1;
                inflod_(sflags, mom, loadA, loadB, orient, &k, &d, &set);
                // Limits the solve to the source just set instead of walking over all sources.
                selector = k;
                solve(x);
                // Columns run over the loads first, then over directions: with 100 loads, d = 2
                // and j = 3 give column 102, counted from 0. dpinck_ reads the same layout.
                double* column = infl + (int64_t(d - 1) * influence + j - 1) * rows;
                for (int32_t r = 0; r < eeg; ++r) column[r] = x[eegNodes[r] - 1] - ref[eegNodes[r] - 1];
                if (log1(39))
                    for (int32_t c = 0; c < meg1_.channels; ++c) column[eeg + c] = flux[c];
                // Without this, the next column would contain the response to both loads.
                inflod_(sflags, mom, loadA, loadB, orient, &k, &d, &clear);
            }
            percen_(&j, &influence);
        }
        fel::say("  Influence matrix completed. CPU-Time needed: " + fek::editE(qscput_(&timer, &read, &ierr), 12, 5) +
                 " [s]");
    });
}

// Checks infl by superposition: draws a few random loads, solves for them together, predicts the
// same values as infl times the loads, and prints both with the norm of their difference.
void dpinck_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* kenn, const void*, const void*, const int32_t* eegNodes, const int32_t* loadNumbers,
             const int32_t* nearest, const void* meg10, const void* meg11, const void* meg12, const int32_t* marker,
             const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* D, double* P,
             double* y, double* M, double* b, int32_t* sflags, double* mom, const double* A, const double* dirichlet,
             double* x, double* g, double* p, double* w, double* s, double* L, double* z, const double* infl,
             const double* Vm, double* loadA, double* dw, double* predicted, const double* refvals, double* Awork,
             const double* Pm, const double* E, double* loadB, const double* eload, const double* orient,
             const double* pos, const double* eig, const double* eigw, const void* meg45, double* flux,
             const double* secflux, double* u0)
{
    // Static, so a later call continues the random sequence and draws other loads. The same seed
    // serves the choice of nodes and the load values.
    static int32_t seed = -1;
    fek::runKernelRoutine([&] {
        // The check has no correction matrix to hand on: the primary-potential mode
        // cannot be checked here.
        if (log1(48)) fek::stopWithText("dpinck: no correction matrix for the primary-potential mode");
        clearLoads(sflags, mom, loadA, loadB);
        fel::say("Selection of random load for nodes: ");
        const int32_t influence = inf1_.influenceNodes, ns = sources(), kind = word<int32_t>(inv1_, 6);
        const bool dipoles = log1(5) != 0;
        // For r below 1 the index drawn below stays within 0 to influence - 2, so there are
        // influence - 1 candidates. Asking for more would keep the loop searching for a free one
        // without end. With influence = 5, four loads are wanted and r = 0.6 gives index 2.
        const int32_t wanted = std::min(influence - 1, 10);
        for (int32_t taken = 0; taken < wanted;) {
            const float r = ran2_(&seed);
            const int32_t k = loadNumbers[static_cast<int32_t>(static_cast<float>(influence - 1) * r)];
            bool free = true;
            // A load already chosen is recognised by its flag or by a value above the tolerance;
            // it is drawn anew and does not count towards wanted.
            if (dipoles) free = sflags[k - 1] < 1;
            else if (kind == 1) free = std::fabs(loadA[k - 1]) <= tol2_.tolerance;
            else if (kind == 2) free = std::fabs(loadB[k - 1]) <= tol2_.tolerance;
            if (!free) continue;
            ++taken;
            const std::string number = fek::editI(k, 8);
            const int32_t append = 1;
            qdtext_(number.data(), &append, 8);
            if (!dipoles) {
                if (kind == 1) loadA[k - 1] = ranknu_(&seed);
                if (kind == 2) loadB[k - 1] = ranknu_(&seed);
            } else if (!log1(14)) {
                for (int32_t d = 0; d < geo1_.sourceDirections; ++d) {
                    sflags[int64_t(d) * ns + k - 1] = 1;
                    mom[int64_t(d) * ns + k - 1] = ranknu_(&seed);
                }
            } else {
                // One random value scales the whole orientation, so the moment keeps its
                // direction.
                const double value = ranknu_(&seed);
                for (int32_t c = 0; c < components(); ++c) {
                    sflags[int64_t(c) * ns + k - 1] = 1;
                    mom[int64_t(c) * ns + k - 1] = orient[int64_t(c) * ns + k - 1] * value;
                }
            }
        }
        fel::say("");
        fel::say("  Random load selected");
        std::copy(A, A + entries(), Awork);
        std::vector<double> au = unsymmetricWork();
        // Selector 0 sums over the flagged sources in one solve, where infmat_ solves for one load
        // at a time.
        int32_t selector = 0;
        // The null pointer stands in the place of C, which is read only with flag 48; that mode
        // was stopped above.
        solveForward(Forward{ia, ja, nb, iu, ju, au.data(), kenn, sflags, nearest, meg10, meg11, meg12, marker, kn,
                             ktyp, nkn, xyz, D, P, y, M, b, mom, u0, Awork, dirichlet, x, g, p, w, s, L, z, Vm,
                             loadA, dw, Pm, E, loadB, eload, pos, eig, eigw, nullptr, meg45, flux, secflux,
                             &selector});
        const int32_t rows = inf1_.evaluationNodes, eeg = meg1_.electrodes, dof = geo1_.sourceDirections;
        for (int32_t r = 0; r < rows; ++r) {
            double value = 0;
            for (int32_t j = 0; j < influence; ++j) {
                const int32_t k = loadNumbers[j];
                // Same index as in infmat_, with j counted from 0 and d from 1.
                auto element = [&](int32_t d) { return infl[(int64_t(d - 1) * influence + j) * rows + r]; };
                if (!dipoles) {
                    if (kind == 1) value += element(1) * loadA[k - 1];
                    if (kind == 2) value += element(1) * loadB[k - 1];
                } else if (!log1(14)) {
                    for (int32_t c = 1; c <= std::min(components(), dof); ++c)
                        value += element(c) * mom[int64_t(c - 1) * ns + k - 1];
                } else {
                    double length = 0;
                    for (int32_t c = 0; c < components(); ++c)
                        length += mom[int64_t(c) * ns + k - 1] * mom[int64_t(c) * ns + k - 1];
                    value += element(dof) * std::sqrt(length);
                }
            }
            // infmat_ subtracted the reference at the electrodes, so it is added back there; the
            // MEG rows were stored without that subtraction.
            predicted[r] = value + (r < eeg ? refvals[r] : 0.0);
        }
        // Sums of squared differences: deviations of 3 and 4 give a norm of 5. The MEG norm is
        // printed as 0 when flag 39 is off.
        double eegNorm = 0, megNorm = 0;
        for (int32_t i = 0; i < eeg; ++i) {
            const double forward = x[eegNodes[i] - 1];
            fel::say(" Node " + fek::editI(eegNodes[i], 6) + " Fwd " + fek::editG(forward, 12, 5) + " Infl " +
                     fek::editG(predicted[i], 12, 5));
            eegNorm += (forward - predicted[i]) * (forward - predicted[i]);
        }
        if (log1(39))
            for (int32_t c = 0; c < meg1_.channels; ++c) {
                fel::say(" MEG  " + fek::editI(c + 1, 6) + " Fwd " + fek::editG(flux[c], 12, 5) + " Infl " +
                         fek::editG(predicted[eeg + c], 12, 5));
                megNorm += (flux[c] - predicted[eeg + c]) * (flux[c] - predicted[eeg + c]);
            }
        fel::say(" Euclidean Difference  Fwd-Infl: ");
        fel::say(" EEG-norm is: " + fek::editG(std::sqrt(eegNorm), 12, 5));
        fel::say(" MEG-norm is: " + fek::editG(std::sqrt(megNorm), 12, 5));
    });
}

// Forms u0 from the sources and b as matrix times u0, with the one matrix for all nodes, unlike
// solveForward, which switches between two by marker. No system is solved.
void rhsrng_(const int32_t* ia, const int32_t* ja, const int32_t* sflags, const void*, const int32_t* kn,
             const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* b, double* mom, double* u0,
             const void*, double*, const double* pos, const double* matrix, int32_t* selector)
{
    fek::runKernelRoutine([&] {
        const int32_t n = nodes();
        std::fill(b, b + n, 0.0);
        std::fill(u0, u0 + n, 0.0);
        // avefey_ needs somewhere to add its surface integral; the value is dropped here.
        double unused = 0;
        sourceLoop(sflags, mom, *selector, [&](int32_t k) { avefey_(kn, ktyp, nkn, xyz, pos, mom, u0, &unused, &k); });
        const int32_t nnz = entries();
        // Follows the loop so that one product covers the summed potential of the sources.
        matpro_(matrix, u0, b, ia, ja, &nnz, &n);
    });
}
}
