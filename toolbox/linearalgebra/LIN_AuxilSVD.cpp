// The self-contained singular value decomposition (Golub–Reinsch: Householder bidiagonal
// reduction, accumulation of the transformations, implicit-shift QR sweeps) with Pythag
// and epsi. The LAPACK-based decompositions are in LIN_AuxilSVDLapack.cpp. LINPACK's DSVDC
// of the Sylvester solver (toolbox/inverse/INV_SylvesterSvd.cpp) is another routine of the
// family, not a copy of this one: its norms, shifts, convergence tests and rotations differ
// (on random matrices 9 in 10 of the singular values differ in their last bits), and
// callers of each rely on its exact results.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>

namespace {

/// Square root that treats an argument not above 1e-36 as zero, so that the Householder
/// steps and Pythag never take the root of round-off.
double guardedSqrt(double x)
{
    return x > 1e-36 ? std::sqrt(x) : 0.0;
}

double signOf(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

/// One body for double and float storage. The scalars (scale, s, f, g, h, c, x, y, z,
/// anorm) and rv1 are double; a product or quotient of two stored elements is formed in
/// the storage type and then widened, and results stored into A, w and V are rounded to it.
/// Callers (MUSIC, dipole fits, pseudo-inverses) rely on the exact vectors this sequence of
/// operations gives, so the order of the operations is kept as it is.
template <class T>
void svdGolubReinsch(CON_Matrix_t<T>& A, CON_Vector_t<T>& w, CON_Matrix_t<T>& V)
{
    const int m = static_cast<int>(A.height());
    const int n = static_cast<int>(A.length());
    CON_Vector_t<double> rv1;
    rv1.allocate_or_clear(n);
    V.allocate(n, n);
    w.allocate_or_clear(n);

    // 1. Householder reduction to bidiagonal form.
    double g = 0.0, scale = 0.0, anorm = 0.0, s = 0.0, f = 0.0, h = 0.0;
    int l = 0;
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m) {
            for (int k = i; k < m; ++k) scale += std::fabs(A[k][i]);
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    A[k][i] /= scale;
                    s += A[k][i] * A[k][i];
                }
                f = A[i][i];
                g = -signOf(guardedSqrt(s), f);
                h = f * g - s;
                A[i][i] = f - g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = i; k < m; ++k) s += A[k][i] * A[k][j];
                    f = s / h;
                    for (int k = i; k < m; ++k) A[k][j] += f * A[k][i];
                }
                for (int k = i; k < m; ++k) A[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(A[i][k]);
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    A[i][k] /= scale;
                    s += A[i][k] * A[i][k];
                }
                f = A[i][l];
                g = -signOf(guardedSqrt(s), f);
                h = f * g - s;
                A[i][l] = f - g;
                for (int k = l; k < n; ++k) rv1[k] = A[i][k] / h;
                for (int j = l; j < m; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += A[j][k] * A[i][k];
                    for (int k = l; k < n; ++k) A[j][k] += s * rv1[k];
                }
                for (int k = l; k < n; ++k) A[i][k] *= scale;
            }
        }
        anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // 2. Right-hand transformations accumulated into V (g and l carried over).
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                for (int j = l; j < n; ++j) V[j][i] = (A[i][j] / A[i][l]) / g;
                for (int j = l; j < n; ++j) {
                    s = 0.0;
                    for (int k = l; k < n; ++k) s += A[i][k] * V[k][j];
                    for (int k = l; k < n; ++k) V[k][j] += s * V[k][i];
                }
            }
            for (int j = l; j < n; ++j) V[i][j] = V[j][i] = 0;
        }
        V[i][i] = 1;
        g = rv1[i];
        l = i;
    }

    // 3. Left-hand transformations accumulated into A, which becomes U.
    for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) A[i][j] = 0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                s = 0.0;
                for (int k = l; k < m; ++k) s += A[k][i] * A[k][j];
                f = (s / A[i][i]) * g;
                for (int k = i; k < m; ++k) A[k][j] += f * A[k][i];
            }
            for (int j = i; j < m; ++j) A[j][i] *= g;
        } else {
            for (int j = i; j < m; ++j) A[j][i] = 0;
        }
        A[i][i] += 1;
    }

    // 4. Diagonalisation of the bidiagonal form by implicit-shift QR, at most 30 sweeps for
    //    each value; a value that does not converge keeps the last sweep's result.
    for (int k = n - 1; k >= 0; --k) {
        for (int sweeps = 0; sweeps < 30; ++sweeps) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                nm = l - 1;
                if (std::fabs(rv1[l]) + anorm == anorm) {  // rv1[0] is always 0
                    cancel = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm) break;
            }
            double c, x, y, z;
            if (cancel) {
                c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    g = w[i];
                    h = Pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        y = A[j][nm];
                        z = A[j][i];
                        A[j][nm] = y * c + z * s;
                        A[j][i] = z * c - y * s;
                    }
                }
            }
            z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; ++j) V[j][k] = -V[j][k];
                }
                break;
            }
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = Pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + signOf(g, f))) - h)) / x;
            c = s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int r = 0; r < n; ++r) {
                    const double vx = V[r][j], vz = V[r][i];
                    V[r][j] = vx * c + vz * s;
                    V[r][i] = vz * c - vx * s;
                }
                z = Pythag(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int r = 0; r < m; ++r) {
                    const double ay = A[r][j], az = A[r][i];
                    A[r][j] = ay * c + az * s;
                    A[r][i] = az * c - ay * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
}

}  // namespace

double Pythag(double a, double b)
{
    const double absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) return absa * guardedSqrt(1.0 + ((absb / absa) * absb) / absa);
    if (absb == 0.0) return 0.0;
    return absb * guardedSqrt(1.0 + ((absa / absb) * absa) / absb);
}

double epsi(double x)
{
    for (int e = 64; e >= -64; --e)
        if (x >= std::ldexp(1.0, e)) return std::ldexp(1.0, e - 52);
    return std::ldexp(1.0, -64);
}

void SVD(CON_Matrix_t<double>& A, CON_Vector_t<double>& w, CON_Matrix_t<double>& V)
{
    svdGolubReinsch(A, w, V);
}

void SVD(CON_Matrix_t<float>& A, CON_Vector_t<float>& w, CON_Matrix_t<float>& V)
{
    svdGolubReinsch(A, w, V);
}
