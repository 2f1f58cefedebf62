/*
 * Takes path texts apart and puts data file names together. The splitting functions work on the
 * text alone; file_exists asks the file system, and the two folder lookups read the environment on
 * each call. build_data_file_name rests on folder_of and base_name, then rebuilds the name from
 * folder, base and extension.
 */
#include "plugins/tormiskave/paths.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace tormiskave {

std::string withoutTrailingSlash(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::string base_name(const std::string& path) {
    for (char sep : {'/', '\\', ':'}) {
        const std::size_t p = path.rfind(sep);
        if (p != std::string::npos) return path.substr(p + 1);
    }
    return path;
}

std::string file_stem(const std::string& path) {
    const std::string b = base_name(path);
    return b.substr(0, b.find('.'));
}

std::string folder_of(const std::string& path) {
    for (char sep : {'/', '\\'}) {
        const std::size_t p = path.rfind(sep);
        if (p == 0) return std::string(1, sep);
        if (p != std::string::npos) return path.substr(0, p);
    }
    const std::size_t colon = path.rfind(':');
    return colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string build_data_file_name(const std::string& dataRoot, const std::string& rawFolder,
                                 const std::string& name, int run, const std::string& extension,
                                 int segment) {
    std::string folder = folder_of(name);
    std::string base = base_name(name);
    std::string ext;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        ext = base.substr(dot);
        base.erase(dot);
        if (ext == ".") ext.clear();
    }
    // An extension that starts with "mhd" is added behind the one in the name ("a.raw" gives
    // ".raw.mhd"); another one replaces it.
    if (!extension.empty()) ext = extension.compare(0, 3, "mhd") == 0 ? ext + ".mhd" : "." + extension;
    if (segment >= 0 && segment <= 99) {
        char two[8];
        std::snprintf(two, sizeof two, "%.2d", segment);
        ext += two;
    }
    if (folder.empty()) {
        const bool raw = ext.empty() || (ext.size() >= 4 && ext.compare(ext.size() - 4, 4, ".raw") == 0);
        // The subject folder is cut from the base before the run number changes it below: 11
        // characters when the base has that many, else the first 6.
        folder = (raw ? rawFolder : dataRoot) + "/" + base.substr(0, base.size() >= 11 ? 11 : 6);
    }
    if (run >= 1) {
        char two[16];
        std::snprintf(two, sizeof two, "%.2d", run);
        // A base longer than 6 characters is taken to end in a run number, which is overwritten:
        // with run 3, "abcdef01" becomes "abcdef03", and "abcdef" becomes "abcdef03" too.
        if (base.size() > 6) base = base.substr(0, base.size() - 2) + two;
        else base += two;
    }
    return folder + "/" + base + ext;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    return withoutTrailingSlash(home ? home : "");
}

std::string configRoot() {
    const char* root = std::getenv("TORMISKAVE_ROOT");
    return withoutTrailingSlash(root && *root ? root : "c:/vovera640");
}

}  // namespace tormiskave
