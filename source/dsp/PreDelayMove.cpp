/*
 * Holds a glide for the delay and a countdown for the cross-fade, only one of which runs at a
 * time. setTarget picks between them by the size of the step, and next turns that choice into two
 * taps and a weight.
 */
#include "PreDelayMove.h"

#include <cmath>

namespace
{
// Read-position speed up to which a move glides: 5 % is under a semitone.
constexpr float maximumGlideSlope = 0.05f;
constexpr double crossFadeSeconds = 0.02;
} // namespace

void PreDelayMove::prepare (double sampleRate) noexcept
{
    fadeLength = std::max (1, static_cast<int> (crossFadeSeconds * sampleRate));
    fadeRemaining = 0;
    started = false;
    position.prepare (sampleRate);
}

void PreDelayMove::setTarget (float delaySamples, int numSamples) noexcept
{
    // A freshly prepared line has no history worth fading from.
    if (!started)
    {
        started = true;
        position.jumpTo (delaySamples);
        return;
    }
    const auto step = std::abs (delaySamples - position.targetValue());
    // At 48 kHz, after 50 ms or more without a change, the limit is 0.05 * 2400 = 120 samples; at
    // the shortest interval it is 12.
    if (fadeRemaining > 0 || step <= maximumGlideSlope * static_cast<float> (position.interval()))
    {
        position.setTarget (fadeRemaining > 0 ? position.targetValue() : delaySamples, numSamples);
        return;
    }

    // Has to be read before the jump replaces it.
    fadeFrom = position.value();
    position.jumpTo (delaySamples);
    fadeRemaining = fadeLength;
}

PreDelayMove::Taps PreDelayMove::next() noexcept
{
    if (fadeRemaining > 0)
    {
        // Counted down first, so the last sample of the fade has weight 1 and already reads only
        // the new delay.
        --fadeRemaining;
        const auto weight = 1.0f - static_cast<float> (fadeRemaining) / static_cast<float> (fadeLength);
        return {fadeFrom, position.value(), weight};
    }
    const auto d = position.next();
    return {d, d, 1.0f};
}
