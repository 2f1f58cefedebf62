// Vector helpers in the calling style of the BLAS, as the FEM kernel calls them: plain
// functions with C linkage and a trailing underscore, every argument passed by address,
// positions numbered from 1. Fill, copy, sum and search strided vectors of float64 and
// int32. Nothing here keeps state; x and y of icopy_ must not overlap.
#ifndef LINEARALGEBRA_LIN_VECTORHELPERS_H
#define LINEARALGEBRA_LIN_VECTORHELPERS_H

#include <cstdint>

extern "C" {

/// Sets n elements of x (stride incx) to alpha. A negative stride addresses the same
/// elements starting from the far end; 0 writes element 1 n times. n <= 0: nothing.
void dset_(const int32_t* n, const double* alpha, double* x, const int32_t* incx);
/// As dset_ for int32.
void iset_(const int32_t* n, const int32_t* ia, int32_t* ix, const int32_t* incx);
/// Copies element k of x to element k of y, k = 1 .. n in order; strides as for dset_.
void icopy_(const int32_t* n, const int32_t* x, const int32_t* incx, int32_t* y, const int32_t* incy);
/// Sum of n elements in order 1 .. n, from 0, in float64; 0 for n <= 0.
double dsum_(const int32_t* n, const double* x, const int32_t* incx);
/// Sum of n elements in order 1 .. n in int32, wrapping modulo 2^32 on overflow.
int32_t isum_(const int32_t* n, const int32_t* ix, const int32_t* incx);
/// Position (1 .. n) of the first largest element; a NaN never replaces the running
/// maximum. 0 for n <= 0; 1 for n == 1 (the stride is not read).
int32_t idmax_(const int32_t* n, const double* x, const int32_t* incx);
/// Position (1 .. n) of the first smallest element; as idmax_ otherwise.
int32_t idmin_(const int32_t* n, const double* x, const int32_t* incx);
}

#endif
