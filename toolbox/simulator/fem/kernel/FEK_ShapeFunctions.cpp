// Shape functions of the six element families with variable edge nodes.
//
// Every family has linear corner functions N°_a and, per directed edge e = (a -> b), a
// quadratic edge function Q_e (1 at the midpoint), a cubic function C_e (1 one third
// along from b) and a correction B_e. With q_e, c_e the presence of the edge's first and
// second extra node, the element's functions are
//   second node of e:  c_e C_e
//   first node of e:   q_e (Q_e + c_e (Q_e / 8 - C_e - B_e))
//   corner a:          N°_a - sum over edges e at a of
//                      (q_e Q_e / 2 + c_e (2/9 N_near - 1/9 N_far - 4/9 B_e)),
// N_near being the function of e's extra node nearer to a and N_far the other one. They
// interpolate (1 at their node, 0 at every other present node) and sum to 1 for every
// combination of present nodes. Values and derivatives are carried together, so the
// derivatives are the exact derivatives of these polynomials.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

#include <cmath>

extern "C" {
FekFofuco fofuco_ = {{}, {}, {}, {}, {}, 1, 0};
}

namespace fek {

namespace {

// A polynomial's value and its three partial derivatives at one point.
struct Poly {
    double v = 0.0;
    double d[3] = {0.0, 0.0, 0.0};
};

Poly constant(double c)
{
    Poly p;
    p.v = c;
    return p;
}

Poly coordinate(int k, double value)
{
    Poly p;
    p.v = value;
    p.d[k] = 1.0;
    return p;
}

Poly operator+(const Poly& a, const Poly& b)
{
    Poly r;
    r.v = a.v + b.v;
    for (int k = 0; k < 3; ++k) r.d[k] = a.d[k] + b.d[k];
    return r;
}

Poly operator*(double s, const Poly& a)
{
    Poly r;
    r.v = s * a.v;
    for (int k = 0; k < 3; ++k) r.d[k] = s * a.d[k];
    return r;
}

Poly operator-(const Poly& a, const Poly& b) { return a + (-1.0) * b; }

Poly operator*(const Poly& a, const Poly& b)
{
    Poly r;
    r.v = a.v * b.v;
    for (int k = 0; k < 3; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    return r;
}

const FamilyTopology topologies[] = {
    {1, 2, 1, 3, 4, {{-1, 0, 0}, {1, 0, 0}}, {{0, 1}}},
    {2, 3, 3, 6, 9, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1}, {1, 2}, {2, 0}}},
    {2, 4, 4, 8, 12, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
    {3, 4, 6, 10, 16, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
     {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}},
    {3, 6, 9, 15, 24, {{1, 0, -1}, {0, 1, -1}, {0, 0, -1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}},
     {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}}},
    {3, 8, 12, 20, 32,
     {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}},
};

// The building blocks of one family at one point.
struct Blocks {
    bool needed[12] = {};  // edges with an extra node: only their blocks are formed
    Poly corner[8];
    Poly q[12], c[12], b[12];
};

// The cubic along an edge that is 1 one third along from its second corner, for the
// coordinate s running from -sigma to sigma: 9/16 (1 - s^2)(1 + 3 sigma s).
Poly cubicAlong(const Poly& s, double sigma)
{
    return 9.0 / 16.0 * ((constant(1.0) - s * s) * (constant(1.0) + 3.0 * sigma * s));
}

// Triangle and tetrahedron: area/volume coordinates.
void simplexBlocks(const FamilyTopology& t, const Poly* L, Blocks& out)
{
    for (int a = 0; a < t.corners; ++a) out.corner[a] = L[a];
    for (int e = 0; e < t.edges; ++e) {
        if (!out.needed[e]) continue;
        const Poly& la = L[t.edge[e][0]];
        const Poly& lb = L[t.edge[e][1]];
        const Poly ab = la * lb;
        out.q[e] = 4.0 * ab;
        out.c[e] = 4.5 * (ab * (2.0 * lb - la));
        out.b[e] = 4.5 * (ab * (constant(1.0) - la - lb));
    }
}

// Along edge e of a line, quadrilateral or hexahedron: the coordinate that varies, its
// value sigma at the edge's second corner, and the product of the linear factors
// (1 + o_k x_k) / 2 of the other coordinates at their fixed values o_k.
struct EdgeAlong {
    int along;
    double sigma;
    Poly others;
};

EdgeAlong edgeAlong(const FamilyTopology& t, int e, const Poly* coord)
{
    const double* ca = t.corner[t.edge[e][0]];
    const double* cb = t.corner[t.edge[e][1]];
    EdgeAlong edge{0, 0.0, constant(1.0)};
    while (ca[edge.along] == cb[edge.along]) ++edge.along;
    edge.sigma = cb[edge.along];
    for (int k = 0; k < t.dimension; ++k)
        if (k != edge.along) edge.others = edge.others * (0.5 * (constant(1.0) + ca[k] * coord[k]));
    return edge;
}

// Line, quadrilateral and hexahedron: products of (1 + c_k x_k) / 2 over the coordinates.
void tensorBlocks(const FamilyTopology& t, const double* x, Blocks& out)
{
    const int dims = t.dimension;
    Poly coord[3];
    for (int k = 0; k < dims; ++k) coord[k] = coordinate(k, x[k]);
    // Corners: prod_k (1 + c_k x_k) / 2 and its derivatives, from the halves per axis.
    double half[3][2] = {{1, 1}, {1, 1}, {1, 1}};
    for (int k = 0; k < dims; ++k) {
        half[k][0] = 0.5 * (1.0 - x[k]);
        half[k][1] = 0.5 * (1.0 + x[k]);
    }
    for (int a = 0; a < t.corners; ++a) {
        const double* c = t.corner[a];
        const double f[3] = {half[0][c[0] > 0], half[1][c[1] > 0], half[2][c[2] > 0]};
        Poly& n = out.corner[a];
        n.v = f[0] * f[1] * f[2];
        n.d[0] = 0.5 * c[0] * f[1] * f[2];
        n.d[1] = dims > 1 ? 0.5 * c[1] * f[0] * f[2] : 0.0;
        n.d[2] = dims > 2 ? 0.5 * c[2] * f[0] * f[1] : 0.0;
    }
    for (int e = 0; e < t.edges; ++e) {
        if (!out.needed[e]) continue;
        const EdgeAlong edge = edgeAlong(t, e, coord);
        const Poly& s = coord[edge.along];
        out.q[e] = (constant(1.0) - s * s) * edge.others;
        out.c[e] = cubicAlong(s, edge.sigma) * edge.others;
        out.b[e] = Poly();
    }
}

// Pentahedron: triangle coordinates times the linear functions of zeta.
void pentahedronBlocks(const FamilyTopology& t, const double* x, Blocks& out)
{
    const Poly L[3] = {coordinate(0, x[0]), coordinate(1, x[1]),
                       constant(1.0) - coordinate(0, x[0]) - coordinate(1, x[1])};
    const Poly zeta = coordinate(2, x[2]);
    const Poly level[2] = {0.5 * (constant(1.0) - zeta), 0.5 * (constant(1.0) + zeta)};
    for (int a = 0; a < t.corners; ++a) out.corner[a] = L[a % 3] * level[a / 3];
    for (int e = 0; e < t.edges; ++e) {
        if (!out.needed[e]) continue;
        const int a = t.edge[e][0], b = t.edge[e][1];
        const Poly& la = L[a % 3];
        if (a / 3 == b / 3) {
            const Poly& lb = L[b % 3];
            const Poly& p = level[a / 3];
            const Poly ab = la * lb;
            out.q[e] = 4.0 * ab * p;
            out.c[e] = 4.5 * (ab * (2.0 * lb - la)) * p;
            out.b[e] = 4.5 * (ab * (constant(1.0) - la - lb)) * p;
        } else {
            out.q[e] = la * (constant(1.0) - zeta * zeta);
            out.c[e] = la * cubicAlong(zeta, 1.0);
            out.b[e] = Poly();
        }
    }
}

void familyBlocks(ElementFamily family, const double* x, Blocks& out)
{
    const FamilyTopology& t = familyTopology(family);
    switch (family) {
    case ElementFamily::Triangle: {
        const Poly L[3] = {coordinate(0, x[0]), coordinate(1, x[1]),
                           constant(1.0) - coordinate(0, x[0]) - coordinate(1, x[1])};
        simplexBlocks(t, L, out);
        break;
    }
    case ElementFamily::Tetrahedron: {
        const Poly L[4] = {coordinate(0, x[0]), coordinate(1, x[1]), coordinate(2, x[2]),
                           constant(1.0) - coordinate(0, x[0]) - coordinate(1, x[1]) - coordinate(2, x[2])};
        simplexBlocks(t, L, out);
        break;
    }
    case ElementFamily::Pentahedron:
        pentahedronBlocks(t, x, out);
        break;
    default:
        tensorBlocks(t, x, out);
        break;
    }
}

void writeResults(const Poly* fn, int n, bool values, bool derivatives, double* shape, double* dshape)
{
    for (int k = 0; k < n; ++k) {
        if (values) shape[k] = fn[k].v;
        if (derivatives)
            for (int i = 0; i < 3; ++i) dshape[3 * k + i] = fn[k].d[i];
    }
}

// The complete node sets beyond the corners (every edge with its first node, or with
// both) in closed form, equal to the general rules; false for the pentahedron, which
// always takes the general rules.
bool completeSet(ElementFamily family, const double* x, bool cubic, Poly* fn)
{
    const FamilyTopology& t = familyTopology(family);
    const Poly one = constant(1.0);
    if (family == ElementFamily::Triangle || family == ElementFamily::Tetrahedron) {
        Poly L[4];
        L[t.corners - 1] = one;
        for (int k = 0; k < t.dimension; ++k) {
            L[k] = coordinate(k, x[k]);
            L[t.corners - 1] = L[t.corners - 1] - L[k];
        }
        for (int a = 0; a < t.corners; ++a)
            fn[a] = cubic ? 4.5 * (L[a] * (L[a] - constant(1.0 / 3.0)) * (L[a] - constant(2.0 / 3.0)))
                          : L[a] * (2.0 * L[a] - one);
        for (int e = 0; e < t.edges; ++e) {
            const Poly& la = L[t.edge[e][0]];
            const Poly& lb = L[t.edge[e][1]];
            if (cubic) {
                fn[t.corners + e] = 4.5 * (la * lb * (2.0 * la - lb));
                fn[t.corners + t.edges + e] = 4.5 * (la * lb * (2.0 * lb - la));
            } else {
                fn[t.corners + e] = 4.0 * (la * lb);
            }
        }
        return true;
    }
    if (family == ElementFamily::Pentahedron) return false;

    // Line, quadrilateral, hexahedron: corners N°_a (sum_k c_k x_k - (D - 1)) when
    // quadratic, N°_a 9/8 (sum_k x_k^2 - (9 D - 8) / 9) when cubic.
    const int dims = t.dimension;
    Poly coord[3];
    for (int k = 0; k < dims; ++k) coord[k] = coordinate(k, x[k]);
    auto factor = [&](int k, double side) { return 0.5 * (one + side * coord[k]); };
    for (int a = 0; a < t.corners; ++a) {
        Poly linear = one, sum = constant(1.0 - dims), squares = constant(-(9.0 * dims - 8.0) / 9.0);
        for (int k = 0; k < dims; ++k) {
            linear = linear * factor(k, t.corner[a][k]);
            sum = sum + t.corner[a][k] * coord[k];
            squares = squares + coord[k] * coord[k];
        }
        fn[a] = cubic ? linear * (1.125 * squares) : linear * sum;
    }
    for (int e = 0; e < t.edges; ++e) {
        const EdgeAlong edge = edgeAlong(t, e, coord);
        const Poly& s = coord[edge.along];
        if (cubic) {
            fn[t.corners + e] = cubicAlong(s, -edge.sigma) * edge.others;
            fn[t.corners + t.edges + e] = cubicAlong(s, edge.sigma) * edge.others;
        } else {
            fn[t.corners + e] = (one - s * s) * edge.others;
        }
    }
    return true;
}

}  // namespace

const FamilyTopology& familyTopology(ElementFamily family)
{
    return topologies[static_cast<int>(family)];
}

// Evaluates the family at x; returns n, the position of the last present node.
int evaluateFamily(ElementFamily family, const double* x, const int32_t* nodes, bool values, bool derivatives,
                   double* shape, double* dshape, bool closedForms)
{
    const FamilyTopology& t = familyTopology(family);
    int n = 0;
    for (int k = t.maximum; k >= 1; --k)
        if (nodes[k - 1] != 0) {
            n = k;
            break;
        }
    auto present = [&](int k) { return k <= n && nodes[k - 1] != 0; };

    Blocks blocks;
    bool allFirst = true, anySecond = false, allSecond = true;
    for (int e = 0; e < t.edges; ++e) {
        const bool q = present(t.corners + e + 1);
        // A line's fourth node counts only together with its third.
        const bool c = present(t.corners + t.edges + e + 1) && (family != ElementFamily::Line || q);
        fofuco_.firstNodePresent[e] = q;
        fofuco_.secondNodePresent[e] = c;
        blocks.needed[e] = q || c;
        allFirst = allFirst && q;
        anySecond = anySecond || c;
        allSecond = allSecond && c;
    }
    Poly fn[32];
    if (closedForms && allFirst && (allSecond || !anySecond) && completeSet(family, x, allSecond, fn)) {
        writeResults(fn, n, values, derivatives, shape, dshape);
        return n;
    }
    familyBlocks(family, x, blocks);
    for (int e = 0; e < t.edges; ++e) {
        const int first = t.corners + e, second = t.corners + t.edges + e;  // 0-based
        const bool q = fofuco_.firstNodePresent[e], c = fofuco_.secondNodePresent[e];
        if (c) fn[second] = blocks.c[e];
        if (q) fn[first] = c ? blocks.q[e] + (0.125 * blocks.q[e] - blocks.c[e] - blocks.b[e]) : blocks.q[e];
    }
    for (int a = 0; a < t.corners; ++a) fn[a] = blocks.corner[a];
    for (int e = 0; e < t.edges; ++e) {
        const int first = t.corners + e, second = t.corners + t.edges + e;
        const bool q = fofuco_.firstNodePresent[e], c = fofuco_.secondNodePresent[e];
        if (!q && !c) continue;
        for (int end = 0; end < 2; ++end) {
            const Poly& nearFn = end == 0 ? fn[first] : fn[second];
            const Poly& farFn = end == 0 ? fn[second] : fn[first];
            Poly term;
            if (q) term = 0.5 * blocks.q[e];
            if (c) term = term + (2.0 / 9.0 * nearFn - 1.0 / 9.0 * farFn - 4.0 / 9.0 * blocks.b[e]);
            fn[t.edge[e][end]] = fn[t.edge[e][end]] - term;
        }
    }
    writeResults(fn, n, values, derivatives, shape, dshape);
    return n;
}

}  // namespace fek

using namespace fek;

namespace {

void runFamily(ElementFamily family, const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
               const double* zeta, const int32_t* nodes, double* shape, double* dshape)
{
    const double x[3] = {*xi, eta ? *eta : 0.0, zeta ? *zeta : 0.0};
    evaluateFamily(family, x, nodes, *ival == 1, *ider == 1, shape, dshape);
}

}  // namespace

extern "C" {

void fofu01_(const int32_t* ival, const int32_t* ider, const double* xi, const int32_t* nodes, double* shape,
             double* dshape)
{
    runFamily(ElementFamily::Line, ival, ider, xi, nullptr, nullptr, nodes, shape, dshape);
}

void fofu02_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta, const int32_t* nodes,
             double* shape, double* dshape)
{
    runFamily(ElementFamily::Triangle, ival, ider, xi, eta, nullptr, nodes, shape, dshape);
}

void fofu12_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta, const int32_t* nodes,
             double* shape, double* dshape)
{
    runFamily(ElementFamily::Quadrilateral, ival, ider, xi, eta, nullptr, nodes, shape, dshape);
}

void fofu03_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta, const double* zeta,
             const int32_t* nodes, double* shape, double* dshape)
{
    runFamily(ElementFamily::Tetrahedron, ival, ider, xi, eta, zeta, nodes, shape, dshape);
}

void fofu13_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta, const double* zeta,
             const int32_t* nodes, double* shape, double* dshape)
{
    runFamily(ElementFamily::Pentahedron, ival, ider, xi, eta, zeta, nodes, shape, dshape);
}

void fofu23_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta, const double* zeta,
             const int32_t* nodes, double* shape, double* dshape)
{
    runFamily(ElementFamily::Hexahedron, ival, ider, xi, eta, zeta, nodes, shape, dshape);
}

}  // extern "C"
