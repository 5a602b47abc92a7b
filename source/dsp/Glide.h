#pragma once

#include <algorithm>
#include <cmath>

// A value the chain reads once per block but applies sample by sample: a new
// target is approached in a straight line, so a change lands as a slope instead
// of a step. Once there the value is the target exactly, which keeps
// steady-state output bit for bit what it was.
//
// The parameters move in steps (a hundredth for the amounts), so a host's
// smooth automation arrives as a new value every few blocks, at uneven block
// counts. A glide therefore moves at the average pace of the recent steps
// (their average size over the average time between them) rather than finishing
// each step in a fixed time, which joins the steps into one line instead of a
// staircase of short ramps. An isolated change takes the longest glide, on an
// S-curve; no glide is shorter than the block or 5 ms, nor longer than 50 ms or
// the block.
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

    // The time since the previous change, seen from a block of `numSamples`
    // (at least the block, at most the longest glide).
    int intervalFor (int numSamples) const noexcept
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
        const auto interval = samplesSinceChange;
        samplesSinceChange = std::min (samplesSinceChange + numSamples, longest);
        if (newTarget == target)
            return;
        const auto stepSize = std::abs (newTarget - target);
        target = newTarget;
        const auto longestHere = std::max (numSamples, longest);
        // An isolated change follows an S-curve, whose ends have no corner to
        // be heard; in a stream of changes straight lines join into one.
        curved = interval >= longest;
        if (curved)
        {
            typicalInterval = static_cast<float> (longest);
            typicalStep = stepSize;
            remaining = longestHere;
        }
        else
        {
            // Moves at the pace the steps have been coming, so a steady stream of
            // them settles into one line of constant slope, a little behind them.
            typicalInterval += 0.25f * (static_cast<float> (interval) - typicalInterval);
            typicalStep += 0.25f * (stepSize - typicalStep);
            const auto speed = typicalStep / typicalInterval;
            const auto distance = std::abs (target - current);
            remaining = longestHere;
            if (speed > 0.0f && distance < speed * static_cast<float> (longestHere))
                remaining = std::max (std::max (numSamples, shortest),
                                      static_cast<int> (std::ceil (distance / speed)));
        }
        start = current;
        length = remaining;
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
        if (remaining == 0)
            return current;
        if (--remaining == 0)
            current = target;
        else if (curved)
        {
            const auto p = 1.0f - static_cast<float> (remaining) / static_cast<float> (length);
            current = start + (target - start) * p * p * (3.0f - 2.0f * p);
        }
        else
            current += step;
        return current;
    }

    // Fills `out` with the next `numSamples` values.
    void fill (float* out, int numSamples) noexcept
    {
        if (remaining == 0)
        {
            std::fill (out, out + numSamples, current);
            return;
        }
        // Advanced in a copy that the writes to `out` cannot touch, so it stays
        // in registers instead of being stored and read back every sample.
        auto glide = *this;
        for (int i = 0; i < numSamples; ++i)
            out[i] = glide.next();
        *this = glide;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f, start = 0.0f;
    int remaining = 0, length = 1;
    bool curved = false;
    int shortest = 1, longest = 1;
    int samplesSinceChange = 1;
    float typicalInterval = 1.0f, typicalStep = 0.0f; // running averages over recent changes
    bool primed = false;
};
