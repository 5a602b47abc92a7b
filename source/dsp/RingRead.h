#pragma once

#include <cmath>
#include <vector>

// Linear-interpolated read at a fractional position that may lie before the start
// of the ring; positions wrap around the ring's length.
inline float readRing (const std::vector<float>& ring, float position) noexcept
{
    const auto length = static_cast<int> (ring.size());
    const auto lengthF = static_cast<float> (length);
    while (position < 0.0f)
        position += lengthF;

    const auto whole = std::floor (position);
    const auto i0 = static_cast<int> (whole) % length;
    const auto i1 = (i0 + 1) % length;
    const auto f = position - whole;
    return ring[static_cast<size_t> (i0)] * (1.0f - f) + ring[static_cast<size_t> (i1)] * f;
}
