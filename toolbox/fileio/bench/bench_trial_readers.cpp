// Trial loads: an APP file of 64 channels x 2000 samples x 8 trials read with the whole
// channel block at once and with one channel per read; an Ezu trial of 64 channels x
// 2000 samples loaded window by window (parsed once) against a file pair loaded in turn
// (each load parses the other file).
#include "toolbox/framework/FIL_RefDataReaderApp_c.h"
#include "toolbox/framework/FIL_RefDataReaderMultiFileEzu_c.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const int channels = 64, samples = 2000, trials = 8;

// The function-local static gives all callers one folder that lasts until the process exits, so
// input files made in it can be reused.
std::string scratch()
{
    static TempFolder folder;
    return folder.path();
}

// Writes the file on the first call only: the library may enter a benchmark function several times
// while it settles the iteration count, and later calls return at the exists test.
std::string appFile()
{
    const std::string name = scratch() + "/b.app";
    if (std::filesystem::exists(name)) return name;
    std::FILE* f = std::fopen(name.c_str(), "wb");
    // Eleven 16-bit words, written high byte first; the channel, sample and trial counts must
    // match the data that follows.
    const short words[] = {3, 22, 10, channels, samples, trials, 0, 0, 1, 0, 0};
    for (short w : words) {
        std::fputc((w >> 8) & 0xff, f);
        std::fputc(w & 0xff, f);
    }
    for (long i = 0; i < long(channels) * samples * trials; ++i) {
        const float v = static_cast<float>(i % 977) - 488.0f;
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        // On a little-endian host, sending byte 3 first stores the float high byte first, like the
        // header words.
        for (int k = 3; k >= 0; --k) std::fputc(b[k], f);
    }
    std::fclose(f);
    return name;
}

// Text trial with one row per time step, led by its 1-based number. The content does not depend on
// stem, so files of different names cost the same to parse.
std::string ezuFile(const std::string& stem)
{
    const std::string name = scratch() + "/" + stem + ".msr";
    if (std::filesystem::exists(name)) return name;
    std::FILE* f = std::fopen(name.c_str(), "w");
    std::fprintf(f, "NumberPositions=\t%d\r\nNumberTimeSteps=\t%d\r\nUnitMeas\tuV\r\nValuesTransposed\r\n", channels,
                 samples);
    for (int s = 0; s < samples; ++s) {
        std::fprintf(f, "%d: ", s + 1);
        for (int c = 0; c < channels; ++c) std::fprintf(f, "%g\t", 0.25 * ((s * 31 + c) % 409));
        std::fprintf(f, "\r\n");
    }
    std::fprintf(f, "Labels\r\n");
    // E0 to E63 must agree with the list that names("E") builds for the readers.
    for (int c = 0; c < channels; ++c) std::fprintf(f, "E%d\t", c);
    std::fprintf(f, "\r\n");
    std::fclose(f);
    return name;
}

// Appends 0 to 63 to prefix; the names differ, as set_next_channelName requires.
FIL_ChannelList_c names(const char* prefix)
{
    FIL_ChannelList_c list;
    for (int c = 0; c < channels; ++c) list.set_next_channelName(prefix + std::to_string(c));
    return list;
}

void BM_AppTrials(benchmark::State& state)
{
    FIL_ChannelList_c list = names("c");
    FIL_RefDataReaderApp_c reader(true);
    reader.connect_to_app_file(appFile(), FIL_ChannelListWrapper_c(list, true));
    reader.setMaxReadinSize(state.range(0));
    for (auto _ : state)
        for (long t = 0; t < trials; ++t) {
            reader.loadTrial(t, 0, -1);
            benchmark::DoNotOptimize(reader.trialData.getdata());
        }
    // 64 x 2000 x 8 floats of 4 bytes make 4,096,000 bytes per iteration, whatever the read size
    // limit.
    state.SetBytesProcessed(state.iterations() * long(channels) * samples * trials * 4);
}
// Read size limit: unbounded, and 0 (one channel per read).
BENCHMARK(BM_AppTrials)->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_EzuWindowsOfOneTrial(benchmark::State& state)
{
    FIL_ChannelList_c list = names("E");
    FIL_RefDataReaderMultiFileEzu_c reader(true);
    reader.connect_to_single_trial_ezu_file(ezuFile("one"), FIL_ChannelListWrapper_c(list, true), false);
    for (auto _ : state)
        for (long first = 0; first < samples; first += 250) {
            // The windows run 0 to 249, 250 to 499, up to 1750 to 1999: eight loads per iteration.
            reader.loadTrial(0, first, first + 249);
            benchmark::DoNotOptimize(reader.trialData.getdata());
        }
}
BENCHMARK(BM_EzuWindowsOfOneTrial)->Unit(benchmark::kMillisecond);

void BM_EzuTrialsInTurn(benchmark::State& state)
{
    const std::string master = scratch() + "/list.txt";
    ezuFile("one");
    ezuFile("two");
    std::FILE* f = std::fopen(master.c_str(), "w");
    // The names carry no folder; both files lie beside the list.
    std::fputs("one.msr\ntwo.msr\n", f);
    std::fclose(f);
    FIL_ChannelList_c list = names("E");
    FIL_RefDataReaderMultiFileEzu_c reader(true);
    reader.connect_to_ezu_file_collection(master, FIL_ChannelListWrapper_c(list, true), false);
    for (auto _ : state)
        for (long first = 0; first < samples; first += 250) {
            // The trial index alternates 0, 1, 0, 1 over the same eight windows as above, so each
            // load asks for the file that the load before it did not use.
            reader.loadTrial((first / 250) % 2, first, first + 249);
            benchmark::DoNotOptimize(reader.trialData.getdata());
        }
}
BENCHMARK(BM_EzuTrialsInTurn)->Unit(benchmark::kMillisecond);

}  // namespace
