#pragma once

#include "Simd.h"

#include <cmath>
#include <cstddef>
#include <vector>

// Where a linear-interpolated read at a fractional position falls in a ring of
// `length` samples; the position may lie before the start of the ring and
// wraps around its length. Stereo rings of one length share it, so the two
// channels' reads pay for it once.
struct RingTap
{
    RingTap (int length, float position) noexcept
    {
        const auto lengthF = static_cast<float> (length);
        while (position < 0.0f)
            position += lengthF;

        // Several reads per sample in the delay: with the position no longer
        // negative, truncation is the floor (std::floor is a
        // library call on baseline x86-64), and the index rarely needs
        // wrapping, so the divisions are only paid when it does.
        const auto whole = static_cast<int> (position);
        const auto i0 = whole < length ? whole : whole % length;
        first = static_cast<size_t> (i0);
        second = static_cast<size_t> (i0 + 1 < length ? i0 + 1 : 0);
        fraction = position - static_cast<float> (whole);
    }

    float read (const std::vector<float>& ring) const noexcept
    {
        return ring[first] * (1.0f - fraction) + ring[second] * fraction;
    }

    size_t first, second;
    float fraction;
};

// RingTap for four positions at once, with its float operations: the shimmer's
// grains and the delay's taps work out where they read four samples at a time.
struct RingTaps4
{
    RingTaps4 (int length, __m128 position) noexcept
    {
        const auto lengthF = _mm_set1_ps (static_cast<float> (length));
        const auto lengthI = _mm_set1_epi32 (length);
        for (auto before = _mm_cmplt_ps (position, _mm_setzero_ps()); _mm_movemask_ps (before) != 0;
             before = _mm_cmplt_ps (position, _mm_setzero_ps()))
            position = _mm_add_ps (position, _mm_and_ps (before, lengthF));

        // Rounding can land a position on the length itself, the ring's start.
        const auto whole = _mm_cvttps_epi32 (position);
        first = _mm_andnot_si128 (_mm_cmpeq_epi32 (whole, lengthI), whole);
        const auto next = _mm_add_epi32 (first, _mm_set1_epi32 (1));
        second = _mm_andnot_si128 (_mm_cmpeq_epi32 (next, lengthI), next);
        fraction = _mm_sub_ps (position, _mm_cvtepi32_ps (whole));
    }

    __m128i first, second;
    __m128 fraction;
};
