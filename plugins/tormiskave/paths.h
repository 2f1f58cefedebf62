// Path texts of the master-header search and the installation folders.
#pragma once

#include <string>

namespace tormiskave {

/// The part after the last "/" (or "\" when there is none, or ":" when there is
/// neither), else the whole path.
std::string base_name(const std::string& path);
/// base_name cut at its first ".".
std::string file_stem(const std::string& path);
/// The part before the last "/" (or "\"); a leading separator gives itself; without
/// either, everything up to and including the last ":"; else "".
std::string folder_of(const std::string& path);
/// True when a file of exactly this name exists (the name is never a pattern).
bool file_exists(const std::string& path);

/// A data file name from a name, a run number and a segment number (below 0: none)
/// and an extension: the folder defaults to the raw data folder or the data root
/// with the subject folder of the base.
std::string build_data_file_name(const std::string& dataRoot, const std::string& rawFolder,
                                 const std::string& name, int run, const std::string& extension,
                                 int segment);

/// HOME, else USERPROFILE, else ""; a trailing "/" removed.
std::string homeFolder();
/// The installation folder that holds "config" (setting TORMISKAVE_ROOT, default
/// "c:/vovera640"); a trailing "/" removed.
std::string configRoot();
std::string withoutTrailingSlash(std::string s);

}  // namespace tormiskave
