// Triangle and plane geometry of LIN_Auxil: lengths, cross products and normals, spherical
// coordinates, line/plane and plane/triangle crossings, a display shade, and the edge tests
// of triangle pairs. Nothing here keeps state or prints.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include "toolbox/utilities/ContractCheck.h"

#include <cmath>

namespace {

// The vector products with the containers' contracts: equal lengths and storage for the dot
// product, exactly three elements for the cross product.
template <class T>
T dot(const CON_Vector_t<T>& a, const CON_Vector_t<T>& b)
{
    WQ_CHECK(a.length() == b.length() && a.exist() && b.exist());
    T sum = 0;
    for (unsigned i = 0; i < a.length(); ++i) sum += a.getdata()[i] * b.getdata()[i];
    return sum;
}

template <class T>
CON_Vector_t<T> cross(const CON_Vector_t<T>& a, const CON_Vector_t<T>& b)
{
    WQ_CHECK(a.length() == 3 && b.length() == 3 && a.exist() && b.exist());
    CON_Vector_t<T> c(3, T(0));
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    return c;
}

/// b - a over elements 0..2, as a new three-element vector.
CON_Vector_t<float> difference(CON_Vector_t<float>& b, CON_Vector_t<float>& a)
{
    CON_Vector_t<float> d(3, 0.0f);
    for (int i = 0; i < 3; ++i) d[i] = b[i] - a[i];
    return d;
}

CON_Vector_t<float> pointOf(CON_Matrix_t<float>& nodes, unsigned node)
{
    CON_Vector_t<float> p(3, 0.0f);
    for (int i = 0; i < 3; ++i) p[i] = nodes[static_cast<int>(node)][i];
    return p;
}

}  // namespace

float Norm(CON_Vector_t<float>& v)
{
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (static_cast<double>(s) <= 1e-36) return 0.0f;
    return std::sqrt(s);
}

template <class T>
void Crossprod(CON_Vector_t<T>& V3Out, const CON_Vector_t<T>& V1In, const CON_Vector_t<T>& V2In)
{
    CON_Vector_t<T> product = cross(V1In, V2In);
    V3Out.copy(product);
}

void TriangleNorm(CON_Vector_t<float>& normal, CON_Vector_t<float>& P, CON_Vector_t<float>& Q,
                  CON_Vector_t<float>& R)
{
    CON_Vector_t<float> product = cross(difference(Q, P), difference(R, P));
    normal.copy(product);
}

template <class T>
void Cart2Sphere(const CON_Vector_t<T>& cart, CON_Vector_t<T>& out)
{
    const double x = cart[0], y = cart[1], z = cart[2];
    const double r2 = x * x + y * y + z * z;
    double r = 0, theta = 0, phi = 0;
    if (r2 > 1e-36) {
        r = std::sqrt(r2);
        theta = std::acos(z / r);
        // On the z axis atan2 would give a sign-dependent angle for a direction that has
        // none; on the y axis the azimuth is stated in [0, 2pi) rather than (-pi, pi].
        if (std::fabs(x) < 1e-19) {
            if (std::fabs(y) < 1e-19) phi = 0;
            else phi = y > 0 ? M_PI / 2 : 3 * M_PI / 2;
        } else {
            phi = std::atan2(y, x);
        }
    }
    out[0] = static_cast<T>(r);
    out[1] = static_cast<T>(theta);
    out[2] = static_cast<T>(phi);
}

float CrossSectionLinePlane(CON_Vector_t<float>& a, CON_Vector_t<float>& b,
                            const CON_Vector_t<float>& n, const CON_Vector_t<float>& p)
{
    const CON_Vector_t<float> d = difference(b, a);
    const float np = dot(n, p);
    const float na = dot(n, a);
    const float nd = dot(n, d);
    if (std::fabs(static_cast<double>(nd)) < 1e-30) return 1e30f;
    return (np - na) / nd;
}

bool TriEdgesInPlane(CON_Vector_t<float>& V1, CON_Vector_t<float>& V2, CON_Vector_t<float>& V3,
                     CON_Vector_t<float>& n, CON_Vector_t<float>& p, CON_Vector_t<float>& out)
{
    const float t0 = CrossSectionLinePlane(V1, V2, n, p);
    const float t1 = CrossSectionLinePlane(V2, V3, n, p);
    // Edge V3V1 runs backwards along the t axis of the local coordinates.
    const float t2 = 1.0f - CrossSectionLinePlane(V3, V1, n, p);
    auto cut = [](float t) { return t >= 0.0f && t <= 1.0f; };

    int points = 0;
    if (cut(t0)) {
        out[0] = t0;
        out[1] = 0.0f;
        ++points;
    }
    if (cut(t1)) {
        out[2 * points] = 1.0f - t1;
        out[2 * points + 1] = t1;
        ++points;
    }
    if (points == 1 && cut(t2)) {
        out[2] = 0.0f;
        out[3] = t2;
        ++points;
    }
    return points == 2;
}

uint8_t ShadingFactor(CON_Vector_t<float>& view, CON_Vector_t<float>& light,
                      CON_Vector_t<float>& normal)
{
    const float length = Norm(normal);
    for (int i = 0; i < 3; ++i) normal[i] /= length;
    const float vl = dot(view, light);
    const float ln = dot(light, normal);
    const float nv = dot(normal, view);
    // Cosine between the light reflected about the normal and the viewing direction.
    const float s = 2.0f * ln * nv - vl;
    const float specular = s > 0.0f ? 85.0f * std::pow(s, 10.0f) : 0.0f;
    const float shade = 150.0f * (ln > 0.0f ? ln : 0.0f) + 50.0f + specular;
    if (!(shade >= 0.0f)) return 0;  // below 0, or NaN from a zero normal
    if (shade > 255.0f) return 255;
    return static_cast<uint8_t>(shade);
}

bool HasCommonEdge(CON_Matrix_t<unsigned int>& triangles, int first, int second)
{
    CON_Vector_t<unsigned int>& a = triangles[first];
    CON_Vector_t<unsigned int>& b = triangles[second];
    int shared = 0;
    for (int i = 0; i < 3; ++i)
        if (a[i] == b[0] || a[i] == b[1] || a[i] == b[2]) ++shared;
    return shared >= 2;
}

bool CheckDiagonal(CON_Matrix_t<unsigned int>& triangles, CON_Matrix_t<float>& nodes, int first,
                   int second)
{
    const unsigned a0 = triangles[first][0], a1 = triangles[first][1], a2 = triangles[first][2];
    const unsigned b[3] = {triangles[second][0], triangles[second][1], triangles[second][2]};
    auto inB = [&](unsigned node) { return node == b[0] || node == b[1] || node == b[2]; };

    // 1. The shared edge in the cyclic order of the first triangle.
    unsigned s1, s2;
    if (!inB(a2)) {
        s1 = a0;
        s2 = a1;
    } else if (inB(a0)) {
        s1 = a2;
        s2 = a0;
    } else {
        s1 = a1;
        s2 = a2;
    }
    // 2. The corners off the shared edge; a repeated node leaves none.
    auto offEdge = [&](const unsigned* nodesOf) -> long {
        for (int i = 0; i < 3; ++i)
            if (nodesOf[i] != s1 && nodesOf[i] != s2) return nodesOf[i];
        return -1;
    };
    const unsigned a[3] = {a0, a1, a2};
    const long otherA = offEdge(a), otherB = offEdge(b);
    if (otherA < 0 || otherB < 0) return false;
    const unsigned oA = static_cast<unsigned>(otherA), oB = static_cast<unsigned>(otherB);

    // 3.-4. Swap only when the shared edge is strictly the longer diagonal.
    CON_Vector_t<float> pA = pointOf(nodes, oA), pS1 = pointOf(nodes, s1), pS2 = pointOf(nodes, s2),
                        pB = pointOf(nodes, oB);
    CON_Vector_t<float> sharedEdge = difference(pS1, pS2), otherDiagonal = difference(pA, pB);
    if (!(Norm(sharedEdge) > Norm(otherDiagonal))) return false;

    // 5.-6. Normals of the two candidate triangles and how unequal their areas are.
    CON_Vector_t<float> n1, n2;
    TriangleNorm(n1, pA, pB, pS2);
    TriangleNorm(n2, pA, pS1, pB);
    float ratio = static_cast<float>(static_cast<double>(Norm(n1)) / (static_cast<double>(Norm(n2)) + 1e-20));
    if (ratio < 1.0f) ratio = static_cast<float>(1.0 / (static_cast<double>(ratio) + 1e-20));

    // 7. Consistently oriented and not too unequal.
    if (!(dot(n1, n2) > 0.0f && ratio < 10.0f)) return false;
    triangles[first][0] = oA;
    triangles[first][1] = s1;
    triangles[first][2] = oB;
    triangles[second][0] = oB;
    triangles[second][1] = s2;
    triangles[second][2] = oA;
    return true;
}

template void Crossprod<double>(CON_Vector_t<double>&, const CON_Vector_t<double>&,
                                const CON_Vector_t<double>&);
template void Cart2Sphere<double>(const CON_Vector_t<double>&, CON_Vector_t<double>&);
