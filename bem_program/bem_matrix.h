// The BEM system matrix of nested closed triangulated interfaces (vertex collocation,
// linear interpolation): its fill with solid-angle weights, the nesting table geocon,
// the closedness, intersection and consistency checks, the outer conductivities, the
// deflation factors and the isolated-problem matrix. Works on the state in
// tesdak_state.h; every failure ends the process through error() with its message.
// The LU factorisation and the solves are in bem_lu.h. The matrix has no unit: solid-angle
// weights in multiples of 2 pi, scaled by ratios of conductivities (sigma_out in the
// run's conductivity unit); reflation keeps the unit of the potentials it is given.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

/// Fills b (totpnt x totpnt, allocated by the caller), geocon, deflat, sigma_out,
/// surfelec and, when iso_sur != -1, the isolated problem (iso_b is allocated here).
void b_matrix();

/// Fills block (i, j) of b with raw solid-angle weights / 2pi and decides geocon[i][j].
/// Diagonal blocks must be complete before the off-diagonal blocks of their columns.
void b_submatrix(int i, int j);

/// First global row (1-based) of interface k.
int get_offset(int k);

/// sigma_out of every interface from geocon (0 for the outermost).
void sigma();

/// Deflation factors of the n interface records given, nesting taken from geocon.
void get_deflat(const interface_rec* interfaces, int n, float factors[kMaxInterfaces][kMaxInterfaces]);

/// Turns a raw solid-angle matrix of the given order into I - (weighted, deflated) matrix.
void b_transform(const interface_rec* interfaces, int n, int order,
                 const float factors[kMaxInterfaces][kMaxInterfaces], float** mat);

/// Undoes the deflation on rows 1..nrows of mat (each a vector 1..totpnt of potentials).
void sphi_reflate(float** mat, int nrows);

}  // namespace tesdak
