// Marks the hot loops of the factorisation and the solves for an AVX2 copy beside the
// baseline one, chosen at load time. The loops only use element-wise IEEE operations
// (no reassociation, no fused multiply-add), so both copies give identical results.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESDAK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESDAK_VECTOR_CLONES
#endif
