// The nonlinear dipole fit: source positions and stationary orientations as nonlinear
// parameters, dipole amplitudes as linear ones, solved by separable least squares on
// the transfer matrices of the current model. Positions in the model's length unit and
// frame, angles in radians. While the fit runs every length (vertices, positions, mirror
// planes) is multiplied by a scale factor that makes the typical source-electrode
// distance 1. The results are scaled back at its end; the vertex coordinates stay
// scaled, and so do the sources' own positions in a moving fit (its positions per sample
// are in d). Mixed units: in a moving fit the deviations of all nonlinear parameters
// (sdd rows nlpar+1..) are divided by the scale factor, those of angles included.
#pragma once

namespace tesdak {

/// Electrode potentials (m x 3) of unit dipoles along x, y, z at the position (the
/// transfer matrix's unit).
void trans_dip(int m, int n, const float* position, float** out);
/// Their derivatives per length unit: out[a][k][b] = d(column b at electrode k) /
/// d(coordinate a).
void dtrans_dip(int m, int n, const float* position, float*** out);
/// The orientation mirrored across the plane normal to the axis (0, 1, 2).
void trans_alfa_theta(float* alfa, float* theta, int axis);
/// Model matrix A(p) (m x nl) and its derivatives (nn x m x nl) for the sources.
void d_transeval(int m, int nl, int nn, float* p, float** a);
void d_dtranseval(int m, int nl, int nn, float* p, float*** da);

/// Fits the sources to y (nel x ntim); fills d, phi, *sdphi, sdd (may be null) and
/// sdspnt (per source: deviations of x, y, z in the length unit and of theta, alfa in
/// radians) and the sources' fitted positions and angles. Returns the relative
/// difference of the final solution.
float d_alin_inverse(float** y, float** d, int nlpar, int nel, int ntim, float** phi, float* sdphi, float** sdd,
                     float** sdspnt);

}  // namespace tesdak
