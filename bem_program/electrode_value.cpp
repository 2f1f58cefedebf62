// Electrode values of vertex vectors.
#include "bem_program/electrode_value.h"

#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"

namespace tesdak {

float elval(int e, const float* vec)
{
    const elec_rec& electrode = el[e];
    if (elec_vertex) return vec[electrode.tri];
    int t = electrode.tri, s = 0, offset = 1;
    if (t < 0) error("Electrode at non-existing triangle in elval.");
    // Turns the model-wide triangle number into one local to interface s, while offset moves to
    // that interface's first vertex in the 1-based vec. With interfaces of 4 and 8 triangles and 4
    // vertices in the first, triangle 5 gives s = 1, t = 1, offset = 5.
    while (s < ngeo && t >= geo[s].ntri) {
        t -= geo[s].ntri;
        offset += geo[s].nvert;
        ++s;
    }
    if (s >= ngeo) error("Electrode at non-existing triangle in elval.");
    const int* c = geo[s].tri + 3 * t;
    // The weights sum to 1, so u = v = 0 yields the first corner's value.
    return (1.0f - electrode.u - electrode.v) * vec[offset + c[0]] + electrode.u * vec[offset + c[1]] +
           electrode.v * vec[offset + c[2]];
}

}  // namespace tesdak

namespace tesdak {

float w0_elval(int e, const float* vec, int base)
{
    const elec_rec& electrode = el[e];
    if (elec_vertex) return vec[electrode.tri - base];
    // Testing iso_sur first keeps -1 from indexing geo.
    if (iso_sur < 0 || electrode.tri < 0 || electrode.tri >= geo[iso_sur].ntri)
        error("Electrode at non-existing triangle in w0_elval.");
    const int* c = geo[iso_sur].tri + 3 * static_cast<long>(electrode.tri);
    // Corners are 0-based, so corner 0 is read at vec[1] with base 0 and at vec[0] with base 1.
    return (1.0f - electrode.u - electrode.v) * vec[1 + c[0] - base] + electrode.u * vec[1 + c[1] - base] +
           electrode.v * vec[1 + c[2] - base];
}

}  // namespace tesdak
