// EEG forward model of up to four concentric spherical shells (shell 0 outermost, holding
// the electrodes; the dipoles inside the innermost), isotropic in each shell. The gain is
// average-referenced. Radii, centre and electrode positions share one length unit and are
// used without conversion; conductivities in S/m. The simulator keeps references to the
// caller's electrode set and vectors and copies none of them.
#ifndef SIMULATOR_BEM_DV_SIM_SIMULATOREEGSPHERES_C_H
#define SIMULATOR_BEM_DV_SIM_SIMULATOREEGSPHERES_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

class DV_SIM_SimulatorEEGSpheres_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    /// Registers one parameter "Conductivity Sphere: i" per conductivity entry.
    DV_SIM_SimulatorEEGSpheres_c(anEEGSensorConfiguration_c& sensors, CON_Vector_t<double>& radii,
                                 CON_Vector_t<double>& center, CON_Vector_t<double>& conductivities);

    /// True when the model can be evaluated: one to four decreasing positive radii, one to
    /// four positive conductivities and a three-entry centre.
    bool isValidSimulator() override;
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    /// Copies the values of the "Conductivity Sphere: i" parameters into the conductivities;
    /// a parameter without a matching entry is skipped.
    bool DoSetParameterValues() override;
    /// Average-referenced gain of the electrodes. Throws Error (code 17) for a model that is
    /// not valid or an electrode at the centre, with gain left empty.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    /// The series of one dipole at distance r0 and one electrode at (theta, phi) of the
    /// dipole's frame: potentials of unit x, y and z dipoles into out[0..2].
    void computeEEGFourLayerSphere(double theta, double phi, double r0, double* radial, double* tangential,
                                   double* radii, CON_Vector_t<double>& out);

    int getNumberofSpheres() const { return static_cast<int>(m_Radii.length()); }
    bool getRadii(CON_Vector_t<double>& out) const;
    bool getConductivities(CON_Vector_t<double>& out) const;
    /// Accept one to four entries.
    bool setRadii(CON_Vector_t<double>& radii);
    bool setConductivities(CON_Vector_t<double>& conductivities);
    bool getCenter(CON_Vector_t<double>& out) const;
    bool setCenter(CON_Vector_t<double>& center);

    /// Associated Legendre function P_l^m(x); 0 for m < 0, m > l or |x| > 1.
    static double plgndr(int l, int m, double x);

    anEEGSensorConfiguration_c& m_EEGSensors;
    CON_Vector_t<double>& m_Radii;
    CON_Vector_t<double>& m_Center;
    CON_Vector_t<double>& m_Conductivities;
};

#endif
