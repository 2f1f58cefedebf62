// MEG forward model on a boundary-element head model. A gain entry is the flux of the
// dipole's free-space (Biot-Savart) field through the channel's coils, integrated over
// their points and divided by the channel's Weber-to-tesla factor, plus the field of the
// volume currents: the dipole's infinite-medium potential term at every BEM node mapped
// through the MEG coefficient matrix (see DV_SIM_AnalyzerMagSystemMatrixComputation_c),
// times mu0/4pi. The sensor set's correction matrix is applied last.
//
// The conductivity jumps of the surfaces are inside the coefficient matrix, as the
// compartment conductivities are inside the EEG system matrix it was made from: the
// caller's conductivity vector is kept (by reference) for its get and set operations only.
// Keeps references to the sensor set, the generator and that vector.
//
// Units and frame: dipole positions in m in the frame of the sensor set and the surfaces,
// which must share it (nothing is converted); moments in A·m; the gain in T per A·m
// (µ0/4π = 1e-7 T·m/A); conductivities in S/m.
#ifndef SIMULATOR_BEM_DV_SIM_SIMULATORMEGBEM_C_H
#define SIMULATOR_BEM_DV_SIM_SIMULATORMEGBEM_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <vector>

class DV_SIM_SimulatorMEGBEM_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    /// Copies the generator's surfaces. Not valid until a matching coefficient matrix is set.
    DV_SIM_SimulatorMEGBEM_c(anMEGSensorConfiguration_c& sensors, DV_GRI_AbstractGridGenerator_c& generator,
                             CON_Vector_t<float>& conductivities);

    bool isValidSimulator() override { return m_bValidSimulator; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return false; }
    /// Throws Error (code 17), gain left empty, when the simulator is not valid or a dipole
    /// lies on a surface node (its potential there is unbounded). A correction matrix whose
    /// columns differ from the channels throws Error code 4; gain keeps the uncorrected values.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    /// Takes the coefficient matrix; valid exactly when it has one row per channel and one
    /// column per node, and the surfaces are usable.
    void setSystemMatrix(const CON_Matrix_t<double>& coefficients) override;
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    /// 1e-7 (moment x difference) / |difference|^3; zero when |difference|^3 <= 1e-35.
    void PrimB(CON_Vector_t<double>& field, const CON_Vector_t<double>& moment, const CON_Vector_t<double>& difference);
    /// (moment . R) / (2 pi |R|^3) at every node (T entries), R = node - position.
    void PrimaryPotential(const CON_Vector_t<double>& position, const CON_Vector_t<double>& moment,
                          CON_Vector_t<double>& primary);
    double PrimPhi(const CON_Vector_t<double>& moment, const CON_Vector_t<double>& difference);

    bool getConductivities(CON_Vector_t<float>& out);
    bool setConductivities(CON_Vector_t<float> value);

    anMEGSensorConfiguration_c& m_MEGSensors;
    CON_Vector_t<float>& m_Conductivities;
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;
    std::vector<Grid_c> m_Surfaces;
    CON_Matrix_t<double> m_SystemMatrix;
    bool m_bValidSimulator = false;

private:
    int totalNodes() const;
    double m_NodeTolerance = 0.0;
};

#endif
