/*
 * Locates the master file of a recording and loads header records of both layouts.
 * read_master_header takes the folders from the settings, builds the candidate names, picks one
 * and passes it to readHeaderRecordFile. Each reader rewinds the file itself and uses the channel
 * count to decide whether the bytes need swapping.
 */
#include "plugins/tormiskave/master_header.h"

#include "plugins/tormiskave/old_header.h"
#include "plugins/tormiskave/paths.h"
#include "plugins/tormiskave/settings_file.h"

#include <utility>

namespace tormiskave {

bool readDataFolders(std::string& dataRoot, std::string& rawFolder) {
    // The file in the home folder wins; the one under the configuration root is opened only when
    // that fails.
    auto settings = ini_open(homeFolder() + "/browser.ini", SettingsMode::Reading);
    if (!settings) settings = ini_open(configRoot() + "/config/browser.ini", SettingsMode::Reading);
    if (!settings) {
        std::fprintf(stderr, "\n ERROR !  Configuration file not found.");
        return false;
    }
    dataRoot = withoutTrailingSlash(ini_lookup(*settings, "paths", "data_root").value_or("c:/data/"));
    rawFolder = withoutTrailingSlash(ini_lookup(*settings, "paths", "raw_data").value_or("c:/data/rawdata/"));
    ini_close(std::move(settings));
    return true;
}

std::vector<std::string> masterCandidates(const std::string& rawName, const std::string& dataRoot,
                                          const std::string& rawFolder) {
    const std::string stem = file_stem(rawName);
    std::string first = build_data_file_name(dataRoot, rawFolder, stem, -1, "ave", -1);
    // Swaps the last four characters for the master ending, which relies on the built name ending
    // in ".ave".
    first = first.substr(0, first.size() - 4) + ".raw.mhd";
    // A bare file name is looked up in the raw folder; a name with a folder keeps it and only
    // gains ".mhd".
    const std::string second =
        folder_of(rawName).empty() ? rawFolder + "/" + rawName + ".mhd" : rawName + ".mhd";
    return {first, second, build_data_file_name(dataRoot, rawFolder, stem, -1, "mhd", -1)};
}

RawHeader readVersion2Record(std::FILE* f) {
    RawHeader h;
    std::rewind(f);
    const std::size_t got = std::fread(h.data(), 1, raw::kSize, f);
    (void)got;  // a short record keeps zeros where the file ended
    if (countNeedsSwap(h.i32(raw::kChannels))) swapRawHeader(h);
    return h;
}

RawHeader readOlderRecord(std::FILE* f) {
    OldHeader o;
    std::rewind(f);
    const std::size_t got = std::fread(o.data(), 1, old::kSize, f);
    (void)got;
    // Must precede the conversion, which reads counts and codes from o as native integers.
    if (countNeedsSwap(o.i32(old::kChannels))) swap_old_header(o);
    RawHeader h = convert_old_header(o);
    h.setText(raw::kByteOrder, raw::kByteOrderWidth, "LE");
    return h;
}

RawHeader readHeaderRecordFile(std::FILE* f) {
    RawHeader h;
    std::rewind(f);
    const std::size_t got = std::fread(h.data(), 1, raw::kSize, f);
    // The version is text and reads the same in either byte order, so it can be tested before any
    // swap. Anything else is read again from the start as an older header.
    if (got == raw::kSize && h.text(raw::kVersion, raw::kVersionWidth) == "2.0") {
        if (countNeedsSwap(h.i32(raw::kChannels))) swapRawHeader(h);
        return h;
    }
    return readOlderRecord(f);
}

RawHeader read_master_header(const std::string& rawName) {
    std::string dataRoot, rawFolder;
    if (!readDataFolders(dataRoot, rawFolder)) return RawHeader();
    const std::vector<std::string> candidates = masterCandidates(rawName, dataRoot, rawFolder);
    // The last candidate stays chosen when no earlier one exists; if it is missing too, fopen
    // fails and the zero record tells read_raw_header to keep the file's own header.
    std::string chosen = candidates.back();
    for (std::size_t i = 0; i + 1 < candidates.size(); ++i)
        if (file_exists(candidates[i])) {
            chosen = candidates[i];
            break;
        }
    std::FILE* f = std::fopen(chosen.c_str(), "rb");
    if (!f) return RawHeader();
    RawHeader h = readHeaderRecordFile(f);
    std::fclose(f);
    return h;
}

}  // namespace tormiskave
