#pragma once

#include "Glide.h"

// Decides where the pre-delay reads while its time changes. Small moves, as
// automation makes them, glide the read position (a slight, passing pitch bend);
// a jump cross-fades from the old delay to the new one, since gliding that far
// would sweep audibly through the history. Either way the output never steps.
class PreDelayMove
{
public:
    struct Taps
    {
        float from, to, weightOfTo; // read both when weightOfTo < 1
    };

    void prepare (double sampleRate) noexcept;

    // Once per block with the new delay in samples, which holds for the next
    // `numSamples` samples. A move asked for during a cross-fade waits for it
    // to finish; the caller asks again from there (fadeSamplesLeft).
    void setTarget (float delaySamples, int numSamples) noexcept;

    bool isMoving() const noexcept { return fadeRemaining > 0 || position.isGliding(); }
    int fadeSamplesLeft() const noexcept { return fadeRemaining; }
    float delay() const noexcept { return position.value(); }

    // The taps for the next sample.
    Taps next() noexcept;

private:
    Glide position;
    float fadeFrom = 0.0f;
    int fadeLength = 1, fadeRemaining = 0;
    bool started = false;
};
