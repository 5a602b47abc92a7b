#pragma once

#include "Glide.h"

#include <cstddef>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Echoes at 0.15, 0.30 and 0.55 s without feedback; the taps are weighted
// differently per side so the echoes spread across the stereo field.
class ThreeTapDelay
{
public:
    struct Settings
    {
        float amount = 0.0f; // at or below 0.001 the echoes are off
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Both wet channels in place. The ring is only written while the echoes are
    // on, so after a pause the first echoes replay what was stored when they were
    // last on. The amount glides so automation and switching the echoes in or
    // out never step.
    void process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

    int ringLength() const noexcept { return length; }

private:
    static constexpr int chunkLength = 256;

    // Adds the echoes of the samples the rings hold from `position` on.
    void echo (float* left, float* right, const float* amounts, int position, int numSamples,
               const float (&taps)[3]) const noexcept;

    float rate = 44100.0f;
    std::vector<float> ringL, ringR;
    int length = 0;
    int writePos = 0;
    Glide amount;
};
