// Writes one recording as a GDF 2.20 file: the fixed header, the channel header (each
// field for all channels before the next field) and one data record per sample.
// All numbers are stored little-endian whatever the machine's byte order. A data record
// holds one sample of every channel and lasts 1 / fSample seconds.
#ifndef SENDREL_GDF_WRITER_H
#define SENDREL_GDF_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

enum GDF_Type : uint32_t {
    GDF_INT8 = 1,
    GDF_UINT8 = 2,
    GDF_INT16 = 3,
    GDF_UINT16 = 4,
    GDF_INT32 = 5,
    GDF_UINT32 = 6,
    GDF_INT64 = 7,
    GDF_UINT64 = 8,
    GDF_FLOAT32 = 16,
    GDF_FLOAT64 = 17
};

/// Size in bytes of one value of the type, with its range in minimum and maximum;
/// 0 (and a range of 0) for a type the writer does not know.
int getSizeAndRangeByType(uint32_t type, double& minimum, double& maximum);

/// The fixed 256-byte header; fields the writer always leaves zero are not held.
struct GDF_Header {
    uint16_t headerLengthInBlocks = 0;
    int64_t numDataRecords = 0;
    uint32_t durDataRecord[2] = {0, 0};  // seconds per record as a fraction: [0] / [1]
    uint16_t numChannels = 0;
};

/// Field offsets within the fixed header and the channel header (per channel size).
constexpr long kGdfFixedHeaderSize = 256;
constexpr long kGdfNumDataRecordsOffset = 236;
constexpr long kGdfChannelHeaderSize = 256;

class GDF_Writer {
public:
    /// nChans channels of the given type at fSample samples per second. An unsupported type,
    /// or a channel count outside 1..65534 (the header counts blocks in 16 bits), leaves
    /// bytesPerSample 0 and the writer then refuses to create files.
    GDF_Writer(int nChans, int fSample, uint32_t type);
    GDF_Writer(const GDF_Writer&) = delete;
    GDF_Writer& operator=(const GDF_Writer&) = delete;
    ~GDF_Writer();

    void setLabel(int i, const std::string& text);
    /// The GDF code of channel i's physical unit (0: none given).
    void setPhysDimCode(int i, uint16_t code);
    /// Channel i's range in that unit (physical limits) and the stored values that map
    /// onto its ends (digital limits).
    void setPhysicalLimits(int i, double minimum, double maximum);
    void setDigitalLimits(int i, double minimum, double maximum);

    /// Creates the file (truncating an existing one, or refusing it when exclusive is set;
    /// a symbolic link as last component is never followed) and writes both headers.
    /// True when both headers are in the file. A file made by this call whose headers could
    /// not be written is removed again, so that no unreadable file is left behind.
    int createAndWriteHeader(const std::string& name, bool exclusive = false);

    /// Appends n records from data (n × nChans stored values of the writer's type, sample
    /// by sample) and keeps the record count in the header current, so that a file that is
    /// never closed orderly still reads with every record written so far. Returns the
    /// records written.
    ///
    /// The first failure (a full disk, a file-size limit, an I/O error) ends the file: a
    /// partial record at its end is cut off, the header gets the count of the whole records
    /// on disk, the file is closed and hasFailed() tells why. Later calls write nothing.
    int64_t addSamples(int64_t n, const void* data);

    /// Writes the record count into the header and closes the file: 1, or 0 without a file
    /// or when the count or the close failed (hasFailed() then tells why).
    int close();

    bool isOpen() const { return fd >= 0; }
    int getNumChannels() const { return nChans; }
    int getBytesPerSample() const { return bytesPerSample; }
    /// Records wholly in the file.
    int64_t getSamplesWritten() const { return nSamplesWritten; }

    /// Whether the file's creation, a write or its close failed, and a one-line account:
    /// the file, the system's reason and the records safely on disk.
    bool hasFailed() const { return !failure.empty(); }
    const std::string& getFailure() const { return failure; }

private:
    std::vector<unsigned char> encodeHeaders() const;
    int64_t dataOffset() const;
    bool patchRecordCount();
    void failWrite(const char* what, int error);

    GDF_Header hdr;
    float nanValue;
    int nChans = 0;
    int bytesPerSample = 0;
    int fd = -1;
    std::string fileName;
    int64_t nSamplesWritten = 0;
    int64_t recordsInHeader = 0;   // the count the header holds now
    int64_t lastSyncTime = 0;      // monotonic seconds of the last flush to the disk
    std::string failure;

    std::vector<std::string> mLabels;
    std::vector<uint16_t> mPhysDimCode;
    std::vector<double> mPhysMin, mPhysMax, mDigMin, mDigMax;
    std::vector<uint32_t> mSamplesPerRecord;
    std::vector<uint32_t> mGdfType;
};

#endif
