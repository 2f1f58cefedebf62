/*
 * Checks the host byte order probe against the compiler's macros, then the hex and binary dumps
 * and the byte swap. The known order is state shared by the whole process, so the first test sets
 * it to -1 (unknown) before probing and again at its end.
 */
#include "toolbox/utilities/UTI_ByteOrder_c.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

TEST(ByteOrder, ProbeMatchesTheCompilersViewOfTheHost)
{
    UTI_ByteOrder_c::overrideNativeFormat(-1);
    const char expected = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 'l' : 'm';
    EXPECT_EQ(UTI_ByteOrder_c::get_host_byte_order(), expected);
    EXPECT_EQ(UTI_ByteOrder_c::byteOrderIsLSB, expected == 'l' ? 1 : 0);
    // Once known, the order is not probed again.
    UTI_ByteOrder_c::overrideNativeFormat(expected == 'l' ? 0 : 1);
    UTI_ByteOrder_c::getNativeFormat();
    EXPECT_NE(UTI_ByteOrder_c::get_host_byte_order(), expected);
    UTI_ByteOrder_c::overrideNativeFormat(-1);
}

TEST(ByteOrder, DumpsAndSwap)
{
    const unsigned char hex[] = {0x0a, 0xff};
    const unsigned char bin[] = {0x80, 0x01};
    EXPECT_EQ(UTI_ByteOrder_c::toHex(hex, 2), "0a_ff");
    EXPECT_EQ(UTI_ByteOrder_c::toBin(bin, 2), "10000000_00000001");
    // Separators stand only between bytes, and a count of zero or below gives an empty text.
    EXPECT_EQ(UTI_ByteOrder_c::toHex(hex, 0), "");
    EXPECT_EQ(UTI_ByteOrder_c::toBin(bin, -3), "");
    EXPECT_EQ(UTI_ByteOrder_c::toHex(bin, 1), "80");
    char a = 'x', b = 'y';
    UTI_ByteOrder_c::swapBytes(&a, &b);
    EXPECT_EQ(a, 'y');
    EXPECT_EQ(b, 'x');
}
