// Allocation-free helpers for 3-D points and vectors: products, lengths, determinants,
// reflection, line and segment-triangle intersection, distances to a segment and a
// triangle, local triangle coordinates. Float forms (plain names) and double forms
// ("d" names); a vector is 3 values in an array, every "out" argument a pointer. Lengths
// and distances are in the unit of the vectors; local coordinates have none.
#pragma once

namespace tesdak {

int samevec(const float* a, const float* b);
int dsamevec(const double* a, const double* b);
float vecdot(const float* a, const float* b);
double dvecdot(const double* a, const double* b);
void veccross(const float* a, const float* b, float* out);
void dveccross(const double* a, const double* b, double* out);
float vecnorm(const float* a);
double dvecnorm(const double* a);
/// Scales a to length 1 in place (result 1); a zero vector is left alone (result 0).
int vecnormate(float* a);
int dvecnormate(double* a);
float vecdist(const float* a, const float* b);
double dvecdist(const double* a, const double* b);
/// a . (b x c)
float deter(const float* a, const float* b, const float* c);
double ddeter(const double* a, const double* b, const double* c);
/// out = 2 (v . n) n - v, n a unit axis.
void vecmirror(const float* v, const float* n, float* out);

/// 1 and s, t with p + s d = q + t e; 0 for parallel lines (s, t then untouched).
int linesect(const float* p, const float* d, const float* q, const float* e, float* s, float* t);
int dlinesect(const double* p, const double* d, const double* q, const double* e, double* s, double* t);

/// Segment p..q against triangle a, b, c: 1 hit, 0 miss, -1 degenerate triangle or a
/// zero-length segment in the plane. t, l, m are written when the segment is not
/// parallel to the plane. A zero-length segment off the plane is not handled: it prints
/// the five points and a message and ends the process (status 1).
int linetrisect(const float* p, const float* q, const float* a, const float* b, const float* c,
                float* t, float* l, float* m, int* in_plane);
int dlinetrisect(const double* p, const double* q, const double* a, const double* b, const double* c,
                 double* t, double* l, double* m, int* in_plane);

/// Distance of x to the segment a..b; proj the nearest point, t its parameter in 0..1.
float plindist(const float* x, const float* a, const float* b, float* proj, float* t);
double dplindist(const double* x, const double* a, const double* b, double* proj, double* t);

/// Distance of x to the triangle a, b, c; proj and its local coordinates l, m. For a
/// triangle of zero area the nearest point of the edge a..b, or of a..c when a and b
/// coincide, is taken.
float ptridist(const float* x, const float* a, const float* b, const float* c, float* proj, float* l,
               float* m);
double dptridist(const double* x, const double* a, const double* b, const double* c, double* proj,
                 double* l, double* m);

/// Local coordinates: x - a = l (b-a) + m (c-a) + h n, n the unit normal along
/// (b-a) x (c-a). Returns 1, or 0 (nothing written) for a degenerate triangle.
int lmoutr(const float* a, const float* b, const float* c, const float* x, float* l, float* m, float* h);
int dlmoutr(const double* a, const double* b, const double* c, const double* x, double* l, double* m,
            double* h);

}  // namespace tesdak
