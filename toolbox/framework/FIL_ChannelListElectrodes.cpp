// The channel list of an EEG electrode set: a member of the channel list that needs the
// electrode set, so it is built with the framework library, which owns that set.
#include "toolbox/fileio/FIL_ChannelList_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

void FIL_ChannelList_c::set(const anEEGSensorConfiguration_c& electrodes)
{
    std::vector<std::string> labels(static_cast<size_t>(electrodes.getNumberEEGElectrodes()));
    for (size_t k = 0; k < labels.size(); ++k) labels[k] = electrodes.getElectrodeLabel(static_cast<int>(k));
    set(labels);
}
