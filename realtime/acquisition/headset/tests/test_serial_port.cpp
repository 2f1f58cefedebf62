// The serial layer and the packet reader, through a pseudo-terminal.
#include "realtime/acquisition/headset/SerialPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "realtime/acquisition/headset/tests/HeadsetPlayer.h"

namespace {

// Ties a port to the slave side of its own pseudo-terminal. The destructor body runs before the
// members are destroyed, so the port is closed while the terminal still exists.
struct OpenPort {
    PseudoTerminal pty;
    SerialPort port;
    OpenPort()
    {
        EXPECT_EQ(serialOpenByName(&port, pty.slavePath.c_str()), 1);
        EXPECT_EQ(serialSetParameters(&port, 57600, 8, 0, 1, 1), 1);
    }
    ~OpenPort() { serialClose(&port); }
};

// Joins packets and loose bytes in the order given, so that one send can put damage in front of a
// good packet.
PacketBytes concat(std::initializer_list<PacketBytes> parts)
{
    PacketBytes all;
    for (const PacketBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(PacketReader, FindsPacketsAndResynchronises)
{
    const int values[7] = {0x302, 1, 4095, 0, 77, 2048, 3000};
    const PacketBytes sample = samplePacket(values);
    PacketBytes badSample = sample;
    // XOR with a nonzero mask is bound to change the last byte, so only the checksum is wrong
    // while sync, length and payload stay valid.
    badSample.back() ^= 0x5A;
    PacketBytes longLength = {0xAA, 0xAA, 171, 1, 2, 3};
    struct Case {
        const char* name;
        PacketBytes bytes;
        int length;
        PacketBytes payload;
    };
    // The first case cuts off two sync bytes and the length byte in front and the checksum at the
    // end, which leaves the 16 payload bytes. In the noise case the 0xAA before 0x02 is no sync,
    // and the last 0xAA runs into the packet's own two.
    const std::vector<Case> cases = {
        {"sample", sample, 16, PacketBytes(sample.begin() + 3, sample.end() - 1)},
        {"wrong checksum, then the next packet", concat({badSample, headsetPacket({9, 8})}), 2, {9, 8}},
        {"third sync byte skipped", concat({{0xAA}, headsetPacket({1, 2, 3})}), 3, {1, 2, 3}},
        {"length 171 drops sync", concat({longLength, headsetPacket({5})}), 1, {5}},
        {"zero length", {0xAA, 0xAA, 0x00, 0xFF}, 0, {}},
        {"noise before sync", concat({{0x01, 0xAA, 0x02, 0xAA}, headsetPacket({7, 7})}), 2, {7, 7}},
    };
    for (const Case& c : cases) {
        // A new terminal for each case keeps unread bytes of one case out of the next.
        OpenPort open;
        open.pty.send(c.bytes);
        EXPECT_EQ(tryReadPacket(&open.port), c.length) << c.name;
        EXPECT_EQ(PacketBytes(packet, packet + c.payload.size()), c.payload) << c.name;
    }
}

// Both calls have to come back by themselves: one packet announces three bytes and delivers one,
// the other line carries 1500 bytes without a sync. A reader that waited for more would hang the
// test here.
TEST(PacketReader, SilentOrNoisyLineEndsTheCallBoundedly)
{
    {
        OpenPort open;
        open.pty.send({0xAA, 0xAA, 0x03, 0x01});   // a packet cut short, then silence
        EXPECT_EQ(tryReadPacket(&open.port), kNoPacket);
    }
    {
        OpenPort open;
        open.pty.send(PacketBytes(1500, 0x55));   // no sync at all
        EXPECT_EQ(tryReadPacket(&open.port), kNoPacket);
    }
}

TEST(SamplePacket, DecodesTwelveBitValuesWithTheHeadsetsMarker)
{
    struct Case {
        unsigned char high, low;
        short value;
    };
    // The value is the low four bits of the high byte followed by the low byte: 0x1F, 0x02 gives
    // 0xF02 and 0xFF, 0xFF gives 0xFFF. The pair 0x13, 0x03 is the exception and gives 0x302,
    // while 0x03, 0x03 keeps 0x303.
    const Case cases[] = {{0x13, 0x03, 0x302}, {0x03, 0x03, 0x303}, {0x1F, 0x02, 0xF02}, {0xFF, 0xFF, 0xFFF}, {0x10, 0x04, 0x004}};
    for (const Case& c : cases) {
        unsigned char payload[16] = {0xB0, 0x0E};
        for (int k = 0; k < 7; ++k) {
            payload[2 + 2 * k] = c.high;
            payload[3 + 2 * k] = c.low;
        }
        short values[7];
        ASSERT_TRUE(decodeSamplePacket(16, payload, values));
        for (short v : values) EXPECT_EQ(v, c.value) << int(c.high) << " " << int(c.low);
    }
    unsigned char other[16] = {0xB1, 0x0E};
    short values[7];
    EXPECT_FALSE(decodeSamplePacket(16, other, values));
    // With the first byte now right, the length of 15 is the only reason left to refuse.
    other[0] = 0xB0;
    EXPECT_FALSE(decodeSamplePacket(15, other, values));
}

TEST(SerialPort, ParametersAndOpening)
{
    OpenPort open;
    testing::internal::CaptureStderr();
    // Each refusal returns 0 and reports its own cause only, which the joined text below checks.
    EXPECT_EQ(serialSetParameters(&open.port, 56000, 8, 0, 1, 1), 0);
    EXPECT_EQ(serialSetParameters(&open.port, 57600, 9, 0, 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized baudrate\n.Unrecognized number of bits\n.");
    EXPECT_EQ(serialSetParameters(&open.port, 115200, 7, 1, 2, 5), 1);
    open.pty.send({1, 2, 3});
    // The bytes need a moment to cross the terminal, and the pending count is taken just once.
    usleep(20000);
    EXPECT_EQ(serialInputPending(&open.port), 3);

    SerialPort missing;
    testing::internal::CaptureStderr();
    EXPECT_EQ(serialOpenByName(&missing, "/nonexistent/tty"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't open the serial port.\n");
    EXPECT_EQ(serialClose(&missing), 1);   // a port that never opened closes nothing
}

}  // namespace
