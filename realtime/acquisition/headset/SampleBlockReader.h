// The acquisition loop's reading of the headset's line: while a whole sample packet is
// waiting, packets are read and the sample packets collected into a block. It never waits
// for bytes that have not arrived (the packet reader's own bounded waits aside).
#ifndef SENDREL_SAMPLEBLOCKREADER_H
#define SENDREL_SAMPLEBLOCKREADER_H

#include "realtime/acquisition/headset/HeadsetWatch.h"
#include "realtime/acquisition/headset/SerialPort.h"
#include "realtime/acquisition/headset/SignalConfiguration.h"  // kHeadsetChannels

/// Reads packets while at least one sample packet's bytes (kHeadsetSamplePacketBytes) are
/// waiting and fewer than maxSamples samples are collected: each sample packet becomes
/// samples[n++] (the headset's raw values); any other packet, or a failed read, prints
/// "Unrecognized packet: %2d %02X %02X\n" (the reader's result and the first two payload
/// bytes) on standard output. Every packet read is told to the watch. Returns n.
int collectSampleBlock(SerialPort* port, short (*samples)[kHeadsetChannels], int maxSamples, HeadsetWatch& watch);

#endif
