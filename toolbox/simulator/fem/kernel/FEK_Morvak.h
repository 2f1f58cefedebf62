// Readers of the Morvak ASCII files (geometry, node values, node numbers, tensors and
// element-conductivity ranges), the check that required files exist and the checks and
// summaries run right after reading a mesh.
//
// Every reader opens its file for reading only: a missing file is reported and never
// created. Node and element numbers from a file are checked against the caller's counts
// before anything is stored. The C entry points end the process on a failure (status 1,
// 2 for malformed fields); the C++ forms in namespace fek throw KernelFailure instead,
// after the same messages on standard output.
//
// Units: values as the files hold them: coordinates in mm (ASCII Morvak files), conductivity
// tensors and ranges in the file's unit (S/m in the older ASCII conductivity files; the
// callers convert to S/mm).
#ifndef FEM_KERNEL_FEK_MORVAK_H
#define FEM_KERNEL_FEK_MORVAK_H

#include "toolbox/simulator/fem/kernel/FEK_CardSource.h"

#include <functional>

#include <cstdint>
#include <string>

extern "C" {

void inigeo_(const char* name, int32_t* nnodes, int32_t* nelements, int32_t* ndim, int32_t nameLength);
void reageo_(int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz, const int32_t* nele,
             const int32_t* maxkn, const int32_t* nnodes, const int32_t* ndim, const char* name,
             int32_t nameLength);
/// Element k of itype(*) and knot(maxkn, *) from the open unit; card is the caller's
/// 80-column card buffer and holds the card after the element on return.
void reaelm_(int32_t* itype, int32_t* knot, const int32_t* unit, const int32_t* k, char* card,
             const int32_t* maxkn, int32_t cardLength);
void reanod_(const char* name, int32_t* flags, const int32_t* n, int32_t* count, int32_t nameLength);
void reaknw_(const char* name, int32_t* flags, double* values, const int32_t* n, int32_t* count,
             const int32_t* ndof, int32_t nameLength);
void reaten_(const char* name, int32_t* flags, double* tensor, const int32_t* n, int32_t* count,
             const int32_t* ncomp, int32_t nameLength);
void reaper_(const char* name, int32_t* flags, double* values, int32_t* count, int32_t nameLength);

void chkflf_(const int32_t* itype, const int32_t* n, int32_t* ierr);
void chknum_(const int32_t* list, const int32_t* n, const int32_t* lo, const int32_t* hi, int32_t* ierr);
void rodchk_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const double* xyz);
void extgeo_(const double* xyz);
void chkfil_(const int32_t* mode);
/// Position of the last non-zero entry of knot(1..maxkn), 0 when all are 0.
int32_t ncorn_(const int32_t* knot, const int32_t* maxkn);
}

namespace fek {

/// Reads the control section of a Morvak file (from the "steuerkarte" card to "eoi - " or the
/// end of the file): its node and element counts and dimension; visit, when given, sees every
/// card of the section also (the card and its lower-case form) for further fields.
void readControlSection(CardSource& source, int32_t& nnodes, int32_t& nelements, int32_t& ndim,
                        const std::function<void(const Card& card, const Card& lower)>& visit = {});
void readGeometrySizes(const std::string& path, int32_t& nnodes, int32_t& nelements, int32_t& ndim);
void readGeometry(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz,
                  int32_t nele, int32_t maxkn, int32_t nnodes, int32_t ndim);
/// The coordinate section after its keyword card: dimension 3 "(bn,2x,3g12.0,4x,3g12.0)",
/// two nodes per card; dimension 2 "(bn,3(2x,2g12.0))", three nodes per card. Exactly
/// nnodes * ndim values are read into xyz (component-major: xyz[c * nnodes + node], in the
/// file's length unit). The end of the file is a read error, or a stop with endStop when given.
void readCoordinates(CardSource& source, double* xyz, int32_t nnodes, int32_t ndim, const char* endStop = nullptr);
/// Stops with stopText after the line " routine: element k names node n outside 1 to limit"
/// unless 0 <= node <= limit (0 is an unused node position).
void requireNode(int32_t node, int32_t limit, int32_t k, const char* routine, const char* stopText);
/// Reads element k (see reaelm_); node numbers above nodeLimit are refused.
void readElement(CardSource& source, Card& card, int32_t* itype, int32_t* knot, int32_t k, int32_t maxkn,
                 int32_t nodeLimit);
/// The readers' results are their counts.
int32_t readNodeList(const std::string& path, int32_t* flags, int32_t n);
int32_t readNodeValues(const std::string& path, int32_t* flags, double* values, int32_t n, int32_t ndof);
int32_t readTensors(const std::string& path, int32_t* flags, double* tensor, int32_t n, int32_t ncomp);
int32_t readRanges(const std::string& path, int32_t* flags, double* values);
void checkRequiredFiles(int32_t mode);
void checkBars(const int32_t* knot, const int32_t* itype, const double* xyz);

}  // namespace fek

#endif
