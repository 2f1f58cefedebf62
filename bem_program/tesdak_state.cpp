// Definitions and initial values of the process-wide state.
#include "bem_program/tesdak_state.h"

#include "bem_program/source_bounds.h"

#include <cstring>

namespace tesdak {

// Holds the variables through which the program's steps exchange their data, and the routine that
// puts them back. Static storage is zero before main starts, so only starting values other than
// zero are written out. reset_state repeats those values by hand, so a new variable or a changed
// default has to be entered in both places.
interface_rec geo[kMaxInterfaces];
int32_t ngeo, totpnt, totdhk;
int32_t geocon[kMaxInterfaces][kMaxInterfaces];
float deflat[kMaxInterfaces][kMaxInterfaces];
// -1 stands for no isolated problem; tesdak_main then skips factoring iso_b.
int32_t iso_sur = -1, inner_only;
interface_rec iso_geo[kMaxInterfaces];
int32_t iso_ngeo;
int32_t iso_index[kMaxInterfaces];
float iso_deflat[kMaxInterfaces][kMaxInterfaces];
int32_t iso_totpnt;
float** b;
float** iso_b;
float** bi;
elec_rec* el;
int32_t nel, elec_vertex, surfelec = 1;
char elname[kNameLength];
source_rec* source;
int32_t nsource;
char sourcename[kNameLength];
int32_t* source_comp;
// The -1 in constraint means not chosen yet and makes get_input_tesdak ask for it.
int32_t constraint = -1, nlpar, nnpar;
bound_function bound_func = bound_compart;
// About the root of 1 - 50/100, the value that -d 50 computes.
float bound_crit = 0.707f;
float** psi;
int32_t ntim;
float* shift;
float sampfreq = -1.0f;
float** sphi;
float** trans;
float** d;
float** sdd;
float** sdspnt;
float** phi;
float sdphi;
obs_rec* obs;
int32_t nobs, ngrad;
char obsname[kNameLength], gradname[kNameLength];
float** rx;
float** g_w0;
char transname[kNameLength], solname[kNameLength];
char progname[kNameLength] = "durezoz";

void reset_state()
{
    std::memset(geo, 0, sizeof geo);
    ngeo = totpnt = totdhk = 0;
    std::memset(geocon, 0, sizeof geocon);
    std::memset(deflat, 0, sizeof deflat);
    iso_sur = -1;
    inner_only = 0;
    std::memset(iso_geo, 0, sizeof iso_geo);
    iso_ngeo = 0;
    std::memset(iso_index, 0, sizeof iso_index);
    std::memset(iso_deflat, 0, sizeof iso_deflat);
    iso_totpnt = 0;
    // Only the pointers are dropped; a caller that wants the memory back must free it before the
    // reset.
    b = iso_b = bi = nullptr;
    el = nullptr;
    nel = elec_vertex = 0;
    surfelec = 1;
    elname[0] = '\0';
    source = nullptr;
    nsource = 0;
    sourcename[0] = '\0';
    source_comp = nullptr;
    constraint = -1;
    nlpar = nnpar = 0;
    bound_func = bound_compart;
    bound_crit = 0.707f;
    psi = nullptr;
    ntim = 0;
    shift = nullptr;
    sampfreq = -1.0f;
    sphi = trans = d = sdd = sdspnt = phi = nullptr;
    sdphi = 0;
    obs = nullptr;
    nobs = ngrad = 0;
    obsname[0] = gradname[0] = '\0';
    rx = g_w0 = nullptr;
    transname[0] = solname[0] = '\0';
    std::strcpy(progname, "durezoz");
}

}  // namespace tesdak
