// Trials of Ezu measurement files, one file per trial: listed in a master file (one
// trial-file name per line, relative to the master file's folder) or a single file as
// the only trial. Later trial files must match the first in their counts and time axis;
// they may order their channels differently, hold more of them and use another unit.
#ifndef FRAMEWORK_FIL_REFDATAREADERMULTIFILEEZU_C_H
#define FRAMEWORK_FIL_REFDATAREADERMULTIFILEEZU_C_H

#include "toolbox/framework/FIL_ChannelListWrapper_c.h"
#include "toolbox/fileio/FIL_EzuMeasurementFile_c.h"
#include "toolbox/framework/FIL_RefDataReader_c.h"

#include <string>
#include <vector>

class FIL_RefDataReaderMultiFileEzu_c : public FIL_RefDataReader_c {
public:
    /// A master-file line holds at most this many characters, its line feed included.
    enum { maxLineLength = 1023 };

    explicit FIL_RefDataReaderMultiFileEzu_c(bool fatalErrors);
    FIL_RefDataReaderMultiFileEzu_c(const FIL_RefDataReaderMultiFileEzu_c& other);

    void set_default() override;
    ~FIL_RefDataReaderMultiFileEzu_c() override = default;
    /// Always fatal unless other is a reader of this type.
    FIL_RefDataReaderMultiFileEzu_c& operator=(const FIL_RefDataReader_c& other) override;
    /// Reads are not bounded: does nothing and returns false.
    bool setMaxReadinSize(long size) override;
    bool loadTrial(long trial, long first, long last) override;
    using FIL_RefDataReader_c::loadTrial;
    virtual FIL_RefDataReaderMultiFileEzu_c& operator=(const FIL_RefDataReaderMultiFileEzu_c& other);

    /// Connects to the trials of a master file; the first trial is left loaded.
    bool connect_to_ezu_file_collection(const std::string& masterFileName, FIL_ChannelListWrapper_c channelConfig,
                                        bool restrictChannels);
    /// Connects to one file as the only trial; the trial is left loaded.
    bool connect_to_single_trial_ezu_file(const std::string& fileName, FIL_ChannelListWrapper_c channelConfig,
                                          bool restrictChannels);

    double startTime;
    double stopTime;
    double sampleTime;
    long numberOfPositions;
    std::vector<std::string> trialFileNames;

private:
    bool connect(FIL_ChannelListWrapper_c& channelConfig, bool restrictChannels);
    bool read_master_file(const std::string& masterFileName);
    /// Reads one trial file; channelConfig is given for the first file of a connection.
    bool read_referenceData(const std::string& fileName, FIL_ChannelListWrapper_c* channelConfig,
                            bool restrictChannels);
    /// The parsed items of fileName: parsed once while the same file is asked for again.
    const FIL_EzuMeasurementFile_c* parsed(const std::string& fileName);
    bool fail(const std::string& message, int line);

    std::string parsedFileName;  // file of parsedFile, "" when none is held
    FIL_EzuMeasurementFile_c parsedFile;
};

#endif
