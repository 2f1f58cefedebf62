// Infinite-medium potentials of point sources at the vertices of the model, and the
// transfer matrix from source components to electrode potentials (or gradiometer
// fields): the conductivity scaling, the solve with the LU factors of b (or the product
// with a loaded inverse), the isolated-problem correction, reflation and the average
// reference. Rows of a source-potential matrix are source components, columns the
// totpnt vertices (1-based, global order).
//
// Units: the point-source kernels are 1/length (monopole), 1/length^2 (dipole) and
// 1/length^3 (quadrupole), per unit strength; sphi_transform divides by conductivity, so
// that a transfer matrix holds potential per unit moment (V per mA·mm with mm and S/m).
// Gradiometer fields follow magnetic_field.h.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

constexpr float kOneOverFourPi = 0.07957747f;

/// 1/|r - r0|, 0 when r = r0.
float phi_monopole(const float* r, const float* r0);
/// (r - r0)/|r - r0|^3, zero when r = r0.
void phi_dipole(const float* r, const float* r0, float* out);
/// The five independent components of the quadrupole field, zero when r = r0.
void phi_quadrupole(const float* r, const float* r0, float* out);

/// Row 1 of mat: the monopole potentials / 4 pi at every vertex.
void sphi_monopole(const float* r0, float** mat);
/// Rows 1..3 of mat: x, y and z unit-dipole potentials / 4 pi of the source's position.
void sphi_dipole(const source_rec* s, float** mat);
/// Rows 1..5 of mat: the quadrupole components / 4 pi.
void sphi_quadrupole(const float* r0, float** mat);

/// Rows 1..npoints of mat: the potentials (columns 1..totpnt) of a double layer of the
/// given strength on the triangulated surface (0-based vertex numbers), linear over
/// every triangle. A model vertex on a double-layer vertex takes the limit value there.
void sphi_double(const float* points, int npoints, const int* triangles, int ntriangles, float** mat,
                 float strength);
/// Reference vectors of a closed double layer: per vertex a vector of length scale
/// (0.01 of the shortest edge) pointing inwards. 1, or 0 after a report when the layer
/// is not closed or no vector is found; *vectors is a new array of npoints triples.
int dl_refvec(const float* points, int npoints, const int* triangles, int ntriangles, float** vectors,
              float* scale);

/// Multiplies in rows 1..nrows the columns of each of the n interfaces by
/// 2/(sigma_in + sigma_out) of that interface.
void sphi_transform(const interface_rec* interfaces, int n, float** mat, int nrows);
/// solvelu with the factors on each of rows 1..nrows (countdown above 10 rows).
void do_solve(float** factors, float** mat, int nrows, int n);
/// Columns 1..nrows of trans: the electrode values of rows 1..nrows, average-referenced.
void make_trans(float** mat, int nrows, float** transfer);

/// The isolated-problem potentials of the sphi rows into w0 (nrows x iso_totpnt, also
/// written to "w0.tmp"), and sphi turned into the right-hand side of the corrected
/// problem.
void get_w0(float** w0, float** iso_factors, float** sphi_rows, int nrows);
/// The older form of the same step (kept, not used by the program).
void get_w0_old(float** w0, float** iso_factors, float** sphi_rows, int nrows);
/// Adds w0 at the vertices of the isolated-source interface in rows 1..nrows.
void add_w0(float** w0, float** unused, float** mat, int nrows);

/// Transfer matrix (nel x nrows) of the nrows source rows; sphi_rows is overwritten.
/// With factors: solves with them (and iso_b); without: multiplies with inverse.
void sphi2trans(float** factors, float** inverse, float** sphi_rows, int nrows, float** transfer,
                int force_reflation);

/// g[o][k] = -sum_m mat[k][m] rx[m][o] for the nobs observation points.
void g_contrib(int nrows, float** mat, float** g);
/// Gradiometer transfer matrix (nobs x nrows) plus the infinite-medium field ginf
/// (nrows x nobs).
void sphi2g(float** factors, float** pgbi, float** sphi_rows, float** ginf, int nrows, float** g,
            int already_solved);

}  // namespace tesdak
