// What the operations share: the forward simulator chosen by sensor type and forward
// type, and the regularizer chosen by inverter type.
#ifndef UIF_PROCEDURES_UIF1_SELECTION_H
#define UIF_PROCEDURES_UIF1_SELECTION_H

#include "application/uif/datafiles/UIF1_c.h"
#include "application/uif/datafiles/UIF_OptionTypes.h"
#include "application/uif/datafiles/UIF_FailureNote.h"

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <memory>
#include <string>

class InverseParameters_c;

/// The simulator of an operation with what it may refer to; both are declared before the
/// simulator so that they outlive it. Conductivities in S/m, one per compartment in the
/// order of the sphere settings' radii (filled for the MEG BEM model only). The EEG BEM
/// simulator moves the electrodes onto the scalp: it works on its own copy of them,
/// `electrodes`, so that the driver's set keeps the positions of the file. The simulator
/// computes gains per A·m (V for EEG, T for MEG) for positions in metres in the frame that
/// sensors and head model share.
struct UIF1_Simulator {
    CON_Vector_t<float> Conductivities;
    anEEGSensorConfiguration_c electrodes;
    std::unique_ptr<DV_SIM_AbstractSimulatorEEGMEG_c> sim;
};

/// Builds the simulator of the model's sensor and forward type; false (nothing built) for
/// a combination without a simulator, a BEM model without system matrix or one that fails
/// its validity test, with the reason noted in failure. EEG electrodes far from the surface
/// of the head model are told on standard error.
bool uif1_selectSimulator(UIF1_Simulator& out, const UIF1_ForwardModel& model, UIF_FailureNote& failure);

/// Tikhonov on the measured data with the estimated SNR, or truncated SVD with its
/// defaults (the [RegularizationTSVD] values when that section was read); empty for any
/// other inverter type.
std::unique_ptr<DV_REG_AbstractRegularizer_c> uif1_selectRegularizer(const CON_Matrix_t<double>& inReferenceData,
                                                                     InverseParameters_c& inParameters,
                                                                     invertertype_e inInverterType);

/// The reason an operation notes (UIF_FailureNote::note) for a source space without nodes;
/// the driver frame adds why the file gave none.
constexpr const char* kNoSourceSpaceNodes = "No source space nodes";

/// Notes in failure that "-ndip N: <who> needs at least one dipole (give -ndip 1 or
/// more)"; gives false.
bool uif1_refuseDipoleCount(int nDipoles, const std::string& who, UIF_FailureNote& failure);

/// After an operation's run: tells on standard error the regularisation parameter that a
/// Tikhonov regularizer used (the range over its runs) and the SNR it came from; nothing
/// for another regularizer.
void uif1_tellRegularisation(const DV_REG_AbstractRegularizer_c& regularizer, const InverseParameters_c& inParameters);

#endif
