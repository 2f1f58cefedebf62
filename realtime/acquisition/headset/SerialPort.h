// The headset's serial line over POSIX terminal I/O, its packet reader and the decoding of
// its sample packets.
//
// Packets: 0xAA 0xAA, a length L (0..169), L payload bytes and a checksum, the complement of
// the low 8 bits of the payload's sum. A sample packet has L = 16: 0xB0, 14, then seven
// (high, low) byte pairs.
#ifndef SENDREL_SERIALPORT_H
#define SENDREL_SERIALPORT_H

#include <termios.h>

struct SerialPort {
    int comPort = -1;
    termios oldTermios{};
};

/// Payload of the packet read last by tryReadPacket.
constexpr int kPacketCapacity = 170;
extern unsigned char packet[kPacketCapacity];

constexpr int kSamplePacketLength = 16;
constexpr int kHeadsetSamplePacketBytes = 2 + 1 + kSamplePacketLength + 1;

int serialOpenByName(SerialPort* port, const char* device);
int serialOpenByNumber(SerialPort* port, int number);
/// baudrate in bits per second; timeoutTenths: the wait of one read in tenths of a second.
int serialSetParameters(SerialPort* port, int baudrate, int bits, int parity, int stopbits, int timeoutTenths);
int serialClose(SerialPort* port);
int serialWrite(SerialPort* port, int size, const void* buffer);
int serialRead(SerialPort* port, int size, void* buffer);
int serialFlushInput(SerialPort* port);
int serialFlushOutput(SerialPort* port);
int serialInputPending(SerialPort* port);
/// True when the line has hung up (the far end closed it, or the device is gone): nothing
/// more can be read from it. Never waits.
bool serialHungUp(SerialPort* port);

/// Result of tryReadPacket when the line stays silent or carries no packet for a while.
constexpr int kNoPacket = -2;

/// The payload length of the next valid packet (payload in `packet`), a negative read result
/// on a read error, or kNoPacket when ten reads in a row bring nothing or 1024 bytes pass
/// without a packet: a silent or noisy line never holds the caller for more than about a
/// second, so the control port keeps being served.
int tryReadPacket(SerialPort* port);

/// True for a sample packet (length 16 with 0xB0, 14), its seven values in values: the
/// headset's raw 12-bit values, 0 to 4095, without a physical unit.
bool decodeSamplePacket(int length, const unsigned char* payload, short values[7]);

#endif
