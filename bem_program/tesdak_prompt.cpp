// Bounded answer lines from standard input.
#include "bem_program/tesdak_prompt.h"

#include "bem_program/tesdak_exit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tesdak {

int read_line(char* answer)
{
    int n = 0, ch;
    bool any = false;
    while ((ch = std::getchar()) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (n < kAnswerLength - 1) answer[n++] = static_cast<char>(ch);
    }
    // A carriage return before the line end belongs to the line end.
    if (n > 0 && answer[n - 1] == '\r' && ch == '\n') --n;
    answer[n] = '\0';
    return any ? 1 : 0;
}

int read_file_line(FILE* f, char* line, int size)
{
    if (!std::fgets(line, size, f)) return 0;
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] != '\n') {
        int ch;
        while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
        }
    }
    return 1;
}

namespace {

constexpr size_t kPromptLength = 256;  // every prompt with an 80-byte name fits

// The question of a prompt without its leading line ends and its closing ": ".
void reportMissingAnswer(const char* prompt)
{
    const char* start = prompt;
    while (*start == '\n') ++start;
    size_t length = std::strlen(start);
    while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == ':')) --length;
    std::fprintf(stderr, "\n End of input: no answer to \"%.*s\"\n", static_cast<int>(length), start);
}

void askWith(char* answer, bool required, const char* format, va_list args)
{
    char prompt[kPromptLength];
    std::vsnprintf(prompt, sizeof prompt, format, args);
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    if (!read_line(answer)) {
        reportMissingAnswer(prompt);
        terminate_process(1);
    }
    if (required && answer[0] == '\0') terminate_process(0);
}

}  // namespace

void ask(char* answer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    askWith(answer, false, format, args);
    va_end(args);
}

void ask_required(char* answer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    askWith(answer, true, format, args);
    va_end(args);
}

}  // namespace tesdak
