// Header of the wqMatrix file: building the host's code, reading with the format
// checks, writing, and the code as text for messages.
#include "toolbox/container/CON_MatrixHeader_c.h"

#include "toolbox/utilities/UTI_ByteOrder_c.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <cstdint>

namespace {
const char* const headerFile = "../toolbox/container/CON_MatrixHeader_c";

void store(std::string* message, const std::string& text)
{
    if (message) *message = text;
}

// 0 when f can be read or written; otherwise the result read() and write() return: 1 for a
// stream that has already failed, -1 (and the stream set failed) for one that is not open.
int streamState(std::fstream& f, std::string* message)
{
    // The fail state is tested first, so a stream whose open failed gives 1, not -1.
    if (f.fail()) {
        store(message, "i/o error");
        return 1;
    }
    if (!f.is_open()) {
        store(message, "file not open");
        f.setstate(std::ios::failbit);
        return -1;
    }
    return 0;
}

}  // namespace

char CON_MatrixHeader_c::nativeByteOrder = ' ';

CON_MatrixHeader_c::CON_MatrixHeader_c(char datatype)
{
    // Must come before set_native(), which copies the class-wide order into the code. Later
    // headers reuse the stored value until forget_native_byte_order() blanks it.
    if (nativeByteOrder == ' ') nativeByteOrder = UTI_ByteOrder_c::get_host_byte_order();
    set_native(datatype, 0, 0);
}

// All parameters are checked before the first member changes. The element size follows from the
// type: 4 for 'f', 8 for 'd'.
void CON_MatrixHeader_c::set_native(char datatype, int r, int c)
{
    const char* const function = "CON_MatrixHeader_c::set_native()";
    if (datatype != 'd' && datatype != 'f')
        UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: datatype", headerFile, __LINE__);
    if (r < 0) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: number_of_rows", headerFile, __LINE__);
    if (c < 0) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: number_of_columns", headerFile, __LINE__);
    code[0] = datatype;
    code[1] = nativeByteOrder;
    code[2] = 4;
    code[3] = datatype == 'f' ? 4 : 8;
    rows = r;
    columns = c;
}

void CON_MatrixHeader_c::set_numberOfRows(int r)
{
    if (r < 0)
        UTI_DebugFuncs_c::fatalError("CON_MatrixHeader_c::set_numberOfRows()", "Invalid parameter: number_of_rows",
                                     headerFile, __LINE__);
    rows = r;
}

int CON_MatrixHeader_c::read(std::fstream& f, std::string* message)
{
    if (const int state = streamState(f, message)) return state;
    // The bytes go into locals first and reach the members only after all checks, which is what
    // keeps the header unchanged on failure.
    char bytes[4];
    int32_t counts[2];
    // The header is found at offset 0 wherever the stream stood before. Afterwards the position is
    // at byte 12, where the elements begin.
    f.seekg(0);
    f.read(bytes, 4);
    if (f) f.read(reinterpret_cast<char*>(counts), sizeof counts);
    if (!f) {
        store(message, "i/o error");
        return 1;
    }
    std::string problem;
    // Taken as signed whatever the platform's plain char is, so a byte of 200 becomes -56 and is
    // refused as a size.
    const signed char sizeInt = static_cast<signed char>(bytes[2]);
    const signed char sizeElement = static_cast<signed char>(bytes[3]);
    // The second byte selects the form. If it is nonzero, it must be a known order letter and both
    // sizes must be positive; if it is zero, both sizes must be zero too. So {'d', 'l', 4, 8} and
    // {'d', 0, 0, 0} pass, while {'d', 0, 4, 8} is an invalid format. The order is not compared
    // with the host's here.
    if (bytes[0] != 'f' && bytes[0] != 'd') {
        problem = std::string("invalid data type '") + bytes[0] + "'";
    } else if (bytes[1] != 0) {
        if (bytes[1] != 'l' && bytes[1] != 'm' && bytes[1] != '?')
            problem = std::string("unknown byte order '") + bytes[1] + "'";
        else if (sizeInt <= 0)
            problem = std::string("invalid size for int numbers '") + bytes[2] + "'";
        else if (sizeElement <= 0)
            problem = std::string("invalid size for matrix elements '") + bytes[3] + "'";
    } else if (bytes[2] != 0 || bytes[3] != 0) {
        problem = "invalid header format";
    }
    // The counts are checked only while no problem has been found, so the message names the first
    // one. Zero rows or columns are valid.
    if (problem.empty() && counts[0] < 0) problem = "invalid number of rows " + std::to_string(counts[0]);
    if (problem.empty() && counts[1] < 0) problem = "invalid number of columns " + std::to_string(counts[1]);
    if (!problem.empty()) {
        store(message, problem);
        // The bytes were readable, so the stream is still good here; the fail state must be set by
        // hand for callers that test only the stream.
        f.setstate(std::ios::failbit);
        return -1;
    }
    for (int i = 0; i < 4; ++i) code[i] = bytes[i];
    rows = counts[0];
    columns = counts[1];
    return 0;
}

int CON_MatrixHeader_c::write(std::fstream& f, std::string* message) const
{
    if (const int state = streamState(f, message)) return state;
    const int32_t counts[2] = {rows, columns};
    // Overwrites the header in place and thereby moves the file position. A writer in the middle
    // of the elements must remember its position and return to it, as
    // CON_MatrixOutStream_t::flush_buffer() does.
    f.seekp(0);
    f.write(code, 4);
    f.write(reinterpret_cast<const char*>(counts), sizeof counts);
    if (!f) {
        store(message, "i/o error");
        return 1;
    }
    return 0;
}

// The order byte is shown as a letter only when the int size is nonzero; {'d', 0, 0, 0} gives
// "['d', 0, 0, 0]" and puts no null character into the text. The sizes are converted to int so
// that they appear as numbers, not as characters.
std::string CON_MatrixHeader_c::get_code_as_string() const
{
    std::string text = "['";
    text += code[0];
    text += "', ";
    if (code[2] != 0) {
        text += '\'';
        text += code[1];
        text += '\'';
    } else {
        text += std::to_string(static_cast<int>(static_cast<signed char>(code[1])));
    }
    text += ", " + std::to_string(static_cast<int>(static_cast<signed char>(code[2])));
    text += ", " + std::to_string(static_cast<int>(static_cast<signed char>(code[3]))) + "]";
    return text;
}
