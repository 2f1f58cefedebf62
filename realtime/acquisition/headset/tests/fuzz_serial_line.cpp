// Fuzz target: raw bytes on the headset's serial line, through a pseudo-terminal set up as
// the program sets up its port, read by the acquisition loop's block reader. The first
// byte gives the size of the pieces in which the bytes arrive (1 to 256); the reader runs
// after each piece, as the loop does, and reads only while a sample packet's bytes wait.
//
// The port's read time-out is 0 instead of the program's tenth of a second, so a packet cut
// short costs ten empty reads, not a second. Every sample read must hold 12-bit values, and
// a line that carries nothing but well-formed sample packets must give exactly their
// samples, byte for byte through the line settings.
#include "realtime/acquisition/headset/SampleBlockReader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Sample = std::vector<short>;

struct Line {
    int master = -1;
    SerialPort port;
    std::FILE* quiet = nullptr;
};

Line& line()
{
    static Line l = [] {
        Line made;
        char name[256];
        int slave = -1;
        if (openpty(&made.master, &slave, name, nullptr, nullptr) != 0) std::abort();
        fcntl(made.master, F_SETFL, fcntl(made.master, F_GETFL) | O_NONBLOCK);
        if (!serialOpenByName(&made.port, name) || !serialSetParameters(&made.port, 57600, 8, 0, 1, 0)) std::abort();
        close(slave);  // the reader holds its own descriptor of the line
        made.quiet = std::fopen("/dev/null", "w");
        if (!made.quiet || !std::freopen("/dev/null", "w", stdout)) std::abort();
        return made;
    }();
    return l;
}

// The samples of a stream made of nothing but well-formed sample packets; false otherwise.
bool onlySamplePackets(const uint8_t* bytes, size_t size, std::vector<Sample>& samples)
{
    if (size % kHeadsetSamplePacketBytes != 0) return false;
    for (size_t at = 0; at < size; at += kHeadsetSamplePacketBytes) {
        const uint8_t* p = bytes + at;
        if (p[0] != 0xAA || p[1] != 0xAA || p[2] != kSamplePacketLength) return false;
        unsigned sum = 0;
        for (int k = 0; k < kSamplePacketLength; ++k) sum += p[3 + k];
        if (p[3 + kSamplePacketLength] != static_cast<uint8_t>(~sum & 0xFF)) return false;
        short values[kHeadsetChannels];
        if (!decodeSamplePacket(kSamplePacketLength, p + 3, values)) return false;
        samples.emplace_back(values, values + kHeadsetChannels);
    }
    return true;
}

// Waits until the line holds `expected` bytes (the pseudo-terminal hands them on a moment
// after they were written).
void awaitPending(SerialPort* port, int expected)
{
    for (int wait = 0; wait < 100000; ++wait) {
        const int pending = serialInputPending(port);
        if (pending == expected) return;
        if (pending < 0 || pending > expected) std::abort();
        usleep(10);
    }
    std::abort();  // bytes written to the line never arrived
}

// Writes the bytes into the line's far end; the pseudo-terminal may take them in parts
// when its buffers are busy. Ten seconds without taking a byte is a failure.
void send(int master, const uint8_t* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        pollfd room{master, POLLOUT, 0};
        const int ready = poll(&room, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) std::abort();
        const ssize_t n = write(master, bytes + done, size - done);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192) return 0;
    Line& l = line();
    const size_t piece = 1 + data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    std::vector<Sample> expected;
    const bool wellFormed = onlySamplePackets(stream, length, expected);

    HeadsetWatch watch(HeadsetWatch::Clock::now(), l.quiet);
    std::vector<Sample> collected;
    int pending = 0;
    for (size_t at = 0; at < length;) {
        const size_t n = length - at < piece ? length - at : piece;
        send(l.master, stream + at, n);
        at += n;
        awaitPending(&l.port, pending + static_cast<int>(n));
        short block[20][kHeadsetChannels];
        int got;
        do {
            got = collectSampleBlock(&l.port, block, 20, watch);
            if (got < 0 || got > 20) std::abort();
            for (int s = 0; s < got; ++s) {
                for (short v : block[s])
                    if (v < 0 || v > 4095) std::abort();
                collected.emplace_back(block[s], block[s] + kHeadsetChannels);
            }
        } while (got == 20);
        pending = serialInputPending(&l.port);
        if (pending < 0 || pending >= kHeadsetSamplePacketBytes) std::abort();
    }
    if (wellFormed && collected != expected) std::abort();
    serialFlushInput(&l.port);
    awaitPending(&l.port, 0);
    return 0;
}
