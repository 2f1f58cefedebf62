// An ordered set of unique channel names: position k names row k of a data matrix.
// Misuse (a repeated name, a position out of range) ends the process with a fatal
// report on standard error and exit status 1.
#ifndef FILEIO_FIL_CHANNELLIST_C_H
#define FILEIO_FIL_CHANNELLIST_C_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

class FIL_ChannelList_c {
public:
    /// The report that fatalError writes: "\aFatal error in <function>:\n\t<message>\n".
    static std::string fatalReport(const char* function, const char* message);
    [[noreturn]] void fatalError(const char* function, const char* message) const;

    FIL_ChannelList_c() = default;

    /// Removes all names; the list then has n empty positions (none when n < 1).
    void allocate(int n);
    /// Reserves room for n positions; the contents do not change.
    void set_expected_numberOfChannels(int n);
    /// Appends name as the next position and returns that position.
    int set_next_channelName(const std::string& name);
    /// True when the list holds name.
    bool contains(const std::string& name) const { return channelNames.count(name) != 0; }

    int numberOfChannels() const { return static_cast<int>(channelOrder.size()); }
    const std::string& operator[](int k) const;

private:
    std::map<std::string, int> channelNames;  // each name and its position
    std::vector<std::string> channelOrder;    // the name of each position ("" when empty)
};

/// "[" then each name in double quotes, separated by one space, then "]".
std::ostream& operator<<(std::ostream& out, const FIL_ChannelList_c& list);

#endif
