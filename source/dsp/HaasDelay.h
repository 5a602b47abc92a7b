#pragma once

#include "Glide.h"

#include <cstddef>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// Delays the right wet channel by about 18 ms to widen the image.
class HaasDelay
{
public:
    struct Settings
    {
        bool on = false;
        bool stereo = true; // a mono block has no right channel to delay
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // The right wet channel in place. Switching fades between the plain and the
    // delayed channel rather than jumping; while off the ring is still written,
    // so switching on fades in the right channel of 18 ms ago, not a stale one.
    void process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

    int delaySamples() const noexcept { return static_cast<int> (ring.size()) - 1; }

private:
    // Stores one sample and returns the one written the ring's length ago.
    float push (float sample) noexcept;
    void crossFade (float* right, int numSamples) noexcept;

    std::vector<float> ring;
    int writePos = 0;
    std::vector<float> plain; // the undelayed channel during a fade
    Glide weight;
};
