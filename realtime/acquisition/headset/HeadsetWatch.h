// Watches the headset's serial line for the acquisition loop and tells the user, one line on
// standard error each time: when no valid packet has come for two seconds (with the time of
// day of the last one), when packets come again, and when the line hangs up. Times are
// points of the steady clock; only the report's time of day is read from the wall clock.
#ifndef SENDREL_HEADSETWATCH_H
#define SENDREL_HEADSETWATCH_H

#include <chrono>
#include <cstdio>

#include "realtime/acquisition/headset/OverdueWatch.h"

class HeadsetWatch {
public:
    using Clock = OverdueWatch::Clock;

    /// Watching from `start`, the time the line was opened; reports go to `out`.
    explicit HeadsetWatch(Clock::time_point start, std::FILE* out = stderr);

    /// A valid packet arrived.
    void packetArrived(Clock::time_point now);
    /// The line hung up; reported the first time only.
    void lineHungUp();
    /// Reports silence that passed two seconds, or its end.
    void check(Clock::time_point now);

private:
    OverdueWatch silence{std::chrono::seconds(2)};
    Clock::time_point lastPacket;
    std::chrono::system_clock::time_point lastPacketWallTime;
    bool anyPacket = false;
    bool hungUp = false;
    std::FILE* out;
};

#endif
