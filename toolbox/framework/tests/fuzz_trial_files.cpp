// Fuzz target for the trial readers. The first byte chooses the file: even, the rest is
// an APP file, connected with as many channel names as its header asks for and loaded
// with a selection and a read size limit taken from the header's spare words; odd, the
// rest is a master file in a folder that holds two valid Ezu trial files and one with a
// channel label twice. No input may crash, end the process, overrun or take storage the
// file cannot fill.
#include "toolbox/framework/FIL_RefDataReaderApp_c.h"
#include "toolbox/framework/FIL_RefDataReaderMultiFileEzu_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <string>

namespace {

void writeText(const std::string& path, const std::string& text) { writeFuzzBytes(path, text.data(), text.size()); }

const std::string& scratchFolder()
{
    return fuzzScratchFolder("trials", [](const std::string& folder) {
        writeText(folder + "/a.msr",
                  "NumberPositions= 3\nNumberTimeSteps= 4\nTimeSteps 0(2)6\nUnitMeas uV\nValues\n"
                  "1 2 3 4\n5 6 7 8\n9 10 11 12\nLabels\nFp1 Cz O1\n");
        writeText(folder + "/b.msr",
                  "NumberPositions= 3\nNumberTimeSteps= 4\nTimeSteps 0(2)6\nUnitMeas mV\nValuesTransposed\n"
                  "1: 1 2 3\n2: 4 5 6\n3: 7 8 9\n4: 10 11 12\nLabels\nO1 Fp1 Cz\n");
        writeText(folder + "/c.msr",
                  "NumberPositions= 3\nNumberTimeSteps= 4\nTimeSteps 0(2)6\nUnitMeas uV\nValues\n"
                  "1 2 3 4\n5 6 7 8\n9 10 11 12\nLabels\nFp1 O1 Fp1\n");
    });
}

int word(const uint8_t* data, size_t size, size_t w)
{
    if (2 * w + 1 >= size) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>((data[2 * w] << 8) | data[2 * w + 1]));
}

FIL_ChannelList_c channelNames(long n)
{
    FIL_ChannelList_c names;
    for (long c = 0; c < n; ++c) names.set_next_channelName("c" + std::to_string(c));
    return names;
}

void fuzzApp(const uint8_t* data, size_t size)
{
    const std::string file = scratchFolder() + "/t.app";
    writeFuzzBytes(file, data, size);
    const int version = word(data, size, 0);
    const long channels = word(data, size, 3) + (version >= 2 ? word(data, size, 9) : 0);
    if (channels < 1 || channels > 4096) return;
    FIL_ChannelList_c names = channelNames(channels);
    FIL_RefDataReaderApp_c reader(false);
    if (!reader.connect_to_app_file(file, FIL_ChannelListWrapper_c(names, true))) return;
    const int spare = word(data, size, 6);
    reader.commonReference = (spare & 1) != 0;
    reader.setMaxReadinSize((spare >> 1) % 64 - 1);
    if (spare & 2) {
        FIL_ChannelList_c some;
        for (long c = (spare >> 8) & 7; c < channels; c += 3) some.set_next_channelName(names[static_cast<int>(c)]);
        reader.selectChannelNames(some, 1);
    }
    const long first = word(data, size, 7) % 16;
    for (long t = 0; t < reader.numberOfTrials && t < 3 && reader.connected; ++t)
        reader.loadTrial(t, first, first + (spare >> 4) % 32 - 1);
}

void fuzzMaster(const uint8_t* data, size_t size)
{
    // Names that climb out of the folder could reach endless device files.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("..") != std::string::npos) return;
    const std::string master = scratchFolder() + "/list.txt";
    writeFuzzBytes(master, data, size);
    FIL_ChannelList_c config;
    config.set_next_channelName("O1");
    config.set_next_channelName("Fp1");
    FIL_RefDataReaderMultiFileEzu_c reader(false);
    if (!reader.connect_to_ezu_file_collection(master, FIL_ChannelListWrapper_c(config, true), size % 2 == 0)) return;
    for (long t = 0; t < reader.numberOfTrials && t < 3 && reader.connected; ++t) reader.loadTrial(t, t, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] % 2 == 0) fuzzApp(data + 1, size - 1);
    else fuzzMaster(data + 1, size - 1);
    return 0;
}
