// The 12-byte header of the wqMatrix file: a four-byte code (element type, byte order,
// size of an int, element size) and the row and column counts as native 32-bit ints.
// It reads and writes only the header; the elements are moved by the streams and by
// the save/load members of the vector and the matrix.
#ifndef CONTAINER_CON_MATRIXHEADER_C_H
#define CONTAINER_CON_MATRIXHEADER_C_H

#include <fstream>
#include <string>

class CON_MatrixHeader_c {
public:
    /// The host's current-form code for datatype ('d' or 'f') with 0 rows and 0 columns.
    /// Fixes the class-wide native byte order on first use.
    explicit CON_MatrixHeader_c(char datatype);
    CON_MatrixHeader_c(const CON_MatrixHeader_c& other) = default;
    CON_MatrixHeader_c& operator=(const CON_MatrixHeader_c& other) = default;

    /// Current-form code: datatype, native order, 4, element size. An invalid datatype
    /// or a negative count ends the process through the fatal-error report.
    void set_native(char datatype, int rows, int columns);
    /// A negative count ends the process through the fatal-error report.
    void set_numberOfRows(int rows);

    /// Reads and checks the header at offset 0 of an open file. 0: well formed and
    /// stored; 1: the stream had failed or the bytes could not be read ("i/o error");
    /// -1: file not open or malformed header (stream put into the fail state). On any
    /// failure the header is unchanged. message may be null.
    int read(std::fstream& f, std::string* message);
    /// Writes the 12 bytes at offset 0 and leaves the position behind them. 0, 1 or -1
    /// as for read. message may be null.
    int write(std::fstream& f, std::string* message) const;

    const char* get_code() const { return code; }
    /// "['d', 'l', 4, 8]"; the byte order as a number when the int size is 0.
    std::string get_code_as_string() const;
    char get_dataType() const { return code[0]; }
    char get_byteOrder() const { return code[1]; }
    int get_sizeof_int() const { return code[2]; }
    int get_sizeof_dataType() const { return code[3]; }
    int get_numberOfRows() const { return rows; }
    int get_numberOfColumns() const { return columns; }

    /// Forgets the native order so that the next header takes it from
    /// UTI_ByteOrder_c again; for tests that inject another host order.
    static void forget_native_byte_order() { nativeByteOrder = ' '; }

protected:
    char code[4];
    int rows;
    int columns;

    /// 'l' or 'm' once known, ' ' before the first header is built.
    static char nativeByteOrder;
};

#endif
