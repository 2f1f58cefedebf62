// The line that ends a dipole fit on standard error: where the dipoles are (mm) and
// whether they lie outside the head model, how much of the data they explain, the
// optimizer's count of evaluations against its limit (with what that count counts) and
// whether it stopped on its own convergence tests or at its limit. Standard output (the
// console report and the fit-quality lines) is not touched.
#ifndef UIF_PROCEDURES_UIF1_FITSUMMARY_H
#define UIF_PROCEDURES_UIF1_FITSUMMARY_H

#include "application/uif/procedures/UIF1_HeadOutline.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <string>

/// How one optimizer run ended: the evaluations it counted and the budget it had. The
/// optimizers test the budget before each iteration (the simplex also before each
/// restart), so the count may end above it: the Marquardt count grows by 4 per iteration
/// and 1 per further damping trial, the simplex count by the goal-function evaluations of
/// its iterations.
struct UIF1_FitRun {
    double evaluations = 0.0;
    double budget = 0.0;
    bool simplex = false;
    /// The optimizer was ended by its limit before its own tests were met.
    bool ranOutOfBudget = false;
    bool converged() const { return !ranOutOfBudget; }
};

/// The summary of a fit of nDipoles dipoles over all samples at once (fixed and rotating
/// fits): result is the fit's result matrix (positions in m in rows 0..2 of columns
/// 0..nDipoles-1, the goodness of fit in percent six rows from the end, in column 0). A
/// dipole outside the outline is marked "(outside the head model)".
std::string uif1_fitSummary(const CON_Matrix_t<double>& result, int nDipoles, const UIF1_FitRun& run,
                            const UIF1_HeadOutline& outline);

/// The summary of a moving fit of `samples` fits: the range of their goodness of fit, the
/// evaluations of all of them (`run` holds their sum and the budget of each) and how many
/// converged; positions are given for one sample (marked as above), and the number of
/// samples with a dipole outside the outline.
std::string uif1_movingFitSummary(const CON_Matrix_t<double>& result, int nDipoles, int samples,
                                  const UIF1_FitRun& run, int converged, const UIF1_HeadOutline& outline);

/// The fitted positions of a result that no file could take, in mm to 0.1 µm: "dipole 1 at
/// (x, y, z) mm, dipole 2 at ..." (fixed and rotating fits), or one such list per sample
/// ("sample 1: ...; sample 2: ...") for a moving fit of `samples` samples (0: not moving).
std::string uif1_fittedPositions(const CON_Matrix_t<double>& result, int nDipoles, int samples);

/// Writes a summary line to standard error (after flushing standard output).
void uif1_reportFitSummary(const std::string& line);

#endif
