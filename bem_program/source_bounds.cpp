// Compartments of points and the source-location bounds.
#include "bem_program/source_bounds.h"

#include "bem_program/solid_angle.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/vector_geometry.h"

#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

// Decides which closed interface holds a point by summing the solid angles of its triangles, and
// builds the source checks on that. locate_sources records the starting compartment of each source
// in source_comp, and must run before bound_compart or bound_dist, which compare trial positions
// against it. The bounds read positions from the parameter vector through pos_index, so those
// indices must be set too.
constexpr double kInsideSolidAngle = 12.556370614359173;  // 4 pi - 0.01

bool hasFittedPosition(const source_rec& s) { return (s.flags & 3) != 0; }

const float* trialPosition(const source_rec& s, const float* par) { return par + s.pos_index; }

}  // namespace

double interface_solid_angle(int k, const float* point, int* on_triangle)
{
    const interface_rec& s = geo[k];
    double total = 0.0;
    *on_triangle = 0;
    for (int t = 0; t < s.ntri; ++t) {
        double y[3][3];
        for (int c = 0; c < 3; ++c) {
            const float* x = s.vert + 3 * static_cast<long>(s.tri[3 * static_cast<long>(t) + c]);
            // The subtraction is done in double, so nearby float coordinates do not lose further
            // digits before the solid angle is formed.
            for (int q = 0; q < 3; ++q) y[c][q] = static_cast<double>(x[q]) - point[q];
        }
        int on = 0;
        total += rhoek(y[0], y[1], y[2], &on);
        if (on) {
            *on_triangle = 1;
            return 0.0;
        }
    }
    return total;
}

int which_compart(const float* point)
{
    int result = -1;
    for (int k = 0; k < ngeo; ++k) {
        int on = 0;
        double total = interface_solid_angle(k, point, &on);
        if (on) return -(10 + k);
        // A later interface replaces the current result only when geocon marks it as nested in
        // that result, so interfaces may be listed in any order. The sum is signed, so triangles
        // wound the other way do not count as enclosing.
        if (total > kInsideSolidAngle && (result == -1 || geocon[k][result] == 2)) result = k;
    }
    return result;
}

void locate_sources()
{
    // At least one element is requested, because calloc may return null for zero elements and that
    // would be taken as lack of memory.
    source_comp = static_cast<int32_t*>(std::calloc(static_cast<size_t>(nsource > 0 ? nsource : 1), sizeof(int32_t)));
    if (!source_comp) error("Out of memory in locate_sources");
    std::printf("\n");
    bool acceptable = true;
    for (int i = 0; i < nsource; ++i) {
        const int c = which_compart(source[i].pos);
        source_comp[i] = c;
        if (c == -1) {
            std::printf("\nSource %d is outside the geometry!\n", i + 1);
            acceptable = false;
        } else if (c < -1) {
            // Undoes the code of which_compart: interface 3 is returned as -13, and -10 + 13 gives
            // 3 again.
            std::printf("\nSource %d touches %s!\n", i + 1, geo[-10 - c].name);
            acceptable = false;
        } else {
            std::printf("Source %2d is located within %s\n", i + 1, geo[c].name);
        }
        if (iso_sur != -1 && c >= 0 && geocon[c][iso_sur] == 0) {
            std::printf("All sources should be within the isolated source compartment %s!\n", geo[iso_sur].name);
            acceptable = false;
        }
    }
    if (!acceptable) error("Non-acceptable initial source positions");
}

int bound_compart(int, float* par)
{
    for (int i = 0; i < nsource; ++i) {
        if (!hasFittedPosition(source[i])) continue;
        // A trial point on a triangle yields -10 or lower, which never equals an accepted
        // compartment, so it is rejected here as well.
        if (which_compart(trialPosition(source[i], par)) != source_comp[i]) return 0;
    }
    return 1;
}

int bound_dist(int nnpar, float* par)
{
    if (!bound_compart(nnpar, par)) return 0;
    for (int i = 0; i < nsource; ++i) {
        if (!hasFittedPosition(source[i])) continue;
        const float* p = trialPosition(source[i], par);
        const interface_rec& s = geo[source_comp[i]];
        for (int t = 0; t < s.ntri; ++t) {
            const int* c = s.tri + 3 * static_cast<long>(t);
            const float* a = s.vert + 3 * static_cast<long>(c[0]);
            const float* b2 = s.vert + 3 * static_cast<long>(c[1]);
            const float* c2 = s.vert + 3 * static_cast<long>(c[2]);
            float proj[3], l, m;
            const float dist = ptridist(p, a, b2, c2, proj, &l, &m);
            // Needed separately because a criterion of 0 would let a zero distance pass the ratio
            // test below.
            if (dist == 0.0f) return 0;
            const float* corners[3] = {a, b2, c2};
            float r = dist;
            for (const float* corner : corners) {
                const float to = vecdist(p, corner);
                if (to > r) r = to;
            }
            // r is at least dist, so the ratio is at most 1. A point 2 from the triangle and 10
            // from its farthest corner gives 0.2 and is refused when bound_crit is 0.25.
            if (dist / r < bound_crit) return 0;
        }
    }
    return 1;
}

int bound_null(int, float*) { return 1; }

void set_bound_crit(float criterion) { bound_crit = criterion; }

}  // namespace tesdak
