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
// S-curve; no glide is shorter than 5 ms nor longer than 50 ms. Nothing about
// a glide depends on where the blocks are cut, only on the samples between
// changes, so a change lands the same at every block size.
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

    // The time since the previous change (at least the shortest glide, at
    // most the longest).
    int interval() const noexcept { return std::clamp (samplesSinceChange, shortest, longest); }

    // Once per block, with the block's length: the target holds for the next
    // `numSamples` samples.
    void setTarget (float newTarget, int numSamples) noexcept
    {
        if (!primed)
        {
            jumpTo (newTarget);
            return;
        }
        const auto sinceLast = samplesSinceChange;
        samplesSinceChange = std::min (samplesSinceChange + numSamples, longest);
        if (newTarget == target)
            return;
        const auto stepSize = std::abs (newTarget - target);
        target = newTarget;
        // An isolated change follows an S-curve, whose ends have no corner to
        // be heard; in a stream of changes straight lines join into one.
        curved = sinceLast >= longest;
        if (curved)
        {
            typicalInterval = static_cast<float> (longest);
            typicalStep = stepSize;
            remaining = longest;
        }
        else
        {
            // Moves at the pace the steps have been coming, so a steady stream of
            // them settles into one line of constant slope, a little behind them.
            typicalInterval += 0.25f * (static_cast<float> (sinceLast) - typicalInterval);
            typicalStep += 0.25f * (stepSize - typicalStep);
            const auto speed = typicalStep / typicalInterval;
            const auto distance = std::abs (target - current);
            remaining = longest;
            if (speed > 0.0f && distance < speed * static_cast<float> (longest))
                remaining = std::max (shortest, static_cast<int> (std::ceil (distance / speed)));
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
    // Samples until the target is reached (0 once there).
    int samplesLeft() const noexcept { return remaining; }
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

// Runs `run` on the first `glideEnd` samples of `block` and then on the rest
// (once on the whole block when the end falls outside it). A stage that works
// one way while its glides move and another once they are done then changes
// over at the sample they end, wherever the host cuts its blocks.
template <typename Block, typename Run> void splitAtGlideEnd (Block block, int glideEnd, Run&& run)
{
    const auto n = block.getNumSamples();
    const auto end = static_cast<decltype (n)> (std::max (0, glideEnd));
    if (end == 0 || end >= n)
    {
        run (block);
        return;
    }
    run (block.getSubBlock (0, end));
    run (block.getSubBlock (end));
}
