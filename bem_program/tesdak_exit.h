// The single place where the BEM program ends the process on a fatal condition
// (fatal-error routine, numerical errors, geometry aborts), so tests can catch it.
// Not the message formatting: each caller prints its own text first.
#pragma once

namespace tesdak {

/// Flushes standard output and standard error and ends the process with status.
[[noreturn]] void terminate_process(int status);

/// Replaces the end of the process by hook(status) (null: the process ends again). For
/// fuzz targets that drive the prompts in one process; the hook must not return (it
/// jumps back to its caller's frame).
using exit_hook = void (*)(int status);
void set_exit_hook(exit_hook hook);

/// The fatal-error routine: "\n\n Fatal error in %s: %s\n\n\a" with progname and text on
/// standard error, then status 1. Callers compose the complete text first.
[[noreturn]] void error(const char* text);

}  // namespace tesdak

namespace tesdak {

/// error() with a printf-composed text; the whole text is kept, however long the names.
[[noreturn]] void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tesdak
