// Fuzz target: header kind detection, the test for a header cut short and every header
// parser over arbitrary bytes, then a small read through the record they give; with the
// settings files, the master header and the channel position files that the input lays
// out in a work folder of its own, so that the master-header search and the position
// files are read from folders that exist.
//
// Input: the raw file's bytes, then optional parts, each opened by a line
// "@@ <part>[ <argument>]" (the line end before "@@" belongs to the marker):
//   @@ name           first line: the raw file's name as the reader is told it
//   @@ home           the home folder's browser.ini
//   @@ installation   the installation's config/browser.ini
//   @@ master <path>  a file at <path> below the work folder (a relative path without "..")
//   @@ positions      the three channel position files of the installation
// "$WORK" in the name and the settings files stands for the work folder.
#include "plugins/tormiskave/header_detection.h"
#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/sample_reader.h"
#include "plugins/tormiskave/settings_file.h"

#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kMarker = "\n@@ ";

struct Part {
    std::string word, argument, content;
};

/// The raw file's bytes and the parts after them.
std::string splitParts(const std::string& input, std::vector<Part>& parts) {
    std::size_t at = input.find(kMarker);
    const std::string raw = input.substr(0, at);
    while (at != std::string::npos) {
        const std::size_t lineEnd = input.find('\n', at + kMarker.size());
        const std::size_t next = lineEnd == std::string::npos ? std::string::npos : input.find(kMarker, lineEnd);
        const std::string line = input.substr(at + kMarker.size(),
                                              lineEnd == std::string::npos ? std::string::npos : lineEnd - at - kMarker.size());
        Part p;
        const std::size_t blank = line.find(' ');
        p.word = line.substr(0, blank);
        if (blank != std::string::npos) p.argument = line.substr(blank + 1);
        if (lineEnd != std::string::npos)
            p.content = input.substr(lineEnd + 1, next == std::string::npos ? std::string::npos : next - lineEnd - 1);
        parts.push_back(p);
        at = next;
    }
    return raw;
}

std::string withWorkFolder(std::string text, const std::string& work) {
    for (std::size_t at = text.find("$WORK"); at != std::string::npos; at = text.find("$WORK", at + work.size()))
        text.replace(at, 5, work);
    return text;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

bool staysInside(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    for (const fs::path& piece : relative)
        if (piece == "..") return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string work = fuzzScratchFolder("tormiskave");
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(work, error)) fs::remove_all(entry.path(), error);
    const std::string home = work + "/home", root = work + "/installation";
    fs::create_directories(home, error);
    fs::create_directories(root + "/config", error);
    setenv("HOME", home.c_str(), 1);
    setenv("TORMISKAVE_ROOT", root.c_str(), 1);

    std::vector<Part> parts;
    const std::string raw = splitParts(std::string(reinterpret_cast<const char*>(data), size), parts);
    std::string rawName = "fuzz.raw";
    for (const Part& p : parts) {
        if (p.word == "name") rawName = withWorkFolder(p.content.substr(0, p.content.find('\n')), work);
        else if (p.word == "home") writeFile(home + "/browser.ini", withWorkFolder(p.content, work));
        else if (p.word == "installation") writeFile(root + "/config/browser.ini", withWorkFolder(p.content, work));
        else if (p.word == "master" && staysInside(p.argument)) writeFile(fs::path(work) / p.argument, p.content);
        else if (p.word == "positions")
            for (const char* name : {"chpos_55a.dat", "chpos_153.dat", "chpos_154.dat"})
                writeFile(root + "/config/" + name, p.content);
    }

    std::FILE* f = std::tmpfile();
    if (!f) return 0;
    std::fwrite(raw.data(), 1, raw.size(), f);
    std::rewind(f);
    try {
        tormiskave::headerShortfall(f);
        const tormiskave::RawHeader h = tormiskave::read_raw_header(f, rawName);
        std::vector<std::vector<float>> buffers;
        std::vector<std::int32_t> channels{1, 2};
        tormiskave::read_raw_samples(buffers, h, channels, 3, 4, f);
    } catch (const tormiskave::HeaderMemoryError&) {
    }
    std::fclose(f);

    // The loading mode keeps the installation's lines and writes them into the home folder.
    if (auto settings = tormiskave::ini_open(root + "/config/browser.ini", tormiskave::SettingsMode::Loading))
        tormiskave::ini_close(std::move(settings));
    return 0;
}
