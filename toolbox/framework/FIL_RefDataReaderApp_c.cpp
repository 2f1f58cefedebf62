/*
 * Reads an APP file in two stages. Connecting parses the header into layout fields, checks the
 * caller's channel configuration against it and selects channels; loading then computes byte
 * positions from those fields and fills trialData with scaled samples. The file is opened anew for
 * each load, so no stream position is carried between calls. Selecting channels sets the index and
 * the channel range that the next load uses, except that common-referenced EEG reads every channel
 * first and is reduced afterwards. Failures are reported through set_error and a false return,
 * while misuse by the caller goes to fatalError.
 */
#include "toolbox/framework/FIL_RefDataReaderApp_c.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const connectName = "FIL_RefDataReaderApp_c::connect_to_app_file()";
const char* const fillName = "FIL_RefDataReaderApp_c::fill_trial_data()";

/// Closes a stream when it leaves scope.
struct FileCloser {
    // May be null after a failed open or an early close; the destructor tests for it because
    // fclose must not be given a null stream.
    std::FILE* file;
    ~FileCloser()
    {
        if (file) std::fclose(file);
    }
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Goes through uint16_t to int16_t to recover the sign: bytes FF FE give 0xFFFE, which becomes -2.
double bigEndianShort(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

// Assembles the bits by shifts, so the host's byte order does not matter, and copies them with
// memcpy because a pointer cast would break the aliasing rules. Bytes 3F 80 00 00 give 1.0.
double bigEndianFloat(const unsigned char* p)
{
    const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

FIL_RefDataReaderApp_c::FIL_RefDataReaderApp_c(bool fatal)
    : FIL_RefDataReader_c(fatal),
      dataOffset(-1),
      scaleFactor(1.0),
      shortSamples(false),
      firstReadChannel(0),
      endReadChannel(0)
{
    UTI_ByteOrder_c::getNativeFormat();
}

// Delegates first so that the fields hold defined values before the assignment replaces them.
FIL_RefDataReaderApp_c::FIL_RefDataReaderApp_c(const FIL_RefDataReaderApp_c& other) : FIL_RefDataReaderApp_c(true)
{
    *this = other;
}

void FIL_RefDataReaderApp_c::set_default()
{
    FIL_RefDataReader_c::set_default();
    fileName.clear();
    // An offset of -1 stands for no header read; fill_trial_data refuses negative offsets.
    dataOffset = -1;
    scaleFactor = 1.0;
    shortSamples = false;
    fileIndex.clear();
    firstReadChannel = endReadChannel = 0;
}

FIL_RefDataReaderApp_c& FIL_RefDataReaderApp_c::operator=(const FIL_RefDataReader_c& other)
{
    const auto* app = dynamic_cast<const FIL_RefDataReaderApp_c*>(&other);
    if (!app)
        UTI_DebugFuncs_c::fatalError("FIL_RefDataReaderApp_c::operator=(const FIL_RefDataReader_c &)",
                                     "Type of other must be FIL_RefDataReaderApp_c.", __FILE__, __LINE__);
    // Relies on fatalError not returning, since app is null in that case.
    return *this = *app;
}

// Copying the name and the layout fields is enough to read the same file, because no open stream
// belongs to the reader.
FIL_RefDataReaderApp_c& FIL_RefDataReaderApp_c::operator=(const FIL_RefDataReaderApp_c& other)
{
    if (this == &other) return *this;
    FIL_RefDataReader_c::operator=(other);
    fileName = other.fileName;
    dataOffset = other.dataOffset;
    scaleFactor = other.scaleFactor;
    shortSamples = other.shortSamples;
    fileIndex = other.fileIndex;
    firstReadChannel = other.firstReadChannel;
    endReadChannel = other.endReadChannel;
    return *this;
}

bool FIL_RefDataReaderApp_c::setMaxReadinSize(long size)
{
    maxReadinSize = size < 0 ? -1 : size;
    return true;
}

bool FIL_RefDataReaderApp_c::readMSBshort(std::FILE* file, short& word)
{
    unsigned char bytes[2];
    if (std::fread(bytes, 1, 2, file) != 2) {
        set_error("FIL_RefDataReaderApp_c::readMSBshort()",
                  "I/o error. Cannot read from *.app file " + quoted(fileName) + ".", __FILE__, __LINE__);
        return false;
    }
    word = static_cast<short>(bigEndianShort(bytes));
    return true;
}

bool FIL_RefDataReaderApp_c::connect_to_app_file(const std::string& name, FIL_ChannelListWrapper_c channelConfig)
{
    set_default();
    // Must follow set_default, which clears the name, and precede the first header read, whose
    // error text quotes it.
    fileName = name;
    FileCloser file{std::fopen(name.c_str(), "rb")};
    if (!file.file) {
        set_error(connectName, "Cannot open *.app file " + quoted(name) + ".", __FILE__, __LINE__);
        return false;
    }
    short word[11] = {};
    for (int w = 0; w < 5; ++w)
        if (!readMSBshort(file.file, word[w])) return false;
    dataOffset = word[1];
    scaleFactor = word[2];
    numberOfSamples = word[4];
    if (numberOfSamples == 0) {
        set_error(connectName, "Empty data set (number of sample points = 0): " + quoted(name) + ".", __FILE__,
                  __LINE__);
        return false;
    }
    if (!readMSBshort(file.file, word[5])) return false;
    numberOfTrials = word[5];
    if (numberOfTrials == 0) {
        set_error(connectName, "Empty data set (number of trials = 0): " + quoted(name) + ".", __FILE__, __LINE__);
        return false;
    }
    const short version = word[0];
    // Versions below 2 end at word 7; later ones go on to word 10, which brings in the modality
    // (word 8) and the extra channels (word 9).
    const int lastWord = version >= 2 ? 10 : 7;
    for (int w = 6; w <= lastWord; ++w)
        if (!readMSBshort(file.file, word[w])) return false;
    // With 64 in word 3 and 4 in word 9, a version 2 file has 68 channels; a version 1 file with
    // the same word 3 has 64.
    numberOfChannels = version >= 2 ? long(word[3]) + long(word[9]) : long(word[3]);
    // A scale word of 0 would make every sample infinite or undefined.
    if (word[2] == 0) {
        set_error(connectName, "Invalid scale (0 values per unit) in *.app file " + quoted(name) + ".", __FILE__,
                  __LINE__);
        return false;
    }
    // The header's scale counts values per small unit, and samples are later divided by
    // scaleFactor. For EEG, a scale word of 10 gives 1e7, so a raw 500 becomes 5e-5 V. The MEG
    // branch uses 1e15 to arrive at T, and its samples are floats in any version.
    if (version >= 2 && word[8] == 2) {
        scaleFactor *= 1e15;
        eegChannels = false;
        shortSamples = false;
    } else {
        scaleFactor *= 1e6;
        eegChannels = true;
        shortSamples = version <= 2;
    }
    std::fclose(file.file);
    // Cleared so that FileCloser does not close the stream a second time.
    file.file = nullptr;

    if (channelConfig.isEmpty())
        UTI_DebugFuncs_c::fatalError(connectName, "channelConfig.isEmpty() == true is not allowed.", __FILE__,
                                     __LINE__);
    channelConfig.to_channelListT(channelList);
    if (channelList.empty()) {
        set_error(connectName, "Empty channel configuration.", __FILE__, __LINE__);
        return false;
    }
    // The file carries no names, so an equal count is the only check that the configuration fits;
    // its order has to match the file's.
    if (channelList.numberOfChannels() != numberOfChannels) {
        set_error(connectName, "Channel configuration invalid for " + quoted(name) + ". Wrong number of channels.",
                  __FILE__, __LINE__);
        return false;
    }
    // Runs this class's override, which also prepares fileIndex and the read range; it needs
    // channelList filled.
    selectChannelNames(FIL_ChannelList_c(), -1);
    connected = true;
    return true;
}

void FIL_RefDataReaderApp_c::selectChannelNames(const FIL_ChannelList_c& list, int posOrNegList)
{
    FIL_RefDataReader_c::selectChannelNames(list, posOrNegList);
    fileIndex.clear();
    firstReadChannel = endReadChannel = 0;
    if (selectedIndex.empty()) return;
    channelList.calcExternalIndex(selectedChannels, fileIndex);
    // The range spans the first to the last selected channel, which requires selectedIndex to
    // ascend. A selection of 2, 5 and 7 gives [2, 8), and the unselected channels between are
    // skipped through their -1 entries in fileIndex.
    firstReadChannel = selectedIndex.front();
    endReadChannel = selectedIndex.back() + 1;
}

bool FIL_RefDataReaderApp_c::loadTrial(long trial, long first, long last)
{
    if (!beginLoad("FIL_RefDataReaderApp_c::loadTrial()", trial, first, last)) return true;
    if (!(eegChannels && commonReference))
        return fill_trial_data(fileIndex, firstReadChannel, endReadChannel, selectedChannels.numberOfChannels());

    // EEG: the average reference is taken over every channel of the file.
    const int channels = static_cast<int>(numberOfChannels);
    // An identity index places each file channel in the row of the same number.
    std::vector<int> all(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) all[static_cast<size_t>(c)] = c;
    if (!fill_trial_data(all, 0, channels, channels)) return false;
    // Has to come before the reduction, or channels outside the selection would be missing from
    // the average.
    ensureCommonReference(commonReferenceThreshold);
    dataReduction(trialData);
    return true;
}

// The caller passes its own line number, so the report points at the failing check rather than at
// this helper.
void FIL_RefDataReaderApp_c::ioError(const char* function, const std::string& what, int line)
{
    set_error(function, what, __FILE__, line);
}

bool FIL_RefDataReaderApp_c::fill_trial_data(const std::vector<int>& index, int a, int b, long rows)
{
    FileCloser file{std::fopen(fileName.c_str(), "rb")};
    if (!file.file) {
        ioError(fillName, "Cannot open *.app file " + quoted(fileName) + ".", __LINE__);
        return false;
    }
    // Both sample bounds are inclusive.
    const long count = lastSample - firstSample + 1;
    if (rows < 1 || count <= 0 || a >= b) {
        trialData.clear();
        return true;
    }
    const long z = shortSamples ? 2 : 4;
    const long samples = numberOfSamples;
    const std::string endOfFile = "I/o error (*.app file " + quoted(fileName) + "). Unexpected end of file.";
    auto bytePosition = [&](long channel, long sample) {
        // Gives a byte offset from the start of the file. With dataOffset 22, z 2, 3 channels and
        // 100 samples, trial 1, channel 2, sample 10 lies at 22 + 2 * ((1 * 3 + 2) * 100 + 10) =
        // 1042.
        return long(dataOffset) + z * ((currentTrial * numberOfChannels + channel) * samples + sample);
    };
    // The header's counts are checked against the file before storage is taken: a
    // trial the file does not hold in full fails here, the ones before it still load.
    struct stat info;
    if (fstat(fileno(file.file), &info) != 0 || dataOffset < 0 ||
        bytePosition(b - 1, lastSample) + z > static_cast<long>(info.st_size)) {
        ioError(fillName, endOfFile, __LINE__);
        return false;
    }

    long perRead = b - a;
    if (maxReadinSize >= 0) {
        // One read of n channels spans (n - 1) * samples + count samples, since the last channel
        // needs only the requested window; this solves for the largest n. With 1000 bytes, z 2,
        // count 50 and samples 100, it yields floor(4.5) + 1 = 5 channels, or 900 bytes. At least
        // one channel is always read, even if it exceeds the bound.
        const double fitting = std::floor((double(maxReadinSize) / double(z) - double(count)) / double(samples)) + 1;
        perRead = static_cast<long>(std::min(std::max(fitting, 1.0), double(b - a)));
    }
    std::vector<unsigned char> buffer(static_cast<size_t>(((perRead - 1) * samples + count) * z));
    trialData.allocate(rows, count);

    long bufferFirst = 0, bufferEnd = 0;  // file channels held in the buffer
    for (int c = a; c < b; ++c) {
        const int row = index[static_cast<size_t>(c)];
        // Skipped before any read, so a refill always starts at a wanted channel.
        if (row == -1) continue;
        if (c < bufferFirst || c >= bufferEnd) {
            // The last block may hold fewer channels than perRead, which keeps the read within the
            // range checked against the file size.
            const long channels = std::min(perRead, long(b - c));
            const size_t bytes = static_cast<size_t>(((channels - 1) * samples + count) * z);
            if (fseeko(file.file, static_cast<off_t>(bytePosition(c, firstSample)), SEEK_SET) != 0) {
                ioError(fillName, endOfFile, __LINE__);
                return false;
            }
            if (std::fread(buffer.data(), 1, bytes, file.file) != bytes) {
                if (std::feof(file.file)) ioError(fillName, endOfFile, __LINE__);
                else
                    ioError(fillName, "I/o error. Cannot read trial data from *.app file " + quoted(fileName) + ".",
                            __LINE__);
                return false;
            }
            bufferFirst = c;
            bufferEnd = c + channels;
        }
        // The buffer begins at firstSample of bufferFirst, and neighbouring channels lie a full
        // samples apart in it, not count.
        const unsigned char* in = buffer.data() + (c - bufferFirst) * samples * z;
        double* out = trialData.rowdata(row);
        if (shortSamples)
            for (long s = 0; s < count; ++s) out[s] = bigEndianShort(in + s * z) / scaleFactor;
        else
            for (long s = 0; s < count; ++s) out[s] = bigEndianFloat(in + s * z) / scaleFactor;
    }
    return true;
}
