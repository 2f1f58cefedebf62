// Venant dipole loads: a current dipole replaced by monopole loads on the neighbours of
// one mesh node, chosen so that their moments about the dipole position match the
// dipole's moments up to the model order, with a regularisation that keeps the loads on
// distant nodes small. The loads are subtracted from the kernel's right-hand side.
//
// Model parameters come from the shared records: order K (geo1_ 13), scale s (dip1_ 4),
// distance d (dip1_ 1), lambda (inv2_ 4), smoothness (tol1_ 4), the largest neighbour count
// m (geo1_ 6); the sources' leading dimension is fla1_ 1.
//
// Units: positions in mm (the mesh's), moments in µA·mm, loads in µA.
#ifndef FEM_KERNEL_FEK_VENANT_H
#define FEM_KERNEL_FEK_VENANT_H

#include <cstdint>

extern "C" {

void rhsblu_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* flag, const int32_t* node, const double* xyz, double* D, double* P, double* y, double* M,
             double* b, double* mom, double* w, const double* src, int32_t* l, int32_t* nused);
void soldip_(const double* mom, double* M, const int32_t* l);
/// Stops when the row of the node holds more than m nodes (the caller's arrays hold m).
void neibor_(const int32_t* iu, const int32_t* ju, int32_t* nb, const double* src, const double* xyz,
             const int32_t* node, const int32_t* l, int32_t* nused);
void dipdif_(const int32_t* nb, const double* xyz, const double* src, double* D, const int32_t* l,
             const int32_t* nused);
void dpinmt_(const int32_t* ia, const int32_t* ja, const int32_t* nb, double* w, const double* D,
             const int32_t* nused);
void dipsys_(double* P, double* y, const double* M, const double* D, const double* w, const int32_t* nused);
void diplod_(const int32_t* iu, const int32_t* ju, int32_t* nb, const int32_t* ia, const int32_t* ja,
             const int32_t* node, const double* xyz, double* D, double* P, double* y, double* M, double* b, double* w,
             const double* src, const int32_t* l, int32_t* nused);
}

#endif
