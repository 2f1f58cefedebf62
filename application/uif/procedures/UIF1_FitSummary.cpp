#include "application/uif/procedures/UIF1_FitSummary.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

/// "dipole 1 at (x, y, z) mm, dipole 2 at ..." for the dipoles of columns first.. first+n-1.
std::string positions(const CON_Matrix_t<double>& result, int first, int nDipoles)
{
    std::string text;
    for (int k = 0; k < nDipoles; ++k) {
        if (k > 0) text += ", ";
        text += "dipole " + std::to_string(k + 1) + " at " +
                format("(%.1f, %.1f, %.1f) mm", 1000.0 * result[0][first + k], 1000.0 * result[1][first + k],
                       1000.0 * result[2][first + k]);
    }
    return text;
}

bool holdsFit(const CON_Matrix_t<double>& result, int nDipoles, int columns)
{
    return nDipoles > 0 && result.height() >= 9 && static_cast<int>(result.length()) >= columns;
}

}  // namespace

std::string uif1_fitSummary(const CON_Matrix_t<double>& result, int nDipoles, const UIF1_FitRun& run)
{
    if (!holdsFit(result, nDipoles, nDipoles)) return "dorvane: fit result: none";
    const int rows = static_cast<int>(result.height());
    std::string line = "dorvane: fit result: " + positions(result, 0, nDipoles) + "; goodness of fit " +
                       format("%.2f %%", result[rows - 6][0]) + "; " + format("%.0f", run.evaluations) +
                       " goal-function evaluations (at most " + format("%.0f", run.budget) + "); ";
    line += run.converged() ? "converged" : "not converged (the evaluation budget ran out)";
    return line;
}

std::string uif1_movingFitSummary(const CON_Matrix_t<double>& result, int nDipoles, int samples,
                                  double evaluations, double budget, int converged)
{
    if (samples < 1 || !holdsFit(result, nDipoles, samples * nDipoles)) return "dorvane: fit result: none";
    const int rows = static_cast<int>(result.height());
    double lowest = result[rows - 6][0], highest = lowest;
    for (int t = 1; t < samples; ++t) {
        lowest = std::min(lowest, result[rows - 6][t * nDipoles]);
        highest = std::max(highest, result[rows - 6][t * nDipoles]);
    }
    std::string line = "dorvane: fit result: " + std::to_string(samples) + " sample" + (samples == 1 ? "" : "s") +
                       ", sample 1: " + positions(result, 0, nDipoles) + "; goodness of fit " +
                       (samples == 1 ? format("%.2f %%", lowest) : format("%.2f to %.2f %%", lowest, highest)) + "; " +
                       format("%.0f", evaluations) + " goal-function evaluations (at most " + format("%.0f", budget) +
                       " per sample); ";
    line += converged == samples ? std::string("converged")
                                 : "converged in " + std::to_string(converged) + " of " + std::to_string(samples) +
                                       " samples (the evaluation budget ran out in the others)";
    return line;
}

void uif1_reportFitSummary(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}
