// Matrix files of the BEM program: a single-precision matrix, binary (int32 rows, int32
// columns, float32 elements row by row, in the writer's byte order) or text (header
// "%4d %3d", elements with a printf format), followed by an optional free-text tail.
// Readers recognise the form from the first bytes and undo a foreign byte order.
// Readers and writers never end the process: they print their message and fail. The
// files carry no units: a matrix is read and written as its numbers are.
#pragma once

#include <cstdio>

namespace tesdak {

/// Tail bytes accepted by the readers; longer tails are cut.
constexpr int kMaxTail = 1024;

// Writers: 1 on success, 0 on failure (message on standard error). The file is replaced
// whole (replaced_file.h): a failed write leaves the old file, a link is replaced.
// m: 1-based rows x columns. format: printf format of one float, null/empty = " %g".
int putmatrix(const char* name, float** m, int rows, int columns, const char* format);
int puttailmatrix(const char* name, float** m, int rows, int columns, const char* format, int tail_length,
                  const char* tail);
int binputmatrix(const char* name, float** m, int rows, int columns);
int binputtailmatrix(const char* name, float** m, int rows, int columns, int tail_length, const char* tail);

/// Reads either form. Returns a new matrix (free_matrix(m, 1, rows, 1)) or null. rows and
/// columns are 0 first and hold the file's counts once its header was read. Counts below
/// 1, or more elements than the file can hold, are refused with the reading message; an
/// element that is not finite is refused with its line (text) or row and column (binary).
float** getmatrix(const char* name, int* rows, int* columns);
/// As getmatrix, and hands over the tail: a new malloc block of exactly *tail_length
/// bytes (not terminated; caller frees), or null with length 0.
float** gettailmatrix(const char* name, int* rows, int* columns, int* tail_length, char** tail);

int ascimatrix();     // 1 when the last file opened by a reader was text
int foreignmatrix();  // 1 when the last binary file read had the foreign byte order

/// 1 when the first (up to) four bytes are all digits, white space, '-', '.', 'e' or 'E'
/// (an empty file counts as text); the file is rewound.
int check_asci(FILE* f);
/// Bytes from the current position to the end of the file (0 when unknown): the bound a
/// reader checks a count from the file against before allocating.
long remainingBytes(FILE* f);
void longwordswap(void* word);
/// Byte-reverses both counts when they look foreign (a negative count, or more than the
/// allocator's bound of elements); 1 then, else 0 with nothing changed.
int swapnrowncol(int* rows, int* columns);
void swapmat(float** m, int rows, int columns);

// Tail items: a name line followed by a value line; names compared without regard to
// case over the length of the name looked up. Every operation stays within the length.

/// Offset of the first byte of the item's value line, or -1.
long find_tail_item(int tail_length, const char* tail, const char* name);
/// 1 and *value when the item exists and its value line starts with a number; else 0.
int tail_float(int tail_length, const char* tail, const char* name, float* value);
/// Appends name and value lines; *tail is replaced by a new malloc block (zero byte after
/// the new length). 0 on allocation failure, nothing changed.
int tail_add_item(int* tail_length, char** tail, const char* name, const char* value);
/// Overwrites the item's value line (blank-padded when shorter, the tail grows when
/// longer). 0 when there is no such item or memory is short, nothing changed.
int tail_replace_item(int* tail_length, char** tail, const char* name, const char* value);

}  // namespace tesdak
