// The series of the electric potential of a current dipole in four concentric shells with
// radial (a) and tangential (b) conductivities, shell 0 outermost with radii R[0] >= ... >= R[3]
// and the dipole in shell 3 at distance r0 from the centre, on the z axis of its frame.
// The coefficients F_n, G_n depend only on r0 and the model, so they are computed once per
// dipole and reused for every electrode and direction.
//
// Units: r0 and the radii in one length unit; conductivities in S/m; the potentials of a
// unit (1 A·m) dipole in V for lengths in m. Angles in radians.
#ifndef SIMULATOR_BEM_DV_SIM_SPHERESERIES_H
#define SIMULATOR_BEM_DV_SIM_SPHERESERIES_H

/// Most terms of one series.
constexpr int DV_SIM_maxSeriesTerms = 3000;

/// Coefficients F_n, G_n (n = 1 .. N) into F[n - 1], G[n - 1]; both arrays hold
/// DV_SIM_maxSeriesTerms entries. The series stops after the first term that changes both
/// running sums by less than 1e-6 relative. Answers N.
int DV_SIM_sphereSeriesCoefficients(double r0, const double a[4], const double b[4], const double R[4], double* F,
                                    double* G);

/// Potentials at the electrode of polar angle theta and azimuth phi (dipole frame) of unit
/// dipoles along the frame's x, y (tangential) and z (radial) axes, into V[0..2].
void DV_SIM_sphereSeriesPotentials(const double* F, const double* G, int N, double r0, double theta, double phi,
                                   double V[3]);

#endif
