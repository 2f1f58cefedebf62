// For the test programs that, like Tesdak itself, leave the 1-based blocks and the loaded
// model state to the end of the process: under AddressSanitizer their allocations are not
// reported as leaks (whatever ASAN_OPTIONS says); every other check stays on.
#ifndef TESDAK_TESTS_LEAKS_LEFT_TO_PROCESS_H
#define TESDAK_TESTS_LEAKS_LEFT_TO_PROCESS_H

#if defined(__SANITIZE_ADDRESS__)
#define TESDAK_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESDAK_TESTS_ASAN 1
#endif
#endif

#ifdef TESDAK_TESTS_ASAN
#include <sanitizer/lsan_interface.h>
[[maybe_unused]] static const bool leaksLeftToTheProcess = (__lsan_disable(), true);
#endif

#endif
