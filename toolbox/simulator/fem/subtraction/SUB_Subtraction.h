// The subtraction dipole model: the singularity potential u_inf of a dipole in an
// unbounded (possibly anisotropic) conductor, its gradient, the search for the element
// that holds the dipole, and the integration of the right-hand side for the correction
// potential on tetrahedral and on regular hexahedral meshes with simplex and cube rules.
//
// Tensors are six doubles [xx, yy, zz, xy, yz, xz]. Grids follow Grid_c's FEM layout:
// positions in x, y and z blocks, 8 node slots per element and 12 per surface face,
// 1-based node numbers, face normals in nx, ny and nz blocks. The integration routines
// only add to the vectors they are given. A violated precondition ends the run with a
// diagnostic that quotes the condition (SUB_Check.h).
//
// Units: positions in mm (the mesh's), moments in µA·mm, conductivity tensors in S/mm;
// u_inf then in µV.
#ifndef FEM_SUBTRACTION_SUB_SUBTRACTION_H
#define FEM_SUBTRACTION_SUB_SUBTRACTION_H

#include "toolbox/container/CON_Vector_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"

#include <set>

// Tensors, u_inf and its gradient.
void get_cond_tens_of_elem_newSub(long element, long nElements, const double* conductivities, double* sigma);
double det_sigma(double* sigma2);
double compute_U_infinity_newSub(double* x_minus_y, double Mx, double My, double Mz, double* sigma);
double compute_U_infinity_newSub(double* x_minus_y, double Mx, double My, double Mz, double sigma);
void grad_infinity_potential_optimized(double* gradient_u, int number, double* x, double* y, double* M_y,
                                       double* sigma);
void grad_infinity_potential_robust(double* gradient, double* x, double* y, double* moment, double* sigma);
double det_of_simplex_trafo(double* x1, double* x2, double* x3, double* x4);

// Right-hand side on linear tetrahedra with triangular faces, fixed degree-2 rules.
void compute_vecbgo_optimized_newSub(double* dipolPos, double* dipolMom, double* dipolSigma, Grid_c& grid,
                                     Grid_c& surfaceGrid, double* volume_vector, double* surface_vector);

// Source element and geometric helpers.
long find_source_elem(Grid_c& grid, double* dipolePosition);
int point_in_tet(double* point, double* X, double* Y, double* Z);
int point_in_cube(double* dipolPos, double* Posx, double* Posy, double* Posz);
int test_inverse2(double* B, double* A);
int test_inverse(double* inverse, double* sigma);
void compute_min_max_of_cube(double* cube, double* cmin, double* cmax);
void compute_min_max_for_surface_cube(double* surface, double* cmin, double* cmax);
void calculate_specific_node_ordering(double* cmin, double* cmax, double* cube, int* cnode, int* cnode_specific);
void calculate_specific_node_ordering_surface(double* cmin, double* cmax, double* surface, int* cnode,
                                              int* cnode_specific);
void simplex_trafo_of_points(double* x, double* x_transformed, int count, double* x1, double* x2, double* x3,
                             double* x4);
double distance_of_two_points(double* p1, double* p2);

// Right-hand side on regular hexahedral meshes.
void compute_vecbgo_volume_part_newSub_cube(double* dipolPos, double* dipolMom, double* dipolSigma,
                                            int quadratur_order, Grid_c& grid, double* result_vector);
void compute_vecbgo_surface_part_newSub_cube(double* dipolPos, double* dipolMom, double* dipolSigma, int order,
                                             Grid_c& grid, Grid_c& surfaceGrid, double* surface_vector);
double cube_phi(double x, double y, double z, double* cmin, double* cmax, int fx, int fy, int fz);
void cube_gradient_phi(double x, double y, double z, double* cmin, double* cmax, double* gradient, int fx,
                       int fy, int fz);
double cube_part_of_gradient(double own, double u, double v, double* cmin, double* cmax, int ownFlag, int uFlag,
                             int vFlag, int ownAxis, int uAxis, int vAxis);
double stroud_c_3_1(double* cmin, double* cmax, int a, int b, int c, double* D, double* dipolPos,
                    double* dipolMom, double* dipolSigma);
double stroud_c_3_2(double* cmin, double* cmax, int a, int b, int c, double* D, double* dipolPos,
                    double* dipolMom, double* dipolSigma);
double stroud_c_3_3(double* cmin, double* cmax, int a, int b, int c, double* D, double* dipolPos,
                    double* dipolMom, double* dipolSigma);
double stroud_c_3_7(double* cmin, double* cmax, int a, int b, int c, double* D, double* dipolPos,
                    double* dipolMom, double* dipolSigma);
double stroud_c_2_1(double* cmin, double* cmax, int k, double* dipolPos, double* dipolMom, double* dipolSigma,
                    double* normal);
double stroud_c_2_2(double* cmin, double* cmax, int k, double* dipolPos, double* dipolMom, double* dipolSigma,
                    double* normal);
double stroud_c_2_3(double* cmin, double* cmax, int k, double* dipolPos, double* dipolMom, double* dipolSigma,
                    double* normal);
double stroud_c_2_7(double* cmin, double* cmax, int k, double* dipolPos, double* dipolMom, double* dipolSigma,
                    double* normal);

// Simplex rules of degree 1, 2, 3, 5 and 7 on a triangle (flux times a corner function)
// and on a tetrahedron ((D grad u_inf) . gradPhi), and the linear functions of an interval.
double stroud_t_2_1(double* p1, double* p2, double* p3, int corner, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* normal);
double stroud_t_2_2(double* p1, double* p2, double* p3, int corner, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* normal);
double stroud_t_2_3(double* p1, double* p2, double* p3, int corner, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* normal);
double stroud_t_2_5(double* p1, double* p2, double* p3, int corner, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* normal);
double stroud_t_2_7(double* p1, double* p2, double* p3, int corner, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* normal);
double stroud_t_3_1(double* x1, double* x2, double* x3, double* x4, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* D, double* gradPhi);
double stroud_t_3_2(double* x1, double* x2, double* x3, double* x4, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* D, double* gradPhi);
double stroud_t_3_3(double* x1, double* x2, double* x3, double* x4, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* D, double* gradPhi);
double stroud_t_3_5(double* x1, double* x2, double* x3, double* x4, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* D, double* gradPhi);
double stroud_t_3_7(double* x1, double* x2, double* x3, double* x4, double* dipolPos, double* dipolMom,
                    double* dipolSigma, double* D, double* gradPhi);
double cube_phi_1(double x, double x0, double h);
double cube_phi_2(double x, double x0, double h);
double cube_gradient_phi_1(double x, double x0, double h);
double cube_gradient_phi_2(double x, double x0, double h);

// Tetrahedral right-hand side with the degree chosen per element by its distance to the
// dipole, and the helpers that come with it.
void compute_vecbgo_volume_part_newSub(double* dipolPos, double* dipolMom, double* dipolSigma,
                                       int quadratur_degree_first, int quadratur_degree_second,
                                       double min_distance_to_dipole, Grid_c& grid, double* result_vector);
void compute_vecbgo_surface_part_newSub(double* dipolPos, double* dipolMom, double* dipolSigma,
                                        int quadratur_degree_first, int quadratur_degree_second,
                                        double min_distance_to_dipole, Grid_c& grid, Grid_c& surfaceGrid,
                                        double* result_vector);
int test_distance_tetraeder_dipole(double* dipolPos, double* tet_point1, double* tet_point2, double* tet_point3,
                                   double* tet_point4, double min_distance_to_dipole);
int test_distance_triangle_dipole(double* dipolPos, double* p1, double* p2, double* p3,
                                  double min_distance_to_dipole);
long find_source_Element_newSub(Grid_c& grid, double* dipolPos, int searchRadius);
double getInverse_newSub(double* sigma);
double getSig_1_newSub(double* sigma);
double getSig_2_newSub(double* sigma);
double getSig_3_newSub(double* sigma);
double getSig_4_newSub(double* sigma);
double getSig_5_newSub(double* sigma);
double getSig_6_newSub(double* sigma);
double aniso_du_dx_newSub(double* sigma, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz);
double aniso_du_dy_newSub(double* sigma, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz);
double aniso_du_dz_newSub(double* sigma, double x, double y, double z, double yx, double yy, double yz, double Mx,
                          double My, double Mz);
double distanceToDipole_newSub(double x, double y, double z, double yx, double yy, double yz);
double special_calculate_h(double* cmin, double* cmax, int* direction);
bool checkIfSurface_newSub(int a, int b, int c, std::set<int>* sets);
void getNormalVec_newSub(double* normal, double* X, double* Y, double* Z, int* nodes);
void write_error_points_newSub(Grid_c& grid, CON_Vector_t<int>& nodes);

#endif
