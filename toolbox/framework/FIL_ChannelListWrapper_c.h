// The channel configuration a trial reader is given: an EEG electrode set or a channel
// list (neither owned), which the reader may restrict to the channels its file has.
#ifndef FRAMEWORK_FIL_CHANNELLISTWRAPPER_C_H
#define FRAMEWORK_FIL_CHANNELLISTWRAPPER_C_H

#include "toolbox/fileio/FIL_ChannelList_c.h"

class anEEGSensorConfiguration_c;

class FIL_ChannelListWrapper_c {
public:
    /// An empty wrapper.
    explicit FIL_ChannelListWrapper_c(bool eegChannels = true) { set(eegChannels); }
    explicit FIL_ChannelListWrapper_c(anEEGSensorConfiguration_c& electrodes) { set(electrodes); }
    FIL_ChannelListWrapper_c(FIL_ChannelList_c& channels, bool eegChannels) { set(channels, eegChannels); }
    FIL_ChannelListWrapper_c(const FIL_ChannelListWrapper_c&) = default;
    FIL_ChannelListWrapper_c& operator=(const FIL_ChannelListWrapper_c&) = default;

    void set(bool eegChannels);
    void set(anEEGSensorConfiguration_c& electrodes);
    void set(FIL_ChannelList_c& channels, bool eegChannels);
    void set_protection(bool on) { container_is_protected = on; }
    bool is_protected() const { return container_is_protected; }
    bool isEEG() const { return eeg_channels; }
    bool isEmpty() const { return !anEEGSensorConfigurationPtr && !channelListPtr; }

    /// list = the configuration's channel names (empty for an empty wrapper).
    void to_channelListT(FIL_ChannelList_c& list) const;
    operator FIL_ChannelList_c() const;

    /// Reduces the configuration to the channels keep names (not when protected).
    void restriction(const FIL_ChannelList_c& keep);

private:
    anEEGSensorConfiguration_c* anEEGSensorConfigurationPtr = nullptr;
    FIL_ChannelList_c* channelListPtr = nullptr;
    bool eeg_channels = true;
    bool container_is_protected = false;
};

#endif
