// The finite-element head model's MEG forward model. A channel is a coil of closed wire
// loops (bar elements of the MEG geometry); its flux is the line integral of the vector
// potential around the loops. With G_c(r) = sum over the coil of dl'/|r' - r| (integration
// points stored once per set-up, weights and the type scale o = factor * 1e5 / loop area
// multiplied in), a dipole q at r0 gives the primary flux q . G_c(r0), and the volume
// currents of the potential give the secondary flux matrix F: flux_c = sum_k F(k, c) V_k.
//
// Layouts (column-major, 1-based; words of meg1_ in brackets): MEG geometry nodes xyz
// ([1] x 3), element nodes (3 x [2]), node counts and type codes per element; type table
// ([7] x 5: first, last, ends of loops 1-3), factors ([7]), channel table ([4] x 2: type,
// system); 4 x 4 matrices one after another; point counts ([9] x [4]); point table Q
// (6 x [6] x [9] x [4]: o*w*t then the point); F (geo1_ 1 x [4]). Volume mesh: element
// nodes (8 x geo1_ 2), coordinates (geo1_ 1 x 3), conductivities (geo1_ 5 x geo1_ 16).
//
// The secondary flux matrix is kept in the file of slot 40 (sequential unformatted: the
// channel count, the node count, the matrix, and a key of everything it was computed from:
// mesh, conductivities, coil tables and degree). A file whose counts or key do not match
// is recomputed and replaced; readers that know only the first three records still read it.
//
// Units and frame: lengths in mm in the frame of the volume mesh (the MEG geometry in it),
// conductivities in S/mm, dipole moments in µA·mm, potentials V_k in the kernel's unit
// (µV for these); the flux in the kernel's unit, which the FEM simulator scales by 1e-15.
#ifndef FEM_KERNEL_FEK_MEGFLUX_H
#define FEM_KERNEL_FEK_MEGFLUX_H

#include <cstdint>
#include <string>

extern "C" {

void inimeg_(const char* name, int32_t nameLength);
void reameg_(const char* name, int32_t* typetab, int32_t* chantab, double* factor, int32_t nameLength);
void premeg_(const double* xyz, int32_t* elnodes, const int32_t* eltypes, int32_t* elcount, int32_t* typetab);
void findlp_(int32_t* elnodes, int32_t* elcount, const int32_t* first, const int32_t* last, int32_t* loopend);
void swapel_(int32_t* elnodes, int32_t* elcount, const int32_t* a, const int32_t* b);
void flaemm_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             const int32_t* first, const int32_t* last, double* area);
void reatra_(const int32_t* n, double* matrices, const char* name, int32_t nameLength);
void gettra_(const int32_t* chantab, const double* systemmatrices, double* channelmatrices);
void mapmeg_(const double* channelmatrices, const double* xyz, double* xyzout, const int32_t* c);
void gampre_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             int32_t* pointcount, double* Q, double* xyzwork, const double* channelmatrices, const int32_t* typetab,
             const int32_t* chantab, const double* factor);
void gamint_(const int32_t* pointcount, const double* Q, const double* r, const int32_t* chantab,
             const int32_t* typetab, double* g, const int32_t* c, const double* weight);
void primeg_(const int32_t* pointcount, const double* Q, const int32_t* chantab, const int32_t* typetab,
             const double* positions, const double* directions, double* flux, const int32_t* isrc);
void intmeg_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, double* fluxmatrix,
             const double* xyz, const double* cond, const int32_t* pointcount, const double* Q,
             const int32_t* chantab, const int32_t* typetab);
void sekele_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             const double* cond, const int32_t* pointcount, const double* Q, const int32_t* chantab,
             const int32_t* typetab, double* fluxmatrix, const int32_t* e);
void inrmom_(const double* xyz, const double* weights);
}

namespace fek {

// C++ forms of the routines that can stop: they throw KernelFailure instead of ending the
// process (tests, and callers that record failures).
void readMegSystemHead(const std::string& path);
void readMegSystem(const std::string& path, int32_t* typetab, int32_t* chantab, double* factor);
void checkAndSortMegGeometry(const double* xyz, int32_t* elnodes, const int32_t* eltypes, int32_t* elcount,
                             int32_t* typetab);
void readTransformations(int32_t n, double* matrices, const std::string& path);
void prepareCoilIntegration(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount,
                            const double* xyz, int32_t* pointcount, double* Q, double* xyzwork,
                            const double* channelmatrices, const int32_t* typetab, const int32_t* chantab,
                            const double* factor);
void secondaryFluxMatrix(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, double* fluxmatrix,
                         const double* xyz, const double* cond, const int32_t* pointcount, const double* Q,
                         const int32_t* chantab, const int32_t* typetab);

}  // namespace fek

#endif
