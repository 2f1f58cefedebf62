// Replays a fuzz target's corpus without libFuzzer: every file named on the command
// line, or found directly inside a named folder, is fed once to the target.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

// The fuzz target linked in supplies this function; C linkage keeps its name unmangled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replayFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The return value is ignored: a finding shows itself by the target ending the process, which
    // also stops the replay at that input.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv)
{
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        // A missing path ends the run at once, while a file that cannot be opened only counts as a
        // failure and the rest are still replayed.
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += replayFile(argv[i]);
            ++count;
            continue;
        }
        DIR* dir = opendir(argv[i]);
        if (!dir) return 1;
        while (dirent* entry = readdir(dir)) {
            std::string path = std::string(argv[i]) + "/" + entry->d_name;
            // Only regular files pass, which leaves out "." and ".." as well as subfolders, so
            // nothing is searched recursively.
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                failures += replayFile(path);
                ++count;
            }
        }
        closedir(dir);
    }
    std::printf("replayed %d inputs\n", count);
    return failures == 0 ? 0 : 1;
}
