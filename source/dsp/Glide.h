#pragma once

#include <algorithm>

// A value the chain reads once per block but applies sample by sample: a new
// target is approached in a straight line, so a change lands as a slope instead
// of a step. Once there the value is the target exactly, which keeps
// steady-state output bit for bit what it was.
//
// The parameters move in steps (a hundredth for the amounts), so a host's
// smooth automation arrives as a new value every few blocks. Each glide
// therefore lasts as long as the interval since the previous change (at least
// the block, at most the longest glide), which joins those steps into one line
// instead of a staircase of short ramps.
class Glide
{
public:
    // Sets the shortest and longest glide; the first target after this is taken
    // at once, so a freshly prepared chain starts at its settings.
    void prepare (double sampleRate) noexcept
    {
        shortest = std::max (1, static_cast<int> (0.005 * sampleRate));
        longest = std::max (shortest, static_cast<int> (0.05 * sampleRate));
        primed = false;
    }

    // How long a glide starting in a block of `numSamples` would last.
    int lengthFor (int numSamples) const noexcept
    {
        return std::clamp (samplesSinceChange, std::max (numSamples, shortest),
                           std::max (numSamples, longest));
    }

    // Once per block, with the block's length.
    void setTarget (float newTarget, int numSamples) noexcept
    {
        if (!primed)
        {
            jumpTo (newTarget);
            return;
        }
        const auto length = lengthFor (numSamples);
        samplesSinceChange = std::min (samplesSinceChange + numSamples, longest);
        if (newTarget == target)
            return;
        target = newTarget;
        remaining = length;
        step = (target - current) / static_cast<float> (remaining);
        samplesSinceChange = numSamples;
    }

    void jumpTo (float value) noexcept
    {
        primed = true;
        current = target = value;
        remaining = 0;
        samplesSinceChange = longest;
    }

    bool isGliding() const noexcept { return remaining > 0; }
    float value() const noexcept { return current; }
    float targetValue() const noexcept { return target; }

    // Advances one sample and returns the value for it.
    float next() noexcept
    {
        if (remaining > 0)
            current = --remaining == 0 ? target : current + step;
        return current;
    }

    // Fills `out` with the next `numSamples` values.
    void fill (float* out, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = next();
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0;
    int shortest = 1, longest = 1;
    int samplesSinceChange = 1;
    bool primed = false;
};
