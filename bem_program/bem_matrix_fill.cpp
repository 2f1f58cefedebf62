// Fill of the BEM matrix: the raw solid-angle blocks with their neighbour-corrected
// diagonal, the nesting decisions and checks, and the order of the whole build.
// Rows of one block are computed in parallel (they are independent); the decisions,
// the countdown and the fatal messages then run in row order, so the output and every
// stored value are those of a plain row-by-row fill.
#include "bem_program/bem_matrix.h"

#include "bem_program/solid_angle.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_parallel.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kSolidAngleThreshold = 0.1;

enum EventKind { kNone = 0, kDoubleVertex, kOnTriangle, kTouch, kLonelyVertex, kNoMemory };

// What stopped a row's triangle loop: a fatal finding or a touched corner of interface j.
struct RowEvent {
    int kind;
    int index;  // triangle (kOnTriangle) or touched corner (kTouch), 0-based
};

struct BlockJob {
    int i, j, offI, offJ;
    RowEvent* events;
};

const float* vertexOf(const interface_rec& s, int n) { return s.vert + 3 * static_cast<long>(n); }

// The raw weights of one row; for a diagonal block also its own entry and the
// correction that makes the row sum to 1.
void fillRow(const BlockJob& job, int v, char* member, int* members)
{
    const interface_rec& si = geo[job.i];
    const interface_rec& sj = geo[job.j];
    const bool diagonal = job.i == job.j;
    const long r = job.offI + v;
    float* row = b[r];
    std::memset(row + job.offJ, 0, sizeof(float) * static_cast<size_t>(sj.nvert));
    const float* xv = vertexOf(si, v);
    int nv = 0, nmembers = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    RowEvent& ev = job.events[v];
    ev.kind = kNone;
    for (int t = 0; t < sj.ntri; ++t) {
        const int* c = sj.tri + 3 * static_cast<long>(t);
        if (diagonal && (c[0] == v || c[1] == v || c[2] == v)) {
            int k = c[0] == v ? 0 : (c[1] == v ? 1 : 2);
            for (int step = 1; step <= 2; ++step) {
                int n = c[(k + step) % 3];
                if (!member[n]) {
                    member[n] = 1;
                    members[nmembers++] = n;
                }
                const float* xn = vertexOf(sj, n);
                for (int q = 0; q < 3; ++q) sum[q] += xn[q];
            }
            ++nv;
            continue;
        }
        double y[3][3];
        int zeroCorner = -1;
        for (int k = 0; k < 3; ++k) {
            const float* xc = vertexOf(sj, c[k]);
            for (int q = 0; q < 3; ++q) y[k][q] = static_cast<double>(xc[q] - xv[q]);
            if (zeroCorner < 0 && y[k][0] == 0.0 && y[k][1] == 0.0 && y[k][2] == 0.0) zeroCorner = k;
        }
        if (zeroCorner >= 0) {
            ev.kind = diagonal ? kDoubleVertex : kTouch;
            ev.index = c[zeroCorner];
            break;
        }
        double w[3];
        if (!solangle(y[0], y[1], y[2], &w[0], &w[1], &w[2], kSolidAngleThreshold)) {
            ev.kind = kOnTriangle;
            ev.index = t;
            break;
        }
        for (int k = 0; k < 3; ++k) row[job.offJ + c[k]] += static_cast<float>(w[k] * kInvTwoPi);
    }
    if (diagonal && ev.kind == kNone) {
        if (nv == 0) {
            ev.kind = kLonelyVertex;
        } else {
            double m[3], rho2 = 0.0, delta2 = 0.0;
            for (int q = 0; q < 3; ++q) m[q] = sum[q] / (2.0 * nv);
            for (int k = 0; k < nmembers; ++k) {
                const float* xn = vertexOf(sj, members[k]);
                for (int q = 0; q < 3; ++q) rho2 += (xn[q] - m[q]) * (xn[q] - m[q]);
            }
            for (int q = 0; q < 3; ++q) delta2 += (xv[q] - m[q]) * (xv[q] - m[q]);
            double rho = std::sqrt(rho2 / nv);
            double cosine = rho / std::sqrt(rho * rho + delta2);
            double angle = 2.0 * std::acos(cosine);
            row[r] = static_cast<float>(angle <= 0.0001 ? angle / 4.0 : 2.0 * (1.0 - cosine) / angle);
            double s = 0.0;
            for (int n = 0; n < sj.nvert; ++n) s += row[job.offJ + n];
            float corr = static_cast<float>((1.0 - s) / nv);
            for (int k = 0; k < nmembers; ++k) row[job.offJ + members[k]] += corr;
        }
    }
    for (int k = 0; k < nmembers; ++k) member[members[k]] = 0;
}

void fillRows(BlockJob& job)
{
    const int nrows = geo[job.i].nvert;
    const int ncols = geo[job.j].nvert;
    auto work = [&job, ncols](long begin, long end) {
        char* member = static_cast<char*>(std::calloc(static_cast<size_t>(ncols), 1));
        int* members = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(ncols)));
        for (long v = begin; v < end; ++v) {
            if (!member || !members) {
                job.events[v].kind = kNoMemory;
                continue;
            }
            fillRow(job, static_cast<int>(v), member, members);
        }
        std::free(member);
        std::free(members);
    };
    parallel_for(nrows, 8, work);
}

void countdown(int i, int j, long r)
{
    if (!(i == j || j == 0 || (j == 1 && i == 0))) return;
    long left = totpnt - r;
    if (left % 10 != 0) return;
    const char* end = ngeo == 1 ? "\r" : (i == j ? " (pass 1)\r" : " (pass 2)\r");
    std::printf(" Bmat countdown:%5ld%s", left, end);
}

double rowSum(const float* row, int off, int n)
{
    double s = 0.0;
    for (int c = 0; c < n; ++c) s += row[off + c];
    return s;
}

// A closed surface subtends -4 pi (a total of -2 in multiples of 2 pi) at a point inside
// it when its triangles run clockwise as seen from inside.
[[noreturn]] void reportInwardTriangles(const char* surface, double total, const char* from)
{
    errorf(" the triangles of %s run the wrong way round: clockwise as seen from inside\n"
           " (totsolangle=%8.4lf from %s);\n"
           " they must run counterclockwise as seen from inside (reverse the vertex order of every triangle)\n",
           surface, total, from);
}

// The total solid angle (in multiples of 2 pi) of interface k seen from the mean of its
// vertices, which lies inside any surface of the shape of a head compartment: -2 there
// can only come from triangles that run the wrong way round. Other totals are left to the
// checks of the fill (a centre outside a folded surface, or a surface that is not closed).
void checkOrientation(int k)
{
    const interface_rec& s = geo[k];
    if (s.nvert <= 0 || s.ntri <= 0) return;
    double centre[3] = {0.0, 0.0, 0.0};
    for (int n = 0; n < s.nvert; ++n)
        for (int q = 0; q < 3; ++q) centre[q] += vertexOf(s, n)[q];
    for (int q = 0; q < 3; ++q) centre[q] /= s.nvert;
    double total = 0.0;
    for (int t = 0; t < s.ntri; ++t) {
        const int* c = s.tri + 3 * static_cast<long>(t);
        double y[3][3];
        for (int k3 = 0; k3 < 3; ++k3)
            for (int q = 0; q < 3; ++q) y[k3][q] = vertexOf(s, c[k3])[q] - centre[q];
        int onTriangle = 0;
        total += rhoek(y[0], y[1], y[2], &onTriangle);
        if (onTriangle) return;
    }
    total *= kInvTwoPi;
    if (-2.01 < total && total < -1.99) reportInwardTriangles(s.name, total, "its centre");
}

// Each interface must come before every interface it contains ("from the outermost
// inward"); the first one that is given before an interface containing it is refused with
// the order the nesting asks for.
void checkOrder()
{
    for (int i = 0; i < ngeo; ++i)
        for (int j = i + 1; j < ngeo; ++j) {
            if (geocon[i][j] != 2) continue;
            int depth[kMaxInterfaces] = {};
            for (int a = 0; a < ngeo; ++a)
                for (int c = 0; c < ngeo; ++c) depth[a] += geocon[a][c] == 2;
            char order[kMaxInterfaces * (kNameLength + 2) + 1] = "";
            for (int level = 0; level < ngeo; ++level)
                for (int a = 0; a < ngeo; ++a)
                    if (depth[a] == level) {
                        if (order[0]) std::strcat(order, ", ");
                        std::strcat(order, geo[a].name);
                    }
            errorf("the surfaces are not given from the outermost inward:\n"
                   " %s lies inside %s but was given before it;\n"
                   " give them in the order %s\n",
                   geo[i].name, geo[j].name, order);
        }
}

void reportRowFailure(const BlockJob& job, int v)
{
    const RowEvent& ev = job.events[v];
    const char* ni = geo[job.i].name;
    const char* nj = geo[job.j].name;
    switch (ev.kind) {
    case kNoMemory:
        error("cannot allocate vector member");
    case kDoubleVertex:
        errorf("double vertex at %s", ni);
    case kOnTriangle:
        errorf("during computation of B-matrix;\n vertex %d of %s touches triangle %d of %s", v + 1, ni,
               ev.index + 1, nj);
    case kLonelyVertex:
        errorf("vertex %d of %s belongs to no triangle", v + 1, ni);
    default:
        break;
    }
}

}  // namespace

int get_offset(int k)
{
    int off = 1;
    for (int m = 0; m < k; ++m) off += geo[m].nvert;
    return off;
}

void b_submatrix(int i, int j)
{
    BlockJob job;
    job.i = i;
    job.j = j;
    job.offI = get_offset(i);
    job.offJ = get_offset(j);
    const int nrows = geo[i].nvert, ncols = geo[j].nvert;
    RowEvent* events = static_cast<RowEvent*>(std::calloc(static_cast<size_t>(nrows > 0 ? nrows : 1), sizeof(RowEvent)));
    if (!events) error("cannot allocate vector member");
    job.events = events;
    fillRows(job);

    if (i == j) {
        for (int v = 0; v < nrows; ++v) {
            countdown(i, j, job.offI + v);
            reportRowFailure(job, v);
        }
        geocon[i][i] = 1;
        std::free(events);
        return;
    }

    // Off-diagonal block: the relation R is decided at the first vertex that does not
    // touch j; touching rows are the diagonal row of the touched corner +-1.
    int R = -1;
    for (;;) {
        bool restart = false, touchedAny = false;
        for (int v = 0; v < nrows && !restart; ++v) {
            const long r = job.offI + v;
            countdown(i, j, r);
            reportRowFailure(job, v);
            const RowEvent& ev = events[v];
            const bool touching = ev.kind == kTouch;
            if (touching) {
                const long src = job.offJ + ev.index;
                std::memcpy(b[r] + job.offJ, b[src] + job.offJ, sizeof(float) * static_cast<size_t>(ncols));
                b[r][src] += R == 2 ? 1.0f : -1.0f;
                touchedAny = true;
            }
            const double S = rowSum(b[r], job.offJ, ncols);
            if (R == -1) {
                if (touching) continue;
                if (-2.01 < S && S < -1.99) {
                    char from[160];
                    std::snprintf(from, sizeof from, "vertex %d of %s", v + 1, geo[i].name);
                    reportInwardTriangles(geo[j].name, S, from);
                }
                if (S < -0.01 || (0.01 < S && S < 1.99) || S > 2.01)
                    errorf(" interface %s is not a single closed surface\n (totsolangle=%8.4lf from vertex %d of %s )\n",
                           geo[j].name, S, v + 1, geo[i].name);
                R = S >= 1.0 ? 2 : 0;
                geocon[i][j] = R;
                if (R == 2 && v > 0) restart = true;
                continue;
            }
            if ((S < 0.1 && R != 0) || (0.1 < S && S < 1.9) || (S > 1.9 && R != 2))
                errorf(" interface %s and %s intersect \n at vertex %d of %s\n%s", geo[i].name, geo[j].name, v + 1,
                       geo[i].name,
                       touchedAny ? " (an interface that is contained within another one may not touch it)\n" : "");
        }
        if (!restart) break;
    }
    std::free(events);
    if (R == -1) errorf(" could not find a vertex of %s that does not touch %s", geo[i].name, geo[j].name);
}

namespace {

void buildIsolatedProblem()
{
    const int s = iso_sur;
    bool inside = false;
    for (int j = 0; j < ngeo; ++j)
        if (geocon[s][j] == 2) inside = true;
    if (!inside)
        errorf("The isolated source interface (%s) \n   should be contained within at least one other interface",
               geo[s].name);
    for (int j = 0; j < ngeo; ++j)
        if (j != s && geocon[j][s] != 0) error("The isolated source interface should be the innermost one");
    iso_ngeo = 1;
    iso_index[0] = s;
    iso_geo[0] = geo[s];
    iso_geo[0].sigma_out = 0.0f;
    iso_totpnt = geo[s].nvert;
    iso_b = matrix(1, iso_totpnt, 1, iso_totpnt);
    if (!iso_b) error("cannot allocate isolated source b-matrix");
    const int off = get_offset(s) - 1;
    for (int r = 1; r <= iso_totpnt; ++r)
        std::memcpy(&iso_b[r][1], &b[off + r][off + 1], sizeof(float) * static_cast<size_t>(iso_totpnt));
    get_deflat(iso_geo, 1, iso_deflat);
    b_transform(iso_geo, 1, iso_totpnt, iso_deflat, iso_b);
    std::printf("\nIsolated source part: %d compartments, %d vertices.\n\n", iso_ngeo, iso_totpnt);
}

}  // namespace

void b_matrix()
{
    for (int i = 0; i < ngeo; ++i) checkOrientation(i);
    for (int i = 0; i < ngeo; ++i) b_submatrix(i, i);
    for (int i = 0; i < ngeo; ++i)
        for (int j = 0; j < ngeo; ++j)
            if (j != i) b_submatrix(i, j);

    for (int i = 0; i < ngeo; ++i)
        for (int j = i + 1; j < ngeo; ++j)
            if (geocon[i][j] == 2 && geocon[j][i] == 2)
                errorf("geometry consistency error;\n %s is contained within %s as well as vise versa.\n"
                       "Probably %s and %s coincide\n",
                       geo[i].name, geo[j].name, geo[i].name, geo[j].name);

    int outer = -1;
    for (int i = 0; i < ngeo; ++i) {
        bool inside = false;
        for (int j = 0; j < ngeo; ++j)
            if (geocon[i][j] == 2) inside = true;
        if (inside) continue;
        if (outer >= 0)
            errorf("%s and %s are both at the outside\n There may only be one interface at the outside",
                   geo[outer].name, geo[i].name);
        outer = i;
    }
    checkOrder();

    for (int j = 0; j < ngeo; ++j)
        if (geocon[0][j] == 2) surfelec = 0;

    sigma();
    get_deflat(geo, ngeo, deflat);
    if (iso_sur != -1) buildIsolatedProblem();
    b_transform(geo, ngeo, totpnt, deflat, b);
    std::printf("\n");
}

}  // namespace tesdak
