#pragma once

#include "Simd.h"

// The raised-cosine weight 0.5 - 0.5 cos (2 pi a) of phases a in [0, 1), four
// at a time. The shimmer weighs two grains with it for every sample, and two
// calls of the library's cosine per sample cost more than the rest of its
// reading. The result lies within 1.1e-7 of the exact weight, closer than the
// library's cosine of the angle rounded to a float came.
struct HannWindow
{
    static __m128 weigh (__m128 phase) noexcept
    {
        const auto half = _mm_set1_ps (0.5f);
        const auto sign = _mm_set1_ps (-0.0f);
        // cos (2 pi a) = -cos (2 pi d) with d = a - 0.5 in [-0.5, 0.5); by its
        // symmetry about a quarter turn, the cosine only has to be worked out
        // on [0, 0.25], where its series converges quickly.
        const auto u = _mm_andnot_ps (sign, _mm_sub_ps (phase, half));
        const auto beyondQuarter = _mm_cmpgt_ps (u, _mm_set1_ps (0.25f));
        const auto v =
            _mm_or_ps (_mm_and_ps (beyondQuarter, _mm_sub_ps (half, u)), _mm_andnot_ps (beyondQuarter, u));

        // cos (2 pi v) to the twelfth power of v: the first term left out is
        // below 7e-9 at v = 0.25.
        const auto z = _mm_mul_ps (v, v);
        auto c = _mm_set1_ps (7.90353630f);
        c = _mm_sub_ps (_mm_mul_ps (c, z), _mm_set1_ps (26.4262080f));
        c = _mm_add_ps (_mm_mul_ps (c, z), _mm_set1_ps (60.2446390f));
        c = _mm_sub_ps (_mm_mul_ps (c, z), _mm_set1_ps (85.4568172f));
        c = _mm_add_ps (_mm_mul_ps (c, z), _mm_set1_ps (64.9393940f));
        c = _mm_sub_ps (_mm_mul_ps (c, z), _mm_set1_ps (19.7392088f));
        c = _mm_add_ps (_mm_mul_ps (c, z), _mm_set1_ps (1.0f));

        // Beyond the quarter cos (2 pi a) = cos (2 pi v), before it -cos (2 pi v).
        const auto halfC = _mm_mul_ps (half, c);
        return _mm_add_ps (half, _mm_xor_ps (halfC, _mm_and_ps (beyondQuarter, sign)));
    }

    // The count is a multiple of four.
    static void weigh (const float* phase, float* weight, int count) noexcept
    {
        for (int i = 0; i < count; i += 4)
            _mm_storeu_ps (weight + i, weigh (_mm_loadu_ps (phase + i)));
    }
};
