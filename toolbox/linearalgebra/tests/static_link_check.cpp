// Runs two LAPACK-based functions in a statically linked program, so that a broken static
// link of LAPACK, BLAS or the Fortran run-time shows in the test run, not at release.
#include "linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <cstdio>

int main()
{
    CON_Matrix_t<double> A(2, 2, 0.0);
    A[0][0] = 1;
    A[0][1] = 2;
    A[1][0] = 3;
    A[1][1] = 4;
    CON_Matrix_t<double> U, S, V;
    const bool converged = SVD_lapack(A, U, S, V);
    CON_Matrix_t<double> B(A), unused;
    const bool inverted = Matrixinversion_lapack(B, unused);
    const CON_Matrix_t<double> I = Multiply_Matrix_lapack(A, B);
    const double residual = std::fabs(I[0][0] - 1) + std::fabs(I[0][1]) + std::fabs(I[1][0]) +
                            std::fabs(I[1][1] - 1);
    if (!converged || !inverted || residual > 1e-12 || !(S[0][0] > S[1][1])) {
        std::printf("static LAPACK check failed\n");
        return 1;
    }
    std::printf("static LAPACK check passed\n");
    return 0;
}
