// MEG forward model of a spherically symmetric conductor: the Sarvas field of a current
// dipole, which depends only on the sphere's centre, integrated over the integration points
// of every coil of every channel, divided by the channel's Weber-to-Tesla factor and
// multiplied by the sensor set's correction matrix. Lengths in the one unit of the sensor
// set and the centre; the permeability is that of SI units. Keeps references to the
// caller's sensor set and centre.
//
// Units and frame: with lengths in m the gain is in T per A·m (µ0/4π = 1e-7 T·m/A); frame
// that of the sensor set, the centre given in it.
#ifndef SIMULATOR_BEM_DV_SIM_SIMULATORMEGSPHERES_C_H
#define SIMULATOR_BEM_DV_SIM_SIMULATORMEGSPHERES_C_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <memory>
#include <mutex>

class DV_SIM_SimulatorMEGSpheres_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    DV_SIM_SimulatorMEGSpheres_c(anMEGSensorConfiguration_c& sensors, CON_Vector_t<double>& center);

    /// True when the centre has three entries.
    bool isValidSimulator() override { return m_Center.length() == 3; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return false; }
    /// Gain of the MEG channels. An integration point at the centre or at a dipole has no
    /// defined field: the computation then throws Error (code 17) and leaves gain empty.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    bool getCenter(CON_Vector_t<double>& out) const;
    bool setCenter(CON_Vector_t<double>& center);

    anMEGSensorConfiguration_c& m_MEGSensors;
    CON_Vector_t<double>& m_Center;

private:
    /// The integration points of every channel relative to the centre, gathered from the
    /// sensor set's coil records.
    struct ChannelPoints;
    /// The gathered points of the current sensor set and centre: kept while the set holds the
    /// same coil records (setMatrices replaces them) and the centre is unchanged.
    std::shared_ptr<const ChannelPoints> channelPoints(const double centre[3]);

    std::mutex m_ChannelPointsLock;
    std::shared_ptr<const ChannelPoints> m_ChannelPoints;
};

#endif
