// Interfaces, conductivities and the isolated-source mark.
#include "bem_program/geometry_input.h"

#include "bem_program/source_bounds.h"
#include "bem_program/surface_file.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"
#include "bem_program/tesdak_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// The conductivity answer: empty gives 1; otherwise the number at its start (0 when
// it does not begin with one).
float askConductivity(const char* name)
{
    char answer[kAnswerLength];
    ask(answer, "Conductivity just within %s: ", name);
    if (answer[0] == '\0') return 1.0f;
    float value = 0.0f;
    if (std::sscanf(answer, "%f", &value) != 1) value = 0.0f;
    return value;
}

void refuseNegative()
{
    std::fprintf(stderr, "\nConductivity cannot be negative!\n");
    std::fprintf(stderr, "For combined electric/magnetic computations negative conductivity\n");
    std::fprintf(stderr, "has a special meaning, but that does not apply here.\n\n");
    terminate_process(1);
}

// A negative conductivity is only meaningful for the isolated-source interface of a
// magnetic computation; there it becomes positive and selects inner_only. A value that
// is not a number is kept as it is, to be asked for again.
float acceptConductivity(float value, int k, int magnetic)
{
    if (!(value < 0.0f)) return value;
    if (!magnetic || k != iso_sur) refuseNegative();
    inner_only = 1;
    return std::fabs(value);
}

// 1 when some vertex of interface i that lies on no triangle of j sees j under a total
// solid angle above 2 pi.
bool enclosedBy(int i, int j)
{
    for (int v = 0; v < geo[i].nvert; ++v) {
        int onTriangle = 0;
        double total = interface_solid_angle(j, geo[i].vert + 3 * static_cast<long>(v), &onTriangle);
        if (!onTriangle) return total > 2.0 * M_PI;
    }
    return false;
}

bool outermost(int i)
{
    for (int j = 0; j < ngeo; ++j)
        if (j != i && enclosedBy(i, j)) return false;
    return true;
}

bool usableConductivity(float sigma) { return sigma > 0.0f && std::isfinite(sigma); }

// Every conductivity must be positive and finite: the system's conductivity factors
// divide by the conductivities and their sums (with 0 inside an interface that nothing
// encloses, the outside is non-conducting as well), and the isolated problem divides by
// the conductivity inside its interface. Each unusable one is asked for again, with the
// reason, once the list is complete.
void askAgainForUnusableConductivities(int magnetic)
{
    for (int i = 0; i < ngeo; ++i) {
        while (!usableConductivity(geo[i].sigma_in)) {
            if (!std::isfinite(geo[i].sigma_in))
                std::fprintf(stderr, "\nThe conductivity within %s must be a finite number\n\n\a", geo[i].name);
            else if (outermost(i))
                std::fprintf(stderr, "\nThe conductivity within the outermost interface %s cannot be 0\n\n\a",
                             geo[i].name);
            else
                std::fprintf(stderr, "\nThe conductivity within %s must be a positive number\n\n\a", geo[i].name);
            geo[i].sigma_in = acceptConductivity(askConductivity(geo[i].name), i, magnetic);
        }
    }
}

bool sameVertices(const interface_rec& a, const interface_rec& b)
{
    for (int v = 0; v < a.nvert; ++v) {
        const float* p = a.vert + 3 * static_cast<long>(v);
        bool found = false;
        for (int w = 0; w < b.nvert && !found; ++w) {
            const float* q = b.vert + 3 * static_cast<long>(w);
            found = p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

void get_geo(int allow_isolated, int magnetic)
{
    std::printf("Enter the names of the geometry files and their corresponding conductivities.\n");
    std::printf("Finish by entering an empty line.\n");
    if (allow_isolated) {
        std::printf("   (A filename preceeded by an exclamation mark (!) is\n");
        std::printf("    considered to be the \"isolated source\" interface)\n");
    }
    ngeo = 0;
    while (ngeo < kMaxInterfaces) {
        interface_rec& s = geo[ngeo];
        char answer[kAnswerLength];
        ask(answer, "\nFilename of interface %d: ", ngeo + 1);
        if (answer[0] == '\0') {
            if (ngeo == 0) terminate_process(0);
            break;
        }
        const char* name = answer;
        bool marked = false;
        if (answer[0] == '!') {
            if (!allow_isolated) error("This program does not allow the isolated source approach");
            if (iso_sur != -1) error("There can be only one isolated source interface");
            iso_sur = ngeo;
            marked = true;
            ++name;
            if (magnetic) {
                std::printf("Enter a negative conductivity if you want to consider this interface\n");
                std::printf("to be the outer interface in the computation of the magnetic field\n");
            }
        }
        std::snprintf(s.name, sizeof s.name, "%s", name);
        if (!dhkinp(s.name, &s.nvert, &s.ntri, &s.vert, &s.tri)) {
            if (marked) iso_sur = -1;
            continue;
        }
        totpnt += s.nvert;
        totdhk += s.ntri;
        s.sigma_in = acceptConductivity(askConductivity(s.name), ngeo, magnetic);
        ++ngeo;
    }

    std::printf("\nTotal: %d interface%c, %d vertices and %d triangles\n", ngeo, ngeo < 2 ? ' ' : 's', totpnt,
                totdhk);
    if (iso_sur != -1) std::printf("   Interface %s is the isolated source interface\n", geo[iso_sur].name);
    if (inner_only) std::printf("   For the gradiometer field %s is the only interface\n", geo[iso_sur].name);

    for (int i = 0; i < ngeo; ++i)
        for (int j = i + 1; j < ngeo; ++j)
            if (geo[i].nvert == geo[j].nvert && sameVertices(geo[i], geo[j]))
                errorf("Geometry integrety error;\nAny vertex of %s is also a vertex of %s,\n so they propably "
                       "intersect!",
                       geo[i].name, geo[j].name);
    askAgainForUnusableConductivities(magnetic);
}

}  // namespace tesdak
