/*
 * Keeps channel names in two linked members: a map that owns each name with its position, and a
 * vector that holds, per position, a pointer to the map's entry, or null while the position is
 * empty. A change to the names must therefore update both. Functions that drop names collect the
 * remaining ones in a plain vector and build another list from it; their in-place forms then swap
 * that list in. The static reorder functions apply index vectors to matrix rows and use no names.
 */
#include "toolbox/fileio/FIL_ChannelList_c.h"

#include "toolbox/utilities/UTI_ReplacedFiles_c.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

std::string FIL_ChannelList_c::fatalReport(const char* function, const char* message)
{
    return UTI_DebugFuncs_c::fatalReport(function, message, "", -1, "\t");
}

void FIL_ChannelList_c::fatalError(const char* function, const char* message) const
{
    UTI_DebugFuncs_c::fatalError(function, message, "", -1, "\t");
}

void FIL_ChannelList_c::allocate(int n)
{
    // Clearing the map leaves the old pointers dangling, so the assign below must replace them
    // before a position is read.
    channelNames.clear();
    channelIndices.assign(n > 0 ? static_cast<size_t>(n) : 0, nullptr);
}

void FIL_ChannelList_c::add(const std::string& name, int index)
{
    if (index < 0 || index >= numberOfChannels()) fatalError("FIL_ChannelList_c::add()", "Out of bounds.");
    const auto entry = channelNames.emplace(name, index);
    // emplace inserts nothing when the name exists, even at this same index, and fatalError does
    // not return, so an existing entry is not redirected.
    if (!entry.second) fatalError("FIL_ChannelList_c::add()", "Multiple channel name found.");
    // The previous name of a filled position leaves the map, which would otherwise hold a name
    // that no position points to: add("A", 0) and then add("B", 0) leaves only B.
    if (const Entry* old = channelIndices[static_cast<size_t>(index)]) channelNames.erase(old->first);
    channelIndices[static_cast<size_t>(index)] = &*entry.first;
}

FIL_ChannelList_c& FIL_ChannelList_c::operator=(const FIL_ChannelList_c& other)
{
    if (this == &other) return *this;
    // The copy constructor comes through here too, so a list with empty positions cannot be
    // copied. Passing the check also means that positions run from 0 to size - 1 without gaps,
    // which the indexing below relies on.
    if (!other.check())
        fatalError("FIL_ChannelList_c::operator=()", "Source list has empty positions.");
    channelNames = other.channelNames;
    // The pointers in other lead to its own map entries, so they are not copied but taken anew
    // from the map copied above.
    channelIndices.assign(channelNames.size(), nullptr);
    for (const Entry& entry : channelNames) channelIndices[static_cast<size_t>(entry.second)] = &entry;
    return *this;
}

bool FIL_ChannelList_c::operator==(const FIL_ChannelList_c& other) const
{
    if (numberOfChannels() != other.numberOfChannels()) return false;
    for (int k = 0; k < numberOfChannels(); ++k)
        if ((*this)[k] != other[k]) return false;
    return true;
}

bool FIL_ChannelList_c::equal_names(const FIL_ChannelList_c& other) const
{
    return compare(other) != 0;
}

int FIL_ChannelList_c::compare(const FIL_ChannelList_c& other) const
{
    if (numberOfChannels() != other.numberOfChannels()) return 0;
    bool samePositions = true;
    // Names are unique and the counts equal, so finding every name of other here proves the sets
    // equal. With A, B here and B, A in other, the first lookup gives 1 for k = 0, so
    // samePositions turns false and the result is 1.
    for (int k = 0; k < other.numberOfChannels(); ++k) {
        const int here = (*this)[other[k]];
        if (here < 0) return 0;
        samePositions = samePositions && here == k;
    }
    return samePositions ? 2 : 1;
}

void FIL_ChannelList_c::rebuildFrom(const std::vector<std::string>& names)
{
    // All positions must exist before add can fill them; a repeated name in names ends in the
    // fatal error of add.
    allocate(static_cast<int>(names.size()));
    for (size_t k = 0; k < names.size(); ++k) add(names[k], static_cast<int>(k));
}

void FIL_ChannelList_c::set(const std::vector<std::string>& names) { rebuildFrom(names); }

void FIL_ChannelList_c::set(const std::list<std::string>& names)
{
    rebuildFrom(std::vector<std::string>(names.begin(), names.end()));
}

void FIL_ChannelList_c::swap(FIL_ChannelList_c& other)
{
    // Map nodes keep their addresses when maps are swapped, so the positions stay valid.
    channelNames.swap(other.channelNames);
    channelIndices.swap(other.channelIndices);
}

void FIL_ChannelList_c::set_expected_numberOfChannels(int n)
{
    if (n > 0) channelIndices.reserve(static_cast<size_t>(n));
}

int FIL_ChannelList_c::set_next_channelName(const std::string& name)
{
    // The size before the push_back is the index the new pointer gets, so map entry and vector
    // slot agree.
    const int position = numberOfChannels();
    const auto entry = channelNames.emplace(name, position);
    if (!entry.second) fatalError("FIL_ChannelList_c::set_next_channelName()", "Channel names must be unique.");
    channelIndices.push_back(&*entry.first);
    return position;
}

const std::string& FIL_ChannelList_c::operator[](int k) const
{
    // Gives an empty position something to return by reference. For a filled position the
    // reference leads into the map and is valid only while that entry exists.
    static const std::string none;
    if (k < 0 || k >= numberOfChannels()) fatalError("FIL_ChannelList_c::operator[](int)", "Out of bounds.");
    const Entry* entry = channelIndices[static_cast<size_t>(k)];
    return entry ? entry->first : none;
}

int FIL_ChannelList_c::operator[](const std::string& name) const
{
    const auto found = channelNames.find(name);
    return found == channelNames.end() ? -1 : found->second;
}

bool FIL_ChannelList_c::check() const
{
    if (channelNames.size() != channelIndices.size()) return false;
    for (size_t k = 0; k < channelIndices.size(); ++k)
        if (!channelIndices[k] || channelIndices[k]->second != static_cast<int>(k)) return false;
    return true;
}

void FIL_ChannelList_c::to_vector(std::vector<std::string>& names) const
{
    names.resize(channelIndices.size());
    for (int k = 0; k < numberOfChannels(); ++k) names[static_cast<size_t>(k)] = (*this)[k];
}

int FIL_ChannelList_c::calcExternalIndex(const FIL_ChannelList_c& ext, std::vector<int>& extIndex) const
{
    // With A, B, C here and C, X, A in ext, extIndex becomes 2, -1, 0 and the return value is 1,
    // for X.
    extIndex.assign(channelIndices.size(), -1);
    int missing = 0;
    for (int i = 0; i < ext.numberOfChannels(); ++i) {
        const int k = (*this)[ext[i]];
        if (k < 0) ++missing;
        else extIndex[static_cast<size_t>(k)] = i;
    }
    return missing;
}

int FIL_ChannelList_c::number_of_valid_entries() const
{
    return static_cast<int>(std::count_if(channelIndices.begin(), channelIndices.end(),
                                          [](const Entry* e) { return e != nullptr; }));
}

int FIL_ChannelList_c::first_valid_entry() const
{
    for (size_t k = 0; k < channelIndices.size(); ++k)
        if (channelIndices[k]) return static_cast<int>(k);
    return -1;
}

int FIL_ChannelList_c::last_valid_entry() const
{
    // The test compares k before decrementing it, so the body sees size - 1 down to 0, and an
    // empty vector ends the loop at once.
    for (size_t k = channelIndices.size(); k-- > 0;)
        if (channelIndices[k]) return static_cast<int>(k);
    return -1;
}

void FIL_ChannelList_c::concat(const FIL_ChannelList_c& other)
{
    std::vector<std::string> names;
    other.to_vector(names);
    for (const std::string& name : names) set_next_channelName(name);
}

void FIL_ChannelList_c::restriction(const std::vector<int>& extIndex, FIL_ChannelList_c& result) const
{
    if (&result == this)
        fatalError("FIL_ChannelList_c::restriction()", "Invalid argument result (identical to this).");
    if (extIndex.size() != channelIndices.size())
        fatalError("FIL_ChannelList_c::restriction()", "extIndex.size() == numberOfChannels() expected.");
    std::vector<std::string> kept;
    // Only -1 drops a name; other values do not reorder anything. A, B, C with 2, -1, 0 gives A,
    // C.
    for (int k = 0; k < numberOfChannels(); ++k)
        if (extIndex[static_cast<size_t>(k)] != -1) kept.push_back((*this)[k]);
    result.set(kept);
}

void FIL_ChannelList_c::restriction(const std::vector<int>& extIndex)
{
    // The two-argument form refuses this list as its result, so a temporary is filled and swapped
    // in.
    FIL_ChannelList_c result;
    restriction(extIndex, result);
    swap(result);
}

void FIL_ChannelList_c::restriction(const FIL_ChannelList_c& keep, FIL_ChannelList_c& result) const
{
    std::vector<int> extIndex;
    // The returned count is ignored, as names that only keep holds have no effect. keep is read
    // completely before result is written, so both may be the same object.
    calcExternalIndex(keep, extIndex);
    restriction(extIndex, result);
}

void FIL_ChannelList_c::restriction(const FIL_ChannelList_c& keep)
{
    FIL_ChannelList_c result;
    restriction(keep, result);
    swap(result);
}

void FIL_ChannelList_c::remove(const std::string& name, FIL_ChannelList_c& result) const
{
    if (&result == this)
        fatalError("FIL_ChannelList_c::remove(const std::string &name, FIL_ChannelList_c &)",
                   "Invalid argument result (identical to this).");
    std::vector<std::string> kept;
    to_vector(kept);
    // std::remove only moves the remaining names forward; erase then cuts off the leftover tail.
    kept.erase(std::remove(kept.begin(), kept.end(), name), kept.end());
    result.set(kept);
}

void FIL_ChannelList_c::remove(const std::string& name)
{
    FIL_ChannelList_c result;
    remove(name, result);
    swap(result);
}

void FIL_ChannelList_c::remove(const FIL_ChannelList_c& names, FIL_ChannelList_c& result) const
{
    if (&result == this)
        fatalError("FIL_ChannelList_c::remove(const FIL_ChannelList_c &, FIL_ChannelList_c &)",
                   "Invalid argument result (identical to this).");
    std::vector<std::string> kept;
    for (int k = 0; k < numberOfChannels(); ++k)
        if (!names.contains((*this)[k])) kept.push_back((*this)[k]);
    result.set(kept);
}

void FIL_ChannelList_c::remove(const FIL_ChannelList_c& names)
{
    FIL_ChannelList_c result;
    remove(names, result);
    swap(result);
}

namespace {

void copyRow(const CON_Matrix_t<double>& src, int from, CON_Matrix_t<double>& dest, int to)
{
    std::memcpy(dest.rowdata(to), src.rowdata(from), src.length() * sizeof(double));
}

}  // namespace

void FIL_ChannelList_c::reorder_with_ioMap(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                           const std::vector<int>& ioMap)
{
    static const char* const function = "FIL_ChannelList_c::reorder_with_ioMap()";
    // fatalError is not static, so a temporary list is needed to call it from here.
    if (&src == &dest) FIL_ChannelList_c().fatalError(function, "Invalid argument dest (identical to src).");
    if (ioMap.size() > src.height()) FIL_ChannelList_c().fatalError(function, "Map longer than the source.");
    int rows = 0;
    // For ioMap 2, -1, 0 this gives 3 rows: source row 0 goes to row 2, row 1 is dropped and row 2
    // goes to row 0.
    for (int out : ioMap) {
        if (out < -1) FIL_ChannelList_c().fatalError(function, "Out of bounds.");
        rows = std::max(rows, out + 1);
    }
    if (rows == 0 || src.length() == 0) {
        dest.clear();
        return;
    }
    dest.allocate(rows, static_cast<long>(src.length()));
    // When two entries name the same output row, the later source row overwrites the earlier one.
    for (size_t i = 0; i < ioMap.size(); ++i)
        if (ioMap[i] >= 0) copyRow(src, static_cast<int>(i), dest, ioMap[i]);
}

void FIL_ChannelList_c::reorder_with_ioMap(CON_Matrix_t<double>& data, const std::vector<int>& ioMap)
{
    CON_Matrix_t<double> result;
    reorder_with_ioMap(data, result, ioMap);
    data = std::move(result);
}

void FIL_ChannelList_c::reorder_with_oiMap(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                           const std::vector<int>& oiMap)
{
    static const char* const function = "FIL_ChannelList_c::reorder_with_oiMap()";
    if (&src == &dest) FIL_ChannelList_c().fatalError(function, "Invalid argument dest (identical to src).");
    for (int in : oiMap)
        if (in < 0 || in >= static_cast<int>(src.height())) FIL_ChannelList_c().fatalError(function, "Out of bounds.");
    if (oiMap.empty() || src.length() == 0) {
        dest.clear();
        return;
    }
    // A dest of the right shape keeps its storage; its old values do not matter, since the loop
    // below overwrites each row.
    if (dest.height() != oiMap.size() || dest.length() != src.length())
        dest.allocate(static_cast<long>(oiMap.size()), static_cast<long>(src.length()));
    for (size_t i = 0; i < oiMap.size(); ++i) copyRow(src, oiMap[i], dest, static_cast<int>(i));
}

void FIL_ChannelList_c::reorder_with_oiMap(CON_Matrix_t<double>& data, const std::vector<int>& oiMap)
{
    CON_Matrix_t<double> result;
    reorder_with_oiMap(data, result, oiMap);
    data = std::move(result);
}

bool FIL_ChannelList_c::save(const std::string& fileName, UTI_ReplacedFiles_c& set) const
{
    std::FILE* out = set.open(fileName);
    if (!out) return false;
    for (int k = 0; k < numberOfChannels(); ++k) {
        const std::string line = (*this)[k] + '\n';
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return false;
    }
    return true;
}

bool FIL_ChannelList_c::save(const std::string& fileName) const
{
    UTI_ReplacedFiles_c file;
    // The commit is reached only when every line was written.
    return save(fileName, file) && file.commit();
}

bool FIL_ChannelList_c::load(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    // Extraction also stops at the end of the file, so only a stop without eof, or with bad, is an
    // error. An empty file passes and gives an empty list, while a repeated word ends the process
    // in add.
    if (!in.eof() || in.bad()) {
        clear();
        return false;
    }
    set(words);
    return true;
}

std::ostream& operator<<(std::ostream& out, const FIL_ChannelList_c& list)
{
    out << '[';
    for (int k = 0; k < list.numberOfChannels(); ++k) out << (k ? " \"" : "\"") << list[k] << '"';
    return out << ']';
}
