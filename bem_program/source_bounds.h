// Where a point lies among the nested interfaces, the check of the initial source
// positions, and the three location bounds a dipole fit may apply to trial positions.
#pragma once

namespace tesdak {

/// Sum of the solid angles (steradians, double precision) under which interface k is seen
/// from the point (model's length unit and frame): about 4 pi inside, 0 outside.
/// *on_triangle = 1 (result 0) when the point lies on one of its triangles.
double interface_solid_angle(int k, const float* point, int* on_triangle);

/// The innermost interface enclosing the point; -1 outside all; -(10 + k) on a triangle
/// of interface k. Nesting of enclosing interfaces from geocon.
int which_compart(const float* point);

/// Fills source_comp; reports every source outside the model, on a triangle or (with an
/// isolated-source interface) outside its compartment, then ends the process when any.
void locate_sources();

/// Location bounds over a 1-based nonlinear parameter vector (nnpar is not used): 1 when
/// the trial positions are acceptable, 0 when not.
int bound_compart(int nnpar, float* par);
int bound_dist(int nnpar, float* par);
int bound_null(int nnpar, float* par);

void set_bound_crit(float criterion);

}  // namespace tesdak
