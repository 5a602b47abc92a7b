#pragma once

#include "Glide.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

// Make-up gain, optional tanh saturation and a hard limit on the wet signal.
// After this stage every wet sample is finite and within +-4, which protects the
// echo and output stages from whatever the reverb produced.
//
// The saturation runs at four or more times the rate (IIR half-band filters, so
// nothing is added to the reported latency): at the host rate the harmonics of a
// high note would fold back as inharmonic tones. Gains glide and the saturation
// fades in and out, so neither automation nor a stage switching lands as a step.
class Drive
{
public:
    static constexpr float limit = 4.0f;

    static float makeUpGain (float pressAmount, float driveAmount) noexcept
    {
        return 1.0f + 0.55f * pressAmount + 0.2f * driveAmount;
    }
    static float inputGain (float driveAmount) noexcept { return 1.0f + 3.0f * driveAmount; }

    // The static curve: slope 1 for small signals, approaching +-1 / k.
    static float saturate (float x, float k) noexcept { return std::tanh (k * x) / k; }

    void prepare (double sampleRate, int maximumBlockSize);

    // Both wet channels in place; the amounts are already zero while frozen.
    void process (float* left, float* right, int numSamples, float pressAmount, float driveAmount) noexcept;

private:
    void processSaturating (float* left, float* right, int numSamples) noexcept;
    void remember (const float* left, const float* right, int numSamples) noexcept;
    void warmUp() noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    int chunkLength = 0;
    juce::AudioBuffer<float> shaped;
    std::vector<float> makeUpRamp, inputRamp, saturationRamp;
    // The latest input while the saturation is off, to settle the filters on
    // before it fades in again.
    std::vector<float> historyL, historyR;
    Glide makeUp, input, saturation;
};
