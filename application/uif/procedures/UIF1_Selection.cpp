// Simulator and regularizer selection of the operations.
#include "application/uif/procedures/UIF1_Selection.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

namespace {

template <class T>
bool hasStorage(const CON_Matrix_t<T>& m)
{
    return m.height() > 0 && m.length() > 0 && m.exist();
}

}  // namespace

/// Hands a BEM simulator its matrix; false (simulator dropped) for an empty matrix or a
/// simulator that is not valid with it.
template <class Matrix>
bool withSystemMatrix(UIF1_Simulator& out, const Matrix& matrix)
{
    if (!hasStorage(matrix)) {
        out.sim.reset();
        return false;
    }
    out.sim->setSystemMatrix(matrix);
    if (out.sim->isValidSimulator()) return true;
    out.sim.reset();
    return false;
}

bool uif1_selectSimulator(UIF1_Simulator& out, DV_GRI_AbstractGridGenerator_c& inHeadGrid,
                          anEEGSensorConfiguration_c& inSensorConfiguration,
                          anMEGSensorConfiguration_c& inMEGSensorConfiguration, sensortype_e inSensorType,
                          InverseParameters_c& inParameters, CON_Matrix_t<float>& inBEMSystemMatrix,
                          CON_Matrix_t<double>& inMagBEMSystemMatrix, forwardtype_e inForwardType)
{
    spheres_c& spheres = inParameters.m_SpheresSettings;
    out.Conductivities.allocate_or_clear(static_cast<int>(spheres.m_Conductivities.length()));
    if (inSensorType == sensortype_EEG) {
        switch (inForwardType) {
        case forwardtype_Sphere:
            out.sim.reset(new DV_SIM_SimulatorEEGSpheres_c(inSensorConfiguration, spheres.m_Radii, spheres.m_Center,
                                                           spheres.m_Conductivities));
            return true;
        case forwardtype_BEM:
            out.sim.reset(new DV_SIM_SimulatorEEGBEM_c(inSensorConfiguration, inHeadGrid));
            return withSystemMatrix(out, inBEMSystemMatrix);
        case forwardtype_FEM:
            // The constructor builds the mesh and the solver; it throws on a model it refuses.
            out.sim.reset(new SIM_SimulatorEEGMEGVorlixKavrint_c(inSensorConfiguration, inHeadGrid,
                                                                 inParameters.m_VorlixSimSettings));
            return true;
        }
        return false;
    }
    if (inSensorType == sensortype_MEG) {
        switch (inForwardType) {
        case forwardtype_Sphere:
            out.sim.reset(new DV_SIM_SimulatorMEGSpheres_c(inMEGSensorConfiguration, spheres.m_Center));
            return true;
        case forwardtype_BEM:
            for (unsigned i = 0; i < out.Conductivities.length(); ++i)
                out.Conductivities[i] = static_cast<float>(spheres.m_Conductivities[i]);
            out.sim.reset(new DV_SIM_SimulatorMEGBEM_c(inMEGSensorConfiguration, inHeadGrid, out.Conductivities));
            return withSystemMatrix(out, inMagBEMSystemMatrix);
        case forwardtype_FEM:
            // The MEG system comes from the FEM model's MEG files; the MEG sensor set is not read.
            out.sim.reset(new SIM_SimulatorEEGMEGVorlixKavrint_c(inSensorConfiguration, inMEGSensorConfiguration,
                                                                 inHeadGrid, inParameters.m_VorlixSimSettings));
            return true;
        }
    }
    return false;
}

std::unique_ptr<DV_REG_AbstractRegularizer_c> uif1_selectRegularizer(const CON_Matrix_t<double>& inReferenceData,
                                                                     InverseParameters_c& inParameters,
                                                                     invertertype_e inInverterType)
{
    if (inInverterType == invertertype_Tikhonow)
        return std::unique_ptr<DV_REG_AbstractRegularizer_c>(
            new DV_REG_RegularizerTikhonov_c(inReferenceData, inParameters.m_TikhonovSettings.m_SNR));
    if (inInverterType != invertertype_TruncatedSVD) return nullptr;
    std::unique_ptr<DV_REG_AbstractRegularizer_c> reg(new DV_REG_RegularizerTruncSVD_c());
    const tsvd_c& tsvd = inParameters.m_TSVDSettings;
    if (tsvd.m_bUpdatedSettings) {
        CON_Vector_t<double> settings(3, 0.0);
        settings[0] = static_cast<double>(tsvd.m_cutoffcriterium);
        settings[1] = tsvd.m_abscutoff;
        settings[2] = tsvd.m_relcutoff;
        reg->setSettings(settings);
    }
    return reg;
}
