// The header record that every header parser fills and the sample reader reads (the
// layout of the version-2.0 binary header on disk), its 328-byte channel records, and
// the 170200-byte older binary header.
//
// Units: the sampling rate in Hz; coil positions in mm and coil orientations as unit
// vectors, in the sensor frame of the instrument (the patient frame for the 15340-byte
// acquisition header, whose coils are moved into it); a sample times numerator / divisor
// of its channel record is in the unit that the record's unit text names. The patient
// coordinate system is kept as the header gives it (the acquisition header's origin in
// mm, its angles in radians).
#pragma once

#include "plugins/tormiskave/byte_record.h"

namespace tormiskave {

namespace raw {
constexpr std::size_t kSize = 298432;
constexpr std::size_t kTag = 0, kTagWidth = 10;
constexpr std::size_t kVersion = 10, kVersionWidth = 8;
constexpr std::size_t kByteOrder = 18, kByteOrderWidth = 4;
constexpr std::size_t kFirstName = 22, kLastName = 54, kThirdText = 86, kNameWidth = 32;
constexpr std::size_t kLongText = 118, kLongTextWidth = 256;
constexpr std::size_t kTime = 656, kTimeWidth = 12;
constexpr std::size_t kDate = 668, kDateWidth = 16;
constexpr std::size_t kChannels = 684, kElectric = 688, kElectricRef = 692, kMagnetic = 696,
                      kMagneticRef = 700, kAuxiliary = 704, kParameter = 708, kDigital = 712,
                      kFlag = 716, kDataType = 720, kSampleRate = 724, kTotalPackets = 748,
                      kSegments = 752;
constexpr std::size_t kTableCount = 768, kTableCount2 = 856, kTable = 860, kTableMax = 4096;
constexpr std::size_t kTotalRefPackets = 85344, kFormatA = 85348, kFormatB = 85352;
constexpr std::size_t kTextLength = 85420, kHeaderWord = 85424, kDataOffset = 85428,
                      kCalibration = 85432, kLayout = 85436, kInstrument = 85440;
constexpr std::size_t kChannelTable = 85444, kMaxChannels = 640;
constexpr std::size_t kPatient = 295364;
constexpr std::size_t kRounding = 297272, kTrigger = 297276, kSamplesPerChannel = 297280;
constexpr const char* kTagText = "QX_VOVERA";
}  // namespace raw

namespace chan {
constexpr std::size_t kSize = 328;
constexpr std::size_t kKind = 0, kNumber = 4, kLabel = 8, kLabelWidth = 16, kExcluded = 24,
                      kNumerator = 28, kDivisor = 32, kUnit = 36, kUnitWidth = 8, kCoils = 44,
                      kWeights = 48, kCoilGeometry = 88, kMaxCoils = 10;
enum Kind : std::uint8_t {
    kElectricKind = 1, kMagneticKind = 2, kElectricRefKind = 4, kMagneticRefKind = 8,
    kAuxiliaryKind = 16, kParameterKind = 32, kDigitalKind = 64, kFlagKind = 128, kUnknownKind = 255
};
}  // namespace chan

namespace old {
constexpr std::size_t kSize = 170200;
constexpr std::size_t kChannels = 392, kChannelTable = 1516, kMaxChannels = 256;
}  // namespace old

/// One channel record on its own (the geometry helpers build these).
struct ChannelRecord : ByteRecord {
    ChannelRecord() : ByteRecord(chan::kSize) {}
    /// Coil `coil` (0-based): position x, y, z in mm, orientation ox, oy, oz a unit vector.
    void setCoil(int coil, float x, float y, float z, float ox, float oy, float oz);
    float coil(int coil, int component) const { return f32(chan::kCoilGeometry + 24 * coil + 4 * component); }
};

/// Byte offset of channel record i in a table that starts at tableOffset.
inline std::size_t channelOffset(std::size_t tableOffset, std::size_t i) { return tableOffset + chan::kSize * i; }

struct RawHeader : ByteRecord {
    RawHeader() : ByteRecord(raw::kSize) {}
    std::size_t channel(std::size_t i) const { return channelOffset(raw::kChannelTable, i); }
    ChannelRecord channelRecord(std::size_t i) const;
    void setChannelRecord(std::size_t i, const ChannelRecord& r);
    std::string tag() const { return text(raw::kTag, raw::kTagWidth); }
};

struct OldHeader : ByteRecord {
    OldHeader() : ByteRecord(old::kSize) {}
    std::size_t channel(std::size_t i) const { return channelOffset(old::kChannelTable, i); }
    void setChannelRecord(std::size_t i, const ChannelRecord& r);
};

/// True when a channel count read from a record says it holds the other byte order.
inline bool countNeedsSwap(std::int32_t count) { return count > 1024 || count < 0; }

/// Reverses the numeric words of the channel record at base (texts untouched).
void swapChannelRecordWords(ByteRecord& r, std::size_t base);

/// Reverses the byte order of the words of a version-2.0 record in place (texts
/// untouched); the channel records are swapped up to the stored count, at most 640.
void swapRawHeader(RawHeader& h);

}  // namespace tormiskave
