// Conductivity factors and deflation of the BEM matrix: the outer conductivities from
// the nesting, the deflation factors that make the system regular, the transform of
// the raw solid-angle matrix, and the reflation of computed potentials.
#include "bem_program/bem_matrix.h"

#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_parallel.h"

namespace tesdak {

// Needs every geocon entry decided, and must run before get_deflat and b_transform, which read
// sigma_out. An interface with no encloser keeps 0, the mark by which sphi_reflate skips the
// outermost one.
void sigma()
{
    for (int i = 0; i < ngeo; ++i) {
        geo[i].sigma_out = 0.0f;
        for (int j = 0; j < ngeo; ++j) {
            if (j == i || geocon[i][j] != 2) continue;
            // j encloses i directly when i and j agree on every other interface.
            bool direct = true;
            // With 2 inside 1 inside 0, i = 2 tries j = 0 first: at m = 1, geocon[2][1] is 2 but
            // geocon[0][1] is 0, so 0 is rejected. Then j = 1 agrees at m = 0.
            for (int m = 0; m < ngeo && direct; ++m)
                if (m != i && m != j && geocon[i][m] != geocon[j][m]) direct = false;
            if (direct) {
                geo[i].sigma_out = geo[j].sigma_in;
                break;
            }
        }
    }
}

void get_deflat(const interface_rec* s, int n, float factors[kMaxInterfaces][kMaxInterfaces])
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) {
                // A single record reaches only this branch, so the isolated problem never consults
                // geocon, whose indices follow geo and not the records passed in.
                factors[i][i] = 1.0f;
                continue;
            }
            if (geocon[i][j] != 2) {
                factors[i][j] = 0.0f;
                continue;
            }
            const double inJ = s[j].sigma_in, outJ = s[j].sigma_out;
            double den = s[i].sigma_out * inJ - s[i].sigma_in * outJ;
            if (den == 0.0) continue;
            double f = (inJ * inJ - outJ * outJ) / den;
            bool ok = true;
            for (int m = 0; m < n && ok; ++m) {
                // Only interfaces between i and j add a ratio. Conductivities 1, 0.5, 1 from the
                // outside in give the innermost 1 / 0.5 = 2 against the outermost, times 0.5 / 1
                // for the middle one, so 1.
                if (m == i || m == j || geocon[i][m] != 2 || geocon[m][j] != 2) continue;
                double dm = s[m].sigma_out * inJ - s[m].sigma_in * outJ;
                if (dm == 0.0) {
                    ok = false;
                    break;
                }
                f *= (s[m].sigma_in * inJ - s[m].sigma_out * outJ) / dm;
            }
            if (ok) factors[i][j] = static_cast<float>(f);
        }
    }
}

void b_transform(const interface_rec* s, int n, int order, const float factors[kMaxInterfaces][kMaxInterfaces],
                 float** mat)
{
    // Row and column ranges of every interface, 1-based.
    int first[kMaxInterfaces + 1];
    first[0] = 1;
    for (int k = 0; k < n; ++k) first[k + 1] = first[k] + s[k].nvert;
    double scale[kMaxInterfaces][kMaxInterfaces], shiftBy[kMaxInterfaces][kMaxInterfaces];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double jump = static_cast<double>(s[j].sigma_in) - s[j].sigma_out;
            scale[i][j] = jump / (static_cast<double>(s[i].sigma_in) + s[i].sigma_out);
            // Spread over the nvert columns, the shift keeps the matrix regular. For one interface
            // with sigma_out 0, a raw row summing to 1 drops to 0 here and ends at 1 once the
            // identity is added; unshifted it would end at 0, and constant vectors would be mapped
            // to zero.
            shiftBy[i][j] = factors[i][j] * (jump / (static_cast<double>(s[j].sigma_in) + s[j].sigma_out)) /
                            s[j].nvert;
        }
    auto work = [&](long begin, long end) {
        for (long r = begin + 1; r <= end; ++r) {
            int i = 0;
            while (i + 1 < n && r >= first[i + 1]) ++i;
            float* row = mat[r];
            for (int j = 0; j < n; ++j) {
                const float a = static_cast<float>(scale[i][j]), c = static_cast<float>(shiftBy[i][j]);
                for (int col = first[j]; col < first[j + 1]; ++col) row[col] = row[col] * a - c;
            }
            // order must equal the sum of nvert, so that exactly the scaled columns are negated.
            for (int col = 1; col <= order; ++col) row[col] = -row[col];
            row[r] += 1.0f;
        }
    };
    parallel_for(order, 64, work);
}

void sphi_reflate(float** mat, int nrows)
{
    int first[kMaxInterfaces + 1];
    first[0] = 1;
    for (int k = 0; k < ngeo; ++k) first[k + 1] = first[k] + geo[k].nvert;
    for (int r = 1; r <= nrows; ++r) {
        // All sums are taken before any entry changes, because the additions below overwrite the
        // values they are built from.
        double T[kMaxInterfaces];
        for (int j = 0; j < ngeo; ++j) {
            T[j] = 0.0;
            if (geo[j].sigma_out == 0.0f) continue;
            for (int c = first[j]; c < first[j + 1]; ++c) T[j] += mat[r][c];
        }
        for (int i = 0; i < ngeo; ++i) {
            double kappa = 0.0;
            for (int j = 0; j < ngeo; ++j) {
                if (geo[j].sigma_out == 0.0f) continue;
                // deflat is 1 for i itself and 0 where i is not inside j. With sigma_in 3,
                // sigma_out 1, two vertices and T = 4, interface j adds 2 * 4 / (2 * 1 * 2) = 2 to
                // its own potentials.
                kappa += (static_cast<double>(geo[j].sigma_in) - geo[j].sigma_out) * deflat[i][j] * T[j] /
                         (2.0 * geo[j].sigma_out * geo[j].nvert);
            }
            for (int c = first[i]; c < first[i + 1]; ++c) mat[r][c] += static_cast<float>(kappa);
        }
    }
}

}  // namespace tesdak
