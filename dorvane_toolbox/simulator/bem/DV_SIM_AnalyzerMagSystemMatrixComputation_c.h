// The MEG coefficient matrix of a boundary-element head model. For every channel and every
// surface node, F holds the weight with which the node's potential reaches the channel
// through the volume currents: the potential is linear on each triangle, the field of a
// triangle is integrated analytically, and the result is summed over the integration
// points of the channel's coils (area x windings x weight, divided by the channel's
// Weber-to-tesla factor), and weighted with the conductivity jump (inside minus outside)
// of the node's own surface, the surface whose potential makes the volume currents' field.
// run() then forms F . T with the EEG BEM system matrix T, so that the result maps the
// primary-source terms at all nodes straight to the channels. The magnetic constant is not
// in it: the MEG BEM simulator applies it.
//
// The surfaces are those of the BEM grid generator, outermost first, with one node
// numbering over all of them; the positions of surfaces and coils share one length unit.
//
// Units: positions of surfaces and coil points in that unit (metres in dorvane's runs),
// coil areas in its square; conductivities and their jumps in S/m, the unit of the EEG
// system matrix. Times µ0/4π = 1e-7 T·m/A (the MEG BEM simulator's factor) the result maps
// the primary terms to the volume currents' part of the channel values in T, for lengths
// in m and moments in A·m.
#ifndef SIMULATOR_BEM_DV_SIM_ANALYZERMAGSYSTEMMATRIXCOMPUTATION_C_H
#define SIMULATOR_BEM_DV_SIM_ANALYZERMAGSYSTEMMATRIXCOMPUTATION_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

class DV_SIM_AnalyzerMagSystemMatrixComputation_c : public DV_INV_AbstractAnalyzer_c {
public:
    /// Keeps the three references (they must outlive run()) and copies the compartment
    /// conductivities of T, compartment j inside surface j (outermost first); a surface
    /// beyond them gets the jump 0.
    DV_SIM_AnalyzerMagSystemMatrixComputation_c(DV_GRI_AbstractGridGenerator_c& generator,
                                                anMEGSensorConfiguration_c& sensors,
                                                CON_Matrix_t<double>& EEGSystemMatrix,
                                                const CON_Vector_t<float>& conductivities);
    ~DV_SIM_AnalyzerMagSystemMatrixComputation_c() override = default;

    /// Computes channels x (columns of T). A node count other than the row count of T
    /// throws Error code 4 ("Dimension mismatch!") before any work; a surface without nodes
    /// or with a triangle naming a node it does not have leaves the execution state false.
    void run() override;
    /// out := the result while the execution state is true; answers the state.
    bool getResult(CON_Matrix_t<double>& out) const;

    /// Solid angle of the triangle y1, y2, y3 seen from the origin; 1e-30 when undefined.
    static void SolidAngle(double& omega, const CON_Vector_t<double>& y1, const CON_Vector_t<double>& y2,
                           const CON_Vector_t<double>& y3);
    /// out (three entries) := the coefficient of vertex va of the triangle (va, vb, vc) at
    /// the field point r: (vb - vc) S / |n|, S the integral of 1 / |r - r'| over the
    /// triangle and n = (vb - va) x (vc - va); zero for a triangle without area.
    static void CompIndCoeff(const CON_Vector_t<double>& va, const CON_Vector_t<double>& vb,
                             const CON_Vector_t<double>& vc, const CON_Vector_t<double>& r, CON_Vector_t<double>& out);
    /// F alone (channels x nodes), its columns weighted with the jumps, before the product
    /// with T; empty for unusable surfaces.
    CON_Matrix_t<double> coefficients();
    /// Inside minus outside conductivity of surface l, in single precision.
    float conductivityJump(int l) const;

    CON_Matrix_t<double> m_ResultMatrix;
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;
    anMEGSensorConfiguration_c& m_MEGSensors;
    CON_Matrix_t<double>& m_EEGSystemMatrix;
    CON_Vector_t<float> m_Conductivities;
};

#endif
