/*
 * Drains waiting packets from the serial port into the caller's block; a packet that does not
 * decode leaves n unchanged, so the next one is written to the same row.
 */
#include "realtime/acquisition/headset/SampleBlockReader.h"

#include <cstdio>

int collectSampleBlock(SerialPort* port, short (*samples)[kHeadsetChannels], int maxSamples, HeadsetWatch& watch)
{
    int n = 0;
    while (n < maxSamples && serialInputPending(port) >= kHeadsetSamplePacketBytes) {
        const int result = tryReadPacket(port);
        if (result >= 0) watch.packetArrived(HeadsetWatch::Clock::now());
        if (!decodeSamplePacket(result, packet, samples[n])) {
            std::printf("Unrecognized packet: %2d %02X %02X\n", result, packet[0], packet[1]);
            continue;
        }
        ++n;
    }
    return n;
}
