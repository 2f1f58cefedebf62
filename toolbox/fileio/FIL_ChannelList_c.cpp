#include "fileio/FIL_ChannelList_c.h"

#include <cstdlib>
#include <iostream>

std::string FIL_ChannelList_c::fatalReport(const char* function, const char* message)
{
    return std::string("\aFatal error in ") + function + ":\n\t" + message + "\n";
}

void FIL_ChannelList_c::fatalError(const char* function, const char* message) const
{
    std::cerr << fatalReport(function, message) << std::flush;
    std::exit(1);
}

void FIL_ChannelList_c::allocate(int n)
{
    channelNames.clear();
    channelOrder.assign(n > 0 ? static_cast<size_t>(n) : 0, std::string());
}

void FIL_ChannelList_c::set_expected_numberOfChannels(int n)
{
    if (n > 0) channelOrder.reserve(static_cast<size_t>(n));
}

int FIL_ChannelList_c::set_next_channelName(const std::string& name)
{
    const int position = numberOfChannels();
    if (!channelNames.emplace(name, position).second)
        fatalError("FIL_ChannelList_c::set_next_channelName()", "Channel names must be unique.");
    channelOrder.push_back(name);
    return position;
}

const std::string& FIL_ChannelList_c::operator[](int k) const
{
    if (k < 0 || k >= numberOfChannels()) fatalError("FIL_ChannelList_c::operator[](int)", "Out of bounds.");
    return channelOrder[static_cast<size_t>(k)];
}

std::ostream& operator<<(std::ostream& out, const FIL_ChannelList_c& list)
{
    out << '[';
    for (int k = 0; k < list.numberOfChannels(); ++k) out << (k ? " \"" : "\"") << list[k] << '"';
    return out << ']';
}
