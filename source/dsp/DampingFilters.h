#pragma once

#include "Glide.h"
#include "SecondOrderFilter.h"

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

    struct Settings
    {
        float lf = 20.0f;    // high-pass corner, Hz
        float hf = 20000.0f; // low-pass corner, Hz
    };

    // Gives each filter its own second-order coefficient set and clears the states.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Puts the corners at `settings` at once, as preparation does.
    void design (const Settings& settings);

    // High-pass over the whole block first, then low-pass, as the signal flows.
    // When a corner moved since the last block it travels there sample by
    // sample instead of jumping, so automation has no zipper.
    void process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept;

    float lastDesignedLf() const noexcept { return lastLf; }
    const SecondOrderFilter& rightHighPass() const noexcept { return lfFilterR; }

private:
    bool needsUpdate (float lf, float hf) const;
    void glideTo (float lf, float hf, int numSamples);
    static void assign (SecondOrderFilter& filter, const Biquad& c) noexcept;
    void processGliding (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 44100.0;
    // The corners the filters were last designed for; none yet at construction.
    float lastLf = -1.0f;
    float lastHf = -1.0f;
    SecondOrderFilter lfFilterL, lfFilterR, hfFilterL, hfFilterR;
    Glide lfWarp, hfWarp;
    Biquad lfTarget{}, hfTarget{};
};
