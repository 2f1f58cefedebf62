// Simulated annealing over the influence nodes of an influence matrix: a state is a
// selection of nodes, the source strengths of a selection come from a linear least-squares
// fit (packed normal equations, least squares, rank-revealing least squares or a
// truncated SVD), and the weighted misfit is the energy judged by the Metropolis rule.
// Control files ("stop_anneal_now", "continue_anneal_now") live in the working folder.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// LAPACK is called by Fortran rules: arguments go by address, matrices are stored column by
// column, and the length of each character argument follows as a trailing size_t. dgelsx_ takes no
// character argument and so has no such tail.
void dppsv_(const char* uplo, const int* n, const int* nrhs, double* ap, double* b, const int* ldb, int* info,
            std::size_t uplo_len);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info, std::size_t trans_len);
void dgelsx_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b, const int* ldb,
             int* jpvt, const double* rcond, int* rank, double* work, int* info);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
             std::size_t jobu_len, std::size_t jobvt_len);
}

namespace {

using fek::editE;
using fek::editF;
using fek::editG;
using fek::editI;
using fek::log1;
using fel::word;

// Upper bound for the dipole count in the shared record; anneal_ and restar_ both stop when the
// count is larger.
constexpr int32_t maxSources = 100;
const char* const stopFile = "stop_anneal_now";
const char* const continueFile = "continue_anneal_now";

// Returns a reference because ran2_ advances the seed in place in the shared record; with a copy
// the same draw would come back on the next call.
int32_t& seed() { return word<int32_t>(anli_, 1); }
int32_t dipoles() { return word<int32_t>(anli_, 2); }
int32_t timeSteps() { return word<int32_t>(inv1_, 7); }
int32_t dof() { return geo1_.sourceDirections; }
// Flag 34 is also what method() reports as 3. It decides which stride and which solution argument
// the other routines use, so it has to be set together with the solver choice.
bool truncatedSvd() { return log1(34) != 0; }
// The leading dimension of the solution array under the chosen method.
int32_t solutionLd() { return truncatedSvd() ? word<int32_t>(anli_, 7) : word<int32_t>(anli_, 4); }

// Element L(r, node, l) of the influence matrix (rows x influence nodes x dof).
double influence(const double* L, int32_t r, int32_t node, int32_t l)
{
    // Column-major with one-based arguments. With 10 evaluation nodes and 5 influence nodes, L(3,
    // 2, 2) is at ((1 * 5 + 2 - 1) * 10 + 3 - 1) = 62. The product starts in 64 bits so that a
    // large matrix does not overflow the index.
    return L[(int64_t(l - 1) * inf1_.influenceNodes + node - 1) * inf1_.evaluationNodes + r - 1];
}

bool svdReported = false;  // the success message of the SVD is printed once per run

// Flags 31 to 34 give 0 to 3, and the lowest set flag wins; -1 means none is set and makes
// solveSelection stop. anlsys_ and truncatedSvd() look at flags 31 and 34 directly, so just one of
// the four may be set if they are to agree.
int32_t method()
{
    for (int32_t m = 0; m < 4; ++m)
        if (log1(31 + m)) return m;
    return -1;
}

void lapackFailed(int info)
{
    fel::say(" lapack returned error code " + editI(info, 8));
    fek::stopWithText("anneal: lapack");
}

// Builds and solves the least-squares system of a selection; returns the misfit.
double solveSelection(const int32_t* selection, const double* L, const double* d, double* p, double* A, double* B,
                      const double* w, double* VT, double* s, double* work, int32_t* pivots)
{
    // The system is rebuilt on each call because the solvers overwrite A with factors and B with
    // the solution. After the call B therefore belongs to the selection solved last, which is why
    // anneal_ solves the best one again before printing it.
    anlsys_(selection, L, d, A, B, w);
    const int rows = inf1_.evaluationNodes, columns = word<int32_t>(anli_, 7), steps = timeSteps();
    const int ldb = word<int32_t>(anli_, 4), lwork = word<int32_t>(inv1_, 14);
    int info = 0;
    switch (method()) {
    // A is the packed upper triangle from anlsys_. ldb is passed as the order of the system as
    // well as the leading dimension, so under this method word 4 of anli_ must equal the number of
    // unknowns.
    case 0: dppsv_("U", &ldb, &steps, A, B, &ldb, &info, 1); break;
    // The right-hand sides have the one leading dimension anlsys_ filled them with.
    case 1: dgels_("N", &rows, &columns, &steps, A, &rows, B, &ldb, work, &lwork, &info, 1); break;
    case 2: {
        // dgelsx_ reads pivots on entry: a nonzero entry moves that column to the front, zero
        // leaves it free. Pivots left over from the previous trial would fix the column order, so
        // they are cleared.
        std::fill(pivots, pivots + std::max(word<int32_t>(inv1_, 12), 0), 0);
        // Relative limit for the numerical rank: columns that would push the estimated condition
        // number beyond 1 / 3e-8 count as dependent, which gives a minimum-norm solution instead
        // of huge strengths.
        const double rcond = 3e-8;
        int rank = 0;
        dgelsx_(&rows, &columns, &steps, A, &rows, B, &ldb, pivots, &rcond, &rank, work, &info);
        break;
    }
    // cutsvd_ derives the misfit from the singular components and leaves it in loui_.word[1].
    // funcnl_ is skipped here, so p is not refreshed on this path.
    case 3: cutsvd_(A, VT, s, d, B, work, w); return loui_.word[1];
    default: fek::stopWithText("anneal: solver not specified");
    }
    if (info != 0) lapackFailed(info);
    double misfit = 0;
    // B stands in for both solution arguments, since funcnl_ picks one of them by flag 34. The
    // call also leaves the predicted values in p.
    funcnl_(selection, B, L, d, p, w, B, &misfit);
    return misfit;
}

// The moment values printed for best source k: the dipole's components or its strength.
std::vector<double> sourceValues(const double* x, int32_t k, int32_t row, const double* orient)
{
    std::vector<double> values;
    const int32_t s = fla1_.nodes, q = dof();
    // With a fixed orientation there is one unknown per source, and its strength is multiplied by
    // the node's direction components. Otherwise the q unknowns of source k lie side by side.
    // Neither branch adds a time offset, so the values are those of the first time step.
    if (log1(14)) {
        for (int32_t c = 0; c < fla1_.dimension; ++c) values.push_back(orient[int64_t(c) * s + row - 1] * x[k - 1]);
    } else {
        for (int32_t l = 1; l <= q; ++l) values.push_back(x[(k - 1) * q + l - 1]);
    }
    // Without flag 5 a single value is kept; the next line caps the list at three in either case.
    if (!log1(5)) values.resize(std::min<size_t>(values.size(), 1));
    values.resize(std::min<size_t>(values.size(), 3));
    return values;
}

std::string valueList(const std::vector<double>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + editG(values[i], 12, 5);
    return text;
}

}  // namespace

extern "C" {

// Proposes the next selection. Step 0 sets up the start state in current; later steps copy current
// to trial and exchange one node, leaving current alone so that a rejected trial needs no undo.
void select_(int32_t* current, int32_t* trial, int32_t* counts, const int32_t* step)
{
    // Scan mode walks the influence nodes in order, one per step, with no random draw and no
    // counting. Just entry 0 is written, so it relies on a single dipole.
    if (log1(16)) {
        if (*step < 1) {
            current[0] = 1;
        } else {
            current[0] = trial[0];
            trial[0] = *step;
        }
        return;
    }
    const int32_t m = dipoles();
    if (*step == 0) {
        for (int32_t i = 0; i < m; ++i) current[i] = i + 1;
        return;
    }
    std::copy(current, current + m, trial);
    // Truncation turns a draw from [0, 1) into a slot from 0 to m - 1: with m = 3 a draw of 0.7
    // gives 2.1 and so slot 2.
    const int32_t position = static_cast<int32_t>(static_cast<float>(m) * ran2_(&seed()));
    int32_t candidate = 0;
    // Draws again until the node is not in current. The node about to be replaced is excluded too,
    // so a trial differs from current and holds no node twice. At least one influence node must
    // lie outside the selection, or the loop has no end.
    do candidate = static_cast<int32_t>(ran2_(&seed()) * static_cast<float>(inf1_.influenceNodes)) + 1;
    while (std::find(current, current + m, candidate) != current + m);
    trial[position] = candidate;
    // The m - 1 nodes carried over are counted as well as the new one, so counts tells how often a
    // node took part in a trial, not how often it was drawn.
    for (int32_t i = 0; i < m; ++i) ++counts[trial[i] - 1];
}

// An equal or better misfit is accepted at once without using a random number. A worse one passes
// with probability exp(-delta / T), T being anld_.word[1]: a rise equal to T passes in about 37 of
// 100 cases.
int32_t lmetro_(const double* fnew, const double* fold)
{
    const double delta = *fnew - *fold;
    if (delta <= 0.0) return 1;
    return std::exp(-delta / anld_.word[1]) > ran2_(&seed()) ? 1 : 0;
}

// Multiplies the influence columns of the selection by the fitted strengths, stores the prediction
// for every row and time step in p, and adds up the weighted squared differences from d in f.
void funcnl_(const int32_t* selection, const double* x3, const double* L, const double* d, double* p, const double* w,
             const double* x, double* f)
{
    const int32_t rows = inf1_.evaluationNodes, m = dipoles(), q = dof();
    const double* solution = truncatedSvd() ? x3 : x;
    const int32_t ld = solutionLd();
    *f = 0.0;
    // The time loop counts in the shared record, through a reference, and not in a local variable.
    // After the loop the word holds the number of time steps plus one.
    int32_t& t = word<int32_t>(anli_, 8);
    for (t = 1; t <= timeSteps(); ++t)
        for (int32_t r = 1; r <= rows; ++r) {
            double prediction = 0;
            for (int32_t k = 1; k <= m; ++k)
                for (int32_t l = 1; l <= q; ++l)
                    prediction += influence(L, r, selection[k - 1], l) * solution[int64_t(t - 1) * ld + (k - 1) * q + l - 1];
            p[int64_t(t - 1) * rows + r - 1] = prediction;
            const double misfit = prediction - d[int64_t(t - 1) * rows + r - 1];
            *f += w[r - 1] * misfit * misfit;
        }
}

// Fills A and B for the chosen solver. Flag 31 gives the normal equations, with A packed; the
// other methods get the full matrix with its rows scaled by the root of the weight.
void anlsys_(const int32_t* selection, const double* L, const double* d, double* A, double* B, const double* w)
{
    const int32_t rows = inf1_.evaluationNodes, m = dipoles(), q = dof(), ldb = word<int32_t>(anli_, 4);
    std::fill(A, A + std::max(word<int32_t>(anli_, 3), 0), 0.0);
    std::fill(B, B + std::max(int64_t(timeSteps()) * ldb, int64_t(0)), 0.0);
    int32_t& t = word<int32_t>(anli_, 8);
    if (log1(31)) {
        for (int32_t j = 1; j <= m * q; ++j) {
            // Splits an unknown into source and direction: for q = 3, unknown 5 is direction 2 of
            // source 2.
            const int32_t kj = (j - 1) / q + 1, lj = (j - 1) % q + 1;
            for (int32_t i = 1; i <= j; ++i) {
                const int32_t ki = (i - 1) / q + 1, li = (i - 1) % q + 1;
                double sum = 0;
                for (int32_t r = 1; r <= rows; ++r)
                    sum += influence(L, r, selection[ki - 1], li) * w[r - 1] * influence(L, r, selection[kj - 1], lj);
                // Packed upper storage, column after column, as dppsv_ expects with "U": element
                // (2, 3) goes to index 2 + 3 - 1 = 4. Entries below the diagonal follow by
                // symmetry and are not stored.
                A[i + j * (j - 1) / 2 - 1] = sum;
            }
            for (t = 1; t <= timeSteps(); ++t) {
                double sum = 0;
                for (int32_t r = 1; r <= rows; ++r)
                    sum += influence(L, r, selection[kj - 1], lj) * d[int64_t(t - 1) * rows + r - 1] * w[r - 1];
                B[int64_t(t - 1) * ldb + j - 1] = sum;
            }
        }
        return;
    }
    // Scaling by the root of the weight lets an unweighted solver minimise the weighted misfit: a
    // row with weight 4 is doubled, so its squared residual counts four times. Weights must not be
    // negative.
    for (int32_t k = 1; k <= m; ++k)
        for (int32_t l = 1; l <= q; ++l)
            for (int32_t r = 1; r <= rows; ++r)
                A[int64_t((k - 1) * q + l - 1) * rows + r - 1] = std::sqrt(w[r - 1]) * influence(L, r, selection[k - 1], l);
    // The columns of B are ldb apart, not rows, because the least-squares solvers return the
    // solution in B and need room for the larger of rows and unknowns.
    for (t = 1; t <= timeSteps(); ++t)
        for (int32_t r = 1; r <= rows; ++r)
            B[int64_t(t - 1) * ldb + r - 1] = std::sqrt(w[r - 1]) * d[int64_t(t - 1) * rows + r - 1];
}

// Solves by singular value decomposition and adds components until the misfit falls below the
// noise level. It expects the weighted full matrix in A, but takes d unweighted and applies the
// weights itself.
void cutsvd_(double* A, double* VT, double* s, const double* d, double* x, double* work, const double* w)
{
    fek::runKernelRoutine([&] {
        const int rows = inf1_.evaluationNodes, columns = word<int32_t>(anli_, 7), lwork = word<int32_t>(inv1_, 14);
        const int one = 1;
        int info = 0;
        double unusedU = 0;
        // "O" writes the left singular vectors over A, so no separate array is needed and a dummy
        // with leading dimension 1 will do. "S" puts the right vectors into VT as rows, with a
        // leading dimension of columns.
        dgesvd_("O", "S", &rows, &columns, A, &rows, s, &unusedU, &one, VT, &columns, work, &lwork, &info, 1, 1);
        if (info != 0) {
            fel::say(" Singular value decomposition failed (!) ");
            fel::say(" Error code of SVD is " + editI(info, 10));
            if (info < 0) fel::say(" Argument # " + editI(-info, 10) + " had an illegal value");
            else fel::say(" " + editI(info, 10) + " off-diagonal elements did not converge to zero");
            fek::stopWithText("dgesvd in cutsvd");
        }
        if (!svdReported) {
            svdReported = true;
            fel::say(" Singular value decomposition successfull ");
            fel::say(" work array size for SVD was" + editI(lwork, 10));
            fel::say(" optimum work array size  is" + editI(std::lround(work[0]), 10));
        }
        // The level is given as a norm and squared here because rho is a sum of squares.
        const double level = loui_.word[0] * loui_.word[0];
        const int32_t usable = std::min(rows, columns);
        loui_.word[1] = 0.0;
        int32_t& t = word<int32_t>(anli_, 8);
        for (t = 1; t <= timeSteps(); ++t) {
            const double* data = d + int64_t(t - 1) * rows;
            double* solution = x + int64_t(t - 1) * columns;
            // Each time step starts from a cleared solution.
            std::fill(solution, solution + columns, 0.0);
            // The misfit of the zero solution, from which the loop below subtracts the share of
            // each component it adds.
            double rho = 0;
            for (int32_t r = 0; r < rows; ++r) rho += data[r] * data[r] * w[r];
            // Singular values come in descending order, so the best determined components enter
            // first. With rho = 10, level = 2 and a first c of 3, rho drops to 1 and the loop ends
            // after one component. The test on s[i] prevents a division by zero.
            for (int32_t i = 0; i < usable && level <= rho && s[i] > 0.0; ++i) {
                double c = 0;
                for (int32_t r = 0; r < rows; ++r) c += A[int64_t(i) * rows + r] * data[r] * std::sqrt(w[r]);
                for (int32_t j = 0; j < columns; ++j) solution[j] += c / s[i] * VT[int64_t(j) * columns + i];
                // The left vectors are orthonormal, so a component lowers the squared residual by
                // exactly c * c and no forward product is needed.
                rho -= c * c;
            }
            // word[1] sums over the time steps, while anld_.word[6] is overwritten and ends with
            // the value of the last step.
            loui_.word[1] += rho;
            anld_.word[6] = rho;
        }
    });
}

// Copies the leading unknowns of each time step from the solver's stride to the stride of T. What
// else a solver leaves below them in a longer column is dropped.
void rectim_(const double* x3, const double* x, double* T)
{
    const int32_t ld = word<int32_t>(anli_, 7), from = solutionLd(), n = dipoles() * dof();
    const double* solution = truncatedSvd() ? x3 : x;
    for (int32_t t = 0; t < timeSteps(); ++t)
        std::copy(solution + int64_t(t) * from, solution + int64_t(t) * from + n, T + int64_t(t) * ld);
}

// Resumes from a saved status line. Without the file the arguments stay as they are; otherwise
// flag becomes 1 once the whole line has been taken over.
void restar_(int32_t* step, double* ev, double* ratio, double* evo, const double* factor, int32_t* selection,
             int32_t* current, const int32_t* nodes, int32_t* flag)
{
    fek::runKernelRoutine([&] {
        if (!qfilda_(continueFile, static_cast<int32_t>(std::strlen(continueFile)))) return;
        const int32_t unit = fek::openInputUnit(continueFile);
        if (unit == 0) {
            fel::say("file-error by continue_anneal_now");
            fek::stopWithText("continue_anneal_now");
        }
        fek::UnitCloser closer(unit);
        const int32_t m = dipoles();
        if (m > maxSources) {
            fel::say("continueing annealing not possible, because numdip > 100");
            fek::plainStop();
        }
        std::string line;
        if (!fek::readRecord(unit, line)) fek::readError("Read error in continue_anneal_now: end of file");
        const fek::Card card(line.size() < 80 ? line : line.substr(0, 80));
        std::string wide = line;
        // Padding lets a short line read as blank fields instead of running past its end. For m =
        // 3 the width is 81, and the third node field covers columns 77 to 81.
        wide.resize(std::max<size_t>(wide.size(), 66 + 5 * static_cast<size_t>(m)), ' ');
        auto integer = [&](size_t first, size_t width) {
            int32_t v = 0;
            if (!fek::parseIntegerField(std::string_view(wide).substr(first - 1, width), v))
                fek::readError("Read error in continue_anneal_now: '" + line + "'");
            return v;
        };
        auto real = [&](size_t first, size_t width, int decimals) {
            double v = 0;
            if (!fek::parseRealField(std::string_view(wide).substr(first - 1, width), decimals, v))
                fek::readError("Read error in continue_anneal_now: '" + line + "'");
            return v;
        };
        // "('s: ',i9,' t:',e9.2,' rv:',f8.2,' x:',e9.2,' rv_o:',f11.5,1x,100i5)"
        *step = integer(4, 9);
        // Start columns follow from the widths in the format above: 3 + 9 + 3 characters come
        // before the temperature, so it starts at 16. The leading fields of statusLine in anneal_
        // have the same widths.
        anld_.word[1] = real(16, 9, 2);
        *ev = real(29, 8, 2);
        *ratio = real(40, 9, 2);
        *evo = real(55, 11, 5);
        for (int32_t k = 0; k < m; ++k) {
            const int32_t node = integer(67 + 5 * static_cast<size_t>(k), 5);
            // The file names nodes by number, while selections hold positions in the node list.
            // Exactly one match is required, because a missing or repeated number gives no unique
            // position.
            int32_t matches = 0, position = 0;
            for (int32_t i = 0; i < inf1_.influenceNodes; ++i)
                if (nodes[i] == node) {
                    ++matches;
                    position = i + 1;
                }
            if (matches != 1) {
                fel::say("error at continue_anneal_now");
                fek::plainStop();
            }
            selection[k] = position;
        }
        // Both selections start out equal. Below, the ev read from the file is replaced by the
        // best value times factor, as is evo.
        std::copy(selection, selection + m, current);
        *ev = *evo = *evo * *factor;
        *flag = 1;
    });
}

// Runs the whole search: checks and clears the arrays, anneals or scans, solves the best selection
// once more, and writes moments, flags and the comparison of measured and calculated values.
// Sequence matters, since B and p are reused by every solve.
void anneal_(const int32_t* nodes, int32_t* sflags, int32_t* current, int32_t* trial, int32_t* best, int32_t* counts,
             const int32_t* rowNodes, int32_t* pivots, const double* L, const double* d, double* p, double* A,
             double* B, double* mom, const double* orient, double* work, const void*, double* courses, double* VT,
             double* s, const double* w, double* scan, const double* reference)
{
    fek::runKernelRoutine([&] {
        const int32_t m = dipoles(), q = dof(), influenceNodes = inf1_.influenceNodes, rows = inf1_.evaluationNodes;
        // The printed tables and status lines hold 100 sources.
        if (m > maxSources || m < 1) {
            fel::say(" anneal: the number of dipoles must lie between 1 and 100: " + editI(m, 8));
            fek::stopWithText("anneal: number of dipoles");
        }
        const bool scanMode = log1(16) != 0;
        const int32_t ns = fla1_.nodes, nc = fla1_.dimension;
        std::fill(sflags, sflags + int64_t(ns) * nc, 0);
        std::fill(mom, mom + int64_t(ns) * nc, 0.0);
        std::fill(counts, counts + influenceNodes, 0);
        std::fill(courses, courses + int64_t(word<int32_t>(anli_, 7)) * timeSteps(), 0.0);
        if (scanMode) std::fill(scan, scan + influenceNodes, 0.0);
        // There must be at least two rows per unknown. With 60 rows and q = 3, ten dipoles pass (2
        // * 10 * 3 = 60) and eleven stop the run.
        if (2 * m * q > rows) {
            fel::say("");
            fel::say(" Too many unknown components");
            fel::say(" Allowed unknowns " + editI(rows / (2 * q), 12));
            fel::say(" Chosen  unknowns " + editI(m, 12));
            fek::plainStop();
        }
        const int32_t info = fel::openOnFreeUnit(fek::fileName(26), true);
        if (info == 0) {
            fel::say("error filnam(26) in anneal");
            fek::plainStop();
        }
        // A negative seed makes ran2_ initialise its sequence, so runs with the same input draw
        // the same numbers.
        seed() = -1;
        ran2_(&seed());
        // Larger than a realistic misfit, so the first trial becomes the best one and, outside
        // scan mode, the current one too.
        double bestMisfit = 1e100, currentMisfit = 1e100;
        double T = anld_.word[0];
        // g stands for 64 cooling steps in one and is used for coarse temperature changes; a
        // factor of 0.99 gives about 0.53.
        const double factor = anld_.word[2], g = std::pow(factor, 64);
        int32_t zero = 0;
        select_(current, trial, counts, &zero);
        // With zero strengths the prediction is zero, so F0 is the weighted sum of squares of the
        // data. It is the reference for the percentages below.
        std::fill(B, B + int64_t(timeSteps()) * std::max(solutionLd(), 1), 0.0);
        double F0 = 0;
        funcnl_(current, B, L, d, p, w, B, &F0);
        fel::say(" starting value of functional is: " + editE(F0, 12, 5));
        if (T <= 0) T = 10.0 * F0;
        // lmetro_ reads the temperature from the shared record, so the local T has to be written
        // back after each change.
        anld_.word[1] = T;
        // phase is 0 while a start temperature is sought, -1 once heating was needed, and 1 for
        // regular cooling.
        int phase = 0, trials = 0, accepted = 0;
        bool improved = false;
        auto statusLine = [&](int32_t step, double ev, double ratio, double evo) {
            return "s: " + editI(step, 9) + " t:" + editE(T, 9, 2) + " ev:" + editF(ev, 8, 2) + " x:" +
                   editE(ratio, 9, 2) + " ev_o:" + editF(evo, 11, 5);
        };
        auto infoLine = [&](int32_t step, double ev, double ratio, double evo) {
            return " " + editI(step, 8) + " " + editE(T, 12, 5) + " " + editE(ev, 12, 5) + " " + editE(ratio, 12, 5) +
                   " " + editE(evo, 12, 5);
        };
        for (int32_t step = 1;; ++step) {
            select_(current, trial, counts, &step);
            const double misfit = solveSelection(trial, L, d, p, A, B, w, VT, s, work, pivots);
            // Scan mode keeps the strengths and the misfit per node. nodes turns the influence
            // position into a row of the moment table.
            if (scanMode && !log1(15)) {
                const int32_t row = nodes[step - 1];
                for (int32_t l = 0; l < q; ++l) mom[int64_t(l) * ns + row - 1] = B[l];
                scan[step - 1] = misfit;
            }
            // The best selection is tracked apart from the Metropolis decision. The time courses
            // must be saved here, because the next solve overwrites B.
            if (misfit < bestMisfit) {
                bestMisfit = misfit;
                std::copy(trial, trial + m, best);
                improved = true;
                if (log1(15)) rectim_(B, B, courses);
            }
            const bool accept = lmetro_(&misfit, &currentMisfit) != 0;
            ++trials;
            if (accept && !scanMode) {
                std::copy(trial, trial + m, current);
                currentMisfit = misfit;
                ++accepted;
            }
            // A temperature block ends after 10 trials per influence node, or as soon as as many
            // trials were accepted as there are influence nodes: for 200 nodes, 2000 trials or 200
            // accepted ones.
            if (!scanMode && (trials == 10 * influenceNodes || accepted >= influenceNodes)) {
                const double ratio = double(accepted) / trials;
                // Share of the data explained, in percent: F0 = 50 and a misfit of 5 give 90.
                const double ev = 100.0 * (F0 - currentMisfit) / F0, evo = 100.0 * (F0 - bestMisfit) / F0;
                solveSelection(best, L, d, p, A, B, w, VT, s, work, pivots);
                if (improved) {
                    fel::say(statusLine(step, ev, ratio, evo));
                    fek::writeText(info, infoLine(step, ev, ratio, evo));
                    for (int32_t k = 1; k <= m; ++k) {
                        const int32_t row = nodes[best[k - 1] - 1];
                        const std::string line =
                            "  opt. node " + editI(row, 8) + " source: " + valueList(sourceValues(B, k, row, orient));
                        fel::say(line);
                        fek::writeText(info, line);
                    }
                } else {
                    std::string screen = statusLine(step, ev, ratio, evo) + " ", file = infoLine(step, ev, ratio, evo);
                    for (int32_t k = 0; k < m; ++k) {
                        screen += " " + editI(nodes[best[k] - 1], 10);
                        file += editI(nodes[best[k] - 1], 11);
                    }
                    fel::say(screen);
                    fek::writeText(info, file);
                }
                // Before cooling, an acceptance ratio below 0.9 raises T by 1 / g, and one above
                // 0.99 lowers it by g, the latter just while no heating has taken place, so T
                // cannot swing back and forth. Otherwise T is kept for one more block and cooling
                // by factor begins.
                if (phase == 1) {
                    T = factor * T;
                } else if (ratio < double(0.9f)) {
                    phase = -1;
                    T = T / g;
                } else if (phase == 0 && ratio > double(0.99f)) {
                    T = g * T;
                } else {
                    phase = 1;
                }
                anld_.word[1] = T;
                // The stop file is looked for at the end of a block, so a request takes effect
                // after the running block.
                if (qfilda_(stopFile, static_cast<int32_t>(std::strlen(stopFile)))) log1(18) = 1;
                trials = accepted = 0;
                improved = false;
            }
            // Ends after the last node of a scan, past the step limit, below the misfit tolerance
            // or on request. The limit is tested after the work of a step, so one step beyond it
            // still runs.
            if ((scanMode && step == influenceNodes) || step > word<int32_t>(anli_, 5) ||
                currentMisfit < tol2_.reserved2 || log1(18))
                break;
        }
        // B holds the last trial, so the best selection is solved again for the tables below. The
        // truncated SVD also needs funcnl_ to fill p and to check the misfit derived from the
        // components.
        const double closing = solveSelection(best, L, d, p, A, B, w, VT, s, work, pivots);
        double F2 = closing;
        if (truncatedSvd()) {
            funcnl_(best, B, L, d, p, w, B, &F2);
            if (F2 - loui_.word[1] > 0.001) fel::say(" Problem: funop2-funcut > tol! ");
        }
        if (std::fabs(F2 - bestMisfit) > 0.001)
            fel::say(" warning: funop2: " + editE(F2, 12, 5) + " funopt: " + editE(bestMisfit, 12, 5));
        fel::say(" optimum nodes ");
        const int32_t append = 1;
        for (int32_t k = 0; k < m; ++k) {
            const std::string number = editI(nodes[best[k] - 1], 8);
            qdtext_(number.data(), &append, 8);
        }
        fel::say(" euclidean difference in potentials " + editF(bestMisfit, 12, 5));
        fel::say("");
        fel::say("");
        for (int32_t k = 1; k <= m; ++k) {
            const int32_t row = nodes[best[k - 1] - 1];
            // Components are cleared first, since a scan may have stored values for this node.
            for (int32_t c = 0; c < nc; ++c) mom[int64_t(c) * ns + row - 1] = 0.0;
            if (log1(14)) {
                for (int32_t c = 0; c < nc; ++c) {
                    sflags[int64_t(c) * ns + row - 1] = 1;
                    mom[int64_t(c) * ns + row - 1] = orient[int64_t(c) * ns + row - 1] * B[k - 1];
                }
            } else {
                for (int32_t l = 1; l <= q; ++l) {
                    sflags[int64_t(l - 1) * ns + row - 1] = 1;
                    mom[int64_t(l - 1) * ns + row - 1] = B[(k - 1) * q + l - 1];
                }
            }
            fel::say(" opt. node " + editI(row, 8) + " source: " + valueList(sourceValues(B, k, row, orient)));
        }
        if (scanMode && influenceNodes > 0) {
            double least = scan[0];
            // Turns misfits into percent of the best fit: 4, 2 and 8 become about 50, 100 and 25.
            // The small offset avoids a division by zero for a perfect fit.
            for (int32_t j = 1; j < influenceNodes; ++j) least = std::min(least, scan[j] + 3e-8);
            for (int32_t j = 0; j < influenceNodes; ++j) scan[j] = 100.0 * least / (scan[j] + 3e-8);
        }
        // Removed so that a request meant for this run does not stop the next one.
        if (qfilda_(stopFile, static_cast<int32_t>(std::strlen(stopFile)))) {
            int32_t status = 0;
            qfdel_(stopFile, &status, static_cast<int32_t>(std::strlen(stopFile)));
            if (status != 0) fel::say(" warning: could not delete file: stop_anneal_now");
        }
        const int32_t eeg = meg1_.electrodes;
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t node = rowNodes[r];
            // The first rows are electrodes and the rest magnetic channels. The reference is added
            // to both values of an electrode, which leaves their difference unchanged. With 32
            // electrodes, row index 32 is printed as channel 1.
            const double e = r < eeg ? reference[node - 1] : 0.0;
            const double measured = d[r] + e, calculated = p[r] + e;
            const int32_t label = r < eeg ? node : r + 1 - eeg;
            fel::say(std::string(r < eeg ? " EEG-node: " : " MEG-node: ") + editI(label, 8) + " measured: " +
                     editE(measured, 12, 5) + " calculated: " + editE(calculated, 12, 5));
            fek::writeText(info, " " + editI(r + 1, 5) + " " + editE(measured, 12, 5) + editE(calculated, 12, 5) +
                                     editI(label, 8));
        }
        fel::closeWritten(info);
    });
}
}

namespace fel {

// Lets the next run print the SVD message again.
void resetAnnealing() { svdReported = false; }

}  // namespace fel
