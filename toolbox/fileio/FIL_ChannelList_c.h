// An ordered set of unique channel names: position k names row k of a data matrix.
// Misuse (a repeated name, a position out of range, a result argument that is the list
// itself, an index vector of the wrong length) ends the process with a fatal report on
// standard error and exit status 1.
#ifndef FILEIO_FIL_CHANNELLIST_C_H
#define FILEIO_FIL_CHANNELLIST_C_H

#include "toolbox/container/CON_Matrix_t.h"

#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class anEEGSensorConfiguration_c;

class FIL_ChannelList_c {
public:
    /// The report that fatalError writes: "\aFatal error in <function>:\n\t<message>\n".
    static std::string fatalReport(const char* function, const char* message);
    [[noreturn]] void fatalError(const char* function, const char* message) const;

    /// Removes all names; the list then has n empty positions (none when n < 1).
    void allocate(int n);
    /// Enters name at position index (which must exist).
    void add(const std::string& name, int index);

    FIL_ChannelList_c() = default;
    explicit FIL_ChannelList_c(const std::vector<std::string>& names) { set(names); }
    explicit FIL_ChannelList_c(const std::list<std::string>& names) { set(names); }
    explicit FIL_ChannelList_c(const anEEGSensorConfiguration_c& electrodes) { set(electrodes); }
    explicit FIL_ChannelList_c(int n) { allocate(n); }
    FIL_ChannelList_c(const FIL_ChannelList_c& other) { *this = other; }
    /// Deep copy; the positions are rebuilt from the copied entries.
    FIL_ChannelList_c& operator=(const FIL_ChannelList_c& other);

    /// Same names at the same positions.
    bool operator==(const FIL_ChannelList_c& other) const;
    bool operator!=(const FIL_ChannelList_c& other) const { return !(*this == other); }
    /// Same number of channels and every name of other in this list (order ignored).
    bool equal_names(const FIL_ChannelList_c& other) const;
    /// 0: other count or a name missing; 2: same names at the same positions; 1: same
    /// names in another order.
    int compare(const FIL_ChannelList_c& other) const;

    /// The list becomes the names in the given order.
    void set(const std::vector<std::string>& names);
    void set(const std::list<std::string>& names);
    /// The labels of the EEG electrodes in electrode order.
    void set(const anEEGSensorConfiguration_c& electrodes);
    void clear() { allocate(0); }
    void swap(FIL_ChannelList_c& other);

    /// Reserves room for n positions; the contents do not change.
    void set_expected_numberOfChannels(int n);
    /// Appends name as the next position and returns that position.
    int set_next_channelName(const std::string& name);
    /// True when the list holds name.
    bool contains(const std::string& name) const { return channelNames.count(name) != 0; }

    int numberOfChannels() const { return static_cast<int>(channelIndices.size()); }
    bool empty() const { return channelIndices.empty(); }
    int capacity() const { return static_cast<int>(channelIndices.capacity()); }
    /// The name at position k ("" for an empty position).
    const std::string& operator[](int k) const;
    /// The position of name, or -1.
    int operator[](const std::string& name) const;
    const std::string& get(int k) const { return (*this)[k]; }
    /// True when every position is filled and every entry names its own position.
    bool check() const;

    /// The names in position order.
    void to_vector(std::vector<std::string>& names) const;
    /// extIndex[k] = the position in ext of this list's name k, or -1; returns the
    /// number of names of ext that this list does not hold.
    int calcExternalIndex(const FIL_ChannelList_c& ext, std::vector<int>& extIndex) const;

    int number_of_valid_entries() const;
    /// The first and last filled positions, -1 when there is none.
    int first_valid_entry() const;
    int last_valid_entry() const;
    /// Appends the names of other in its order.
    void concat(const FIL_ChannelList_c& other);

    /// result = the names whose extIndex entry is not -1, in this list's order.
    void restriction(const std::vector<int>& extIndex, FIL_ChannelList_c& result) const;
    void restriction(const std::vector<int>& extIndex);
    /// result = the names of this list that keep holds, in this list's order.
    void restriction(const FIL_ChannelList_c& keep, FIL_ChannelList_c& result) const;
    void restriction(const FIL_ChannelList_c& keep);
    /// result = this list without name (later positions move up).
    void remove(const std::string& name, FIL_ChannelList_c& result) const;
    void remove(const std::string& name);
    /// result = this list without every name that names holds.
    void remove(const FIL_ChannelList_c& names, FIL_ChannelList_c& result) const;
    void remove(const FIL_ChannelList_c& names);

    /// Row i of src goes to row ioMap[i] of dest (entries of -1 are dropped); dest has
    /// one row more than the largest entry.
    static void reorder_with_ioMap(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                   const std::vector<int>& ioMap);
    static void reorder_with_ioMap(CON_Matrix_t<double>& data, const std::vector<int>& ioMap);
    /// Row i of dest becomes row oiMap[i] of src.
    static void reorder_with_oiMap(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                   const std::vector<int>& oiMap);
    static void reorder_with_oiMap(CON_Matrix_t<double>& data, const std::vector<int>& oiMap);

    /// One name and a line feed per position; false when the file cannot be written.
    bool save(const std::string& fileName) const;
    /// As save(), as one file of set, which the caller commits.
    bool save(const std::string& fileName, UTI_ReplacedFiles_c& set) const;
    /// The white-space separated words of the file; false (list emptied) on a read
    /// error, false with the list unchanged when the file cannot be opened.
    bool load(const std::string& fileName);

private:
    using Entry = std::map<std::string, int>::value_type;
    void rebuildFrom(const std::vector<std::string>& names);

    std::map<std::string, int> channelNames;  // each name and its position
    std::vector<const Entry*> channelIndices;  // the entry of each position, null when empty
};

/// "[" then each name in double quotes, separated by one space, then "]".
std::ostream& operator<<(std::ostream& out, const FIL_ChannelList_c& list);

#endif
