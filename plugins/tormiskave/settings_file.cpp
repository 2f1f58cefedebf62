#include "settings_file.h"

#include "paths.h"
#include "text_utils.h"

#include <cstring>

namespace tormiskave {
namespace {

constexpr std::size_t kMaxLines = 10000;

std::string withoutComment(const std::string& line) { return line.substr(0, line.find('#')); }

}  // namespace

SettingsFile::~SettingsFile() {
    if (file_) std::fclose(file_);
}

std::unique_ptr<SettingsFile> SettingsFile::open(const std::string& path, SettingsMode mode) {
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
    if (path.empty()) return s;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return s;
    char buf[256];
    while (s->lines_.size() < kMaxLines && std::fgets(buf, sizeof buf, f)) {
        const std::size_t n = std::strlen(buf);
        if (n > 0 && (buf[n - 1] == '\n' || n == sizeof buf - 1)) s->lines_.emplace_back(buf, n);
    }
    std::fclose(f);
    return s;
}

std::optional<std::string> SettingsFile::lookup(const std::string& section, const std::string& key) {
    if (!file_) return std::nullopt;
    std::rewind(file_);
    char buf[256];
    bool inSection = false;
    while (std::fgets(buf, sizeof buf, file_)) {
        const std::string line(buf);
        if (auto name = settingsSectionName(line)) {
            if (inSection) return std::nullopt;
            inSection = *name == section;
            continue;
        }
        if (!inSection) continue;
        if (auto kv = settingsKeyValue(line))
            if (kv->first == key) return kv->second;
    }
    return std::nullopt;
}

void SettingsFile::close() {
    if (mode_ == SettingsMode::Loading) {
        const std::string target = homeFolder() + "/" + baseName(path_);
        if (std::FILE* f = std::fopen(target.c_str(), "w")) {
            for (const std::string& l : lines_) std::fputs(l.c_str(), f);
            std::fclose(f);
        }
    }
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::optional<std::string> settingsSectionName(const std::string& line) {
    const std::string t = trimBlanks(withoutComment(line));
    if (t.size() < 3 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return trimBlanks(t.substr(1, t.size() - 2));
}

std::optional<std::pair<std::string, std::string>> settingsKeyValue(const std::string& line) {
    const std::string t = withoutComment(line);
    const std::size_t eq = t.find('=');
    if (t.size() < 3 || eq == std::string::npos) return std::nullopt;
    return std::make_pair(trimBlanks(t.substr(0, eq)), trimBlanks(t.substr(eq + 1)));
}

}  // namespace tormiskave
