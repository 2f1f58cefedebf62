// Sectioned settings files ("[section]" lines, "key = value" lines, "#" comments):
// looked up in reading mode, or loaded whole and written back to the home folder.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tormiskave {

enum class SettingsMode { Reading, Loading };

class SettingsFile;

/// Reading: nothing for an empty path or a file that cannot be opened. Loading: the
/// file's lines (at most 10000; a last line without a line end is not kept).
std::unique_ptr<SettingsFile> ini_open(const std::string& path, SettingsMode mode);

/// The value text of the first line named key in the first section named section
/// (case-sensitive), or nothing; reading mode only.
std::optional<std::string> ini_lookup(SettingsFile& settings, const std::string& section, const std::string& key);

/// Loading mode: writes the lines back, unchanged, into a file of the same name in the
/// home folder (silently nothing when it cannot be opened). Then the handle is released.
void ini_close(std::unique_ptr<SettingsFile> settings);

/// The handle of one open settings file.
class SettingsFile {
public:
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& path() const { return path_; }

private:
    friend std::unique_ptr<SettingsFile> ini_open(const std::string& path, SettingsMode mode);
    friend std::optional<std::string> ini_lookup(SettingsFile& settings, const std::string& section,
                                                 const std::string& key);
    friend void ini_close(std::unique_ptr<SettingsFile> settings);

    SettingsFile() = default;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::vector<std::string> lines_;
    SettingsMode mode_ = SettingsMode::Reading;
};

/// The name inside the brackets of a section line, or nothing.
std::optional<std::string> ini_section_name(const std::string& line);
/// The key name and value text of a key line, or nothing for a line of fewer than 3
/// characters or without "=".
std::optional<std::pair<std::string, std::string>> ini_key_value(const std::string& line);

}  // namespace tormiskave
