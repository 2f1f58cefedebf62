/*
 * Serves trials stored one per Ezu file. The two public connect operations reset the reader, fill
 * trialFileNames from a master file or from one given name, and read the first file. That read
 * fixes the counts, the time axis and the channel list to which later files are held. loadTrial
 * then leaves the wanted sample range in the base-class fields, where read_referenceData picks it
 * up, so one method serves both the connection and later loads. Failures go through set_error,
 * which outside fatal mode resets the whole reader, so a failed load also ends the connection.
 */
#include "toolbox/framework/FIL_RefDataReaderMultiFileEzu_c.h"

#include "toolbox/fileio/FIL_RepeatedLabel.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const char* const readName = "FIL_RefDataReaderMultiFileEzu_c::read_referenceData()";
const char* const masterName = "FIL_RefDataReaderMultiFileEzu_c::read_master_file()";

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

/// "Unknown unit 'mA' (ASCII code: 0x6d 0x41)".
std::string unknownUnit(const std::string& word)
{
    std::string text = "Unknown unit '" + word + "' (ASCII code:";
    // Unsigned bytes matter: plain char may be signed, and a byte such as 0xb5 would then print as
    // 0xffffffb5. Each piece has five characters plus the terminator, so it fits into hex.
    for (unsigned char byte : word) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02x", byte);
        text += hex;
    }
    return text + ")";
}

}  // namespace

FIL_RefDataReaderMultiFileEzu_c::FIL_RefDataReaderMultiFileEzu_c(bool fatal)
    : FIL_RefDataReader_c(fatal), startTime(-1.0), stopTime(-1.0), sampleTime(-1.0), numberOfPositions(-1)
{
}

// Delegating first gives defaults to the base-class settings that assignment leaves out; the
// assignment then replaces the temporary fatal mode by that of other.
FIL_RefDataReaderMultiFileEzu_c::FIL_RefDataReaderMultiFileEzu_c(const FIL_RefDataReaderMultiFileEzu_c& other)
    : FIL_RefDataReaderMultiFileEzu_c(true)
{
    *this = other;
}

void FIL_RefDataReaderMultiFileEzu_c::set_default()
{
    FIL_RefDataReader_c::set_default();
    // -1 marks values not read yet; a connection overwrites them from its first file.
    startTime = stopTime = sampleTime = -1.0;
    numberOfPositions = -1;
    trialFileNames.clear();
    // Dropping the held file makes the next connection read from disk again, even for the same
    // name.
    parsedFileName.clear();
    parsedFile = FIL_EzuMeasurementFile_c();
}

FIL_RefDataReaderMultiFileEzu_c& FIL_RefDataReaderMultiFileEzu_c::operator=(const FIL_RefDataReader_c& other)
{
    const auto* same = dynamic_cast<const FIL_RefDataReaderMultiFileEzu_c*>(&other);
    // The pointer is dereferenced below, so this call must not return.
    if (!same)
        UTI_DebugFuncs_c::fatalError("FIL_RefDataReaderMultiFileEzu_c::operator=(const FIL_RefDataReader_c &)",
                                     "Type of other must be FIL_RefDataReaderMultiFileEzu_c.", __FILE__, __LINE__);
    return *this = *same;
}

FIL_RefDataReaderMultiFileEzu_c& FIL_RefDataReaderMultiFileEzu_c::operator=(
    const FIL_RefDataReaderMultiFileEzu_c& other)
{
    if (this == &other) return *this;
    FIL_RefDataReader_c::operator=(other);
    startTime = other.startTime;
    stopTime = other.stopTime;
    sampleTime = other.sampleTime;
    numberOfPositions = other.numberOfPositions;
    trialFileNames = other.trialFileNames;
    parsedFileName.clear();  // the copy parses again when it needs a file
    return *this;
}

bool FIL_RefDataReaderMultiFileEzu_c::setMaxReadinSize(long) { return false; }

// Reports under the name of read_referenceData with the caller's line, and returns false so that a
// check can end in one return statement. Outside fatal mode the reset has by then cleared
// trialFileNames and the parsed file, so nothing that refers to them may be used after the call.
bool FIL_RefDataReaderMultiFileEzu_c::fail(const std::string& message, int line)
{
    set_error(readName, message, __FILE__, line);
    return false;
}

bool FIL_RefDataReaderMultiFileEzu_c::connect_to_ezu_file_collection(const std::string& masterFileName,
                                                                     FIL_ChannelListWrapper_c channelConfig,
                                                                     bool restrictChannels)
{
    // The reset has to come first, since it would wipe the trial names and the trial count set by
    // the next step.
    set_default();
    if (!read_master_file(masterFileName)) return false;
    return connect(channelConfig, restrictChannels);
}

bool FIL_RefDataReaderMultiFileEzu_c::connect_to_single_trial_ezu_file(const std::string& fileName,
                                                                       FIL_ChannelListWrapper_c channelConfig,
                                                                       bool restrictChannels)
{
    set_default();
    numberOfTrials = 1;
    trialFileNames = {fileName};
    return connect(channelConfig, restrictChannels);
}

// Expects at least one entry in trialFileNames, which both callers ensure. The connected flag is
// set last, so a failed first read leaves the reader unconnected.
bool FIL_RefDataReaderMultiFileEzu_c::connect(FIL_ChannelListWrapper_c& channelConfig, bool restrictChannels)
{
    currentTrial = 0;
    // The range 0 to -1 asks for the whole trial, because the number of samples is known only
    // after the file has been parsed.
    firstSample = 0;
    lastSample = -1;
    if (!read_referenceData(trialFileNames[0], &channelConfig, restrictChannels)) return false;
    numberOfChannels = trialData.height();
    doubleInfo["startTime"] = startTime;
    doubleInfo["stopTime"] = stopTime;
    doubleInfo["sampleTime"] = sampleTime;
    lastSample = numberOfSamples - 1;
    // Removing an empty list selects every channel. This must follow the read, which fills
    // channelList; without the resulting selectedIndex, beginLoad would treat each load as empty.
    selectChannelNames(FIL_ChannelList_c(), -1);
    connected = true;
    return true;
}

bool FIL_RefDataReaderMultiFileEzu_c::read_master_file(const std::string& masterFileName)
{
    const size_t slash = masterFileName.rfind('/');
    // The slash is kept: "/data/run/list.txt" gives "/data/run/", and its entry "t1.ref" becomes
    // "/data/run/t1.ref".
    const std::string folder = slash == std::string::npos ? "./" : masterFileName.substr(0, slash + 1);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(masterFileName.c_str(), "r"), &std::fclose);
    if (!file) {
        set_error(masterName, "Cannot open file " + quoted(masterFileName) + ".", __FILE__, __LINE__);
        return false;
    }
    std::vector<std::string> names;
    std::string line;
    bool blank = true;
    // Closes one line and prepares the next. Lines that are empty or hold only spaces and tabs
    // name no trial; other lines keep their surrounding blanks as part of the name.
    auto endLine = [&] {
        if (!blank) names.push_back(folder + line);
        line.clear();
        blank = true;
    };
    for (int c; (c = std::getc(file.get())) != EOF;) {
        if (c == '\n') {
            endLine();
            continue;
        }
        // The characters so far and a line feed after them must fit; a last line
        // without a line feed may use that place for one more character.
        if (line.size() + 1 >= maxLineLength) {
            // With the limit of 1023, a line of 1022 characters plus line feed passes, and a
            // 1023rd character is accepted only if the file ends right after it. Consuming the
            // next character does no harm, since finding one is an error anyway.
            const int next = std::getc(file.get());
            if (next != EOF || line.size() + 1 > maxLineLength) {
                set_error(masterName,
                          "Invalid format of file " + quoted(masterFileName) +
                              ": Line too long (max length including line separator " +
                              std::to_string(maxLineLength) + ").",
                          __FILE__, __LINE__);
                return false;
            }
        }
        line += static_cast<char>(c);
        if (c != ' ' && c != '\t') blank = false;
    }
    // getc returns EOF for a read error as well as at the end of the file; without this check a
    // partly read list would pass as complete.
    if (std::ferror(file.get())) {
        set_error(masterName, "Cannot read from file " + quoted(masterFileName) + ".", __FILE__, __LINE__);
        return false;
    }
    // Picks up a last line that has no line feed. After a final line feed the line is empty and
    // adds nothing.
    endLine();
    if (names.empty()) {
        set_error(masterName, "Empty dataset. No trials found in " + quoted(masterFileName) + ".", __FILE__,
                  __LINE__);
        return false;
    }
    // The members change only once the whole list is accepted. numberOfTrials must equal the size
    // of trialFileNames, because loadTrial uses an index checked only against that count.
    trialFileNames = names;
    numberOfTrials = static_cast<long>(names.size());
    return true;
}

bool FIL_RefDataReaderMultiFileEzu_c::loadTrial(long trial, long first, long last)
{
    // False means there is nothing to read and trialData is already cleared, which counts as
    // success.
    if (!beginLoad("FIL_RefDataReaderMultiFileEzu_c::loadTrial()", trial, first, last)) return true;
    // The null configuration marks a later file, even when trial 0 is requested again, so the file
    // is compared with the values kept from the connection.
    return read_referenceData(trialFileNames[static_cast<size_t>(trial)], nullptr, false);
}

// Holds one file, so loading several sample ranges of the same trial parses it once. A change on
// disk goes unnoticed until another file is parsed or the reader is reset. The returned pointer
// refers to the member and its contents last only until then; null means the read failed.
const FIL_EzuMeasurementFile_c* FIL_RefDataReaderMultiFileEzu_c::parsed(const std::string& fileName)
{
    if (!parsedFileName.empty() && parsedFileName == fileName) return &parsedFile;
    // Cleared before the read, so that a failure cannot leave the old name standing for altered
    // contents.
    parsedFileName.clear();
    if (!parsedFile.read(fileName)) return nullptr;
    parsedFileName = fileName;
    return &parsedFile;
}

// Checks the counts, time axis, unit, names and sample range before it touches the values. A given
// channelConfig means the first file, whose counts, time axis and channels are stored; otherwise
// they are compared with the stored ones. The result in trialData has one row per channel and one
// column per sample.
bool FIL_RefDataReaderMultiFileEzu_c::read_referenceData(const std::string& fileName,
                                                         FIL_ChannelListWrapper_c* channelConfig,
                                                         bool restrictChannels)
{
    const FIL_EzuMeasurementFile_c* file = parsed(fileName);
    const std::string name = quoted(fileName);
    if (!file) return fail("Cannot open reference data file: " + name + ".", __LINE__);
    if (!file->hasPositions)
        return fail("Missing entry for \"NumberPositions=\" in reference data file " + name + ".", __LINE__);
    if (!file->hasTimeSteps)
        return fail("Missing entry for \"NumberTimeSteps=\" in reference data file " + name + ".", __LINE__);
    if (file->positions < 0)
        return fail("Invalid entry for \"NumberPositions=\" in reference data file " + name + ".", __LINE__);
    if (file->timeSteps < 0)
        return fail("Invalid entry for \"NumberTimeSteps=\" in reference data file " + name + ".", __LINE__);
    const std::string mismatch = file->countMismatch();
    if (!mismatch.empty()) return fail("Reference data file " + name + ": " + mismatch + ".", __LINE__);

    const bool firstFile = channelConfig != nullptr;
    const long positions = file->positions, samples = file->timeSteps;
    if (firstFile) {
        numberOfPositions = positions;
        numberOfSamples = samples;
    } else if (positions != numberOfPositions || samples != numberOfSamples) {
        return fail("Reference data file " + name +
                        " is incompatible to previous read reference data file (\"NumberPositions=\" / "
                        "\"NumberTimeSteps=\").",
                    __LINE__);
    }

    // These values stand for a file without a time axis, so such files match each other. Later
    // files are compared exactly, with no tolerance.
    double start = 0.0, step = 1.0, stop = 0.0;
    if (file->hasTimeAxis) FIL_EzuMeasurementFile_c::parseTimeSteps(file->timeAxis, start, step, stop);
    if (firstFile) {
        startTime = start;
        sampleTime = step;
        stopTime = stop;
    } else if (!(start == startTime && step == sampleTime && stop == stopTime)) {
        return fail("Reference data file " + name + " is incompatible to previous read reference data file (\"TimeSteps\").",
                    __LINE__);
    }

    // Applies when the file names no unit: a value of 50 becomes 5e-5. The factor is worked out
    // for each file, which brings trials in different units to one scale.
    double factor = 1e-6;
    if (file->hasUnit && !FIL_EzuMeasurementFile_c::unitFactor(file->unit, factor))
        return fail(unknownUnit(file->unit) + " found in " + name + ".", __LINE__);

    // The file's channel names: the first eight characters of each label. Channels are
    // matched to the configuration by them, so two channels may not carry one name.
    FIL_ChannelList_c fileChannels;
    if (file->hasLabels) {
        // Positions beyond the end of the label list get an empty name, so name k stays with file
        // row k. The cut can itself create repeats: "Electrode1" and "Electrode2" both become
        // "Electrod", and the file is refused.
        std::vector<std::string> names;
        for (long k = 0; k < positions; ++k)
            names.push_back(k < static_cast<long>(file->labels.size()) ? file->labels[static_cast<size_t>(k)].substr(0, 8)
                                                                       : "");
        const FIL_RepeatedLabel repeat = FIL_findRepeatedLabel(names);
        if (repeat.found()) return fail("Reference data file " + name + ": " + repeat.reason() + ".", __LINE__);
        for (const std::string& channel : names) fileChannels.set_next_channelName(channel);
    }

    const long f = std::max(firstSample, 0L);
    if (f >= samples) return fail("Empty sample range (invalid start value): " + name + ".", __LINE__);
    long l = lastSample;
    // A negative or too large end means the last sample: with 100 samples, -1 and 250 both give
    // 99.
    if (l < 0 || l >= samples - 1) l = samples - 1;
    if (l < f) return fail("Empty sample range (invalid stop value): " + name + ".", __LINE__);
    // Settled by the first file's configuration; later loads have none and rely on the stored
    // value.
    if (firstFile) eegChannels = channelConfig->isEEG();

    if (!file->hasValues) return fail("Cannot read trial data: " + name + ".", __LINE__);
    // Column 0 holds sample f: the range 10 to 19 gives ten columns, with sample 12 in column 2.
    CON_Matrix_t<double> data(positions, l - f + 1, 0.0);
    for (long c = 0; c < positions; ++c) {
        double* row = data.rowdata(static_cast<int>(c));
        for (long s = f; s <= l; ++s) row[s - f] = file->value(static_cast<int>(c), static_cast<int>(s)) * factor;
    }

    const bool reference = eegChannels && commonReference;
    std::vector<int> rows;  // file row of each output row
    if (firstFile) {
        if (channelConfig->isEmpty()) {
            // With no configured channels the file's own names and order become the reader's, so
            // the rows need no reordering.
            channelList = fileChannels;
            trialData = std::move(data);
        } else {
            channelConfig->to_channelListT(channelList);
            if (channelList.empty())
                return fail("Invalid channel configuration: List of valid channels is empty.", __LINE__);
            // Gives each configured channel its file row, or -1 if the file lacks it: Cz, Oz, Fz
            // against a file with Fz, Cz yields 1, -1, 0.
            channelList.calcExternalIndex(fileChannels, rows);
            const long missing = std::count(rows.begin(), rows.end(), -1);
            if (missing > 0 && restrictChannels) {
                // Absent channels leave both the list and the configuration. The rows are then
                // computed again, because the old map still counts the dropped channels; in the
                // example Cz, Fz remain with rows 1, 0.
                channelList.restriction(rows);
                channelConfig->restriction(channelList);
                channelList.calcExternalIndex(fileChannels, rows);
                if (channelList.empty())
                    return fail("Incompatible sets of channel names found for channel configuration and reference data (" +
                                    name + ").",
                                __LINE__);
            } else if (missing > 0) {
                return fail("Reference file (" + name + ") incompatible to channel configuration: Missing channels.",
                            __LINE__);
            }
            FIL_ChannelList_c::reorder_with_oiMap(data, trialData, rows);
        }
        if (reference) ensureCommonReference(commonReferenceThreshold);
        return true;
    }

    // A later file: the rows by name, in the order of the first file's channels.
    const FIL_ChannelList_c& wanted = reference ? channelList : selectedChannels;
    for (int k = 0; k < wanted.numberOfChannels(); ++k) {
        const int row = fileChannels[wanted[k]];
        if (row < 0)
            return fail("Reference data file " + name + " is incompatible to previous read reference data file (missing channels).",
                        __LINE__);
        rows.push_back(row);
    }
    FIL_ChannelList_c::reorder_with_oiMap(data, trialData, rows);
    if (reference) {
        ensureCommonReference(commonReferenceThreshold);
        // Must follow the referencing step; up to here the rows are in channelList order, which
        // dataReduction relies on.
        dataReduction(trialData);
    }
    return true;
}
