#pragma once

#include "Glide.h"

#include <cstddef>
#include <vector>

// Echoes at 0.15, 0.30 and 0.55 s without feedback; the taps are weighted
// differently per side so the echoes spread across the stereo field.
class ThreeTapDelay
{
public:
    void prepare (double sampleRate);

    // Only written while active, so after a pause the first echoes replay what
    // was stored when it was last on.
    // The amount glides so automation and switching the echoes in or out never step.
    void process (float* left, float* right, int numSamples, Glide& amount, double sampleRate) noexcept;

    std::vector<float> echoRingL, echoRingR;
    int echoRingLength = 0;
    int echoWritePos = 0;
};
