// Least-squares source parameters through a truncated pseudo-inverse of the transfer
// matrix, the potentials of given parameters and the misfit measures. Units: parameters
// d in the unit of psi divided by that of trans (moments in mA·mm for potentials in V and
// a transfer matrix in V per mA·mm); phi in the unit of psi; relative differences
// without unit.
#pragma once

namespace tesdak {

/// Variance at or above which a parameter counts as undetermined by the data.
constexpr double kUndeterminedVariance = 1e20;

/// The standard deviation of a variance, or NaN, the value written for a deviation
/// that cannot be computed: a variance that is not a number, infinite, negative or at
/// least kUndeterminedVariance.
float deviation_or_unavailable(double variance);

/// Number of deviations in rows 1..rows, columns 1..columns that are unavailable (NaN).
int unavailable_deviations(float** sd, int rows, int columns);

/// d (n x s) from psi (m x s) with the pseudo-inverse of trans (m x n), dropping the
/// singular values below t times the largest; prints the rank and condition report.
/// sdd (n x s, may be null) receives the deviations per unit of rms data noise; a
/// parameter with a share in a dropped direction is not determined by the solution and
/// gets NaN.
void lin_inverse(float** trans, float** psi, float** d, int n, int m, int s, float** sdd, float t);

/// phi (m x s) = trans (m x n) d (n x s).
void forward(float** trans, float** phi, float** d, int n, int m, int s);

/// ||psi - phi|| / ||psi||; *rms receives sqrt(||psi - phi||^2 / (m s)), in psi's unit.
float reldif(float** psi, float** phi, int m, int s, float* rms);

/// ||psi|| / ||psi + shift||, shift[k] added to every row of sample k.
float reldifcor(float** psi, const float* shift, int m, int s);

}  // namespace tesdak
