// Local coordinate frames of LIN_Auxil: the homogeneous transform that takes global points
// into the frame of (O, P1, P2) and its inverse, built from the same routine. Row-vector
// convention: a point (x, y, z, 1) is multiplied on the right, translation in row 3.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>

namespace {

struct Mat4 {
    double m[4][4];
};

Mat4 identity()
{
    Mat4 a{};
    for (int i = 0; i < 4; ++i) a.m[i][i] = 1.0;
    return a;
}

Mat4 product(const Mat4& a, const Mat4& b)
{
    Mat4 c{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            c.m[i][j] = sum;
        }
    return c;
}

/// Row vector times matrix, accumulated in double and kept in single precision, as the
/// direction vectors are while the angles are found.
void apply(float v[4], const Mat4& a)
{
    float out[4];
    for (int j = 0; j < 4; ++j) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) sum += v[i] * a.m[i][j];
        out[j] = static_cast<float>(sum);
    }
    for (int j = 0; j < 4; ++j) v[j] = out[j];
}

/// atan2 in single precision, or 0 when both components vanish (no direction to follow).
float angle(float y, float x)
{
    if (std::fabs(static_cast<double>(y)) < 1e-30 && std::fabs(static_cast<double>(x)) < 1e-30)
        return 0.0f;
    return std::atan2(y, x);
}

/// Rotation in the plane of axes (p, q): [p][p] = [q][q] = cos, [p][q] = sin, [q][p] = -sin.
Mat4 rotation(int p, int q, float theta)
{
    const float c = std::cos(theta), s = std::sin(theta);
    Mat4 r = identity();
    r.m[p][p] = c;
    r.m[p][q] = s;
    r.m[q][p] = -s;
    r.m[q][q] = c;
    return r;
}

}  // namespace

int SetToNewOrigin(CON_Matrix_t<float>& points, int n, CON_Vector_t<float>& O,
                   CON_Vector_t<float>& P1, CON_Vector_t<float>& P2)
{
    // 1. Translation of O to the origin.
    Mat4 translation = identity();
    for (int j = 0; j < 3; ++j) translation.m[3][j] = -O[j];

    float d1[4] = {P1[0] - O[0], P1[1] - O[1], P1[2] - O[2], 1.0f};
    float d2[4] = {P2[0] - O[0], P2[1] - O[1], P2[2] - O[2], 1.0f};

    // 2. About z: P1 into the xz plane (x >= 0).
    const Mat4 rz = rotation(0, 1, -angle(d1[1], d1[0]));
    apply(d1, rz);
    apply(d2, rz);
    // 3. About y: P1 onto +x. Sign pattern [0][2] = -sin, [2][0] = sin.
    const Mat4 ry = rotation(2, 0, angle(d1[2], d1[0]));
    apply(d2, ry);
    // 4. About x: P2 into the xy plane on the side y >= 0.
    const Mat4 rx = rotation(1, 2, -angle(d2[2], d2[1]));

    const Mat4 w = product(product(product(translation, rz), ry), rx);
    for (int k = 0; k < n; ++k) {
        CON_Vector_t<float>& row = points[k];
        const double x = row[0], y = row[1], z = row[2];
        float mapped[3];
        for (int j = 0; j < 3; ++j)
            mapped[j] = static_cast<float>(x * w.m[0][j] + y * w.m[1][j] + z * w.m[2][j] + w.m[3][j]);
        for (int j = 0; j < 3; ++j) row[j] = mapped[j];
    }
    return 0;
}

int SetToOldOrigin(CON_Matrix_t<float>& points, int n, CON_Vector_t<float>& O,
                   CON_Vector_t<float>& P1, CON_Vector_t<float>& P2)
{
    // The global frame seen from the local one: the images of the global origin and of
    // the unit points on x and y define it, so the same routine maps back.
    CON_Matrix_t<float> work(3, 3, 0.0f);
    work[0][0] = 1.0f;
    work[1][1] = 1.0f;
    SetToNewOrigin(work, 3, O, P1, P2);
    SetToNewOrigin(points, n, work[2], work[0], work[1]);
    return 0;
}
