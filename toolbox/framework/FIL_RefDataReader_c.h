// The reader of measured EEG or MEG data organised in trials of equal length: it hands
// out one trial at a time, cut to a range of samples and to a selection of channels, as
// a matrix of doubles in volts (EEG) or tesla (MEG). Concrete readers open a source
// with their own connect operation and fill trialData in loadTrial.
#ifndef FRAMEWORK_FIL_REFDATAREADER_C_H
#define FRAMEWORK_FIL_REFDATAREADER_C_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/fileio/DAT_IndexInterval_c.h"
#include "toolbox/fileio/FIL_ChannelList_c.h"

#include <map>
#include <string>
#include <vector>

class FIL_RefDataReader_c {
public:
    explicit FIL_RefDataReader_c(bool fatalErrors);
    /// Constructed with fatal errors, then assigned (so it ends with the source's mode).
    FIL_RefDataReader_c(const FIL_RefDataReader_c& other);

    /// Back to the unconnected state.
    virtual void set_default();
    /// Fatal report when fatalErrors is set; otherwise reset and keep the message.
    virtual void set_error(const std::string& function, const std::string& message, const std::string& file,
                           int line);
    virtual ~FIL_RefDataReader_c();
    /// Copies every field except commonReference and commonReferenceThreshold.
    virtual FIL_RefDataReader_c& operator=(const FIL_RefDataReader_c& other);
    virtual bool setMaxReadinSize(long size) = 0;
    /// posOrNegList +1 keeps exactly the channels list names, -1 all but those.
    virtual void selectChannelNames(const FIL_ChannelList_c& list, int posOrNegList);
    /// Loads samples first ... last of trial into trialData (see the contract below).
    virtual bool loadTrial(long trial, long first, long last) = 0;
    virtual bool loadTrial(long trial, const DAT_IndexInterval_c& interval);

    /// Subtracts from every sample whose channel mean exceeds threshold in magnitude
    /// that mean; returns the number of samples changed.
    long ensureCommonReference(double threshold);
    /// Reduces a matrix whose rows follow channelList to the selected rows.
    void dataReduction(CON_Matrix_t<double>& data) const;

    bool fatalErrors;
    std::string errorMessage;
    long maxReadinSize;
    bool connected;
    long numberOfChannels;
    long numberOfSamples;
    long numberOfTrials;
    FIL_ChannelList_c channelList;
    bool eegChannels;
    FIL_ChannelList_c selectedChannels;
    std::vector<int> selectedIndex;
    bool commonReference;
    double commonReferenceThreshold;
    long firstSample;
    long lastSample;
    long currentTrial;
    CON_Matrix_t<double> trialData;
    std::map<std::string, std::string> stringInfo;
    std::map<std::string, double> doubleInfo;
    std::map<std::string, long> longInfo;

protected:
    /// Steps 1 to 4 of every loadTrial: the misuse checks (always fatal), the sample
    /// range and the empty result. True when trialData still has to be filled.
    bool beginLoad(const char* function, long trial, long first, long last);
};

#endif
