// The single place where the BEM program ends the process on a fatal condition
// (fatal-error routine, numerical errors, geometry aborts), so tests can catch it.
// Not the message formatting: each caller prints its own text first.
#pragma once

namespace tesdak {

/// Flushes standard output and standard error and ends the process with status.
[[noreturn]] void terminate_process(int status);

/// The fatal-error routine: "\n\n Fatal error in %s: %s\n\n\a" with progname and text on
/// standard error, then status 1. Callers compose the complete text first.
[[noreturn]] void error(const char* text);

}  // namespace tesdak

namespace tesdak {

/// error() with a printf-composed text; the whole text is kept, however long the names.
[[noreturn]] void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tesdak
