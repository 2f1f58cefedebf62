// The process-wide state of one run of the BEM program: the nested interfaces, the
// electrodes, sources and observation points, the BEM matrices and the results.
// One head model and one problem per run, on one thread (the numerical kernels may
// spread one step over worker threads, but never touch this state concurrently).
// Matrices are 1-based float row-pointer arrays from tesdak_storage.h; nothing here
// is freed before the process ends unless a routine says so.
//
// Units and frame: every length (vertices, electrode and source positions, observation
// points) is in one unit, that of the surface files, in the one frame the surfaces are
// given in; every conductivity is in one unit (S/m, say). A transfer matrix then holds
// the potential per unit dipole moment: V per mA·mm with mm and S/m. Angles are in
// radians, the sample frequency in Hz. A nonlinear fit multiplies every length by a
// scale factor while it runs (nonlinear_fit.h).
#pragma once

#include <cstdint>

namespace tesdak {

constexpr int kMaxInterfaces = 10;
constexpr int kNameLength = 80;  // 79 characters and the terminating zero

/// One closed triangulated interface. vert: 3*nvert floats (x, y, z per vertex in the
/// model's length unit, owned); tri: 3*ntri vertex numbers, 0-based within this
/// interface (owned).
struct interface_rec {
    char name[kNameLength];
    int32_t nvert;
    float* vert;
    int32_t ntri;
    int32_t* tri;
    float sigma_in;   // conductivity just inside
    float sigma_out;  // conductivity just outside; 0 for the outermost interface
};

/// An electrode: a 0-based triangle through all interfaces with local coordinates u, v
/// (no unit; elec_vertex 0), or a 1-based vertex through all interfaces (elec_vertex 1).
struct elec_rec {
    int32_t tri;
    float u, v;
    char label[12];
};

struct source_rec {
    float pos[3];       // model's length unit and frame
    float theta, alfa;  // radians
    int32_t flags;
    int32_t nlin, lin_index, nnonlin, pos_index, ang_index;
    int32_t partner, mirror_axis;
    float mirror_plane;
};

struct obs_rec {
    float* pnt;  // ngrad points, 3 floats each, model's length unit and frame (owned)
    float* dir;  // ngrad directions as the files give them, 3 floats each (owned)
};

using bound_function = int (*)(int nnpar, float* par);

extern interface_rec geo[kMaxInterfaces];
extern int32_t ngeo, totpnt, totdhk;
extern int32_t geocon[kMaxInterfaces][kMaxInterfaces];  // 1 diagonal, 2 i inside j, 0 outside
extern float deflat[kMaxInterfaces][kMaxInterfaces];
extern int32_t iso_sur, inner_only;
extern interface_rec iso_geo[kMaxInterfaces];
extern int32_t iso_ngeo;
extern int32_t iso_index[kMaxInterfaces];
extern float iso_deflat[kMaxInterfaces][kMaxInterfaces];
extern int32_t iso_totpnt;
extern float** b;      // totpnt x totpnt, then its LU factors
extern float** iso_b;  // iso_totpnt x iso_totpnt
extern float** bi;     // nel x totpnt
extern elec_rec* el;   // slots 1..nel
extern int32_t nel, elec_vertex, surfelec;
extern char elname[kNameLength];
extern source_rec* source;
extern int32_t nsource;
extern char sourcename[kNameLength];
extern int32_t* source_comp;
extern int32_t constraint, nlpar, nnpar;
extern bound_function bound_func;
extern float bound_crit;
extern float** psi;    // measured potentials, nel x ntim, in the data file's unit
extern int32_t ntim;
extern float* shift;
extern float sampfreq;  // Hz; negative when the data carry none
extern float** sphi;
extern float** trans;  // potential per unit moment (see above)
extern float** d;      // moments in the data's unit / the transfer matrix's unit
extern float** sdd;
extern float** sdspnt;
extern float** phi;
extern float sdphi;
extern obs_rec* obs;
extern int32_t nobs, ngrad;
extern char obsname[kNameLength], gradname[kNameLength];
extern float** rx;
extern float** g_w0;
extern char transname[kNameLength], solname[kNameLength];
extern char progname[kNameLength];

/// Puts every variable back to its initial value without freeing anything (for tests
/// that run several models in one process; the program itself never calls it).
void reset_state();

}  // namespace tesdak
