// Self-contained dense solvers: Crout LU decomposition with implicit partial pivoting and
// its substitution, and Gauss–Jordan elimination with full pivoting. The LAPACK-based
// inverse is in LIN_AuxilLapack.cpp.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <utility>

// Solves dense linear systems in place by two independent routes. Ludcmp overwrites A with both
// triangular factors and records its row swaps in indx; Lubksb then needs that same A and indx,
// unchanged, for each right-hand side, which it replaces with the solution. Gauss-Jordan
// elimination takes the matrix and its m right-hand sides together, turning a into its inverse and
// b into the solutions. Ludcmp returns true when a row has no non-zero element, with A still
// unchanged, and false once the factors are complete.
bool Ludcmp(CON_Matrix_t<double>& A, int n, CON_Vector_t<int>& indx, int)
{
    CON_Vector_t<double> vv;
    vv.allocate_or_clear(n);
    // Implicit scaling: each row is measured against its largest element.
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) {
            const double t = std::fabs(A[i][j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return true;
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = A[i][j];
            for (int k = 0; k < i; ++k) sum -= A[i][k] * A[k][j];
            A[i][j] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = A[i][j];
            for (int k = 0; k < j; ++k) sum -= A[i][k] * A[k][j];
            A[i][j] = sum;
            // For rows (1, 2) and (3, 4) the first column compares 1/2 with 3/4, so the second row
            // becomes the pivot. Without the scale, a row multiplied by a large factor would win
            // for that alone.
            const double dum = vv[i] * std::fabs(sum);
            if (dum >= big) {  // on ties the last row wins
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k) std::swap(A[imax][k], A[j][k]);
            // Row j is finished and its scale is not read again, so only the displaced row's scale
            // has to move.
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        // A zero pivot is replaced by a tiny one so that the substitution can go on.
        if (A[j][j] == 0.0) A[j][j] = 1e-20;
        if (j != n - 1) {
            const double dum = 1.0 / A[j][j];
            for (int i = j + 1; i < n; ++i) A[i][j] *= dum;
        }
    }
    return false;
}

void Lubksb(CON_Matrix_t<double>& A, int n, CON_Vector_t<int>& indx, CON_Vector_t<double>& b)
{
    int ii = -1;
    for (int i = 0; i < n; ++i) {
        const int ip = indx[i];
        double sum = b[ip];
        // Replays the swap of step i: the entry displaced from i waits at ip, which is at least i,
        // until its own turn.
        b[ip] = b[i];
        if (ii != -1) {
            for (int j = ii; j < i; ++j) sum -= A[i][j] * b[j];
        } else if (sum != 0.0) {
            ii = i;  // forward sums start at the first non-zero element
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= A[i][j] * b[j];
        b[i] = sum / A[i][i];
    }
}

void gaussj(CON_Matrix_t<double>& a, int n, CON_Matrix_t<double>& b, int m)
{
    CON_Vector_t<int> indxc(n, 0), indxr(n, 0), ipiv(n, 0);
    if (n == 0) return;
    int irow = 0, icol = 0;
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return;  // singular: a column was chosen twice
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 0; l < n; ++l) std::swap(a[irow][l], a[icol][l]);
            for (int l = 0; l < m; ++l) std::swap(b[irow][l], b[icol][l]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (std::fabs(a[icol][icol]) < 1e-20) return;  // singular
        const double pivinv = 1.0 / a[icol][icol];
        // Storing 1 before the scaling leaves 1/pivot in this slot, so the inverse grows inside a
        // without a separate identity matrix.
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
        for (int l = 0; l < m; ++l) b[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l) a[ll][l] -= a[icol][l] * dum;
            for (int l = 0; l < m; ++l) b[ll][l] -= b[icol][l] * dum;
        }
    }
    // The row swaps leave the inverse's columns permuted. They are undone last to first, since
    // each swap acted on the result of the ones before it.
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
}
