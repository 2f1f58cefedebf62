/*
 * Builds the headers of a GDF file in memory, writes them once, then appends raw records while
 * keeping the header's record count in step with the data. The setters change only the writer's
 * own fields, which createAndWriteHeader encodes, so a later change shows up in the next file and
 * not in the open one. From then on addSamples and close work on one descriptor, fd, which is −1
 * whenever no file is open. Failed data writes, count updates and flushes go through failWrite,
 * which tidies the file and closes it. Nothing here locks, so calls on one writer must not
 * overlap.
 */
#include "realtime/acquisition/headset/GDF_Writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// Spelled as single characters so that no terminating zero is added: sizeof is exactly the 8 bytes
// that encodeHeaders copies.
constexpr char kVersion[8] = {'G', 'D', 'F', ' ', '2', '.', '2', '0'};
constexpr int kMaxChannels = 65534;   // header length N + 1 blocks must fit 16 bits
constexpr size_t kLabelSize = 16;

// Little-endian stores into a byte buffer, whatever the machine's byte order.
void putLE(unsigned char* at, uint64_t value, int bytes)
{
    // Lowest byte first: 258 stored in 2 bytes becomes 2, 1.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void putDouble(unsigned char* at, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLE(at, bits, 8);
}

void putFloat(unsigned char* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLE(at, bits, 4);
}

// Writes all n bytes, going on after short writes: the count written, fewer than n only
// after a failure (errno tells which).
size_t writeFully(int fd, const void* data, size_t n)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t written = ::write(fd, bytes + done, n - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            // An interrupted call wrote nothing, so the same range is tried again.
            continue;
        } else {
            // A return of 0 sets no errno; EIO gives the caller a reason to report, and leaving
            // the loop keeps it from spinning.
            if (written == 0) errno = EIO;
            break;
        }
    }
    return done;
}

// Not affected by changes to the wall clock, so the flush interval in addSamples survives a clock
// adjustment.
int64_t monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

}  // namespace

int getSizeAndRangeByType(uint32_t type, double& minimum, double& maximum)
{
    switch (type) {
    case GDF_INT8: minimum = -128.0; maximum = 127.0; return 1;
    case GDF_UINT8: minimum = 0.0; maximum = 255.0; return 1;
    case GDF_INT16: minimum = -32768.0; maximum = 32767.0; return 2;
    case GDF_UINT16: minimum = 0.0; maximum = 65535.0; return 2;
    case GDF_INT32: minimum = -2147483648.0; maximum = 2147483647.0; return 4;
    case GDF_UINT32: minimum = 0.0; maximum = 4294967295.0; return 4;
    case GDF_INT64: minimum = -9223372036854775808.0; maximum = 9223372036854775807.0; return 8;
    // A double holds 53 significant bits, so 2^64 − 1 cannot be stored and its nearest double,
    // 2^64, stands here; the upper limit of GDF_INT64 likewise rounds to 2^63.
    case GDF_UINT64: minimum = 0.0; maximum = 18446744073709551616.0; return 8;
    case GDF_FLOAT32: minimum = -3.4028234663852886e+38; maximum = 3.4028234663852886e+38; return 4;
    case GDF_FLOAT64:   // the largest double, 1.79769313486232e+308 to 15 digits
        minimum = -std::numeric_limits<double>::max();
        maximum = std::numeric_limits<double>::max();
        return 8;
    default: minimum = 0.0; maximum = 0.0; return 0;
    }
}

GDF_Writer::GDF_Writer(int nChans, int fSample, uint32_t type)
    : nanValue(std::numeric_limits<float>::quiet_NaN()), nChans(nChans)
{
    double minimum, maximum;
    const int typeSize = getSizeAndRangeByType(type, minimum, maximum);
    if (typeSize == 0) std::fprintf(stderr, "Warning: Invalid GDF type specified in constructor\n");
    const bool channelsFit = nChans >= 1 && nChans <= kMaxChannels;
    // Zero marks a writer that cannot write, either for an unknown type or a bad channel count;
    // createAndWriteHeader and addSamples both test it. Otherwise it is the size of one record: 8
    // channels of GDF_INT16 give 16 bytes.
    bytesPerSample = channelsFit ? typeSize * nChans : 0;

    const int n = channelsFit ? nChans : 0;
    // One 256-byte block for the fixed header and one for each channel; kMaxChannels keeps the sum
    // at 65535 or less, so the cast loses nothing.
    hdr.headerLengthInBlocks = static_cast<uint16_t>(n + 1);
    hdr.durDataRecord[0] = 1;
    hdr.durDataRecord[1] = fSample > 0 ? static_cast<uint32_t>(fSample) : 0;
    hdr.numChannels = static_cast<uint16_t>(n);

    mLabels.resize(n);
    for (int i = 0; i < n; ++i) {
        char label[32];
        std::snprintf(label, sizeof label, "Ch.%03i", i + 1);
        mLabels[i] = label;
    }
    mPhysDimCode.assign(n, 0);
    // Physical and digital limits start out equal, so stored values read back unscaled until a
    // caller sets other limits.
    mPhysMin.assign(n, minimum);
    mPhysMax.assign(n, maximum);
    mDigMin.assign(n, minimum);
    mDigMax.assign(n, maximum);
    mSamplesPerRecord.assign(n, 1);
    mGdfType.assign(n, type);
}

GDF_Writer::~GDF_Writer() { close(); }

void GDF_Writer::setLabel(int i, const std::string& text)
{
    if (i < 0 || i >= static_cast<int>(mLabels.size())) return;
    // The cut keeps the copy in encodeHeaders inside the label's 16 bytes. A shorter label is
    // padded by the zeros already there, and one of 16 characters has no terminator.
    mLabels[i] = text.substr(0, kLabelSize);
}

void GDF_Writer::setPhysDimCode(int i, uint16_t code)
{
    if (i >= 0 && i < static_cast<int>(mPhysDimCode.size())) mPhysDimCode[i] = code;
}

void GDF_Writer::setPhysicalLimits(int i, double minimum, double maximum)
{
    if (i < 0 || i >= static_cast<int>(mPhysMin.size())) return;
    mPhysMin[i] = minimum;
    mPhysMax[i] = maximum;
}

void GDF_Writer::setDigitalLimits(int i, double minimum, double maximum)
{
    if (i < 0 || i >= static_cast<int>(mDigMin.size())) return;
    mDigMin[i] = minimum;
    mDigMax[i] = maximum;
}

// Fields that are not stored here stay zero from the buffer's initial fill.
std::vector<unsigned char> GDF_Writer::encodeHeaders() const
{
    const size_t n = mLabels.size();
    std::vector<unsigned char> bytes(kGdfFixedHeaderSize + kGdfChannelHeaderSize * n, 0);
    unsigned char* h = bytes.data();
    std::memcpy(h, kVersion, sizeof kVersion);
    putLE(h + 184, hdr.headerLengthInBlocks, 2);
    putLE(h + 236, static_cast<uint64_t>(hdr.numDataRecords), 8);
    putLE(h + 244, hdr.durDataRecord[0], 4);
    putLE(h + 248, hdr.durDataRecord[1], 4);
    putLE(h + 252, hdr.numChannels, 2);

    unsigned char* c = h + kGdfFixedHeaderSize;
    // Each field is an array over all channels, so its offset is the bytes per channel of the
    // fields before it, times n. With n = 2, the second channel's physical minimum lies at 104 * 2
    // + 8 = 216 from c, byte 472 of the file.
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(c + 16 * i, mLabels[i].data(), mLabels[i].size());
        putLE(c + 102 * n + 2 * i, mPhysDimCode[i], 2);
        putDouble(c + 104 * n + 8 * i, mPhysMin[i]);
        putDouble(c + 112 * n + 8 * i, mPhysMax[i]);
        putDouble(c + 120 * n + 8 * i, mDigMin[i]);
        putDouble(c + 128 * n + 8 * i, mDigMax[i]);
        putFloat(c + 204 * n + 4 * i, nanValue);   // low-pass
        putFloat(c + 208 * n + 4 * i, nanValue);   // high-pass
        putFloat(c + 212 * n + 4 * i, nanValue);   // notch
        putLE(c + 216 * n + 4 * i, mSamplesPerRecord[i], 4);
        putLE(c + 220 * n + 4 * i, mGdfType[i], 4);
    }
    return bytes;
}

int64_t GDF_Writer::dataOffset() const
{
    // Must equal the size of the buffer from encodeHeaders, since failWrite cuts the file relative
    // to it: 3 channels give 256 + 768 = 1024.
    return kGdfFixedHeaderSize + kGdfChannelHeaderSize * static_cast<int64_t>(mLabels.size());
}

int GDF_Writer::createAndWriteHeader(const std::string& name, bool exclusive)
{
    // Comes first because closing a previous file still needs its name and its record count, which
    // are reset next.
    close();
    nSamplesWritten = 0;
    recordsInHeader = 0;
    hdr.numDataRecords = 0;
    failure.clear();
    fileName = name;
    if (bytesPerSample == 0) return false;

    // Created here (and so ours to remove again), or an existing file truncated.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // Trying O_EXCL first tells a new file from an existing one; only a new one may be removed if
    // its headers fail.
    fd = ::open(name.c_str(), flags | O_EXCL, 0644);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST && !exclusive) fd = ::open(name.c_str(), flags | O_TRUNC, 0644);
    if (fd < 0) {
        failure = "could not create " + name + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<unsigned char> headers = encodeHeaders();
    if (writeFully(fd, headers.data(), headers.size()) != headers.size()) {
        // Saved at once, as the close below may overwrite errno.
        const int error = errno;
        ::close(fd);
        fd = -1;
        failure = "could not write the header of " + name + ": " + std::strerror(error);
        if (created) {   // a file without its whole header is no GDF file
            ::unlink(name.c_str());
            failure += " (the file is removed)";
        }
        return false;
    }
    lastSyncTime = monotonicSeconds();
    return true;
}

bool GDF_Writer::patchRecordCount()
{
    unsigned char count[8];
    putLE(count, static_cast<uint64_t>(nSamplesWritten), 8);
    // The file's own position stays at the end of the data: pwrite moves no offset.
    ssize_t written;
    do {
        written = pwrite(fd, count, sizeof count, kGdfNumDataRecordsOffset);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof count)) {
        // A short write sets no errno, yet the callers report it.
        if (written >= 0) errno = EIO;
        return false;
    }
    // Changed only after a successful write, so failWrite can still name the count the header
    // really claims.
    recordsInHeader = nSamplesWritten;
    return true;
}

// Ends the file after a failure. The error is passed in because the calls made here change errno,
// and fd must still be open for the cut and the count. nSamplesWritten must already include the
// whole records of the failed write, or they would be cut off too.
void GDF_Writer::failWrite(const char* what, int error)
{
    std::string text = std::string(what) + " " + fileName + ": " + std::strerror(error) + " ("
                       + std::to_string(nSamplesWritten) + " records safely on disk)";
    // What is on disk must stay a readable file: cut a partial record off its end and let
    // the header count exactly the whole records.
    if (ftruncate(fd, dataOffset() + nSamplesWritten * bytesPerSample) != 0)
        text += "; the partial record at its end could not be cut off: " + std::string(std::strerror(errno));
    if (!patchRecordCount())
        text += "; its header could not be updated and claims " + std::to_string(recordsInHeader)
                + " records: " + std::strerror(errno);
    ::close(fd);
    fd = -1;
    hdr.numDataRecords = nSamplesWritten;
    failure = text;
}

int64_t GDF_Writer::addSamples(int64_t n, const void* data)
{
    if (fd < 0 || n <= 0 || bytesPerSample == 0) return 0;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(bytesPerSample);
    const size_t written = writeFully(fd, data, bytes);
    // Division drops a partial record: with 16-byte records, 100 bytes written count as 6, and
    // failWrite cuts off the remaining 4 bytes.
    const int64_t records = static_cast<int64_t>(written / static_cast<size_t>(bytesPerSample));
    nSamplesWritten += records;
    if (written != bytes) {
        failWrite("could not write", errno);
        return records;
    }
    // Data first, then the count that covers it.
    if (!patchRecordCount()) {
        failWrite("could not write the record count into", errno);
        return records;
    }
    const int64_t now = monotonicSeconds();
    // Compares whole seconds, so many small blocks within one second cost no extra flush. A failed
    // flush ends the file, though the records of this call are still returned.
    if (now != lastSyncTime) {   // to the disk itself at most once a second
        lastSyncTime = now;
        if (fdatasync(fd) != 0) failWrite("could not write", errno);
    }
    return records;
}

int GDF_Writer::close()
{
    // Makes a second close, or the destructor after a failure, do nothing.
    if (fd < 0) return 0;
    if (!patchRecordCount()) {
        failWrite("could not write the record count into", errno);
        return 0;
    }
    hdr.numDataRecords = nSamplesWritten;
    const int closed = ::close(fd);
    // Cleared whatever the result, so that a failed close is not repeated on a number that may by
    // then belong to another file.
    fd = -1;
    if (closed != 0) {
        failure = "could not close " + fileName + ": " + std::strerror(errno) + " ("
                  + std::to_string(nSamplesWritten) + " records written)";
        return 0;
    }
    return 1;
}
