// Small helpers of the channel-list and trial-reader tests: lists as vectors of names
// and electrode sets built from labels.
#ifndef TESTSUPPORT_CHANNELTESTING_H
#define TESTSUPPORT_CHANNELTESTING_H

#include "toolbox/fileio/FIL_ChannelList_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <string>
#include <vector>

using Names = std::vector<std::string>;

inline Names namesOf(const FIL_ChannelList_c& list)
{
    Names names;
    list.to_vector(names);
    return names;
}

/// Electrodes with the given labels, all at the origin.
inline anEEGSensorConfiguration_c electrodes(const Names& labels)
{
    anEEGSensorConfiguration_c set;
    for (const std::string& label : labels) set.addEEGElectrode(label, CON_Vector_t<double>(3, 0.0));
    return set;
}

inline Names labelsOf(const anEEGSensorConfiguration_c& set)
{
    Names labels;
    for (int e = 0; e < set.getNumberEEGElectrodes(); ++e) labels.push_back(set.getElectrodeLabel(e));
    return labels;
}

/// "ch0", "ch1", ... as many as n.
inline Names channelNames(int n)
{
    Names names;
    for (int c = 0; c < n; ++c) names.push_back("ch" + std::to_string(c));
    return names;
}

#endif
