// A stand-in for the headset in tests: a pseudo-terminal whose far end the code under test
// opens as its serial device, and the byte streams of the headset's packets.
#ifndef SENDREL_TESTS_HEADSETPLAYER_H
#define SENDREL_TESTS_HEADSETPLAYER_H

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

using PacketBytes = std::vector<unsigned char>;

/// A packet: sync, length, payload, checksum (the checksum may be spoilt on purpose).
inline PacketBytes headsetPacket(const PacketBytes& payload, bool goodChecksum = true)
{
    PacketBytes bytes = {0xAA, 0xAA, static_cast<unsigned char>(payload.size())};
    unsigned sum = 0;
    for (unsigned char b : payload) {
        sum += b;
        bytes.push_back(b);
    }
    bytes.push_back(static_cast<unsigned char>((goodChecksum ? ~sum : sum) & 0xFF));
    return bytes;
}

/// A sample packet of seven 12-bit values (high nibble in the high byte, as the headset sends).
inline PacketBytes samplePacket(const int values[7])
{
    PacketBytes payload = {0xB0, 0x0E};
    for (int k = 0; k < 7; ++k) {
        payload.push_back(static_cast<unsigned char>((values[k] >> 8) & 0x0F));
        payload.push_back(static_cast<unsigned char>(values[k] & 0xFF));
    }
    return headsetPacket(payload);
}

/// The 12-bit value of channel k in synthetic sample s.
inline int syntheticValue(long s, int k) { return static_cast<int>((s * 37 + k * 500 + (s * s) % 97) % 4096); }

/// A pseudo-terminal pair: the code under test opens slavePath; tests write to master.
struct PseudoTerminal {
    int master = -1, slave = -1;
    std::string slavePath;

    PseudoTerminal()
    {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        // Programs started by the test open the line by its name and must not hold the far
        // end: closing it here is the headset hanging up.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        slavePath = name;
    }
    ~PseudoTerminal()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// Writes the bytes as the line takes them; a reader that takes nothing for a minute (a
    /// program that died or hangs) fails the test instead of holding it forever (false).
    bool send(const PacketBytes& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            pollfd room{master, POLLOUT, 0};
            if (poll(&room, 1, 60000) <= 0) {
                ADD_FAILURE() << "the headset line took no bytes for a minute";
                return false;
            }
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

#endif
