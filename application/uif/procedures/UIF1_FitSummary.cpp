/*
 * Turns the result matrix of a dipole fit and the optimizer's counts into one line of text. The
 * public functions that build text first check the size of the matrix and answer "none" if it is
 * too small; only then do they read it through a layout, which finds the column of a dipole and
 * sample and converts positions to mm. The head outline is asked with the raw positions in m.
 * Writing the line is a separate step.
 */
#include "application/uif/procedures/UIF1_FitSummary.h"

#include "application/uif/datafiles/UIF_ResultLayout.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char text[128];
    // Patterns with fewer than three numbers leave the spare arguments unread, which printf
    // allows. Text beyond 127 characters would be cut off.
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

/// Whether the fitted dipole of column c (position in m in rows 0..2) lies outside the outline.
bool outside(const CON_Matrix_t<double>& result, int c, const UIF1_HeadOutline& outline)
{
    const double p[3] = {result[0][c], result[1][c], result[2][c]};
    return !outline.contains(p);
}

/// "dipole 1 at (x, y, z) mm, dipole 2 at ..." for the dipoles of the first sample, each
/// that lies outside the head model marked so.
std::string positions(const CON_Matrix_t<double>& result, int nDipoles, const UIF1_HeadOutline& outline)
{
    // The moving layout serves the other models too, because only sample 0 is read and its dipoles
    // stand in columns 0 to nDipoles - 1. For the same reason k can be used as the column in the
    // outline test.
    const UIF_ResultLayout layout(result, Model_Moving, nDipoles);
    std::string text;
    for (int k = 0; k < nDipoles; ++k) {
        if (k > 0) text += ", ";
        const std::array<double, 3> mm = layout.positionMm(k, 0);
        text += "dipole " + std::to_string(k + 1) + " at " + format("(%.1f, %.1f, %.1f) mm", mm[0], mm[1], mm[2]);
        if (outside(result, k, outline)) text += " (outside the head model)";
    }
    return text;
}

bool holdsFit(const CON_Matrix_t<double>& result, int nDipoles, int columns)
{
    // Nine rows keep the position rows 0 to 2 apart from the goodness of fit six rows from the
    // end, which is then row 3. A moving fit of 2 dipoles over 5 samples needs 10 columns.
    return nDipoles > 0 && result.height() >= 9 && static_cast<int>(result.length()) >= columns;
}

/// "16 evaluations counted (4 per iteration, ...; iterations start while the count is at
/// most 1000)": the count, what it counts and how the limit stops the optimizer.
std::string evaluationCount(const UIF1_FitRun& run, const char* eachSample)
{
    // The counts are held as double and printed without decimals. The caller's eachSample is
    // either empty or ends in a space, as it is set directly before the next word.
    const std::string count = format("%.0f", run.evaluations), limit = format("%.0f", run.budget);
    if (run.simplex)
        return count + " goal-function evaluations (" + eachSample + "iterations and restarts start while the count "
               "is at most " + limit + ")";
    return count + " evaluations counted (4 per iteration, 1 per further damping trial; " + eachSample +
           "iterations start while the count is at most " + limit + ")";
}

}  // namespace

std::string uif1_fitSummary(const CON_Matrix_t<double>& result, int nDipoles, const UIF1_FitRun& run,
                            const UIF1_HeadOutline& outline)
{
    if (!holdsFit(result, nDipoles, nDipoles)) return "dorvane: fit result: none";
    const UIF_ResultLayout layout(result, Model_Rotating, nDipoles);
    std::string line = "dorvane: fit result: " + positions(result, nDipoles, outline) + "; goodness of fit " +
                       format("%.2f %%", layout.runGoodness(0)) + "; " + evaluationCount(run, "") + "; ";
    line += run.converged() ? "converged" : "not converged (the evaluation budget ran out)";
    return line;
}

std::string uif1_movingFitSummary(const CON_Matrix_t<double>& result, int nDipoles, int samples,
                                  const UIF1_FitRun& run, int converged, const UIF1_HeadOutline& outline)
{
    if (samples < 1 || !holdsFit(result, nDipoles, samples * nDipoles)) return "dorvane: fit result: none";
    const UIF_ResultLayout layout(result, Model_Moving, nDipoles);
    double lowest = layout.runGoodness(0), highest = lowest;
    // The goodness of fit of a sample is read from the column of its first dipole; sample 0 has
    // already set both limits.
    for (int t = 1; t < samples; ++t) {
        lowest = std::min(lowest, layout.runGoodness(layout.column(0, t)));
        highest = std::max(highest, layout.runGoodness(layout.column(0, t)));
    }
    int samplesOutside = 0;
    for (int t = 0; t < samples; ++t) {
        bool any = false;
        for (int k = 0; k < nDipoles; ++k) any = any || outside(result, layout.column(k, t), outline);
        // Adds at most 1 per sample, however many of its dipoles lie outside.
        samplesOutside += any;
    }
    // With a single sample the mark beside the position already tells this, so the count is left
    // out.
    const std::string whereOutside =
        samples > 1 && samplesOutside > 0 ? "; a dipole outside the head model in " + std::to_string(samplesOutside) +
                                                " of the " + std::to_string(samples) + " samples"
                                          : "";
    std::string line = "dorvane: fit result: " + std::to_string(samples) + " sample" + (samples == 1 ? "" : "s") +
                       ", sample 1: " + positions(result, nDipoles, outline) + whereOutside + "; goodness of fit " +
                       (samples == 1 ? format("%.2f %%", lowest) : format("%.2f to %.2f %%", lowest, highest)) + "; " +
                       evaluationCount(run, "in each sample ") + "; ";
    line += converged == samples ? std::string("converged")
                                 : "converged in " + std::to_string(converged) + " of " + std::to_string(samples) +
                                       " samples (the evaluation budget ran out in the others)";
    return line;
}

std::string uif1_fittedPositions(const CON_Matrix_t<double>& result, int nDipoles, int samples)
{
    // Zero samples stands for a fit that is not moving: one block is read and gets no label. A
    // moving fit of one sample still begins with "sample 1: ".
    const int blocks = samples > 0 ? samples : 1;
    if (!holdsFit(result, nDipoles, blocks * nDipoles)) return "none";
    const UIF_ResultLayout layout(result, Model_Moving, nDipoles);
    std::string text;
    for (int t = 0; t < blocks; ++t) {
        if (t > 0) text += "; ";
        if (samples > 0) text += "sample " + std::to_string(t + 1) + ": ";
        for (int k = 0; k < nDipoles; ++k) {
            const std::array<double, 3> mm = layout.positionMm(k, t);
            text += (k > 0 ? ", dipole " : "dipole ") + std::to_string(k + 1) + " at " +
                    format("(%.4f, %.4f, %.4f) mm", mm[0], mm[1], mm[2]);
        }
    }
    return text;
}

void uif1_reportFitSummary(const std::string& line)
{
    // Flushed first so that the report on standard output comes before this line when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}
