// Fuzz target: the headset's byte stream through the packet reader and the sample decoder.
// The bytes come through a pipe whose writing end is closed, so the reader sees the end of
// the line at once instead of waiting for more bytes.
#include "realtime/acquisition/headset/SerialPort.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 32768) return 0;   // more than a pipe holds without a reader
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (size && write(ends[1], data, size) != static_cast<ssize_t>(size)) std::abort();
    close(ends[1]);
    SerialPort port;
    port.comPort = ends[0];
    for (int result; (result = tryReadPacket(&port)) >= 0;) {
        if (result > kPacketCapacity) std::abort();
        short values[7];
        if (decodeSamplePacket(result, packet, values))
            for (short v : values)
                if (v < 0 || v > 4095) std::abort();
    }
    close(ends[0]);
    return 0;
}
