#pragma once

#include "PreDelayMove.h"

#include <juce_dsp/juce_dsp.h>

// Delays the signal on its way into the reverb by up to 120 ms (room for half
// a second), in whole samples. A change of time glides or cross-fades (see
// PreDelayMove), so automation never clicks.
class PreDelay
{
public:
    struct Settings
    {
        float milliseconds = 0.0f;
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    void process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept;

    int capacity() const noexcept { return line.getMaximumDelayInSamples(); }

private:
    double sampleRate = 44100.0;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line{96000};
    PreDelayMove move;
};
