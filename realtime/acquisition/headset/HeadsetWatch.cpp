/*
 * Turns packet arrivals and passing time into one-line reports on out. packetArrived only notes
 * times; check hands the latest one to silence and prints when that signals a change, so it must
 * be called regularly even while nothing arrives.
 */
#include "realtime/acquisition/headset/HeadsetWatch.h"

#include <ctime>

// Counting from the start time lets a headset that never sends be reported too.
HeadsetWatch::HeadsetWatch(Clock::time_point start, std::FILE* out) : lastPacket(start), out(out) {}

void HeadsetWatch::packetArrived(Clock::time_point now)
{
    lastPacket = now;
    lastPacketWallTime = std::chrono::system_clock::now();
    anyPacket = true;
}

void HeadsetWatch::lineHungUp()
{
    if (hungUp) return;
    hungUp = true;
    std::fprintf(out, "The headset's serial line hung up: no more data can come from it\n");
    std::fflush(out);
}

void HeadsetWatch::check(Clock::time_point now)
{
    switch (silence.update(true, lastPacket, now)) {
    case OverdueWatch::Overdue:
        if (anyPacket) {
            const std::time_t wall = std::chrono::system_clock::to_time_t(lastPacketWallTime);
            std::tm local{};
            localtime_r(&wall, &local);
            char clock[16];
            std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
            std::fprintf(out, "No valid packet from the headset for 2 s (the last one came at %s)\n", clock);
        } else {
            std::fprintf(out, "No valid packet from the headset for 2 s (none since the start)\n");
        }
        break;
    case OverdueWatch::Arrived:
        std::fprintf(out, "Packets from the headset come again after %.1f s of silence\n", silence.secondsSinceOverdueWait(now));
        break;
    // Nothing was printed, so the flush below is skipped.
    case OverdueWatch::None: return;
    }
    std::fflush(out);
}
