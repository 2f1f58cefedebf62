/*
 * Recognises the header kind from the first bytes of a file, checks that the header is complete,
 * and parses it into one common RawHeader. Both headerShortfall and read_raw_header probe the file
 * themselves, so neither depends on the other's result, but the shortfall check belongs first
 * because parsing does not report a cut header. A record marked as calibrated may then be replaced
 * by its master header.
 */
#include "plugins/tormiskave/header_detection.h"

#include "plugins/tormiskave/acq_header.h"
#include "plugins/tormiskave/byte_order.h"
#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/master_header.h"
#include "plugins/tormiskave/old_header.h"
#include "plugins/tormiskave/runfile_header.h"
#include "plugins/tormiskave/sectioned_header.h"
#include "plugins/tormiskave/tagged_header.h"
#include "plugins/tormiskave/text_utils.h"

#include <cinttypes>
#include <vector>

namespace tormiskave {
namespace {

constexpr std::size_t kProbeSize = 1536;

/// True when the master record describes the same recording as the file's own.
bool compatible(const RawHeader& master, const RawHeader& own) {
    for (std::size_t off : {raw::kChannels, raw::kElectric, raw::kMagnetic, raw::kMagneticRef})
        if (master.i32(off) != own.i32(off)) return false;
    // Integer division compares the totals in steps of 4096: 4096 and 8191 agree, 4095 and 4096 do
    // not.
    return master.i32(raw::kTotalPackets) / 4096 == own.i32(raw::kTotalPackets) / 4096;
}

/// The kind of header at the start of the open file; the file is left rewound.
HeaderKind probeHeaderKind(std::FILE* f) {
    std::uint8_t start[kProbeSize] = {};
    std::rewind(f);
    const std::size_t got = std::fread(start, 1, kProbeSize, f);
    std::rewind(f);
    return detectHeaderKind(start, got);
}

/// The line that ends a text header, or nothing for the binary kinds.
const char* endLineOf(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::Runfile: case HeaderKind::Tagged: return "START_DATA";
    case HeaderKind::Sectioned: return "[DATA]";
    default: return nullptr;
    }
}

/// Bytes of a binary header of that kind.
std::int64_t binaryHeaderSize(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::Acq768: return kAcq768HeaderSize;
    case HeaderKind::Acq: return kAcqHeaderSize;
    case HeaderKind::Version2: return raw::kSize;
    default: return old::kSize;
    }
}

}  // namespace

std::string headerShortfall(std::FILE* f) {
    const HeaderKind kind = probeHeaderKind(f);
    if (fseeko(f, 0, SEEK_END) != 0) return "The file cannot be measured";
    const std::int64_t end = ftello(f);
    std::rewind(f);
    char msg[120];
    if (const char* line = endLineOf(kind)) {
        // A found line ends after byte 0, so 0 can only mean that the line is missing.
        if (positionAfterLine(f, line) > 0) return {};
        std::snprintf(msg, sizeof msg, "The header ends at byte %" PRId64 ", expected a line \"%s\"", end, line);
    } else {
        const std::int64_t size = binaryHeaderSize(kind);
        // Only the length is tested for the binary kinds; their contents are not looked at here.
        if (end >= size) return {};
        std::snprintf(msg, sizeof msg, "The header ends at byte %" PRId64 ", expected %" PRId64, end, size);
    }
    return msg;
}

HeaderKind detectHeaderKind(const std::uint8_t* start, std::size_t length) {
    std::vector<std::string> words;
    if (scan_tokens(start, length, "sss", words) != 0) {
        std::printf("Errore nel parsing dell'header...");
        // Three empty words keep the indexing below valid when the start of the file cannot be
        // split into words.
        words.assign(3, std::string());
    }
    // Bytes 148 and 149 hold the version, high byte first: 3 and 0 give 768. A shorter start
    // counts as version 0.
    const std::uint16_t version = length >= 150 ? read_be16(start + 148) : 0;
    if (words[0] == "VOVERA_RUNFILE") return HeaderKind::Runfile;
    if (words[0] == "FORMAT:" && words[1] == "ZOD-VOVERADATA") return HeaderKind::Tagged;
    if (words[0] == "[HeaderType]" && words[1] == "FORMAT=DM1.0") return HeaderKind::Sectioned;
    // The text tags are tested first, so Acq is the fallback for any start that matches none of
    // them, and the version number matters only there.
    if (words[0] != raw::kTagText) return version == 768 ? HeaderKind::Acq768 : HeaderKind::Acq;
    return words[1] == "2.0" ? HeaderKind::Version2 : HeaderKind::Older;
}

RawHeader read_raw_header(std::FILE* f, const std::string& fileName) {
    RawHeader h;
    switch (probeHeaderKind(f)) {
    case HeaderKind::Runfile: h = qx_read_runfile_header(f); break;
    case HeaderKind::Tagged: h = read_tagged_header(f); break;
    case HeaderKind::Sectioned: h = read_sectioned_header(f); break;
    case HeaderKind::Acq768:
        h = read_acq_header_768(f);
        h.setI32(raw::kFormatA, 2);
        break;
    case HeaderKind::Acq: h = read_acq_header(f); break;
    case HeaderKind::Version2: h = readVersion2Record(f); break;
    case HeaderKind::Older: h = readOlderRecord(f); break;
    }
    std::rewind(f);

    // setCalibratedMultiplexed also stores this 1, so text headers that pass through it look for a
    // master as well.
    if (h.i32(raw::kCalibration) == 1) {
        const RawHeader master = read_master_header(fileName);
        // read_master_header reports failure through a zero record, not an error code, so the tag
        // tells whether a usable master was read.
        if (master.tag() != raw::kTagText) {
            std::fprintf(stderr, "\n WARNING ! No master header found. \n");
        } else if (compatible(master, h)) {
            // The whole record is replaced, including fields set above such as kFormatA.
            h = master;
        } else {
            std::fprintf(stderr, "\n ERROR ! Master header is not compatible with raw file. Returning header from raw file.");
        }
    }
    // Stamped last, so the result carries the same version and tag whichever parser or master file
    // it came from.
    h.setText(raw::kVersion, raw::kVersionWidth, "2.0");
    h.setText(raw::kTag, raw::kTagWidth, raw::kTagText);
    return h;
}

}  // namespace tormiskave
