#pragma once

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

        // Several reads per sample in the shimmer and the delay: with the
        // position no longer negative, truncation is the floor (std::floor is a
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
