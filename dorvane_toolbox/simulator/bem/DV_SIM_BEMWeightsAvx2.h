// The bulk of the BEM weight rows four at a time on processors with AVX2 and FMA (built only
// where the build enables it; callers ask dv_sim_weights_vectorized() first). Each routine
// handles the leading multiple of four of its items and answers how many it handled; the
// caller does the rest with the scalar code.
//
// Units: node positions relative to the observation point, their lengths and the edge
// lengths in the surface grid's length unit (any, the same for all); gamma in its inverse;
// the weights are dimensionless (solid angles and their linear shares).
#ifndef SIMULATOR_BEM_DV_SIM_BEMWEIGHTSAVX2_H
#define SIMULATOR_BEM_DV_SIM_BEMWEIGHTSAVX2_H

#include <cstddef>

/// gamma[e] = the line integral of 1/|y| along edge e (ends[2e] to ends[2e + 1], length
/// edgeLengths[e]); relative holds x, y, z per node, lengths their norms.
size_t dv_sim_edge_integrals_avx2(size_t edges, const int* ends, const double* edgeLengths, const double* relative,
                                  const double* lengths, double* gamma);

/// out[corner] += weight / divisor for the three corners of every triangle (three corner and
/// three edge indices per triangle), skipping triangles that have skipNode as a corner and
/// those of solid angle at most 1e-20.
size_t dv_sim_triangle_weights_avx2(size_t triangles, const int* corners, const int* triangleEdges,
                                    const double* relative, const double* lengths, const double* gamma, int skipNode,
                                    double divisor, double* out);

#endif
