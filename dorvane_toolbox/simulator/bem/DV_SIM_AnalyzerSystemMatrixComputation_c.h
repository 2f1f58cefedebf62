// The EEG system matrix of a boundary-element head model: nested closed triangle surfaces
// (outermost first) bounding compartments of constant conductivity, compartment j inside
// surface j and outside surface j + 1. Linear collocation with analytic solid-angle weights,
// deflation, inversion, reflation and, for two or more surfaces, the isolated problem of the
// innermost surface. Applied to the primary-source term of a dipole at every node (one
// sequence over all surfaces, outermost first) the result yields the node potentials.
//
// run() works in place: the N x N result matrix is the only full matrix held; the weights
// are filled row by row on several threads, factored and inverted in place, reflated with
// per-surface column sums and combined with the isolated problem a block of rows at a time.
// The step-by-step routines (Ludcmp, Lubksb, Invert, Reflate) compute the same on
// separate matrices and serve as its reference. run() shows its progress on a terminal, in
// units of floating-point work of its stages.
//
// Units: conductivities in S/m, as the BEM simulators pass them (below 1e-8 a contrast
// counts as none); node positions in the surfaces' own length unit (metres in dorvane's
// runs), which the solid-angle weights do not depend on. The result maps the primary term
// (1/2π) q·R/|R|³ at the nodes to node potentials in V for lengths in m and q in A·m.
#ifndef SIMULATOR_BEM_DV_SIM_ANALYZERSYSTEMMATRIXCOMPUTATION_C_H
#define SIMULATOR_BEM_DV_SIM_ANALYZERSYSTEMMATRIXCOMPUTATION_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

class UTI_ProgressLine_c;

class DV_SIM_AnalyzerSystemMatrixComputation_c : public DV_INV_AbstractAnalyzer_c {
public:
    /// Copies the conductivities (one per compartment, outermost first); keeps the generator.
    DV_SIM_AnalyzerSystemMatrixComputation_c(DV_GRI_AbstractGridGenerator_c& generator,
                                             CON_Vector_t<float>& conductivities);
    ~DV_SIM_AnalyzerSystemMatrixComputation_c() override = default;

    /// Computes the system matrix. The execution state becomes true on success and false
    /// for more surfaces than usable conductivities (at most four), a used conductivity
    /// below 1e-8, a surface without nodes or with a triangle naming a node it does not
    /// have, and a deflated matrix that cannot be inverted.
    void run() override;
    /// out := the system matrix while the execution state is true; answers the state.
    bool getResult(CON_Matrix_t<double>& out) const;

    // Geometry on 3-vectors.
    static void Crossprod(CON_Vector_t<double>& out, const CON_Vector_t<double>& a, const CON_Vector_t<double>& b);
    static double SpatProd(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b, const CON_Vector_t<double>& c);
    static double Scalar(const CON_Vector_t<double>& a, const CON_Vector_t<double>& b);
    /// Solid angle of the triangle y1, y2, y3 seen from the origin; 1e-30 when undefined.
    static void SolidAngle(double& omega, const CON_Vector_t<double>& y1, const CON_Vector_t<double>& y2,
                           const CON_Vector_t<double>& y3);
    /// The weights of the linear basis functions of vertices 0, 1, 2 of the triangle
    /// (relative to the observation point), divided by nothing: they sum to its solid angle.
    /// Answers false (weights untouched) for a triangle of solid angle at most 1e-20.
    static bool LinearWeights(const double y[3][3], double omega[3]);

    // The stages of run(), on the result matrix. The vectors hold five entries: entry s + 1
    // is the inner / outer conductivity of surface s; offsets are cumulative node counts.
    bool ComputePotMatrix(int first, int last, CON_Vector_t<float>& inner, CON_Vector_t<float>& outer,
                          CON_Vector_t<int>& offsets);
    bool InsertConductivities(int K, CON_Vector_t<float>& inner, CON_Vector_t<float>& outer,
                              CON_Vector_t<int>& offsets);
    bool Getgamma(CON_Matrix_t<double>& gamma, int K, CON_Vector_t<float>& inner, CON_Vector_t<float>& outer);
    bool Getdeflator(CON_Matrix_t<double>& D, CON_Matrix_t<double>& gamma, int K, CON_Vector_t<float>& inner,
                     CON_Vector_t<float>& outer, CON_Vector_t<int>& offsets);
    bool Deflate(int K, CON_Vector_t<int>& offsets, CON_Matrix_t<double>& D);
    /// Crout LU with implicit partial pivoting in place; false for a row of zeros. An exact
    /// zero pivot is replaced by 1e-20.
    bool Ludcmp(int n, CON_Vector_t<int>& interchanges, int ignored);
    bool Lubksb(int n, CON_Vector_t<int>& interchanges, CON_Vector_t<double>& b);
    /// X (already n x n) := inverse of the result matrix, which keeps its LU factors.
    bool Invert(CON_Matrix_t<double>& X, int n);
    /// Result matrix := (I + R) X, R the reflation weights of the compartments.
    bool Reflate(CON_Matrix_t<double>& X, int K, CON_Vector_t<float>& inner, CON_Vector_t<float>& outer,
                 CON_Vector_t<int>& offsets, CON_Matrix_t<double>& gamma);

    CON_Matrix_t<double> m_ResultMatrix;
    CON_Vector_t<float> m_Conductivities;
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;

private:
    /// The deflated matrix of surfaces first..last (conductivities and offsets as above)
    /// into target, inverted and reflated in place; false when it cannot be inverted.
    bool solveInPlace(CON_Matrix_t<double>& target, int first, int last, CON_Vector_t<float>& inner,
                      CON_Vector_t<float>& outer, CON_Vector_t<int>& offsets, UTI_ProgressLine_c* progress);
    /// Advances progress (when given) by fillWork(J) per row of J entries.
    void fillWeights(CON_Matrix_t<double>& target, int first, int last, const CON_Vector_t<int>& offsets,
                     UTI_ProgressLine_c* progress = nullptr);
    static void insertConductivitiesInto(CON_Matrix_t<double>& target, int K, const CON_Vector_t<float>& inner,
                                         const CON_Vector_t<float>& outer, const CON_Vector_t<int>& offsets);
    static void subtractDeflator(CON_Matrix_t<double>& target, int K, const CON_Vector_t<int>& offsets,
                                 const CON_Matrix_t<double>& D);
    /// In-place inverse; false for a row of zeros or an exactly singular factor.
    static bool invertInPlace(CON_Matrix_t<double>& target, UTI_ProgressLine_c* progress);
    /// The n x n inverse (column-major, in place) from dgetrf's factors and pivots, as
    /// dgetri computes it, in wider blocks; false for a singular U.
    static bool inverseFromFactors(int n, double* a, const int* pivots, UTI_ProgressLine_c* progress);
    /// target := (I + R) X with X = source (may be target itself).
    static void reflateInto(CON_Matrix_t<double>& target, const CON_Matrix_t<double>& source, int K,
                            const CON_Vector_t<float>& inner, const CON_Vector_t<float>& outer,
                            const CON_Vector_t<int>& offsets, const CON_Matrix_t<double>& gamma);
    /// B := (sigma_s / sigma_b) B (I - 2 sigma_b E Iiso E^T) + E Iiso E^T, in place.
    static void combineIsolated(CON_Matrix_t<double>& B, const CON_Matrix_t<double>& iso, int offset,
                                float sigmaBrain, float sigmaOutside, UTI_ProgressLine_c* progress);

    // Work of the stages in floating-point operations, the units of the progress line. An
    // entry of the fill (square roots, logarithms and arc tangents of the solid angles) was
    // measured to take as long as 6000 operations of the factorisation (3 x 2562 nodes).
    static double fillWork(double rowLength) { return 6000.0 * rowLength; }
    static double solveWork(double n);
    static double combineWork(double rows, double isolated) { return 2.0 * rows * isolated * isolated; }
};

#endif
