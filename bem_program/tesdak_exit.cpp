// Fatal-error routine and the one process exit of the BEM program.
#include "bem_program/tesdak_exit.h"

#include "bem_program/tesdak_state.h"

#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

exit_hook g_exitHook = nullptr;

}  // namespace

void set_exit_hook(exit_hook hook) { g_exitHook = hook; }

void terminate_process(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_exitHook) g_exitHook(status);
    std::exit(status);
}

void error(const char* text)
{
    std::fprintf(stderr, "\n\n Fatal error in %s: %s\n\n\a", progname, text);
    terminate_process(1);
}

}  // namespace tesdak

#include <cstdarg>

namespace tesdak {

void errorf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    char* text = static_cast<char*>(std::malloc(length > 0 ? static_cast<size_t>(length) + 1 : 1));
    if (!text) {
        va_end(again);
        error(format);  // the bare format still says what failed
    }
    std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    // Held until the next message: under an exit hook the process goes on.
    static char* lastText = nullptr;
    std::free(lastText);
    lastText = text;
    error(text);
}

}  // namespace tesdak
