#include "header_detection.h"

#include "acq_header.h"
#include "byte_order.h"
#include "master_header.h"
#include "old_header.h"
#include "runfile_header.h"
#include "sectioned_header.h"
#include "tagged_header.h"
#include "text_utils.h"

#include <vector>

namespace tormiskave {
namespace {

constexpr std::size_t kProbeSize = 1536;

/// True when the master record describes the same recording as the file's own.
bool compatible(const RawHeader& master, const RawHeader& own) {
    for (std::size_t off : {raw::kChannels, raw::kElectric, raw::kMagnetic, raw::kMagneticRef})
        if (master.i32(off) != own.i32(off)) return false;
    return master.i32(raw::kTotalPackets) / 4096 == own.i32(raw::kTotalPackets) / 4096;
}

}  // namespace

HeaderKind detectHeaderKind(const std::uint8_t* start, std::size_t length) {
    std::vector<std::string> words;
    if (scanTokens(start, length, "sss", words) != 0) {
        std::printf("Errore nel parsing dell'header...");
        words.assign(3, std::string());
    }
    const std::uint16_t version = length >= 150 ? readBe16(start + 148) : 0;
    if (words[0] == "VOVERA_RUNFILE") return HeaderKind::Runfile;
    if (words[0] == "FORMAT:" && words[1] == "ZOD-VOVERADATA") return HeaderKind::Tagged;
    if (words[0] == "[HeaderType]" && words[1] == "FORMAT=DM1.0") return HeaderKind::Sectioned;
    if (words[0] != raw::kTagText) return version == 768 ? HeaderKind::Acq768 : HeaderKind::Acq;
    return words[1] == "2.0" ? HeaderKind::Version2 : HeaderKind::Older;
}

RawHeader readRawHeader(std::FILE* f, const std::string& fileName) {
    std::uint8_t start[kProbeSize] = {};
    std::rewind(f);
    const std::size_t got = std::fread(start, 1, kProbeSize, f);
    std::rewind(f);

    RawHeader h;
    switch (detectHeaderKind(start, got)) {
    case HeaderKind::Runfile: h = readRunfileHeader(f); break;
    case HeaderKind::Tagged: h = readTaggedHeader(f); break;
    case HeaderKind::Sectioned: h = readSectionedHeader(f); break;
    case HeaderKind::Acq768:
        h = readAcqHeader768(f);
        h.setI32(raw::kFormatA, 2);
        break;
    case HeaderKind::Acq: h = readAcqHeader(f); break;
    case HeaderKind::Version2: h = readVersion2Record(f); break;
    case HeaderKind::Older: h = readOlderRecord(f); break;
    }
    std::rewind(f);

    if (h.i32(raw::kCalibration) == 1) {
        const RawHeader master = readMasterHeader(fileName);
        if (master.tag() != raw::kTagText) {
            std::fprintf(stderr, "\n WARNING ! No master header found. \n");
        } else if (compatible(master, h)) {
            h = master;
        } else {
            std::fprintf(stderr, "\n ERROR ! Master header is not compatible with raw file. Returning header from raw file.");
        }
    }
    h.setText(raw::kVersion, raw::kVersionWidth, "2.0");
    h.setText(raw::kTag, raw::kTagWidth, raw::kTagText);
    return h;
}

}  // namespace tormiskave
