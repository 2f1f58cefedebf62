// File routines of the older FEM program: the Morvak node-value, geometry and result-file
// writers and a gnuplot writer; readers of the alfa-teta-u, bearing-surface, surface
// element and parameter geometry card files; the equation-system dump and the
// influence-matrix file; dipole lists, eigenvalue and eigenvector files and node orders.
//
// Calling convention as in FEL_Legacy.h. Texts are blank-padded fields whose lengths
// follow the explicit arguments. The C routines end the process on a failure (status 1,
// 2 for a malformed number); the C++ forms in namespace fel throw fek::KernelFailure.
//
// Units: values as the files hold them; coordinates in mm, conductivities in the file's unit.
#ifndef FEM_LEGACY_FEL_LEGACYFILES_H
#define FEM_LEGACY_FEL_LEGACYFILES_H

#include <cstdint>

extern "C" {

// Writers of the Morvak text files, the direct-access result file and a plot file.
void wriknw_(const int32_t* flags, const double* values, const int32_t* n, const int32_t* d, const char* name,
             int32_t nameLength);
void wrigeo_(const char* name, const int32_t* unused, const int32_t* itype, const int32_t* nanz,
             const int32_t* knot, const double* xyz, const int32_t* ndim, const int32_t* nele,
             const int32_t* nnodes, const int32_t* mxkn, int32_t nameLength);
void georad_(const int32_t* itype, const int32_t* nanz, const int32_t* knot, const double* ang, const double* v,
             const char* name, const int32_t* nameUsed, const int32_t* nele, const int32_t* nnodes,
             const int32_t* mxkn, const double* a, const int32_t* ndim, int32_t nameLength);
void creerg_(const char* name, const int32_t* n, const int32_t* count2, const int32_t* count3, const char* kind,
             const int32_t* c, int32_t nameLength, int32_t kindLength);
void wrispa_(const char* name, const double* values, const int32_t* n, const int32_t* column, const char* colname,
             int32_t nameLength, int32_t colnameLength);
void wrierg_(const int32_t* unit, const double* values, const int32_t* column, const int32_t* mode,
             const int32_t* n);
void eiperg_(double* work, const double* v1, const double* v2, const double* v3, const double* v4,
             const double* v5, const double* v6, const double* v7, const double* v8, const double* v9,
             const double* v10, const double* v11, const double* v12, const double* v13, const int32_t* n,
             const int32_t* count2, const int32_t* count3, const int32_t* c, const char* name,
             int32_t nameLength);
void wriold_(const int32_t* unit, const int32_t* unused, const int32_t* column, const int32_t* first,
             const double* values, double* buffer, const int32_t* n);
void gnupl3_(const char* name, const double* x, const double* y, const double* z, int32_t* idx, const int32_t* n,
             const double* tol, int32_t nameLength);

// Readers of the legacy card files.
void flaanz_(int32_t* count, const char* name, int32_t nameLength);
void raltuk_(const char* name, int32_t* itype, int32_t* knot, int32_t* nanz, double* alfa, double* teta,
             const int32_t* nele, const int32_t* mxkn, int32_t nameLength);
void iniint_(const char* name, int32_t* nnodes, int32_t* nele, int32_t* ndim, double* diameter, double* width,
             int32_t nameLength);
void reaint_(int32_t* knot, int32_t* transform, int32_t* itype, int32_t* seam, int32_t* nanz, double* xyz,
             double* ang, const int32_t* nnodes, const int32_t* nele, const int32_t* ndim, const char* name,
             const double* width, int32_t nameLength);
void iniflf_(const char* name, int32_t* count, int32_t nameLength);
void reaflf_(const char* name, int32_t* knot, int32_t* itype, int32_t* nanz, const int32_t* mxkn,
             const int32_t* nele, int32_t nameLength);
void elmpar_(int32_t* itype, int32_t* nodes, int32_t* parameter, const int32_t* unit, const int32_t* k, char* card,
             const int32_t* mxkn, int32_t cardLength);
void reapar_(int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz, int32_t* parameters, const int32_t* nele,
             const int32_t* mxkn, const int32_t* nnodes, const int32_t* ndim, const char* name, int32_t nameLength);

// Equation-system dump and influence-matrix file.
void wriequ_(const char* sysname, const char* solname, const int32_t* ia, const int32_t* ja, const double* a,
             const double* x, const double* b, double* work, const int32_t* iu, const int32_t* ju, double* au,
             int32_t sysLength, int32_t solLength);
void amgsav_(const char* sysname, const char* solname, const int32_t* iu, const int32_t* ju, const double* au,
             const double* nb, const double* x, int32_t sysLength, int32_t solLength);
void stoupi_(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* diag, const int32_t* ju,
             double* au, const int32_t* nranges, const int32_t* ranges, int32_t* counts);
void wrimat_(const int32_t* eegNodes, const int32_t* inflNodes, const double* matrix, const double* geometry,
             const int32_t* r, const int32_t* g, const int32_t* q, const int32_t* k);
void reaflx_(int32_t* eegNodes, int32_t* inflNodes, double* matrix, double* geometry);

// Dipole lists, eigenvalue and eigenvector files, node orders.
void curdip_(const double* pos, const double* mom, const int32_t* s, const int32_t* c, const char* name,
             const double* ratio, const int32_t* all, int32_t nameLength);
void curtim_(const int32_t* list, const int32_t* map, const double* pos, const double* orient,
             const double* solution, const char* name, const double* ratio, int32_t nameLength);
void wrieig_(const double* table1, const double* vectors1, const double* table2, const double* vectors2,
             const int32_t* index);
void reaeig_(double* table1, double* vectors1, double* table2, double* vectors2, const int32_t* mode);
void reaord_(int32_t* order, const int32_t* m, int32_t* count, const char* name, int32_t nameLength);
void chifrm_(char* text, const int32_t* unused, const int32_t* number, int32_t textLength);
}

#endif
