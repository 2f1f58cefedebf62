/*
 * Holds the state and the shared steps for handing out measured data trial by trial. A concrete
 * reader has to fill channelList and the counts before selectChannelNames can derive the
 * selection. Its loadTrial begins with beginLoad, which checks the trial and settles the sample
 * range, and then fills trialData if anything remains to be read. Where a common reference is
 * wanted, ensureCommonReference has to run before dataReduction, so that unselected channels still
 * count in the mean.
 */
#include "toolbox/framework/FIL_RefDataReader_c.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FIL_RefDataReader_c::FIL_RefDataReader_c(bool fatal)
    : fatalErrors(fatal),
      maxReadinSize(-1),
      connected(false),
      numberOfChannels(0),
      numberOfSamples(0),
      numberOfTrials(0),
      eegChannels(true),
      commonReference(true),
      commonReferenceThreshold(1e-10),
      firstSample(-1),
      lastSample(-1),
      currentTrial(-1)
{
}

// Starts from the defaults because assignment leaves out the common-reference settings: a copy has
// true and 1e-10 there, whatever other holds.
FIL_RefDataReader_c::FIL_RefDataReader_c(const FIL_RefDataReader_c& other) : FIL_RefDataReader_c(true)
{
    FIL_RefDataReader_c::operator=(other);
}

FIL_RefDataReader_c::~FIL_RefDataReader_c() = default;

// Clears the connection state only. The error mode, maxReadinSize and the common-reference
// settings survive, and trialData keeps its contents.
void FIL_RefDataReader_c::set_default()
{
    errorMessage.clear();
    firstSample = lastSample = currentTrial = -1;
    connected = false;
    numberOfChannels = numberOfSamples = numberOfTrials = 0;
    eegChannels = true;
    channelList.clear();
    selectedChannels.clear();
    selectedIndex.clear();
    stringInfo.clear();
    doubleInfo.clear();
    longInfo.clear();
}

void FIL_RefDataReader_c::set_error(const std::string& function, const std::string& message,
                                    const std::string& file, int line)
{
    if (fatalErrors) UTI_DebugFuncs_c::fatalError(function, message, file, line);
    // The reset clears errorMessage, so the message is stored afterwards. Being virtual, the call
    // also resets the fields of a derived reader.
    set_default();
    errorMessage = message;
}

FIL_RefDataReader_c& FIL_RefDataReader_c::operator=(const FIL_RefDataReader_c& other)
{
    if (this == &other) return *this;
    fatalErrors = other.fatalErrors;
    errorMessage = other.errorMessage;
    maxReadinSize = other.maxReadinSize;
    connected = other.connected;
    numberOfChannels = other.numberOfChannels;
    numberOfSamples = other.numberOfSamples;
    numberOfTrials = other.numberOfTrials;
    channelList = other.channelList;
    eegChannels = other.eegChannels;
    selectedChannels = other.selectedChannels;
    selectedIndex = other.selectedIndex;
    firstSample = other.firstSample;
    lastSample = other.lastSample;
    currentTrial = other.currentTrial;
    trialData = other.trialData;
    stringInfo = other.stringInfo;
    doubleInfo = other.doubleInfo;
    longInfo = other.longInfo;
    return *this;
}

// Leaves trialData alone; the selection takes effect with the next load. With channels Fp1, Cz, Oz
// and a list holding Cz, -1 selects Fp1 and Oz and gives the indices 0 and 2, while +1 selects Cz
// with index 1.
void FIL_RefDataReader_c::selectChannelNames(const FIL_ChannelList_c& list, int posOrNegList)
{
    selectedIndex.clear();
    if (channelList.empty()) {
        selectedChannels.clear();
        return;
    }
    if (posOrNegList != 1 && posOrNegList != -1)
        UTI_DebugFuncs_c::fatalError("FIL_RefDataReader_c::selectChannelNames()",
                                     "Invalid argument posOrNegList: Must be +1 or -1.", __FILE__, __LINE__);
    if (posOrNegList == 1) channelList.restriction(list, selectedChannels);
    else channelList.remove(list, selectedChannels);
    for (int k = 0; k < selectedChannels.numberOfChannels(); ++k)
        selectedIndex.push_back(channelList[selectedChannels[k]]);
}

bool FIL_RefDataReader_c::beginLoad(const char* function, long trial, long first, long last)
{
    if (!connected) UTI_DebugFuncs_c::fatalError(function, "No file connection established.", __FILE__, __LINE__);
    if (trial < 0 || trial >= numberOfTrials)
        UTI_DebugFuncs_c::fatalError(function, "Trial index out of bounds.", __FILE__, __LINE__);
    currentTrial = trial;
    firstSample = std::max(first, 0L);
    // A negative or too large end means the last sample: of 100 samples, -1 and 150 both give 99.
    // A start beyond the end, such as 1 with 0, gives an empty result.
    lastSample = (last >= 0 && last < numberOfSamples) ? last : numberOfSamples - 1;
    if (firstSample > lastSample || selectedIndex.empty()) {
        trialData.clear();
        return false;
    }
    return true;
}

bool FIL_RefDataReader_c::loadTrial(long trial, const DAT_IndexInterval_c& interval)
{
    const long f = interval.first(), l = interval.last();
    // The pair 1, 0 stands for an empty range. An interval that ends before sample 0 needs it too,
    // because beginLoad would read its negative end as "up to the last sample".
    if (interval.empty() || l < 0) return loadTrial(trial, 1, 0);
    return loadTrial(trial, std::max(f, 0L), l);
}

// Works column by column, with channels as rows: the values 1, 2, 6 have the mean 3 and become -2,
// -1, 3. Columns at or below the threshold get a mean of zero, so the final loop can subtract from
// whole rows without testing again.
long FIL_RefDataReader_c::ensureCommonReference(double threshold)
{
    const unsigned rows = trialData.height(), columns = trialData.length();
    if (rows == 0 || columns == 0) return 0;
    std::vector<double> mean(columns, 0.0);
    for (unsigned r = 0; r < rows; ++r) {
        const double* row = trialData.rowdata(static_cast<int>(r));
        for (unsigned c = 0; c < columns; ++c) mean[c] += row[c];
    }
    long changed = 0;
    for (unsigned c = 0; c < columns; ++c) {
        mean[c] /= rows;
        if (std::fabs(mean[c]) > threshold) ++changed;
        else mean[c] = 0.0;  // also a NaN mean: the column stays as it is
    }
    if (changed == 0) return 0;
    for (unsigned r = 0; r < rows; ++r) {
        double* row = trialData.rowdata(static_cast<int>(r));
        for (unsigned c = 0; c < columns; ++c) row[c] -= mean[c];
    }
    return changed;
}

void FIL_RefDataReader_c::dataReduction(CON_Matrix_t<double>& data) const
{
    // The selection is a part of channelList, so equal counts mean that no channel was left out.
    if (channelList.numberOfChannels() == selectedChannels.numberOfChannels()) return;
    if (selectedIndex.empty() || data.length() == 0) {
        data.clear();
        return;
    }
    CON_Matrix_t<double> reduced;
    // Row k of the result is row selectedIndex[k] of data. This holds only if data has one row for
    // each entry of channelList, in that order.
    FIL_ChannelList_c::reorder_with_oiMap(data, reduced, selectedIndex);
    data = std::move(reduced);
}
