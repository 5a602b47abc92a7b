#pragma once

#include <cstddef>
#include <vector>

// Delays the right wet channel by about 18 ms to widen the image.
class HaasDelay
{
public:
    void prepare (double sampleRate);

    void process (float* right, int numSamples) noexcept;

    // Keeps the ring current while the effect is off, so switching it on fades
    // in the right channel of 18 ms ago instead of a stale one.
    void write (const float* right, int numSamples) noexcept;

    int delaySamples() const noexcept { return static_cast<int> (haasRing.size()) - 1; }

    std::vector<float> haasRing;
    int haasWritePos = 0;

private:
    // Stores one sample and returns the one written the ring's length ago.
    float push (float sample) noexcept;
};
