// Writes a recording through the saving thread, as the acquisition program does, for the
// checks with independent GDF readers: 7 channels at 256 Hz, 16-bit, labelled, scaled to
// microvolts, split into two files by a small size limit.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "realtime/acquisition/headset/GDF_BackgroundWriter.h"

int main(int argc, char** argv)
{
    // With "kill", the program kills itself once every sample is saved, without closing
    // the file: such a recording must read all the same.
    const bool kill = argc == 3 && std::string(argv[2]) == "kill";
    if (argc != 2 && !kill) {
        std::fprintf(stderr, "usage: %s base-name [kill]\n", argv[0]);
        return 2;
    }
    const char* labels[7] = {"AF3", "F7", "F3", "FC5", "T7", "P7", "O1"};
    GDF_BackgroundWriter<short> writer(7, 256, GDF_INT16, 5);
    for (int c = 0; c < 7; ++c) {
        writer.gdf().setLabel(c, labels[c]);
        writer.gdf().setPhysDimCode(c, 4275);   // microvolt
        writer.gdf().setPhysicalLimits(c, -8192.0, 8191.75);
        writer.gdf().setDigitalLimits(c, -32768.0, 32767.0);
    }
    writer.setMaxFileSize(2048 + 1008 * 7 * 2);   // the first file takes 63 blocks
    if (!writer.start(argv[1])) return 1;
    for (int block = 0; block < 100; ++block) {
        while (!writer.checkFreeBlock(16)) std::this_thread::yield();   // the saving thread catches up
        for (int i = 0; i < 16; ++i) {
            const int s = block * 16 + i;
            short* slot = writer.getSampleSlot();
            for (int c = 0; c < 7; ++c) slot[c] = static_cast<short>((s * 131 + c * 4099) % 65000 - 32500);
        }
        writer.commitBlock();
    }
    if (kill) {
        while (!writer.checkFreeBlock(writer.getRingSize())) std::this_thread::yield();
        raise(SIGKILL);
    }
    writer.stopSync();
    return 0;
}
