// Integration rules of the element families (itpanz_, itpdat_) and the degree reduction.
// Gauss-Legendre constants to 15 significant digits and the collapsed-triangle constants
// to ten decimals, as printed by tests/data/gauss/make_gauss_fixtures.py --tables.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

namespace fek {

namespace {

// A rule with n points fills the first n places of both arrays; the rest are zero.
struct GaussLegendre {
    double x[9];
    double w[9];
};

// n points on [-1, 1], ascending (index n - 1).
const GaussLegendre gaussLegendre[9] = {
    {{0}, {2}},
    {{-0.577350269189626, 0.577350269189626}, {1, 1}},
    {{-0.774596669241483, 0, 0.774596669241483}, {0.555555555555556, 0.888888888888888, 0.555555555555556}},
    {{-0.861136311594053, -0.339981043584856, 0.339981043584856, 0.861136311594053},
     {0.347854845137454, 0.652145154862546, 0.652145154862546, 0.347854845137454}},
    {{-0.906179845938664, -0.538469310105683, 0, 0.538469310105683, 0.906179845938664},
     {0.236926885056189, 0.478628670499367, 0.568888888888889, 0.478628670499367, 0.236926885056189}},
    {{-0.932469514203152, -0.661209386466264, -0.238619186083197, 0.238619186083197, 0.661209386466264,
      0.932469514203152},
     {0.17132449237917, 0.360761573048139, 0.467913934572691, 0.467913934572691, 0.360761573048139,
      0.17132449237917}},
    {{-0.949107912342758, -0.741531185599394, -0.405845151377397, 0, 0.405845151377397, 0.741531185599394,
      0.949107912342758},
     {0.12948496616887, 0.279705391489277, 0.381830050505119, 0.417959183673469, 0.381830050505119,
      0.279705391489277, 0.12948496616887}},
    {{-0.960289856497536, -0.796666477413627, -0.525532409916329, -0.18343464249565, 0.18343464249565,
      0.525532409916329, 0.796666477413627, 0.960289856497536},
     {0.101228536290376, 0.222381034453375, 0.313706645877888, 0.362683783378362, 0.362683783378362,
      0.313706645877888, 0.222381034453375, 0.101228536290376}},
    {{-0.968160239507626, -0.836031107326636, -0.61337143270059, -0.324253423403809, 0, 0.324253423403809,
      0.61337143270059, 0.836031107326636, 0.968160239507626},
     {0.0812743883615742, 0.180648160694858, 0.260610696402936, 0.312347077040003, 0.33023935500126,
      0.312347077040003, 0.260610696402936, 0.180648160694858, 0.0812743883615742}},
};

// Collapsed triangle rule with p points per direction (index p - 1): Gauss-Jacobi points
// on [0, 1] for the weight 1 - x with their weights divided by 1 - x, and Gauss-Legendre
// points and weights on [0, 1].
struct Collapsed {
    double x[5];
    double weightOverOneMinusX[5];
    double y[5];
    double w[5];
};

// Each row is read through collapsedPoint, which puts the factor 1 - x back into the weight.
const Collapsed collapsed[5] = {
    {{0.3333333333}, {0.7500000000}, {0.5000000000}, {1.0000000000}},
    {{0.1550510257, 0.6449489743}, {0.3764030627, 0.5124858262}, {0.2113248654, 0.7886751346},
     {0.5000000000, 0.5000000000}},
    {{0.0885879595, 0.4094668644, 0.7876594618}, {0.2204622112, 0.3881934688, 0.3288443200},
     {0.1127016654, 0.5000000000, 0.8872983346}, {0.2777777778, 0.4444444444, 0.2777777778}},
    {{0.0571041961, 0.2768430136, 0.5835904324, 0.8602401357},
     {0.1437135608, 0.2813560151, 0.3118265230, 0.2231039011},
     {0.0694318442, 0.3300094782, 0.6699905218, 0.9305681558},
     {0.1739274226, 0.3260725774, 0.3260725774, 0.1739274226}},
    {{0.0398098571, 0.1980134179, 0.4379748102, 0.6954642734, 0.9014649142},
     {0.1007941926, 0.2084506672, 0.2604633916, 0.2426935942, 0.1598203766},
     {0.0469100770, 0.2307653449, 0.5000000000, 0.7692346551, 0.9530899230},
     {0.1184634425, 0.2393143352, 0.2844444444, 0.2393143352, 0.1184634425}},
};

// xi and eta are two of the three area coordinates; the third is 1 - xi - eta.
struct TrianglePoint {
    double xi, eta, w;
};

// Triangle rules of degree 1 to 5 (weights sum to 1/2).
const double sixth = 0.166666666666667;
// Each group of three points shares one weight: t4c = 1 - 2 * t4a and t4e = 1 - 2 * t4b, and 3 *
// (t4wa + t4wb) gives the area 1/2.
const double t4a = 0.445948490915965, t4c = 0.10810301816807, t4wa = 0.111690794839005;
const double t4b = 0.091576213509771, t4e = 0.816847572980458, t4wb = 0.054975871827661;
// Built the same way, with the centre point's weight added: 0.1125 + 3 * (t5wa + t5wb) = 1/2.
const double t5a = 0.470142064105115, t5c = 0.05971587178977, t5wa = 0.066197076394253;
const double t5b = 0.101286507323456, t5e = 0.797426985353088, t5wb = 0.062969590272414;
const TrianglePoint triangle1[] = {{0.333333333333333, 0.333333333333333, 0.5}};
// The three edge midpoints. The rule of degree 3 has three points too, but inside the triangle.
const TrianglePoint triangle2[] = {{0.5, 0.5, sixth}, {0.0, 0.5, sixth}, {0.5, 0.0, sixth}};
const TrianglePoint triangle3[] = {{sixth, sixth, sixth}, {0.666666666666667, sixth, sixth},
                                   {sixth, 0.666666666666667, sixth}};
const TrianglePoint triangle4[] = {{t4a, t4a, t4wa}, {t4c, t4a, t4wa}, {t4a, t4c, t4wa},
                                   {t4b, t4b, t4wb}, {t4e, t4b, t4wb}, {t4b, t4e, t4wb}};
const TrianglePoint triangle5[] = {{0.333333333333333, 0.333333333333333, 0.1125},
                                   {t5a, t5a, t5wa}, {t5c, t5a, t5wa}, {t5a, t5c, t5wa},
                                   {t5b, t5b, t5wb}, {t5e, t5b, t5wb}, {t5b, t5e, t5wb}};
const TrianglePoint* const triangleRules[5] = {triangle1, triangle2, triangle3, triangle4, triangle5};
// Must agree with the lengths of the tables above, since it is the bound that itpanz_ and itpdat_
// go by.
const int trianglePoints[5] = {1, 3, 3, 6, 7};

struct TetrahedronPoint {
    double xi, eta, zeta, w;
};
// 3 * tetA + tetB = 1, so each of the four points lies towards one corner of the tetrahedron.
const double tetA = 0.1381966011, tetB = 0.5854101966, tetS = 0.1666666667;
const TetrahedronPoint tetrahedron1[] = {{0.25, 0.25, 0.25, 0.1666666667}};
const TetrahedronPoint tetrahedron2[] = {{tetA, tetA, tetA, 0.0416666667}, {tetA, tetA, tetB, 0.0416666667},
                                         {tetA, tetB, tetA, 0.0416666667}, {tetB, tetA, tetA, 0.0416666667}};
// The centre weight is negative: -0.1333 + 4 * 0.075 = 1/6, the volume of the reference
// tetrahedron. Sums over this rule can therefore be negative for a positive integrand.
const TetrahedronPoint tetrahedron3[] = {{0.25, 0.25, 0.25, -0.1333333333}, {tetS, tetS, tetS, 0.075},
                                         {tetS, tetS, 0.5, 0.075}, {tetS, 0.5, tetS, 0.075},
                                         {0.5, tetS, tetS, 0.075}};
const TetrahedronPoint* const tetrahedronRules[3] = {tetrahedron1, tetrahedron2, tetrahedron3};
const int tetrahedronPoints[3] = {1, 4, 5};

// Gauss-Legendre points in zeta of the pentahedron rules of degree 1 to 5.
const int pentahedronLayers[5] = {1, 2, 2, 2, 3};

// Degree reduction tables (degree d at index d - 1).
const int tensorReduction[9] = {1, 1, 2, 3, 4, 5, 6, 7, 8};
// Degree 6 stays 6, so a reduction never crosses from the collapsed rules, 6 to 10, into the
// tabulated ones, 1 to 5.
const int triangleReduction[10] = {1, 1, 1, 3, 4, 6, 6, 7, 8, 9};
const int tetrahedronReduction[3] = {1, 1, 2};

// A degree outside the family's table comes back unchanged, so that pointCount then finds no rule
// and itpanz_ reports it.
int reduced(ElementFamily family, int degree)
{
    switch (family) {
    case ElementFamily::Triangle:
    case ElementFamily::Pentahedron:
        return degree >= 1 && degree <= 10 ? triangleReduction[degree - 1] : degree;
    case ElementFamily::Tetrahedron:
        return degree >= 1 && degree <= 3 ? tetrahedronReduction[degree - 1] : degree;
    default:
        return degree >= 1 && degree <= 9 ? tensorReduction[degree - 1] : degree;
    }
}

// Number of points of the rule of this degree, 0 when the family has none.
int pointCount(ElementFamily family, int d)
{
    // The degree is the number of a rule. For tensor families it is the number of points per
    // direction, so a hexahedron of degree 3 has 27.
    switch (family) {
    case ElementFamily::Line: return d >= 1 && d <= 9 ? d : 0;
    case ElementFamily::Quadrilateral: return d >= 1 && d <= 9 ? d * d : 0;
    case ElementFamily::Hexahedron: return d >= 1 && d <= 9 ? d * d * d : 0;
    case ElementFamily::Tetrahedron: return d >= 1 && d <= 3 ? tetrahedronPoints[d - 1] : 0;
    case ElementFamily::Triangle:
        if (d >= 1 && d <= 5) return trianglePoints[d - 1];
        // From 6 on, the degree stands for d - 5 points per direction: 8 gives 9 points, fewer
        // steps than the number suggests.
        return d >= 6 && d <= 10 ? (d - 5) * (d - 5) : 0;
    case ElementFamily::Pentahedron:
        // Triangle points times layers in zeta: degree 5 gives 7 * 3 = 21.
        if (d >= 1 && d <= 5) return trianglePoints[d - 1] * pentahedronLayers[d - 1];
        return d >= 6 && d <= 10 ? (d - 5) * (d - 5) * (d - 5) : 0;
    }
    return 0;
}

// Point (i, j) of the collapsed rule with p points per direction (0-based indices).
void collapsedPoint(int p, int i, int j, double* point)
{
    // Maps a point of the unit square onto the triangle by shrinking y with 1 - x. For p = 1 this
    // gives x = 1/3, y = 2/3 * 0.5 = 1/3 and the weight 0.75 * 1 * 2/3 = 1/2.
    const Collapsed& c = collapsed[p - 1];
    point[0] = c.x[i];
    point[1] = (1.0 - c.x[i]) * c.y[j];
    point[3] = c.weightOverOneMinusX[i] * c.w[j] * (1.0 - c.x[i]);
}

// Triangle point ipt (0-based) of degree d in (xi, eta) with its weight in point[3].
void trianglePoint(int d, int ipt, double* point)
{
    // point[2] is not written in either branch; the pentahedron case fills it afterwards.
    if (d <= 5) {
        const TrianglePoint& t = triangleRules[d - 1][ipt];
        point[0] = t.xi;
        point[1] = t.eta;
        point[3] = t.w;
    } else {
        // The second index runs fastest: with d = 8, p is 3 and point 5 becomes i = 1, j = 2.
        const int p = d - 5;
        collapsedPoint(p, ipt / p, ipt % p, point);
    }
}

}  // namespace

}  // namespace fek

using namespace fek;

extern "C" {

// Changes ideg in place to the degree really used. That value has to be passed on to itpdat_,
// which makes no reduction of its own; otherwise the point count and the points would belong to
// different rules.
void itpanz_(const int32_t* itype, const int32_t* nnodes, int32_t* ideg, int32_t* nip, int32_t* ierr)
{
    ElementCode code;
    if (!decodeElementType(*itype, code)) {
        *ierr = 1;
        return;
    }
    const FamilyTopology& t = familyTopology(code.family);
    // Applies to elements with corner nodes only.
    if (fofuco_.switch1 != 0 && *nnodes == t.corners) *ideg = reduced(code.family, *ideg);
    // Applies to elements that fill their space, up to the full quadratic node count. It works on
    // the degree left by the first reduction, so with both switches set the degree can drop twice:
    // 5 to 4 and then to 3 for a triangle.
    if (fofuco_.switch2 != 0 && code.space == code.dimension && *nnodes <= t.fullQuadratic)
        *ideg = reduced(code.family, *ideg);
    const int count = pointCount(code.family, *ideg);
    if (count == 0) {
        *ierr = 2;
        return;
    }
    *nip = count;
    *ierr = 0;
}

// Fills point with xi, eta, zeta and, in slot 3 for every family, the weight. Coordinates the
// family does not have are left as they were. ipt counts from 1, and a degree without a rule or a
// point beyond its count gives ierr 2.
void itpdat_(const int32_t* itype, const int32_t* ideg, const int32_t* ipt, double* point, int32_t* ierr)
{
    ElementCode code;
    if (!decodeElementType(*itype, code)) {
        *ierr = 1;
        return;
    }
    const int d = *ideg;
    const int count = pointCount(code.family, d);
    if (count == 0 || *ipt < 1 || *ipt > count) {
        *ierr = 2;
        return;
    }
    const int k = *ipt - 1;
    switch (code.family) {
    case ElementFamily::Line:
        point[0] = gaussLegendre[d - 1].x[k];
        point[3] = gaussLegendre[d - 1].w[k];
        break;
    case ElementFamily::Quadrilateral: {
        const GaussLegendre& g = gaussLegendre[d - 1];
        // xi runs slowest: with d = 3, ipt = 6 gives k = 5, so xi takes point 1 and eta point 2,
        // counted from 0.
        point[0] = g.x[k / d];
        point[1] = g.x[k % d];
        point[3] = g.w[k / d] * g.w[k % d];
        break;
    }
    case ElementFamily::Hexahedron: {
        const GaussLegendre& g = gaussLegendre[d - 1];
        // l is the layer in zeta and m the place within it. With d = 3 and k = 14, m = 5 and l =
        // 1, so eta runs fastest and zeta slowest.
        const int m = k % (d * d), l = k / (d * d);
        point[0] = g.x[m / d];
        point[1] = g.x[m % d];
        point[2] = g.x[l];
        point[3] = g.w[m / d] * g.w[m % d] * g.w[l];
        break;
    }
    case ElementFamily::Triangle:
        trianglePoint(d, k, point);
        break;
    case ElementFamily::Tetrahedron: {
        const TetrahedronPoint& t = tetrahedronRules[d - 1][k];
        point[0] = t.xi;
        point[1] = t.eta;
        point[2] = t.zeta;
        point[3] = t.w;
        break;
    }
    case ElementFamily::Pentahedron: {
        // Triangle points run fastest.
        const int perLayer = d <= 5 ? trianglePoints[d - 1] : (d - 5) * (d - 5);
        // The number of layers picks the Gauss-Legendre rule: three for degree 5, two for degree
        // 7.
        const GaussLegendre& g = gaussLegendre[(d <= 5 ? pentahedronLayers[d - 1] : d - 5) - 1];
        // With degree 5 there are 7 points per layer, so ipt = 10 gives k = 9: triangle point 2 in
        // layer 1, both from 0.
        trianglePoint(d, k % perLayer, point);
        point[2] = g.x[k / perLayer];
        // trianglePoint must have stored its weight before this, as the layer weight is multiplied
        // onto it. The weights then add up to 1/2 * 2 = 1.
        point[3] *= g.w[k / perLayer];
        break;
    }
    }
    *ierr = 0;
}

}  // extern "C"
