// Sources and measured data of a legacy forward or inverse run: master sources spread
// with a Gaussian weight, a transient sequence of node-source files, thinning and
// counting of candidate loads, integral strengths, the measurement model with noise and
// signal-to-noise figures, normal deviates and the plot file of the evaluation nodes.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "toolbox/simulator/fem/kernel/FEK_Venant.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using fek::editG;
using fek::editI;
using fek::log1;
using fel::word;

// Prepares source distributions and the data vector for forward and inverse runs, with sizes and
// switches taken from shared records such as geo1_, fla1_ and meg1_. simsrc_ spreads master
// sources over candidate nodes and cuts weak results, while simtim_ writes one source file per
// time step under a name made by stepName. selsrc_, sellod_ and srcint_ thin, count and check
// sources. mesmod_ builds the data with optional noise from ran2_, and gasdev_ draws normal
// deviates from the same generator. Arrays with several components hold component l of node i at l
// * nodes + i.
constexpr double smallest = 3e-8;

int32_t countPositive(const int32_t* flags, int64_t count)
{
    int32_t positive = 0;
    for (int64_t k = 0; k < count; ++k) positive += flags[k] > 0;
    return positive;
}

using fel::rowNorm;

// The name with its last four characters replaced by "-000" and the step in the last
// one to three of them.
void stepName(char* name, int32_t length, int32_t step)
{
    const int32_t used = fek::meaningfulLength(name, length);
    // Three digits are all the field can hold, so steps run from 0 to 999.
    if (step > 999) fek::stopWithText("file-name generator overflow");
    // A name of fewer than four characters has no room for the step field.
    if (used < 4) fek::stopWithText("file-name generator: name shorter than four characters");
    char* field = name + used - 4;
    // The zeros stay in front of short numbers: step 7 gives "-007", step 42 gives "-042". The
    // length does not change, so the same name can be passed again for the next step.
    std::copy_n("-000", 4, field);
    const int width = step < 10 ? 1 : step < 100 ? 2 : 3;
    const std::string digits = editI(step, width);
    std::copy(digits.begin(), digits.end(), field + 4 - width);
}

}  // namespace

extern "C" {

void namgen_(char* name, const int32_t* step, int32_t nameLength)
{
    fek::runKernelRoutine([&] { stepName(name, nameLength, *step); });
}

// Each flagged master adds its moment, times a weight that falls with distance, to the candidate
// nodes. Afterwards everything below a cut relative to the largest moment is removed. The results
// are cleared first, so nothing carries over from an earlier call.
void simsrc_(const int32_t* mflags, int32_t* rflags, const int32_t* candidates, const double* pos, const void*,
             const double* mmom, double* rmom, const double* orient)
{
    const int32_t s = fla1_.nodes, c = fla1_.dimension, k = geo1_.sourceDirections;
    const int32_t used = log1(5) ? c : 1;
    // In this mode the direction comes from orient, and the strength from the last of the k
    // components of mmom.
    const bool fixed = log1(14) && log1(5);
    std::fill(rflags, rflags + int64_t(s) * used, 0);
    std::fill(rmom, rmom + int64_t(s) * used, 0.0);
    // Counts the flagged components still to come, so that the loop over the nodes can end after
    // the last master instead of scanning the rest.
    int32_t remaining = countPositive(mflags, int64_t(s) * k);
    fel::say(" Source simulation ");
    const double epsilon = inpu_.epsilon, scale = dip1_.diagonal;
    for (int32_t i = 0; i < s && remaining > 0; ++i) {
        int32_t j = 0;
        for (int32_t l = 0; l < k; ++l) j += mflags[int64_t(l) * s + i] > 0;
        if (j == 0) continue;
        remaining -= j;
        for (int32_t q = 0; q < s; ++q) {
            if (candidates[q] <= 0) continue;
            double w = 0;
            for (int32_t l = 0; l < c; ++l) {
                const double d = std::fabs(pos[int64_t(l) * s + q] - pos[int64_t(l) * s + i]) / scale;
                w += d * d;
            }
            // The weight is 1 at the master itself. With epsilon = 1 and a distance equal to scale
            // it is exp(-0.5 / 2.5066), about 0.82.
            const double weight = std::exp(-w / (2.0 * epsilon * epsilon) / 2.5066282746310002);
            if (fixed) {
                for (int32_t l = 0; l < c; ++l) {
                    rflags[int64_t(l) * s + q] = 1;
                    // Added and not assigned, since several masters can reach the same node.
                    rmom[int64_t(l) * s + q] += weight * mmom[int64_t(k - 1) * s + i] * orient[int64_t(l) * s + q];
                }
            } else {
                for (int32_t l = 0; l < k; ++l) {
                    rflags[int64_t(l) * s + q] = 1;
                    rmom[int64_t(l) * s + q] += weight * mmom[int64_t(l) * s + i];
                }
            }
        }
        // Counts down: three masters with one flagged component each report 3, 2, 1.
        fel::say("DoF number " + editI(remaining + 1, 6) + " completed in source simulation");
    }
    fel::say("Number of sources after source simulation: " + editI(countPositive(rflags, int64_t(s) * c), 6));
    double h = 0;
    for (int32_t l = 0; l < used; ++l) {
        double largest = 0;
        for (int32_t q = 0; q < s; ++q) largest = std::max(largest, std::fabs(rmom[int64_t(l) * s + q]));
        // The record keeps the maxima of the first three components; h covers all components used.
        if (l < 3) geo2_.reserved16[l] = largest;
        h = std::max(h, largest);
    }
    double cut = dip1_.threshold * h;
    // Written as a negation so that a NaN also falls back to the lower limit. When all moments are
    // zero, this limit makes the cut clear every flag.
    if (!(cut >= smallest)) cut = smallest;
    for (int32_t q = 0; q < s; ++q) {
        // With fixed directions a node is kept or dropped as a whole, because cutting single
        // components would turn its dipole. Otherwise each component is compared on its own.
        if (fixed) {
            if (rowNorm(rmom, s, q, used) < cut)
                for (int32_t l = 0; l < c; ++l) {
                    rflags[int64_t(l) * s + q] = 0;
                    rmom[int64_t(l) * s + q] = 0.0;
                }
        } else {
            for (int32_t l = 0; l < k; ++l) {
                const int64_t at = int64_t(l) * s + q;
                if (rflags[at] > 0 && std::fabs(rmom[at]) < cut) {
                    rflags[at] = 0;
                    rmom[at] = 0.0;
                }
            }
        }
    }
    fel::say("Number of sources above         threshold: " + editI(countPositive(rflags, int64_t(s) * used), 6));
}

// Writes steps + 1 files, for step 0 up to and including steps, with a front that moves along the
// sequence nodes. Flags and moments are rebuilt for each step, so on return they hold the last
// one.
void simtim_(const int32_t* mflags, int32_t* rflags, const int32_t* sequence, const double* amp, double* rmom,
             const double* orient, const double* increments)
{
    fek::runKernelRoutine([&] {
        if (!log1(5)) fek::stopWithText("simtim can only be done for dipoles");
        const int32_t n = geo1_.nodes, d = geo1_.dimension, k = geo1_.sourceDirections;
        const int32_t steps = word<int32_t>(inv1_, 8);
        int32_t masters = 0;
        for (int32_t i = 0; i < n; ++i) {
            bool on = false;
            for (int32_t l = 0; l < k; ++l) on = on || mflags[int64_t(l) * n + i] > 0;
            masters += on;
        }
        fel::say("  Time steps " + editI(steps + 1, 3) + " number of master sources " + editI(masters, 6));
        // The count stays here: geo1_ word 13 holds the dipole order of the solves.
        const int32_t e = countPositive(sequence, n);
        fel::say("  Sequence nodes for transient source simulation" + editI(e, 6));
        double total = 0;
        for (int32_t t = 0; t < steps; ++t) total += increments[t];
        double time = 0;
        // Word 8 of anli_ holds the number of the current step; it is 0 when a negative step count
        // ends the routine before any file is written.
        word<int32_t>(anli_, 8) = 0;
        if (steps < 0) return;
        int32_t front = 0;
        for (int32_t step = 0; step <= steps; ++step) {
            word<int32_t>(anli_, 8) = step;
            fel::say("  Working on time step " + editI(step, 3) + " time is " + editG(time, 12, 5));
            std::fill(rflags, rflags + int64_t(n) * d, 0);
            std::fill(rmom, rmom + int64_t(n) * d, 0.0);
            // Moves the front on by one place per step; the test for e keeps the remainder from
            // dividing by zero.
            front = e > 0 ? (front + 1) % e : 0;
            for (int32_t m = 1; m <= e; ++m) {
                const int32_t p = sequence[m - 1] - 1;
                // total cancels out, leaving exp(-|m - front| / (2 * epsilon)): with epsilon = 0.5
                // the node at the front has weight 1 and its neighbours 0.37. A total of 0 gives
                // NaN, which the negated test below skips.
                const double weight = std::exp(-std::abs(m - front) * total / (2.0 * total * inpu_.epsilon));
                if (!(weight > smallest)) continue;
                if (log1(14)) {
                    for (int32_t l = 0; l < d; ++l) {
                        rflags[int64_t(l) * n + p] = 1;
                        // Assigned and not added, unlike in simsrc_: a node that occurs twice in
                        // the sequence keeps the value of its last weight above the limit.
                        rmom[int64_t(l) * n + p] = orient[int64_t(l) * n + p] * weight * amp[int64_t(k - 1) * n + p];
                    }
                } else {
                    for (int32_t l = 0; l < k; ++l) {
                        rflags[int64_t(l) * n + p] = 1;
                        rmom[int64_t(l) * n + p] = amp[int64_t(l) * n + p] * weight * orient[int64_t(l) * n + p];
                    }
                }
            }
            // Changes the shared file name in place; the next step replaces the same four
            // characters.
            stepName(file1_.filnam[7], fekFileNameLength, step);
            wriknw_(rflags, rmom, &n, &d, file1_.filnam[7], fekFileNameLength);
            // There are steps increments but steps + 1 files, so the last pass must not read
            // another one.
            if (step < steps) time += increments[step];
        }
    });
}

// Clears the flags of nodes whose rowNorm is below ratio times the largest one; it sets no flag
// and leaves mom as it is. With a largest value of 10 and ratio 0.2 a node at 1.5 is dropped and
// one at exactly 2 stays. If all moments are zero, nothing is dropped.
void selsrc_(int32_t* flags, const double* mom, const double* ratio, const int32_t* s, const int32_t* m)
{
    double h = 0;
    for (int32_t q = 0; q < *s; ++q) h = std::max(h, rowNorm(mom, *s, q, *m));
    for (int32_t q = 0; q < *s; ++q)
        if (rowNorm(mom, *s, q, *m) < h * *ratio)
            for (int32_t l = 0; l < *m; ++l) flags[int64_t(l) * *s + q] = 0;
}

void sellod_(const int32_t* iu, const int32_t* ju, int32_t* nb, const int32_t* nearest, int32_t* marks,
             const double* pos, const double* xyz)
{
    fek::runKernelRoutine([&] {
        const int32_t n = geo1_.nodes;
        std::fill(marks, marks + n, 0);
        for (int32_t k = 1; k <= fla1_.nodes; ++k) {
            int32_t used = 0;
            neibor_(iu, ju, nb, pos, xyz, &nearest[k - 1], &k, &used);
            // Marks are set to 1 and not counted up, so a node reached from several source nodes
            // enters the total once.
            for (int32_t i = 0; i < used; ++i) marks[nb[i] - 1] = 1;
        }
        const int32_t marked = countPositive(marks, n);
        fel::say(" Number of possible load nodes in volume structure " + editI(marked, 8));
        fel::say(" compared to total number of nodes " + editI(n, 8) + " makes " +
                 editG(100.0 * marked / n, 12, 5) + " [%]");
    });
}

// Multiplies the matrix by one flagged source at a time and reports the sum of the product as its
// strength. On return work is zero and result holds the product for the whole of src, whatever the
// flags say.
void srcint_(const int32_t* ia, const int32_t* ja, const int32_t* flags, const double* matrix, double* work,
             const double* src, double* result)
{
    const int32_t n = geo1_.nodes, nnz = geo1_.symmetricEntries;
    std::fill(work, work + n, 0.0);
    int32_t number = 0;
    auto total = [&] {
        double sum = 0;
        for (int32_t i = 0; i < n; ++i) sum += result[i];
        return sum;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (flags[i] <= 0) continue;
        work[i] = src[i];
        matpro_(matrix, work, result, ia, ja, &nnz, &n);
        fel::say("Source # " + editI(++number, 6) + " node " + editI(i + 1, 6) + " integral strength " +
                 editG(total(), 12, 5) + " [A]");
        // Back to zero, so that the next product sees a single source again.
        work[i] = 0.0;
    }
    matpro_(matrix, src, result, ia, ja, &nnz, &n);
    fel::say("Integral of sources (zero?) " + editG(total(), 12, 5));
}

// The electrodes fill the first entries of data and inverseVariance, the MEG channels follow from
// index eeg on if switch 39 is set. noise, measured and reference are indexed by node number, the
// MEG arrays by channel.
void mesmod_(const int32_t* eegNodes, const double* measured, double* data, const double* reference,
             double* inverseVariance, const double* noise, const double* megFlux, const double* megNoise)
{
    fek::runKernelRoutine([&] {
        int32_t& seed = word<int32_t>(anli_, 1);
        // A seed of 0 or less makes ran2_ start afresh, so each call of this routine draws the
        // same sequence of random numbers.
        seed = -2;
        auto variance = [](double sigma) {
            // The square is tested because it is the divisor: this catches zero, NaN and a sigma
            // so small that its square becomes zero.
            if (!(sigma * sigma > 0.0)) {
                fel::say(" if using the covariance matrix, the noise of each measurement channel must not be zero!");
                fek::stopWithText("check covariance matrix");
            }
            return 1.0 / (sigma * sigma);
        };
        auto noisy = [&](double value, double sigma) {
            if (!log1(45)) return value;
            const double r = ran2_(&seed);
            // Shifts the value by exactly sigma, up or down: r = 0.3 gives 2 * r - 1 = -0.4 and so
            // value - |sigma|. Without switch 45 no random number is drawn.
            return value + std::copysign(std::fabs(sigma), 2.0 * r - 1.0);
        };
        const int32_t eeg = meg1_.electrodes;
        double eegSquares = 0, ratioSum = 0, eegVariances = 0;
        for (int32_t j = 0; j < eeg; ++j) {
            const int32_t p = eegNodes[j] - 1;
            const double sigma = noise[p];
            inverseVariance[j] = variance(sigma);
            data[j] = noisy(measured[p] - reference[p], sigma);
            eegSquares += data[j] * data[j];
            ratioSum += std::fabs(data[j]) / sigma;
            eegVariances += sigma * sigma;
        }
        // Summed squares of the data over summed variances, that is the squared signal-to-noise
        // ratio of the electrodes as a group.
        const double cE = eegSquares / eegVariances;
        double cM = 0;
        if (log1(39)) {
            double megSquares = 0, megVariances = 0;
            for (int32_t i = 0; i < meg1_.channels; ++i) {
                const double sigma = megNoise[i];
                inverseVariance[eeg + i] = variance(sigma);
                ratioSum += std::fabs(megFlux[i]) / sigma;
                data[eeg + i] = noisy(megFlux[i], sigma);
                megSquares += data[eeg + i] * data[eeg + i];
                megVariances += sigma * sigma;
            }
            cM = megSquares / megVariances;
        }
        // These two words cover the electrodes alone, even when MEG channels are present.
        inv3_.word[0] = eegSquares;
        inv3_.word[1] = std::sqrt(eegSquares);
        anld_.word[7] = ratioSum / inf1_.evaluationNodes;
        if (log1(37)) {
            fel::say(" Single averaged Signal-to-noise ratio is: " + fek::editF(anld_.word[7], 19, 5));
            // Weights each group by its number of channels: 32 electrodes with cE = 9, no MEG and
            // 32 evaluation nodes give 3.
            fel::say(" Theoretical     Signal-to-noise ratio is: " +
                     fek::editF(std::sqrt((eeg * cE + meg1_.channels * cM) / inf1_.evaluationNodes), 19, 5));
        }
    });
}

// First flags every entry, then clears the flag of those named in list, so the order of the two
// loops matters. list holds 1-based numbers; values is zero for both kinds.
void messin_(const int32_t* list, int32_t* flags, double* values)
{
    for (int32_t i = 0; i < word<int32_t>(inv1_, 2); ++i) {
        flags[i] = 1;
        values[i] = 0.0;
    }
    for (int32_t i = 0; i < inf1_.influenceNodes; ++i) flags[list[i] - 1] = 0;
}

// Polar method: a random point inside the unit circle yields two independent normal deviates. One
// is returned, and the other is kept in static storage for the next call, whatever seed that call
// passes. In mode 1 deviates above limit are thrown away and drawn again, so there is an upper
// bound but no lower one.
double gasdev_(int32_t* seed, const double* limit, const int32_t* mode)
{
    static bool stored = false;
    static double second = 0;
    for (;;) {
        double deviate;
        if (stored) {
            deviate = second;
            stored = false;
        } else {
            double x, y, rho;
            do {
                x = 2.0 * ran2_(seed) - 1.0;
                y = 2.0 * ran2_(seed) - 1.0;
                rho = x * x + y * y;
            } while (!(rho > 0.0 && rho < 1.0));
            const double factor = std::sqrt(-2.0 * std::log(rho) / rho);
            second = x * factor;
            stored = true;
            deviate = y * factor;
        }
        if (*mode != 1 || deviate <= *limit) return deviate;
    }
}

// One line per electrode: up to three coordinates of its node, then the sum of first and second.
// These two are indexed by electrode, xyz by node number.
void mesmrk_(const int32_t* eegNodes, const double* first, const double* second, const double* xyz)
{
    fek::runKernelRoutine([&] {
        const int32_t unit = fel::openOnFreeUnit("mes-inv.gnu", true);
        if (unit == 0) fek::stopWithText("mes-inv.gnu");
        const int32_t n = geo1_.nodes, d = std::min(geo1_.dimension, 3);
        for (int32_t j = 0; j < meg1_.electrodes; ++j) {
            std::string line;
            for (int32_t c = 0; c < d; ++c) line += editG(xyz[int64_t(c) * n + eegNodes[j] - 1], 12, 5) + " ";
            fek::writeText(unit, line + editG(first[j] + second[j], 12, 5));
        }
        fel::closeWritten(unit);
    });
}
}
