// The infinite-medium potential terms (1/2pi) q.R / |R|^3 of a dipole at every BEM node, for
// up to three moments at once (the distances are shared), as the gain blocks of the EEG and
// MEG BEM simulators need them: a column of T numbers per moment.
//
// Units: positions in the surfaces' unit (m), moments in A·m; no conductivity enters.
#ifndef SIMULATOR_BEM_DV_SIM_PRIMARYTERMS_H
#define SIMULATOR_BEM_DV_SIM_PRIMARYTERMS_H

#include "dorvane_toolbox/grid/Grid_c.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <vector>

/// The node positions of all surfaces in the one node numbering of the BEM matrices
/// (surface 0 first), an array per axis.
struct DV_SIM_NodeArrays {
    explicit DV_SIM_NodeArrays(const std::vector<Grid_c>& surfaces);
    int count() const { return static_cast<int>(x.size()); }
    std::vector<double> x, y, z;
};

/// w[j][g] := (1/2pi) q[j].R / |R|^3 with R = node g - p, for j < D (1 to 3) and every node.
/// With cubeFloor (the EEG simulator's rule) |R| <= 1e-25 divides by 1e-18 instead of |R|^3.
/// 1/2pi is 0.1591549431, as the simulators' single-column terms use it: every value is the
/// number those give. Answers whether some |R| is at most onNode (DV_SIM_nodeTolerance): the
/// dipole lies on a node.
bool DV_SIM_primaryTerms(const DV_SIM_NodeArrays& nodes, const double p[3], const double (*q)[3], int D,
                         double* const* w, bool cubeFloor, double onNode);

/// The terms of the dipoles first .. first + count - 1 of a gain of n dipoles and D
/// directions (positions 3 x n, directions as DV_SIM_direction reads them) as the columns of
/// W (T numbers each, one after the other): column slot * D + j is direction j of dipole
/// first + slot. Answers whether one of the dipoles lies on a node; the dipoles after it
/// are not computed.
bool DV_SIM_blockPrimaryTerms(const DV_SIM_NodeArrays& nodes, const CON_Matrix_t<double>& positions,
                              const CON_Matrix_t<double>& directions, int n, int first, int count, int D, double* W,
                              bool cubeFloor, double onNode);

#endif
