/*
 * Opens a serial line, switches it to raw timed reads, and picks checksummed packets out of its
 * byte stream. A port is opened first, which saves the line's settings, then configured with
 * serialSetParameters; serialClose puts the saved settings back. tryReadPacket takes bytes one at
 * a time through readByte and serialRead and leaves the payload in the global packet buffer, from
 * which a caller can hand it to decodeSamplePacket. That buffer is shared by every port, and the
 * next call may overwrite it even when it finds no valid packet.
 */
#include "realtime/acquisition/headset/SerialPort.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

unsigned char packet[kPacketCapacity];

namespace {

bool speedFor(int baudrate, speed_t& speed)
{
    switch (baudrate) {
    case 300: speed = B300; return true;
    case 600: speed = B600; return true;
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    default: return false;
    }
}

bool sizeFor(int bits, tcflag_t& size)
{
    switch (bits) {
    case 5: size = CS5; return true;
    case 6: size = CS6; return true;
    case 7: size = CS7; return true;
    case 8: size = CS8; return true;
    default: return false;
    }
}

constexpr int kMaxEmptyReads = 10;        // ten read time-outs, about a second
constexpr int kMaxBytesPerPacket = 1024;  // bytes scanned before giving up for this call

// One byte from the line: 1, kNoPacket after too many empty reads, or a negative error.
int readByte(SerialPort* port, unsigned char& byte, int& emptyReads)
{
    for (;;) {
        const int n = serialRead(port, 1, &byte);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return n;
        if (++emptyReads >= kMaxEmptyReads) return kNoPacket;
    }
}

}  // namespace

int serialOpenByName(SerialPort* port, const char* device)
{
    port->comPort = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port->comPort < 0) {
        std::fprintf(stderr, "Couldn't open the serial port.\n");
        port->comPort = -1;
        return 0;
    }
    if (tcgetattr(port->comPort, &port->oldTermios) != 0) {
        std::fprintf(stderr, "Couldn't read serial port parameters.\n");
        close(port->comPort);
        port->comPort = -1;   // not 0: closing the port later must never close standard input
        return 0;
    }
    tcflush(port->comPort, TCIOFLUSH);
    return 1;
}

int serialOpenByNumber(SerialPort* port, int number)
{
    char device[32];
    std::snprintf(device, sizeof device, "/dev/ttyS%d", number);
    return serialOpenByName(port, device);
}

int serialSetParameters(SerialPort* port, int baudrate, int bits, int parity, int stopbits, int timeoutTenths)
{
    // Starting from zeroed flags gives a raw line: no echo, no line buffering and no translation,
    // so binary bytes such as 0x0A or 0x0D arrive unchanged.
    termios settings{};
    speed_t speed;
    tcflag_t size;
    if (!speedFor(baudrate, speed)) {
        std::fprintf(stderr, "Unrecognized baudrate\n.");
        return 0;
    }
    if (!sizeFor(bits, size)) {
        std::fprintf(stderr, "Unrecognized number of bits\n.");
        return 0;
    }
    settings.c_iflag = IGNBRK | IXOFF;
    settings.c_cflag = CLOCAL | CREAD | size;
    // Any nonzero parity means even parity, since PARODD is never set.
    if (parity) settings.c_cflag |= PARENB;
    if (stopbits > 1) settings.c_cflag |= CSTOPB;
    // With VMIN 0 a read returns as soon as a byte is there, or returns 0 once VTIME tenths have
    // passed. readByte relies on that 0 to count silence: with timeoutTenths 1, ten empty reads
    // take about a second.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = static_cast<cc_t>(timeoutTenths);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(port->comPort, TCSANOW, &settings) != 0) {
        std::fprintf(stderr, "Couldn't change serial port settings\n");
        return 0;
    }
    return 1;
}

int serialClose(SerialPort* port)
{
    if (port->comPort < 0) return 1;
    tcflush(port->comPort, TCIOFLUSH);
    // The settings must go back while the descriptor is still open. The -1 stored afterwards turns
    // a second close into a no-op.
    tcsetattr(port->comPort, TCSANOW, &port->oldTermios);
    close(port->comPort);
    port->comPort = -1;
    return 1;
}

int serialWrite(SerialPort* port, int size, const void* buffer)
{
    return static_cast<int>(write(port->comPort, buffer, static_cast<size_t>(size)));
}

int serialRead(SerialPort* port, int size, void* buffer)
{
    return static_cast<int>(read(port->comPort, buffer, static_cast<size_t>(size)));
}

int serialFlushInput(SerialPort* port) { return tcflush(port->comPort, TCIFLUSH); }

int serialFlushOutput(SerialPort* port) { return tcflush(port->comPort, TCOFLUSH); }

int serialInputPending(SerialPort* port)
{
    int waiting = 0;
    const int result = ioctl(port->comPort, FIONREAD, &waiting);
    return result < 0 ? result : waiting;
}

bool serialHungUp(SerialPort* port)
{
    // A port that is already closed has descriptor -1, which poll ignores; the pending count below
    // then fails, so it is reported as hung up too.
    pollfd line{port->comPort, POLLIN, 0};
    if (poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
    // A line whose pending count can no longer be asked for (EIO) is gone as well.
    return serialInputPending(port) < 0;
}

int tryReadPacket(SerialPort* port)
{
    int emptyReads = 0;
    int bytesSeen = 0;
    unsigned char byte;
    for (;;) {
        // Sync: two 0xAA in a row.
        int syncCount = 0;
        while (syncCount < 2) {
            const int r = readByte(port, byte, emptyReads);
            if (r != 1) return r;
            if (++bytesSeen > kMaxBytesPerPacket) return kNoPacket;
            // Any other byte restarts the count, so the two sync bytes must be adjacent.
            syncCount = byte == 0xAA ? syncCount + 1 : 0;
        }
        // Length, skipping further sync bytes.
        int length;
        do {
            const int r = readByte(port, byte, emptyReads);
            if (r == kNoPacket) return kNoPacket;
            if (r != 1) return -1;
            ++bytesSeen;
        } while (byte == 0xAA);
        length = byte;
        // 0xAA is 170 and was skipped above as sync, so this rejects 171 to 255 and lengths 0 to
        // 169 go on, all within the buffer.
        if (length > kPacketCapacity) continue;   // not a length: search for sync again

        unsigned sum = 0;
        for (int i = 0; i < length; ++i) {
            const int r = readByte(port, packet[i], emptyReads);
            if (r == kNoPacket) return kNoPacket;
            if (r != 1) return -1;
            sum += packet[i];
        }
        const int r = readByte(port, byte, emptyReads);
        if (r == kNoPacket) return kNoPacket;
        if (r != 1) return -1;
        bytesSeen += length + 1;
        // For a payload of 0x01 0x02 the sum is 3 and the checksum byte must be 0xFC. An empty
        // payload needs 0xFF and returns 0, which is a valid packet and not a time-out.
        if (byte == static_cast<unsigned char>(~sum & 0xFF)) return length;
        if (bytesSeen > kMaxBytesPerPacket) return kNoPacket;
    }
}

bool decodeSamplePacket(int length, const unsigned char* payload, short values[7])
{
    // The length is tested first, so the payload bytes read here and in the loop, up to index 15,
    // exist. On false the values stay untouched.
    if (length != kSamplePacketLength || payload[0] != 0xB0 || payload[1] != 0x0E) return false;
    for (int k = 0; k < 7; ++k) {
        const unsigned char high = payload[2 + 2 * k];
        unsigned char low = payload[3 + 2 * k];
        if ((high & 0x10) && low == 3) low = 2;   // the headset's marker: 2, not 3
        // The low four bits of high become bits 8 to 11. The pair 0x1A, 0x03 has bit 0x10 set, so
        // low becomes 2 and the value is 0xA02, or 2562.
        values[k] = static_cast<short>(((high & 0x0F) << 8) | low);
    }
    return true;
}
