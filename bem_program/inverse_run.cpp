// The inverse job of the BEM program: the linear solution for all dipole components,
// narrowed to the stationary orientations, the nonlinear fit of stationary or moving
// sources, the misfit report and the output files.
#include "bem_program/tesdak_driver.h"

#include "bem_program/linear_inverse.h"
#include "bem_program/nonlinear_fit.h"
#include "bem_program/output_writers.h"
#include "bem_program/run_outcome.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>

namespace tesdak {

namespace {

constexpr float kInverseThreshold = 0.001f;
constexpr size_t kTextLength = 4096;
// Deviations of parameters that the data do not determine are written as NaN.
constexpr const char* kUnavailableNote = "Standard deviations that could not be computed are written as nan\n";

float** allocate(long rows, long columns, const char* failure)
{
    float** m = matrix(1, rows, 1, columns);
    if (!m) error(failure);
    return m;
}

// Linear solution with `columns` parameters; returns the relative difference.
float linearSolution(int columns, float** deviations)
{
    lin_inverse(trans, psi, d, columns, nel, ntim, deviations, kInverseThreshold);
    forward(trans, phi, d, columns, nel, ntim);
    return reldif(psi, phi, nel, ntim, &sdphi);
}

}  // namespace

int inverse_run()
{
    const int components = 3 * nsource;
    const int rows = constraint == 2 ? 6 * nsource : components;
    d = allocate(rows, ntim, "Cannot allocate d matrix");
    sdd = allocate(rows, ntim, "Cannot allocate sdd");
    phi = allocate(nel, ntim, "Cannot allocate phi matrix");
    float relative = linearSolution(components, sdd);
    for (int j = 1; j <= components; ++j)
        for (int k = 1; k <= ntim; ++k) sdd[j][k] *= sdphi;
    if (init_ori(nsource, ntim, source, d)) {
        reduce_trans(nsource, nel, source, trans);
        relative = linearSolution(nlpar, nullptr);
    }
    std::printf("Relative difference%s:%6.3f\n", constraint == 0 ? "" : " first estimate", relative);
    if (constraint != 0) {
        if (constraint == 1) sdspnt = allocate(nsource, 5, "Cannot allocate sdspnt");
        relative = d_alin_inverse(psi, d, nlpar, nel, ntim, phi, &sdphi, sdd, sdspnt);
        std::printf(" Relative difference final solution :%6.3f\n", relative);
    }
    std::printf("Corresponds to rms noise in data of :%6.3f\n", sdphi);
    const float correction = reldifcor(psi, shift, nel, ntim);
    if (correction < 0.99f)
        std::printf("Relative difference in respect to original (unshifted) data:%6.3f\n", relative * correction);

    char sdName[kNameLength + 4];
    std::snprintf(sdName, sizeof sdName, "%s.sd", solname);
    char frequency[kTextLength], noise[kTextLength], deviationTail[2 * kTextLength];
    if (sampfreq >= 0)
        std::snprintf(frequency, sizeof frequency, "sample frequency\n%.0f Hz\n", sampfreq);
    else
        std::snprintf(frequency, sizeof frequency, "sample frequency\nunknown\n");
    const int written = constraint == 2 ? 6 * nsource : nlpar;
    const int unavailable =
        unavailable_deviations(sdd, written, ntim) + (sdspnt ? unavailable_deviations(sdspnt, nsource, 5) : 0);
    std::snprintf(noise, sizeof noise,
                  "Standard deviations assuming %f rms white noise in data\nwhich corresponds to the relative "
                  "difference found (%f)\n%s",
                  sdphi, relative, unavailable ? kUnavailableNote : "");
    if (unavailable) std::printf("%s", kUnavailableNote);
    std::snprintf(deviationTail, sizeof deviationTail, "%s%s", frequency, noise);
    // A result that is refused or cannot be written is reported and noted; the other
    // results are still written and the run ends with the failure status.
    write_result_matrix(solname, d, written, ntim, frequency, "the source parameters", 0);
    // NaN marks a deviation that cannot be computed, unless the noise level itself is not
    // finite: then none of them means anything.
    if (write_result_matrix(sdName, sdd, written, ntim, deviationTail, "the standard deviations of the source parameters",
                            std::isfinite(sdphi)))
        std::printf("SD of source parameters saved in file %s\n", sdName);
    write_forward(phi, nel, ntim, sampfreq, "potential");
    if (constraint == 1) write_pos(source, sdspnt, nsource, noise);
    std::printf("\n");
    return run_exit_status();
}

}  // namespace tesdak
