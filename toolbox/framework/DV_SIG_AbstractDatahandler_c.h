// The signal layer's data handler as the sensor sets see it: a source of channel positions.
//
// Units and frame: positions in the handler's file unit and frame, orientations unit vectors;
// the sensor sets convert (to metres) where their readers say so.
#ifndef FRAMEWORK_DV_SIG_ABSTRACTDATAHANDLER_C_H
#define FRAMEWORK_DV_SIG_ABSTRACTDATAHANDLER_C_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

class DV_SIG_AbstractDatahandler_c {
public:
    virtual ~DV_SIG_AbstractDatahandler_c() = default;

    /// Fills positions with one row per channel (at least x, y, z), orientations with a
    /// second per-channel matrix of the handler's choice, and isEEG with one flag per
    /// channel, true for a channel that is an EEG electrode.
    virtual void getChannelPositions(CON_Matrix_t<float>& positions, CON_Matrix_t<float>& orientations,
                                     CON_Vector_t<bool>& isEEG) = 0;
};

#endif
