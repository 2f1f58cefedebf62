// Fuzz target for the journal of an interrupted commit: the bytes are parsed, and laid as
// a journal in a folder beside two temporaries and a final file for a commit to finish. Neither may crash,
// and no rename may leave the folder or name a file that is not a temporary's own. (Each
// finished journal is told on standard error: run with -close_fd_mask=2.)
#include "toolbox/utilities/UTI_CommitFolder.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<UTI_Rename> renames;
    if (uti_parseJournal(bytes, renames))
        for (const UTI_Rename& r : renames)
            if (uti_temporaryOwner(r.temporary, r.finalName) < 0 || r.finalName.find('/') != std::string::npos)
                std::abort();

    const std::string& root = fuzzScratchFolder("journal");
    const std::string folder = root + "/folder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    for (const char* name : {".r.dip.1.aB3xY9", ".r.pos.1.cD4zW8", "r.dip"}) writeFuzzBytes(folder + "/" + name, "x", 1);
    // A journal that parses is laid with the inode numbers of the files it names where they
    // exist, so that its renames are tried; any other bytes are laid as they are.
    std::string journal = bytes;
    if (!renames.empty()) {
        for (UTI_Rename& r : renames) {
            struct stat st {};
            if (stat((folder + "/" + (r.inode % 2 ? r.temporary : r.finalName)).c_str(), &st) == 0) r.inode = st.st_ino;
        }
        journal = uti_journalBytes(renames);
    }
    writeFuzzBytes(folder + "/.unfinished-commit.1", journal.data(), journal.size());
    UTI_CommitFolder commit(folder);
    if (commit.lock()) commit.tidy({"r.dip"});
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.path().filename() != "folder") std::abort();  // a rename out of the folder
    return 0;
}
