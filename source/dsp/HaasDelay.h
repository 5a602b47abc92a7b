#pragma once

#include <cstddef>
#include <vector>

// Delays the right wet channel by about 18 ms to widen the image.
class HaasDelay
{
public:
    void prepare (double sampleRate);

    // The ring is left untouched while the effect is off, so switching it back on
    // first replays the right channel from the moment it was switched off.
    void process (float* right, int numSamples) noexcept;

    int delaySamples() const noexcept { return static_cast<int> (haasRing.size()) - 1; }

    std::vector<float> haasRing;
    int haasWritePos = 0;
};
