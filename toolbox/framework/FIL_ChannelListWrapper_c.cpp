/*
 * Points at an electrode set or a channel list and lists or narrows that target in place. Each way
 * of setting it clears both pointers first, so at most one is non-null. Copies of a wrapper share
 * the target, so a restriction made through one shows in the others.
 */
#include "toolbox/framework/FIL_ChannelListWrapper_c.h"

#include "toolbox/framework/anEEGSensorConfiguration_c.h"

void FIL_ChannelListWrapper_c::set(bool eegChannels)
{
    // The protection flag is not reset here and outlives a change of target.
    anEEGSensorConfigurationPtr = nullptr;
    channelListPtr = nullptr;
    eeg_channels = eegChannels;
}

void FIL_ChannelListWrapper_c::set(anEEGSensorConfiguration_c& electrodes)
{
    set(true);
    anEEGSensorConfigurationPtr = &electrodes;
}

void FIL_ChannelListWrapper_c::set(FIL_ChannelList_c& channels, bool eegChannels)
{
    set(eegChannels);
    channelListPtr = &channels;
}

void FIL_ChannelListWrapper_c::to_channelListT(FIL_ChannelList_c& list) const
{
    if (anEEGSensorConfigurationPtr) list.set(*anEEGSensorConfigurationPtr);
    else if (channelListPtr) list = *channelListPtr;
    else list.allocate(0);
}

FIL_ChannelListWrapper_c::operator FIL_ChannelList_c() const
{
    FIL_ChannelList_c list;
    to_channelListT(list);
    return list;
}

void FIL_ChannelListWrapper_c::restriction(const FIL_ChannelList_c& keep)
{
    if (container_is_protected) return;
    if (anEEGSensorConfigurationPtr) {
        anEEGSensorConfiguration_c& electrodes = *anEEGSensorConfigurationPtr;
        // Runs from the last electrode down, so a removal does not shift the indices still to be
        // visited.
        for (int e = electrodes.getNumberEEGElectrodes() - 1; e >= 0; --e)
            if (!keep.contains(electrodes.getElectrodeLabel(e))) electrodes.removeEEGElectrode(e);
    } else if (channelListPtr) {
        channelListPtr->restriction(keep);
    }
}
