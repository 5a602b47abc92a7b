#pragma once

#include "Glide.h"
#include "StereoOversampling.h"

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

    // tanh as a rational fit, within 4e-7 of it everywhere: the curve is the
    // same, but the oversampled loop vectorises instead of calling the library
    // eight times per stereo sample.
    static float tanhFit (float x) noexcept
    {
        constexpr float edge = 7.99881172180175781f; // beyond, tanh is 1 in single precision
        x = x < -edge ? -edge : (x > edge ? edge : x);
        const auto x2 = x * x;
        auto p = -2.76076847742355e-16f;
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        auto q = 1.19825839466702e-06f;
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        return x * p / q;
    }

    struct Settings
    {
        float press = 0.0f; // the press stage's amount raises the make-up gain
        float drive = 0.0f; // at or below 0.001 there is no saturation
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Both wet channels in place; the amounts are already zero while frozen.
    void process (juce::dsp::AudioBlock<float> wet, const Settings& settings) noexcept;

private:
    void processLinear (float* left, float* right, int numSamples) noexcept;
    void processSaturating (float* left, float* right, int numSamples) noexcept;
    void remember (const float* left, const float* right, int numSamples) noexcept;
    void warmUp() noexcept;
    static void saturate (float* u, int numSamples, float k) noexcept;

    std::unique_ptr<StereoOversampling> oversampling;
    int chunkLength = 0;
    juce::AudioBuffer<float> shaped;
    std::vector<float> makeUpRamp, inputRamp, saturationRamp;
    // The latest input while the saturation is off, to settle the filters on
    // before it fades in again.
    std::vector<float> historyL, historyR;
    Glide makeUp, input, saturation;
};
