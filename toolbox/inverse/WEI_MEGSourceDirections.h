// What an MEG lead field tells about the source directions of a node: the 3 x 3 Gram
// matrix of the node's three lead-field columns (component-major layout, column c N + i),
// its significant directions, and the projection of a lead field by a transformation.
#ifndef INVERSE_WEI_MEGSOURCEDIRECTIONS_H
#define INVERSE_WEI_MEGSOURCEDIRECTIONS_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_SparseMatrix_t.h"

/// Number of singular values of the node's Gram matrix above tolerance times the norm of
/// all three; `directions` (when not null) receives the right singular vectors as rows,
/// most significant first. The lead field needs 3 N columns.
int significantSourceDirections(const CON_Matrix_t<double>& leadfield, int nodes, int node, double tolerance,
                                CON_Matrix_t<double>* directions);
/// result = L T Tᵀ (T T^T formed sparse in float, zero entries dropped).
void projectLeadfield(const CON_Matrix_t<double>& leadfield, const CON_SparseMatrix_t<float>& transformation,
                      CON_Matrix_t<double>& result);

#endif
