// Host byte order probe and byte dumps.
#include "toolbox/utilities/UTI_ByteOrder_c.h"

#include <cstdint>
#include <cstring>
#include <utility>

int UTI_ByteOrder_c::byteOrderIsLSB = -1;

void UTI_ByteOrder_c::getNativeFormat()
{
    if (byteOrderIsLSB == 0 || byteOrderIsLSB == 1) return;
    const uint16_t one = 1;
    unsigned char first;
    // The 16-bit value 1 is stored as 01 00 with the least significant byte first and as 00 01
    // otherwise, so its first byte decides.
    std::memcpy(&first, &one, 1);
    byteOrderIsLSB = first == 1 ? 1 : 0;
}

char UTI_ByteOrder_c::get_host_byte_order()
{
    getNativeFormat();
    return byteOrderIsLSB == 1 ? 'l' : 'm';
}

void UTI_ByteOrder_c::swapBytes(char* a, char* b)
{
    std::swap(*a, *b);
}

std::string UTI_ByteOrder_c::toHex(const unsigned char* bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '_';
        // The bytes are unsigned, so both indices stay within 0..15: 0x0a and 0xff give "0a_ff".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string UTI_ByteOrder_c::toBin(const unsigned char* bytes, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '_';
        for (int bit = 7; bit >= 0; --bit) text += (bytes[i] >> bit) & 1 ? '1' : '0';
    }
    return text;
}

void UTI_ByteOrder_c::overrideNativeFormat(int isLSB)
{
    // The value is stored unchecked; anything but 0 or 1 makes the next getNativeFormat() probe
    // the host again.
    byteOrderIsLSB = isLSB;
}
