// Marks the hot loops of the factorisation and the solves for an AVX2 copy beside the
// baseline one, chosen at load time. The loops only use element-wise IEEE operations
// (no reassociation, no fused multiply-add), so both copies give identical results.
// ThreadSanitizer builds get the baseline copy only: load-time resolvers run before its
// run time is ready and crash the program.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESDAK_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TESDAK_NO_CLONES 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TESDAK_NO_CLONES)
#define TESDAK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESDAK_VECTOR_CLONES
#endif
