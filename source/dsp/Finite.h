#pragma once

#include <cmath>

// A host or a file can hand over NaN or infinity; one such sample inside a
// filter or a loop would poison it for good, so it becomes silence on the way in.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// Written as a select, not a conditional store, so it compiles to vector code.
inline void silenceNonFinite (float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        x[i] = finiteOrSilence (x[i]);
}
