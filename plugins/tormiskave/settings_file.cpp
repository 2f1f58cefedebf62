/*
 * Opens sectioned settings files in one of two modes. Reading keeps the file open, and each
 * ini_lookup scans it again from the start; Loading copies the lines into memory and closes the
 * file at once, and ini_close writes them to the home folder. Both line parsers cut off comments
 * before they look at the text.
 */
#include "plugins/tormiskave/settings_file.h"

#include "plugins/tormiskave/paths.h"
#include "plugins/tormiskave/text_utils.h"

#include <cstring>

namespace tormiskave {
namespace {

constexpr std::size_t kMaxLines = 10000;

// Without a "#", find gives npos and substr keeps the whole line. A "#" inside a value cuts it as
// well: "key = a#b" leaves "key = a".
std::string withoutComment(const std::string& line) { return line.substr(0, line.find('#')); }

}  // namespace

SettingsFile::~SettingsFile() {
    if (file_) std::fclose(file_);
}

std::unique_ptr<SettingsFile> ini_open(const std::string& path, SettingsMode mode) {
    std::unique_ptr<SettingsFile> s(new SettingsFile);
    s->mode_ = mode;
    if (mode == SettingsMode::Reading) {
        if (path.empty()) return nullptr;
        s->file_ = std::fopen(path.c_str(), "r");
        if (!s->file_) return nullptr;
        s->path_ = path;
        return s;
    }
    s->path_ = path.empty() ? "/browser.ini" : path;
    // Loading gives a handle even for an empty path or a file that cannot be opened, just without
    // lines, where Reading gives null.
    if (path.empty()) return s;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return s;
    char buf[256];
    while (s->lines_.size() < kMaxLines && std::fgets(buf, sizeof buf, f)) {
        const std::size_t n = std::strlen(buf);
        // A line longer than the buffer is kept in pieces: 300 characters become 255 and 45.
        // Written back in order without added line ends, they form the same line again.
        if (n > 0 && (buf[n - 1] == '\n' || n == sizeof buf - 1)) s->lines_.emplace_back(buf, n);
    }
    std::fclose(f);
    return s;
}

std::optional<std::string> ini_lookup(SettingsFile& settings, const std::string& section, const std::string& key) {
    std::FILE* file = settings.file_;
    if (!file) return std::nullopt;
    std::rewind(file);
    char buf[256];
    bool inSection = false;
    while (std::fgets(buf, sizeof buf, file)) {
        const std::string line(buf);
        if (auto name = ini_section_name(line)) {
            // The next section line ends the search, so a later section of the same name is not
            // looked at.
            if (inSection) return std::nullopt;
            inSection = *name == section;
            continue;
        }
        if (!inSection) continue;
        if (auto kv = ini_key_value(line))
            if (kv->first == key) return kv->second;
    }
    return std::nullopt;
}

void ini_close(std::unique_ptr<SettingsFile> settings) {
    if (!settings) return;
    if (settings->mode_ == SettingsMode::Loading) {
        const std::string target = homeFolder() + "/" + base_name(settings->path_);
        if (std::FILE* f = std::fopen(target.c_str(), "w")) {
            for (const std::string& l : settings->lines_) std::fputs(l.c_str(), f);
            std::fclose(f);
        }
    }
    // Releasing the handle closes a file of the reading mode.
}

std::optional<std::string> ini_section_name(const std::string& line) {
    const std::string t = trim_blanks(withoutComment(line));
    // Blanks and comments are gone by now, so "[ View ] # x" passes and gives "View", while "[]"
    // is too short.
    if (t.size() < 3 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return trim_blanks(t.substr(1, t.size() - 2));
}

std::optional<std::pair<std::string, std::string>> ini_key_value(const std::string& line) {
    const std::string t = withoutComment(line);
    // The first "=" divides the line, so "a=b=c" gives the key "a" and the value "b=c".
    const std::size_t eq = t.find('=');
    if (t.size() < 3 || eq == std::string::npos) return std::nullopt;
    return std::make_pair(trim_blanks(t.substr(0, eq)), trim_blanks(t.substr(eq + 1)));
}

}  // namespace tormiskave
