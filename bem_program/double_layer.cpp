// Potentials of a triangulated double layer at the model's vertices and the reference
// vectors that tell the sides of a closed double layer apart.
#include "bem_program/source_potential.h"

#include "bem_program/solid_angle.h"
#include "bem_program/tesdak_exit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr double kTwoPi = 0.5 * kFourPi;
// 2 to the power 31, which maps rand() to the range -1 to 1 where rand() reaches 2147483647: 0
// gives -1 and 1073741824 gives 0.
constexpr double kRandomRange = 2147483648.0;

// Triangles and vertices count from 0 here, with three indices per triangle and three coordinates
// per vertex. The casts make the products long before they can overflow an int.
const float* corner(const float* points, const int* triangles, int t, int k)
{
    return points + 3 * static_cast<long>(triangles[3 * static_cast<long>(t) + k]);
}

// Neighbours of the double-layer vertex that the current model vertex touches.
struct Touch {
    // -1 means that no double-layer vertex coincides with the current model vertex.
    int vertex = -1;
    int triangles = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    // One flag per double-layer vertex, with the flagged indices listed in members. Both arrays
    // are allocated and freed by sphi_double(), and the flags must start at zero.
    char* member;
    int* members;
    int count = 0;

    void reset(int v)
    {
        // Clearing only the listed flags keeps the cost at the handful of neighbours of the
        // previous vertex instead of all np entries.
        for (int k = 0; k < count; ++k) member[members[k]] = 0;
        count = 0;
        vertex = v;
        triangles = 0;
        sum[0] = sum[1] = sum[2] = 0.0;
    }
    void add(int n, const float* x)
    {
        // A neighbour is listed once, but its coordinates are summed for each triangle that holds
        // it. In a closed fan that is twice: six triangles give six members and twelve additions,
        // hence the later division by 2 * triangles.
        if (!member[n]) {
            member[n] = 1;
            members[count++] = n;
        }
        for (int q = 0; q < 3; ++q) sum[q] += x[q];
    }
};

// One column: the model vertex x against every double-layer triangle.
void doubleLayerColumn(const float* x, int g, const float* points, int np, const int* triangles, int nt,
                       float** mat, double kappa, Touch& touch, bool& checkedClosed)
{
    // Rows of mat are double-layer vertices and columns are model vertices, both counted from 1.
    // The column is cleared first because the triangles add to it.
    for (int r = 1; r <= np; ++r) mat[r][g] = 0.0f;
    touch.reset(-1);
    double angles = 0.0;
    for (int t = 0; t < nt; ++t) {
        double y[3][3];
        int at = -1;
        for (int k = 0; k < 3; ++k) {
            const float* c = corner(points, triangles, t, k);
            for (int q = 0; q < 3; ++q) y[k][q] = static_cast<double>(c[q] - x[q]);
            // Touching means exactly equal float coordinates; there is no tolerance. The first
            // matching corner is kept.
            if (at < 0 && y[k][0] == 0.0 && y[k][1] == 0.0 && y[k][2] == 0.0) at = k;
        }
        const int* c = triangles + 3 * static_cast<long>(t);
        if (at >= 0) {
            if (!checkedClosed) {
                // A closed orientable surface has 2 * np - nt divisible by 4: a sphere with 162
                // vertices and 320 triangles gives 4. This compares counts and does not walk the
                // edges. The flag is shared by all columns, so the test runs once per
                // sphi_double() call.
                if ((2 * np - nt) % 4 != 0) error("Compartment boundaries touching non-closed double layer");
                checkedClosed = true;
            }
            // All touching triangles must share one vertex index; two indices at the same place
            // would split the fan of neighbours.
            if (touch.vertex == -1) touch.reset(c[at]);
            else if (touch.vertex != c[at])
                errorf("coinciding vertices at the double layer (%d and %d)", touch.vertex + 1, c[at] + 1);
            ++touch.triangles;
            for (int step = 1; step <= 2; ++step) {
                const int n = c[(at + step) % 3];
                touch.add(n, points + 3 * static_cast<long>(n));
            }
            // Seen from its own corner a triangle has no usable solid angle, so it only
            // contributes its other two corners. The fan is handled as a whole after the loop.
            continue;
        }
        double w[3];
        if (!solangle(y[0], y[1], y[2], &w[0], &w[1], &w[2], 0.1)) error("geometry vertex on double layer");
        // The triangle's contribution is split over its three corners. The unscaled sum is kept in
        // angles to balance the column at the end.
        for (int k = 0; k < 3; ++k) mat[c[k] + 1][g] += static_cast<float>(kappa * w[k]);
        angles += w[0] + w[1] + w[2];
    }
    if (touch.vertex == -1) return;
    double m[3], rho2 = 0.0, delta2 = 0.0;
    const float* xv = points + 3 * static_cast<long>(touch.vertex);
    // The fan around the touched vertex is replaced by a cone. Its base centre m is the mean of
    // the neighbours, rho the root mean square distance from m to them, and delta the distance
    // from the vertex to m.
    for (int q = 0; q < 3; ++q) m[q] = touch.sum[q] / (2.0 * touch.triangles);
    for (int k = 0; k < touch.count; ++k) {
        const float* xn = points + 3 * static_cast<long>(touch.members[k]);
        for (int q = 0; q < 3; ++q) rho2 += (xn[q] - m[q]) * (xn[q] - m[q]);
    }
    for (int q = 0; q < 3; ++q) delta2 += (xv[q] - m[q]) * (xv[q] - m[q]);
    // In a closed fan the number of triangles equals the number of neighbours, so this is a true
    // mean.
    const double rho = std::sqrt(rho2 / touch.triangles);
    const double cosine = rho / std::sqrt(rho * rho + delta2);
    // phi is twice the slope angle of the cone: 0 for a flat fan, and pi / 2 when delta equals
    // rho.
    const double phi = 2.0 * std::acos(cosine);
    // The general formula divides by phi and breaks down for a flat fan. For small phi, 1 - cosine
    // is about phi * phi / 8, which turns it into phi / 2 - 2, the first branch. A flat fan thus
    // gives a = -2 and an entry of -strength / 2, while phi = pi / 2 gives about -1.25.
    const double a = phi <= 0.0001 ? phi * 0.5 - 2.0 : 2.0 * (2.0 * (1.0 - cosine) / phi - 1.0);
    mat[touch.vertex + 1][g] = static_cast<float>(kappa * M_PI * a);
    // Spreads the opposite of everything collected so far evenly over the neighbours, so in a
    // closed fan the column sums to zero apart from rounding.
    for (int k = 0; k < touch.count; ++k)
        mat[touch.members[k] + 1][g] -= static_cast<float>(kappa * (M_PI * a + angles) / touch.triangles);
}

// Solid angle of a triangle from the corner vectors (doubles) of corners p, q, r.
double rhoekOf(const double* const* y, int* on)
{
    return rhoek(y[0], y[1], y[2], on);
}

}  // namespace

void sphi_double(const float* points, int np, const int* triangles, int nt, float** mat, float strength)
{
    const double kappa = strength / kFourPi;
    Touch touch;
    // At least one element is requested, since an allocation of size zero may return null and look
    // like a failure.
    touch.member = static_cast<char*>(std::calloc(static_cast<size_t>(np > 0 ? np : 1), 1));
    touch.members = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(np > 0 ? np : 1)));
    if (!touch.member || !touch.members) error("cannot allocate vector member");
    bool checkedClosed = false;
    // Columns run on across the interfaces: if the first has 162 vertices, the second starts at
    // column 163. mat needs a column for every model vertex.
    int g = 1;
    for (int k = 0; k < ngeo; ++k)
        for (int v = 0; v < geo[k].nvert; ++v, ++g)
            doubleLayerColumn(geo[k].vert + 3 * static_cast<long>(v), g, points, np, triangles, nt, mat, kappa, touch,
                              checkedClosed);
    std::printf("\n");
    std::free(touch.member);
    std::free(touch.members);
}

// Gives each vertex a short vector such that the surface, with that corner moved along it, is seen
// from the old position under a solid angle near 0, and moved the opposite way under more than 2
// pi. Returns 1 when all vertices pass, otherwise 0. The caller receives the array in both cases
// and has to free it.
int dl_refvec(const float* points, int np, const int* triangles, int nt, float** vectorsOut, float* scaleOut)
{
    float* vectors = static_cast<float*>(std::calloc(3 * static_cast<size_t>(np > 0 ? np : 1), sizeof(float)));
    if (!vectors) error("Cannot allocote support vectors in dl_refvec");
    *vectorsOut = vectors;

    double shortest = 1e20;
    for (int t = 0; t < nt; ++t)
        for (int k = 0; k < 3; ++k) {
            const float* a = corner(points, triangles, t, k);
            const float* b = corner(points, triangles, t, (k + 1) % 3);
            double l2 = 0.0;
            for (int q = 0; q < 3; ++q) l2 += (static_cast<double>(a[q]) - b[q]) * (static_cast<double>(a[q]) - b[q]);
            // Edges of length zero are left out, as they would make the scale zero.
            if (l2 > 0.0 && l2 < shortest) shortest = l2;
        }
    // One hundredth of the shortest edge, so the shift stays small against the mesh: a shortest
    // edge of 0.5 gives 0.005.
    const float scale = static_cast<float>(0.01 * std::sqrt(shortest));
    *scaleOut = scale;

    for (int t = 0; t < nt; ++t) {
        const float *a = corner(points, triangles, t, 0), *b = corner(points, triangles, t, 1),
                    *c = corner(points, triangles, t, 2);
        double u[3], w[3], n[3];
        for (int q = 0; q < 3; ++q) {
            u[q] = static_cast<double>(b[q]) - a[q];
            w[q] = static_cast<double>(c[q]) - a[q];
        }
        n[0] = u[1] * w[2] - u[2] * w[1];
        n[1] = u[2] * w[0] - u[0] * w[2];
        n[2] = u[0] * w[1] - u[1] * w[0];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area has no normal, and dividing by its length would spread NaN to
        // its corners.
        if (len == 0.0) continue;
        for (int k = 0; k < 3; ++k) {
            float* vec = vectors + 3 * static_cast<long>(triangles[3 * static_cast<long>(t) + k]);
            // Unit normals are summed, so large and small triangles weigh the same in the first
            // guess.
            for (int q = 0; q < 3; ++q) vec[q] += static_cast<float>(n[q] / len);
        }
    }
    for (int v = 0; v < np; ++v) {
        float* vec = vectors + 3 * static_cast<long>(v);
        const float len = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]);
        if (len > 0.0f)
            for (int q = 0; q < 3; ++q) vec[q] *= scale / len;
    }

    // A fixed seed makes the trials repeatable. It is set again after each accepted vertex, so the
    // trials of one vertex do not depend on those of another.
    std::srand(1);
    int trials = 0;
    // v advances only when its vector is accepted; otherwise the same vertex is tested again with
    // a new vector.
    for (int v = 0; v < np;) {
        const float* xv = points + 3 * static_cast<long>(v);
        float* vec = vectors + 3 * static_cast<long>(v);
        double total1 = 0.0, total2 = 0.0;
        for (int t = 0; t < nt; ++t) {
            double first[3][3], second[3][3];
            bool hasV = false;
            for (int k = 0; k < 3; ++k) {
                const int index = triangles[3 * static_cast<long>(t) + k];
                const float* x = points + 3 * static_cast<long>(index);
                for (int q = 0; q < 3; ++q) {
                    // The viewpoint is vertex v itself. Only its own corner is displaced, by vec
                    // in the first set and by -vec in the second, so triangles without v are
                    // identical in both and need one evaluation.
                    if (index == v) {
                        first[k][q] = vec[q];
                        second[k][q] = -vec[q];
                    } else {
                        first[k][q] = second[k][q] = static_cast<double>(x[q]) - xv[q];
                    }
                }
                if (index == v) hasV = true;
            }
            const double* firstSet[3] = {first[0], first[1], first[2]};
            const double* secondSet[3] = {second[0], second[1], second[2]};
            int on = 0;
            const double omega1 = rhoekOf(firstSet, &on);
            if (on) {
                std::printf("dl_refvec: vertex %d on triangle %d\n", v + 1, t + 1);
                // Zero totals pass the closedness test below but fail the acceptance test, so the
                // vertex gets another trial vector.
                total1 = total2 = 0.0;
                break;
            }
            total1 += omega1;
            double omega2 = omega1;
            if (hasV) {
                omega2 = rhoekOf(secondSet, &on);
                if (on) error("vertex on triangle in dl_refvec");
            }
            total2 += omega2;
        }
        // From a point off a closed surface the total is 0 or 4 pi, here within 0.01. Other values
        // mean that the surface is open, which no choice of vector can mend.
        if (total1 < -0.01 || (0.01 < total1 && total1 < kFourPi - 0.01) || total1 > kFourPi + 0.01) {
            std::printf("Double layer not closed; total solid angle %f pi\n", total1 / M_PI);
            std::printf("as seen from vertex %d\n", v + 1);
            std::printf("This will give trouble if there are inhomogeneities at the double layer\a\a\n");
            return 0;
        }
        if (total1 < kTwoPi && total2 > kTwoPi) {
            if (trials > 0) std::printf("           Success after %d trial%c\n", trials, trials == 1 ? ' ' : 's');
            trials = 0;
            std::srand(1);
            ++v;
            continue;
        }
        if (trials == 0) {
            std::printf("dl_refvec: First trial does't work for vertex %d \n", v + 1);
            std::printf("           Will try Monte Carlo\n");
        }
        // Up to 100 random vectors are tested per vertex; the failure of the last one ends the
        // search.
        if (++trials > 100) {
            std::printf("Giving up after 100 Monte Carlo trials    \n");
            return 0;
        }
        // Each component lies within plus or minus scale, so a random vector can be up to sqrt(3)
        // times as long as the first guess.
        for (int q = 0; q < 3; ++q)
            vec[q] = static_cast<float>(scale * (2.0 * std::rand() - kRandomRange) / kRandomRange);
    }
    return 1;
}

}  // namespace tesdak
