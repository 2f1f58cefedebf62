// Answers typed at the BEM program's prompts: one line of standard input, at most 79
// characters kept (the rest of a longer line is dropped), the line end not included.
#pragma once

#include <cstdio>

namespace tesdak {

constexpr int kAnswerLength = 80;  // 79 characters and the terminating zero

/// Reads one line into answer (kAnswerLength bytes). 0 at end of input with nothing read.
int read_line(char* answer);

/// One line of a text file into line (size bytes, line end kept when it fits); the rest
/// of a longer line is read and dropped. 0 at the end of the file.
int read_file_line(FILE* f, char* line, int size);

/// Prints the prompt (printf format with its arguments) and reads the answer; end of
/// input ends the process with status 1 after " End of input: no answer to "<question>""
/// on standard error.
void ask(char* answer, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// As ask, and an empty answer ends the process with status 0.
void ask_required(char* answer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tesdak
