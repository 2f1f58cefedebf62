// Magnetic-field weights at the gradiometers of the observation state: the field of
// unit dipoles in an infinite medium, the secondary field of the interface potentials
// (rx) and the field of a double layer. Each gradiometer sums its coil points, each
// point projected on its direction; the factor mu0/4pi is left out and 100 put in: with
// lengths in mm, conductivities in S/m and moments in mA·mm (potentials in V) a value
// is in nT. Coil points lie in the model's frame; a value scales with the length of the
// point's direction, which is used as the files give it.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

/// mat (3 x nobs, 1-based): row c, column j the field of a unit dipole along axis c at
/// the source's position, summed over the coils of gradiometer j. A coil point at the
/// source contributes nothing.
void sg_dipole(const source_rec* s, float** mat);

/// Adds into rx (totpnt x nobs; allocated zeroed when null) the field weight of every
/// vertex potential: 100 (sigma_in - sigma_out) of its interface, or with inner_only
/// 100 sigma_in of the isolated-source interface alone. A coil point on the line of a
/// triangle edge is fatal.
void rx_matrix();

/// result (nobs x npoints, 1-based): row j the field at gradiometer j of a double layer
/// on the given triangles (0-based vertex numbers), linear over each triangle, negated
/// and scaled by 100 factor. A coil point on the line of a triangle edge is fatal.
void sg_double(const float* points, int npoints, const int* triangles, int ntriangles, float** result,
               float factor);

}  // namespace tesdak
