// Trials of an APP file: a header of big-endian 16-bit words (version, data offset,
// scale, channels, samples, trials, and from version 2 on the modality and extra
// channels) followed by the samples of all trials, trial by trial, channel by channel,
// as big-endian 16-bit integers (EEG up to version 2) or 32-bit floats. The file names
// no channels: the caller's channel configuration names them in file order.
#ifndef FRAMEWORK_FIL_REFDATAREADERAPP_C_H
#define FRAMEWORK_FIL_REFDATAREADERAPP_C_H

#include "toolbox/framework/FIL_ChannelListWrapper_c.h"
#include "toolbox/framework/FIL_RefDataReader_c.h"
#include "toolbox/utilities/UTI_ByteOrder_c.h"

#include <cstdio>
#include <string>
#include <vector>

class FIL_RefDataReaderApp_c : public FIL_RefDataReader_c {
public:
    explicit FIL_RefDataReaderApp_c(bool fatalErrors);
    FIL_RefDataReaderApp_c(const FIL_RefDataReaderApp_c& other);

    void set_default() override;
    ~FIL_RefDataReaderApp_c() override = default;
    /// Always fatal unless other is an APP reader.
    FIL_RefDataReaderApp_c& operator=(const FIL_RefDataReader_c& other) override;
    /// Bytes of one read buffer; a negative size means no bound.
    bool setMaxReadinSize(long size) override;
    void selectChannelNames(const FIL_ChannelList_c& list, int posOrNegList) override;
    bool loadTrial(long trial, long first, long last) override;
    using FIL_RefDataReader_c::loadTrial;
    virtual FIL_RefDataReaderApp_c& operator=(const FIL_RefDataReaderApp_c& other);

    /// Reads the header and names the file's channels from channelConfig.
    bool connect_to_app_file(const std::string& fileName, FIL_ChannelListWrapper_c channelConfig);

    UTI_ByteOrder_c byteOrder;
    std::string fileName;
    short dataOffset;
    double scaleFactor;
    bool shortSamples;
    std::vector<int> fileIndex;
    int firstReadChannel;
    int endReadChannel;

private:
    /// One header word, most significant byte first; false (error reported) when short.
    bool readMSBshort(std::FILE* file, short& word);
    /// Reads the file channels [a, b) whose index entry is not -1 of the current trial
    /// into the rows index names, z bytes a sample.
    bool fill_trial_data(const std::vector<int>& index, int a, int b, long rows);
    void ioError(const char* function, const std::string& what, int line);
};

#endif
