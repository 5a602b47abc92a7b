#pragma once

#include <atomic>

// Per-block smoothing of the output peak for the editor's meter. One writer (the
// audio thread), so a load and a store are enough.
inline void updateMeterLevel (std::atomic<float>& level, float blockPeak) noexcept
{
    const auto previous = level.load (std::memory_order_relaxed);
    level.store (0.85f * previous + 0.15f * blockPeak, std::memory_order_release);
}
