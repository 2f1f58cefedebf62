// Separable nonlinear least squares (variable projection): nonlinear parameters p and,
// per data column, linear parameters c minimising sum_t ||y_t - A(p) c_t||^2, with a
// Gauss-Newton step blended with a scaled gradient, step-length control, a bound on p
// and a rank-revealing fallback for badly conditioned normal equations.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

/// Fills a (m x nl) with the model matrix A(p).
using model_function = void (*)(int m, int nl, int nn, float* p, float** a);
/// Fills da (nn x m x nl) with dA/dp_q.
using dmodel_function = void (*)(int m, int nl, int nn, float* p, float*** da);

/// Solves the problem for y (m x ncol), starting from p (1..nn); fills c (nl x ncol),
/// yfit (m x ncol), relres, rms, cond and, when cov is not null, the covariance for unit
/// noise: (nl*ncol + nn) square when fullcov, else (nl + nn) square in block form.
/// 1 on success, 0 when the work arrays cannot be allocated.
int decouple(int m, int nl, int nn, int ncol, float** y, float** yfit, float* p, float** c, bound_function bound,
             float* relres, model_function model, dmodel_function dmodel, int maxit, float tol, float* cond,
             int report, float* rms, float** cov, int fullcov, float svtol);

}  // namespace tesdak
