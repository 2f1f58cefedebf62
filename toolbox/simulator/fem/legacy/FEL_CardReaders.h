// C++ forms of the legacy card-file readers (FEL_LegacyFiles.h), the node-order reader included: they throw
// fek::KernelFailure where the C routines end the process.
//
// Units: coordinates in the file's unit (mm); nothing is converted.
#ifndef FEM_LEGACY_FEL_CARDREADERS_H
#define FEM_LEGACY_FEL_CARDREADERS_H

#include "toolbox/simulator/fem/kernel/FEK_CardSource.h"

#include <cstdint>
#include <string>

namespace fel {

int32_t countAlfaTetaElements(const std::string& path);
void readAlfaTeta(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* alfa, double* teta,
                  int32_t nele, int32_t mxkn);
void readBearingControl(const std::string& path, int32_t& nnodes, int32_t& nele, int32_t& ndim, double& diameter,
                        double& width);
void readBearingSurface(const std::string& path, int32_t* knot, int32_t* transform, int32_t* itype, int32_t* seam,
                        int32_t* nanz, double* xyz, double* ang, int32_t nnodes, int32_t nele, int32_t ndim,
                        double width);
int32_t countSurfaceLines(const std::string& path);
void readSurfaceElements(const std::string& path, int32_t* knot, int32_t* itype, int32_t* nanz, int32_t mxkn,
                         int32_t nele);
/// One element card with its parameter; card is the 80-column look-ahead buffer.
void readParameterElement(fek::CardSource& source, fek::Card& card, int32_t& itype, int32_t* nodes,
                          int32_t& parameter, int32_t k, int32_t mxkn, int32_t nodeLimit);
void readParameterGeometry(const std::string& path, int32_t* itype, int32_t* knot, int32_t* nanz, double* xyz,
                           int32_t* parameters, int32_t nele, int32_t mxkn, int32_t nnodes, int32_t ndim);

/// The nonzero numbers of the node-order cards into order (m entries); returns their count.
int32_t readNodeOrder(int32_t* order, int32_t m, const std::string& path);

}  // namespace fel

#endif
