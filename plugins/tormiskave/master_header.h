// The master header: a separate file with the complete header record of a recording,
// found through the settings file "browser.ini" and the naming rules of the data tree.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tormiskave {

/// The data root and the raw data folder of the settings file (defaults for missing
/// keys, trailing "/" removed); false when no settings file could be opened.
bool readDataFolders(std::string& dataRoot, std::string& rawFolder);

/// The master file names tried for a raw file, in order (the last one is used without
/// an existence test).
std::vector<std::string> masterCandidates(const std::string& rawName, const std::string& dataRoot,
                                          const std::string& rawFolder);

/// The version-2.0 record at the start of a file in this machine's byte order (a
/// short file keeps zeros where it ends).
RawHeader readVersion2Record(std::FILE* f);
/// The older header at the start of a file, in this machine's byte order, converted.
RawHeader readOlderRecord(std::FILE* f);
/// A master file: a complete version-2.0 record, else an older header.
RawHeader readHeaderRecordFile(std::FILE* f);

/// The master record of a raw file, or a zero record when none was found.
RawHeader read_master_header(const std::string& rawName);

}  // namespace tormiskave
