#pragma once

// The one place the engine's hand-written vector code gets its vectors from.
// The stages are written with the four-wide SSE2 intrinsics; on x86-64 SIMDe
// hands them straight to the compiler's own, and on other processors (NEON on
// arm64) it maps each one to the same operation there, rounding included.
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>

// Marks a loop-heavy function for a second, AVX2 copy that x86-64 machines
// which have it pick when the library loads. Other processors have no such
// copies: their compilers refuse the attribute.
#if defined(__x86_64__)
#define VORLO_ALSO_FOR_AVX2 __attribute__ ((target_clones ("avx2", "default")))
#else
#define VORLO_ALSO_FOR_AVX2
#endif
