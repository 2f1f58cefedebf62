// Writes the seed corpus of fuzz_meg_system into the folder given: one seed per MEG input
// file, its selector byte followed by the valid file the fuzz target lays beside it.
#include "testsupport/MegCoilFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    const std::filesystem::path files = dir / "files";
    std::filesystem::create_directories(files);
    MegCoilFiles coils;
    coils.channels = MegCoilFiles::ring(6);
    coils.barsPerSide = 1;
    coils.write(files.string());
    const char* inputs[4] = {"meggeo.meg", "megsys.meg", "trameg.meg", "trahed.meg"};
    for (int k = 0; k < 4; ++k) {
        std::stringstream text;
        text << std::ifstream(files / inputs[k], std::ios::binary).rdbuf();
        std::ofstream(dir / (std::string("seed_") + inputs[k]), std::ios::binary) << char(k) << text.str();
    }
    std::filesystem::remove_all(files);
    return 0;
}
