// Point-source potentials and the transfer matrices.
#include "bem_program/source_potential.h"

#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/electrode_value.h"
#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>

namespace tesdak {

namespace {

// Calls f(column, vertex position) for every vertex of the model in global order.
template <class F> void forEachVertex(F f)
{
    // Matrix columns count from 1 while vert is a 0-based array of packed triples, so the column
    // has its own counter, which carries on from one interface to the next.
    int column = 1;
    for (int k = 0; k < ngeo; ++k)
        for (int v = 0; v < geo[k].nvert; ++v) f(column++, geo[k].vert + 3 * static_cast<long>(v));
}

void solveCountdown(int nrows, int done)
{
    // With 25 rows this prints 20, 10 and 0 remaining; the carriage return lets each count
    // overwrite the one before.
    if (nrows > 10 && (nrows - done) % 10 == 0) std::printf("Solve countdown:%5d\r", nrows - done);
}

}  // namespace

float phi_monopole(const float* r, const float* r0)
{
    const float d[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A vertex on the source itself contributes 0, because an infinite entry would spread through
    // the whole row in the solve.
    return len == 0.0f ? 0.0f : 1.0f / len;
}

void phi_dipole(const float* r, const float* r0, float* out)
{
    const float d[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // d already has length len, so dividing by its cube leaves a field that falls as 1/len^2: d =
    // (0, 0, 2) gives (0, 0, 0.25).
    const float scale = len == 0.0f ? 0.0f : 1.0f / (len * len * len);
    for (int q = 0; q < 3; ++q) out[q] = d[q] * scale;
}

void phi_quadrupole(const float* r, const float* r0, float* out)
{
    const float d[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len == 0.0f) {
        for (int q = 0; q < 5; ++q) out[q] = 0.0f;
        return;
    }
    const float r3 = 1.0f / (len * len * len), r5 = r3 / (len * len);
    // The order is xx, xy, xz, yy, yz. The zz term is left out because the trace is zero: d = (1,
    // 0, 0) gives xx = 2 and yy = -1, hence zz = -1.
    out[0] = 3.0f * d[0] * d[0] * r5 - r3;
    out[1] = 3.0f * d[0] * d[1] * r5;
    out[2] = 3.0f * d[0] * d[2] * r5;
    out[3] = 3.0f * d[1] * d[1] * r5 - r3;
    out[4] = 3.0f * d[1] * d[2] * r5;
}

void sphi_monopole(const float* r0, float** mat)
{
    forEachVertex([&](int c, const float* x) { mat[1][c] = phi_monopole(x, r0) * kOneOverFourPi; });
}

// Only pos enters, not the orientation, so the three rows serve a moment of any direction at that
// place.
void sphi_dipole(const source_rec* s, float** mat)
{
    forEachVertex([&](int c, const float* x) {
        float out[3];
        phi_dipole(x, s->pos, out);
        for (int q = 0; q < 3; ++q) mat[q + 1][c] = out[q] * kOneOverFourPi;
    });
}

void sphi_quadrupole(const float* r0, float** mat)
{
    forEachVertex([&](int c, const float* x) {
        float out[5];
        phi_quadrupole(x, r0, out);
        for (int q = 0; q < 5; ++q) mat[q + 1][c] = out[q] * kOneOverFourPi;
    });
}

// The column counter runs on across the interfaces, so mat must hold their vertices packed in the
// order of interfaces: the whole model with geo, or just the isolated part with iso_geo.
// Conductivities 1 and 3 give the factor 0.5; the two must not sum to zero.
void sphi_transform(const interface_rec* interfaces, int n, float** mat, int nrows)
{
    for (int r = 1; r <= nrows; ++r) {
        int c = 1;
        for (int s = 0; s < n; ++s) {
            const float factor = 2.0f / (interfaces[s].sigma_in + interfaces[s].sigma_out);
            for (int v = 0; v < interfaces[s].nvert; ++v, ++c) mat[r][c] *= factor;
        }
    }
}

// Each row goes in as a right-hand side and comes back as its solution, so the unsolved values are
// gone afterwards.
void do_solve(float** factors, float** mat, int nrows, int n)
{
    for (int r = 1; r <= nrows; ++r) {
        solvelu(factors, n, mat[r]);
        solveCountdown(nrows, r);
    }
    if (nrows > 10) std::printf("\n");
}

void make_trans(float** mat, int nrows, float** transfer)
{
    for (int k = 1; k <= nrows; ++k) {
        float sum = 0.0f;
        for (int e = 1; e <= nel; ++e) {
            transfer[e][k] = elval(e, mat[k]);
            sum += transfer[e][k];
        }
        // Subtracting the mean makes each column sum to zero up to rounding: electrode values 1,
        // 2, 6 become -2, -1, 3.
        const float mean = sum / static_cast<float>(nel);
        for (int e = 1; e <= nel; ++e) transfer[e][k] -= mean;
    }
}

// The raw potentials must be copied into w0 before sphi_rows is rescaled, and sphi_rows must not
// have passed through sphi_transform yet. The packed column m follows iso_index in both loops;
// changing the order in one of them would pair corrections with the wrong vertices.
void get_w0(float** w0, float** iso_factors, float** sphi_rows, int nrows)
{
    const int s = iso_sur;
    const float inside = geo[s].sigma_in, outside = geo[s].sigma_out;
    for (int k = 1; k <= nrows; ++k) {
        int m = 1;
        for (int q = 0; q < iso_ngeo; ++q) {
            const int offset = get_offset(iso_index[q]) - 1;
            for (int v = 1; v <= geo[iso_index[q]].nvert; ++v) w0[k][m++] = sphi_rows[k][offset + v];
        }
    }
    sphi_transform(iso_geo, iso_ngeo, w0, nrows);
    do_solve(iso_factors, w0, nrows, iso_totpnt);
    binputmatrix("w0.tmp", w0, nrows, iso_totpnt);
    const float ratio = outside / inside;
    for (int k = 1; k <= nrows; ++k) {
        // All vertices are scaled, but only those of the isolated interfaces are corrected. With
        // inside 1, outside 0.1, a potential 4 and w0 = 3, the entry becomes 0.4 - 0.3 = 0.1.
        for (int c = 1; c <= totpnt; ++c) sphi_rows[k][c] *= ratio;
        int m = 1;
        for (int q = 0; q < iso_ngeo; ++q) {
            const int offset = get_offset(iso_index[q]) - 1;
            for (int v = 1; v <= geo[iso_index[q]].nvert; ++v) sphi_rows[k][offset + v] -= outside * w0[k][m++];
        }
    }
}

// Unlike get_w0, this takes the isolated vertices as one consecutive block starting at iso_sur and
// solves for twice the potential without dividing by conductivity, which is why the correction is
// scaled by ratio here and not by outside.
void get_w0_old(float** w0, float** iso_factors, float** sphi_rows, int nrows)
{
    const int s = iso_sur;
    const int offset = get_offset(s) - 1;
    const float ratio = geo[s].sigma_out / geo[s].sigma_in;
    for (int k = 1; k <= nrows; ++k)
        for (int m = 1; m <= iso_totpnt; ++m) w0[k][m] = 2.0f * sphi_rows[k][offset + m];
    do_solve(iso_factors, w0, nrows, iso_totpnt);
    binputmatrix("w0.tmp", w0, nrows, iso_totpnt);
    for (int k = 1; k <= nrows; ++k) {
        for (int c = 1; c <= totpnt; ++c) sphi_rows[k][c] *= ratio;
        for (int m = 1; m <= iso_totpnt; ++m) sphi_rows[k][offset + m] -= w0[k][m] * ratio;
    }
}

// Relies on the isolated vertices lying consecutively from the first column of iso_sur, in the
// same order as the columns of w0.
void add_w0(float** w0, float**, float** mat, int nrows)
{
    const int offset = get_offset(iso_sur) - 1;
    for (int k = 1; k <= nrows; ++k)
        for (int m = 1; m <= iso_totpnt; ++m) mat[k][offset + m] += w0[k][m];
}

void sphi2trans(float** factors, float** inverse, float** sphi_rows, int nrows, float** transfer,
                int force_reflation)
{
    // With a ready inverse, row e belongs to electrode e. No conductivity scaling, isolated
    // correction or reflation is applied here, so the inverse has to contain them already.
    if (!factors) {
        for (int k = 1; k <= nrows; ++k) {
            solveCountdown(nrows, k);
            float sum = 0.0f;
            for (int e = 1; e <= nel; ++e) {
                float value = 0.0f;
                for (int m = 1; m <= totpnt; ++m) value += sphi_rows[k][m] * inverse[e][m];
                transfer[e][k] = value;
                sum += value;
            }
            const float mean = sum / static_cast<float>(nel);
            for (int e = 1; e <= nel; ++e) transfer[e][k] -= mean;
        }
        if (nrows > 10) std::printf("\n");
        return;
    }
    float** w0 = nullptr;
    if (iso_sur != -1) {
        w0 = matrix(1, nrows, 1, iso_totpnt);
        if (!w0) error("Out of memory in sphi2trans");
        // Has to come before sphi_transform, since get_w0 works on the unscaled potentials and
        // leaves in sphi_rows the right-hand side for the main solve.
        get_w0(w0, iso_b, sphi_rows, nrows);
        // Ownership passes to g_w0, which sphi2g uses and frees; the release at the end of this
        // function therefore skips it.
        if (inner_only) g_w0 = w0;
    }
    sphi_transform(geo, ngeo, sphi_rows, nrows);
    do_solve(factors, sphi_rows, nrows, totpnt);
    if (surfelec == 0 || force_reflation) {
        sphi_reflate(sphi_rows, nrows);
        // The solve gave only the corrected part of the potential, so w0 is added back once the
        // rows are reflated.
        if (iso_sur != -1) add_w0(w0, nullptr, sphi_rows, nrows);
    }
    make_trans(sphi_rows, nrows, transfer);
    if (w0 && w0 != g_w0) free_matrix(w0, 1, nrows, 1);
}

void g_contrib(int nrows, float** mat, float** g)
{
    for (int o = 1; o <= nobs; ++o)
        for (int k = 1; k <= nrows; ++k) {
            float sum = 0.0f;
            for (int m = 1; m <= totpnt; ++m) sum += mat[k][m] * rx[m][o];
            g[o][k] = -sum;
        }
}

void sphi2g(float** factors, float** pgbi, float** sphi_rows, float** ginf, int nrows, float** g, int already_solved)
{
    // Added to a 1-based isolated column, this gives the global column; it stays 0 when there is
    // no isolated interface.
    const int isoOffset = iso_sur != -1 ? get_offset(iso_sur) - 1 : 0;
    float** w0 = nullptr;
    if (iso_sur != -1 && !already_solved && factors) {
        w0 = matrix(1, nrows, 1, iso_totpnt);
        if (!w0) error("Out of memory in sphi2g");
        get_w0(w0, iso_b, sphi_rows, nrows);
    }
    if (factors && !inner_only) {
        // With already_solved, the rows must hold solved, reflated potentials with w0 added, as
        // sphi2trans leaves them when its reflation step runs.
        if (!already_solved) {
            sphi_transform(geo, ngeo, sphi_rows, nrows);
            do_solve(factors, sphi_rows, nrows, totpnt);
            sphi_reflate(sphi_rows, nrows);
            if (iso_sur != -1) add_w0(w0, nullptr, sphi_rows, nrows);
        }
        g_contrib(nrows, sphi_rows, g);
    } else if (factors) {
        // This branch needs an earlier sphi2trans with factors and inner_only set, and with the
        // same nrows; it consumes g_w0, so each such call serves one sphi2g.
        if (!g_w0) error("Fatal internal at in sphi2g");
        for (int o = 1; o <= nobs; ++o)
            for (int k = 1; k <= nrows; ++k) {
                float sum = 0.0f;
                for (int m = 1; m <= iso_totpnt; ++m) sum += g_w0[k][m] * rx[isoOffset + m][o];
                g[o][k] = -sum / geo[iso_sur].sigma_in;
            }
        // g_w0 has as many rows as the transfer computation that kept it.
        free_matrix(g_w0, 1, nrows, 1);
        g_w0 = nullptr;
    } else {
        const int first = inner_only ? isoOffset + 1 : 1;
        const int last = inner_only ? isoOffset + iso_totpnt : totpnt;
        for (int k = 1; k <= nrows; ++k) {
            solveCountdown(nrows, k);
            for (int o = 1; o <= nobs; ++o) {
                float sum = 0.0f;
                // Rows of pgbi after the first nel belong to the observation points. The sum is
                // taken without the minus sign or conductivity division of the other branches, so
                // pgbi must include both.
                for (int m = first; m <= last; ++m) sum += sphi_rows[k][m] * pgbi[nel + o][m];
                g[o][k] = sum;
            }
        }
        if (nrows > 10) std::printf("\n");
    }
    // Each branch above assigns g, so the infinite-medium part can be added only now; ginf is
    // indexed the other way round.
    for (int o = 1; o <= nobs; ++o)
        for (int k = 1; k <= nrows; ++k) g[o][k] += ginf[k][o];
    if (w0) free_matrix(w0, 1, nrows, 1);
}

}  // namespace tesdak
