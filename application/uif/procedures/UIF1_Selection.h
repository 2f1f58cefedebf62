// What the operations share: the forward simulator chosen by sensor type and forward
// type, and the regularizer chosen by inverter type.
#ifndef UIF_PROCEDURES_UIF1_SELECTION_H
#define UIF_PROCEDURES_UIF1_SELECTION_H

#include "application/uif/UIF_OptionTypes.h"

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <memory>

class DV_GRI_AbstractGridGenerator_c;
class anEEGSensorConfiguration_c;
class anMEGSensorConfiguration_c;
class InverseParameters_c;

/// The simulator of an operation with the conductivities it may refer to; the vector is
/// declared first so that it outlives the simulator.
struct UIF1_Simulator {
    CON_Vector_t<float> Conductivities;
    std::unique_ptr<DV_SIM_AbstractSimulatorEEGMEG_c> sim;
};

/// Builds the simulator of the sensor and forward type from the operation's own copies
/// of the sensor sets and the settings; false (nothing built) for a combination without
/// a simulator, a BEM model without system matrix or one that fails its validity test.
bool uif1_selectSimulator(UIF1_Simulator& out, DV_GRI_AbstractGridGenerator_c& inHeadGrid,
                          anEEGSensorConfiguration_c& inSensorConfiguration,
                          anMEGSensorConfiguration_c& inMEGSensorConfiguration, sensortype_e inSensorType,
                          InverseParameters_c& inParameters, CON_Matrix_t<float>& inBEMSystemMatrix,
                          CON_Matrix_t<double>& inMagBEMSystemMatrix, forwardtype_e inForwardType);

/// Tikhonov on the measured data with the estimated SNR, or truncated SVD with its
/// defaults (the [RegularizationTSVD] values when that section was read); empty for any
/// other inverter type.
std::unique_ptr<DV_REG_AbstractRegularizer_c> uif1_selectRegularizer(const CON_Matrix_t<double>& inReferenceData,
                                                                     InverseParameters_c& inParameters,
                                                                     invertertype_e inInverterType);

#endif
