// The host's byte order, determined once for the whole process, and small byte dumps
// for diagnostics. Converts no data: binary files of this program are never swapped.
#ifndef UTILITIES_UTI_BYTEORDER_C_H
#define UTILITIES_UTI_BYTEORDER_C_H

#include <string>

class UTI_ByteOrder_c {
public:
    /// -1 while unknown, 1 when the least significant byte comes first, 0 otherwise.
    static int byteOrderIsLSB;

    /// Determines byteOrderIsLSB once; does nothing when it is already 0 or 1.
    static void getNativeFormat();
    /// 'l' or 'm' for the host, determining the order first when needed.
    static char get_host_byte_order();
    static void swapBytes(char* a, char* b);
    /// Each byte as two lower-case hex digits, separated by '_'; "" for count < 1.
    static std::string toHex(const unsigned char* bytes, int count);
    /// Each byte as eight '0'/'1' from the most significant bit, separated by '_'.
    static std::string toBin(const unsigned char* bytes, int count);

    /// Makes the process behave as a host of the given order (1 = 'l', 0 = 'm') or,
    /// with -1, as a host not yet probed. For tests that produce other-order files.
    static void overrideNativeFormat(int isLSB);
};

#endif
