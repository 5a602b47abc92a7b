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

    // Called several times per sample by the shimmer and the delay: with the
    // position no longer negative, truncation is the floor (std::floor is a
    // library call on baseline x86-64), and the index rarely needs wrapping, so
    // the divisions are only paid when it does.
    const auto whole = static_cast<int> (position);
    const auto i0 = whole < length ? whole : whole % length;
    const auto i1 = i0 + 1 < length ? i0 + 1 : 0;
    const auto f = position - static_cast<float> (whole);
    return ring[static_cast<size_t> (i0)] * (1.0f - f) + ring[static_cast<size_t> (i1)] * f;
}
