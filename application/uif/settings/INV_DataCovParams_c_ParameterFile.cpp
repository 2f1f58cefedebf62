// Readers of the [Cov] and [SAM] keys into the covariance and SAM settings records.
// Words with a name table must be one of its names; windows are pairs of integers;
// channel lists are names in the text after the key or 21-byte records of a binary file.
// Values are taken as they stand, in the units the records state: windows as sample
// indices, noise values and an absolute regularisation in the data's unit squared (V² for
// EEG, T² for MEG), a regularisation under noise control as a dimensionless factor.
#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"

#include "application/uif/settings/UIF_ParameterValues.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

int indexOf(const std::string& name, const std::string* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (names[i] == name) return i;
    return -1;
}

/// The index of key's word in names: 0 when the key is missing; error text for an
/// unknown or overlong word.
std::string readNamed(FIL_IOEngine_c& file, const std::string& key, const std::string* names, int count, int& index)
{
    std::string word;
    switch (uif_readWord(file, key, word)) {
    case UIF_WordRead::missing: index = 0; return std::string();
    case UIF_WordRead::overlong: return uif_overlongWordText(key);
    case UIF_WordRead::read: break;
    }
    const int found = indexOf(word, names, count);
    if (found < 0) return "Error in parameter file: '" + key + "': Unkown value '" + word + "'.";
    index = found;
    return std::string();
}

/// Two integers a, b give [a, b] with negative a as 0 and negative b as unbounded; a
/// missing key or an incomplete pair gives the empty window.
void readWindow(FIL_IOEngine_c& file, const std::string& key, DAT_IndexInterval_c& window)
{
    CON_Vector_t<int> pair(2, 0);
    const UIF_ListKey where = uif_findList(file, key);
    if (where.present && uif_readListValues(file, where, pair)) window.setNonNegFirstLast(pair[0], pair[1]);
    else window.setEmpty();
}

bool readBool(FIL_IOEngine_c& file, const std::string& key)
{
    int value = 0;
    return uif_readInt(file, key, value) ? value != 0 : true;
}

/// Appends name; a name given twice ends the run as the channel list itself would.
void appendChannel(FIL_ChannelList_c& list, const std::string& name)
{
    if (list.contains(name)) {
        std::cerr << FIL_ChannelList_c::fatalReport("FIL_ChannelList_c::set_next_channelName()",
                                                    "Channel names must be unique.")
                  << std::flush;
        throw UIF_ParameterFileStop{1};
    }
    list.set_next_channelName(name);
}

enum { nameWidth = 20, nameRecord = 21 };

std::string readChannels(FIL_IOEngine_c& file, const std::string& countKey, const std::string& listKey,
                         FIL_ChannelList_c& list)
{
    int n = 0;
    if (!uif_readInt(file, countKey, n) || n <= 0) {
        list.allocate(0);
        return std::string();
    }
    const std::string missing = "Error in parameter file: Missing key '" + listKey + "'.";
    const UIF_ListKey where = uif_findList(file, listKey);
    if (!where.present) return missing;
    std::FILE* body = nullptr;
    if (where.inBinaryFile) {
        if (where.fileBytes < static_cast<uint64_t>(n) * nameRecord) return missing;
        body = OpenReadBin(where.path);
        if (!body) return missing;
    }
    list.allocate(0);
    // Room for the names the file can hold at most: the count itself is not trusted.
    list.set_expected_numberOfChannels(std::min(n, 4096));
    UIF_WordCursor cursor(file);
    for (int i = 0; i < n; ++i) {
        std::string name;
        if (body) {
            char record[nameRecord] = {};
            if (std::fread(record, 1, nameRecord, body) != nameRecord) break;  // size checked above
            name.assign(record, std::find(record, record + nameWidth, '\0'));
        } else if (!cursor.next(name, nameWidth)) {
            name.clear();
        }
        try {
            appendChannel(list, name);
        } catch (...) {
            if (body) std::fclose(body);
            throw;
        }
    }
    if (body) std::fclose(body);
    return std::string();
}

/// A predetermined noise type needs its value; other types take it when present.
std::string readNoiseValue(FIL_IOEngine_c& file, const std::string& valueKey, const std::string& typeKey,
                           INV_NoiseTypes::noiseTypeT type, double& value)
{
    if (uif_readDouble(file, valueKey, value) || type != INV_NoiseTypes::predetermined_value) return std::string();
    return "Error in parameter file: '" + valueKey + "' is mandatory if '" + typeKey + "' is set to '" +
           INV_NoiseTypes::noiseTypeNames[INV_NoiseTypes::predetermined_value] + "'.";
}

}  // namespace

std::string INV_DataCovParams_c::read_from_parameterFile(
    FIL_IOEngine_c& file, const std::string& activeWinKey, const std::string& controlWinKey,
    const std::string& covTypeKey, const std::string& eegReferenceKey, const std::string& goodCountKey,
    const std::string& goodListKey, const std::string& badCountKey, const std::string& badListKey,
    const std::string& regValueKey, const std::string& regNoiseCtrlKey, const std::string& noiseTypeActiveKey,
    const std::string& noiseValueActiveKey, const std::string& noiseTypeControlKey,
    const std::string& noiseValueControlKey)
{
    readWindow(file, activeWinKey, active_time_win);
    readWindow(file, controlWinKey, control_time_win);

    int index = 0;
    std::string error = readNamed(file, covTypeKey, covCalcTypeNames, covCalcTypeNames_len, index);
    if (!error.empty()) return error;
    cov_calc_type = static_cast<covCalcTypeT>(index);

    eeg_reference_channel_included = readBool(file, eegReferenceKey);
    if (!(error = readChannels(file, goodCountKey, goodListKey, good_channels)).empty()) return error;
    if (!(error = readChannels(file, badCountKey, badListKey, bad_channels)).empty()) return error;

    if (!uif_readDouble(file, regValueKey, reg_value)) reg_value = -1.0;
    reg_noiseCtrl = readBool(file, regNoiseCtrlKey);

    error = readNamed(file, noiseTypeActiveKey, INV_NoiseTypes::noiseTypeNames, INV_NoiseTypes::noiseTypeNames_len,
                      index);
    if (!error.empty()) return error;
    noiseTypeActive = static_cast<noiseTypeT>(index);
    error = readNoiseValue(file, noiseValueActiveKey, noiseTypeActiveKey, noiseTypeActive, noiseValueActive);
    if (!error.empty()) return error;

    error = readNamed(file, noiseTypeControlKey, INV_NoiseTypes::noiseTypeNames, INV_NoiseTypes::noiseTypeNames_len,
                      index);
    if (!error.empty()) return error;
    noiseTypeControl = static_cast<noiseTypeT>(index);
    return readNoiseValue(file, noiseValueControlKey, noiseTypeControlKey, noiseTypeControl, noiseValueControl);
}

std::string INV_SamParams_c::read_from_parameterFile(FIL_IOEngine_c& file, const std::string& noiseCorrectionKey,
                                                     const std::string& unitKey)
{
    int index = 0;
    std::string error = readNamed(file, noiseCorrectionKey, noiseCorrectionNames, noiseCorrectionNames_len, index);
    if (!error.empty()) return error;
    noise_correction = static_cast<noiseCorrectionT>(index);
    if (!(error = readNamed(file, unitKey, samUnitNames, samUnitNames_len, index)).empty()) return error;
    sam_unit = static_cast<samUnitT>(index);
    return std::string();
}
