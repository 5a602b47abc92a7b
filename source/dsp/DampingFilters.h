#pragma once

#include "Glide.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

// The LF (high-pass) and HF (low-pass) damping that shapes the wet signal before
// the convolution. Coefficients are rewritten in place so a corner change during
// playback neither allocates nor resets the filter state.
class DampingFilters
{
public:
    using Biquad = std::array<float, 5>; // b0, b1, b2, a1, a2 with a0 = 1

    static Biquad highPass (float cornerHz, double sampleRate);
    static Biquad lowPass (float cornerHz, double sampleRate);

    // Both designs depend on the corner only through one prewarped value, so
    // gliding that value moves the corner smoothly at the cost of a division.
    static float highPassWarp (float cornerHz, double sampleRate);
    static float lowPassWarp (float cornerHz, double sampleRate);
    static Biquad highPassFromWarp (float w);
    static Biquad lowPassFromWarp (float w);

    // Gives each filter its own second-order coefficient set and clears the states.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Redesigns when either corner moved since the last design; returns whether it did.
    bool needsUpdate (float lf, float hf) const;
    void design (float lf, float hf, double sampleRate);

    // Once per block: as `design` when a corner moved, but the corners travel
    // there sample by sample instead of jumping, so automation has no zipper.
    void glideTo (float lf, float hf, double sampleRate, int numSamples);

    // High-pass over the whole block first, then low-pass, as the signal flows.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    float lastLf = -1.0f;
    float lastHf = -1.0f;

    juce::dsp::IIR::Filter<float> lfFilterL, lfFilterR, hfFilterL, hfFilterR;

private:
    static void assign (juce::dsp::IIR::Filter<float>& filter, const Biquad& c) noexcept;
    void processGliding (float* left, float* right, int numSamples) noexcept;

    Glide lfWarp, hfWarp;
    Biquad lfTarget{}, hfTarget{};
};
